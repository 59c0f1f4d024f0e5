// gpstime/gpstime.h: calendar dates and times as seconds of GPS time and back, and GPS time to
// UTC by a table of leap seconds, on the program's calendar (geodesy's gpsdays and gpsdate): one
// calendar for the readers, the program and every companion but the simulator, which keeps its
// own as a check of it
#pragma once
#include <cstdint>
#include <string>

namespace tv {

// a calendar date and time of day
struct caltime {
    int y, mo, d, h, mi;
    double s;
};

// seconds from the start of GPS time (1980-01-06 00:00) of a date and time
double gpssec(int y, int mo, int d, int h, int mi, double s);
// whether y-mo-d h:mi:s is a real date and time (1980 to 2079, seconds below 61)
bool realtime(int y, int mo, int d, int h, int mi, double s);
// "YYYY-MM-DD hh:mm:ss" of seconds from the start of GPS time
std::string timestr(double gs);
// "YYYY-MM-DD" (1900 to 2200) into date, time of day 0: false when it is no date of the calendar
bool parsedate(const std::string &text, caltime &date);

// a leap second: from the start of this UTC day, GPS time is ahead of UTC by n seconds
struct leapsec {
    int y, mo, d, n;
};
extern const leapsec leaps[];
extern const int nleaps;
extern const caltime leapsknown; // the table holds GPS - UTC up to this UTC instant (exclusive)

struct utctime {
    int y, mo, d, h, mi, s; // s is 60 within a leap second
    int ms;
};

// the UTC time of a GPS time in milliseconds from the GPS epoch: 0 converted, 1 before the GPS
// epoch, 2 at or after the end of the leap-second table
int gps2utc(int64_t gpsms, utctime &u);
// "2005-04-02T00:00:00Z", with ".250" when there are milliseconds
std::string isotime(const utctime &u);

} // namespace tv
