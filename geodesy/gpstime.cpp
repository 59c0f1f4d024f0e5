// geodesy/gpstime.cpp: calendar date and clock time to GPS time of week; the calendar of days and
// weeks from the start of GPS time
#include "geodesy/geodesy.h"

namespace tv {

const int16_t days[7] = {0, 1, 2, 3, 4, 5, 6};

// every step of the congruence is kept to 16 bits, as the counts and flags of the program are
static inline int16_t w16(int x)
{
    return static_cast<int16_t>(x);
}

int16_t dayofweek(int16_t year, int16_t month, int16_t day)
{
    // January and February count as months 11 and 12 of the year before
    int16_t m, y;
    if (month > 2) {
        m = w16(month - 2);
        y = year;
    } else {
        m = w16(month + 10);
        y = w16(year - 1);
    }
    int16_t cy = w16(y / 100), r = w16(y % 100); // century, year within it
    int16_t w = w16(13 * m);
    w = w16(w - 1);
    w = w16(w / 5);
    w = w16(w + day);
    w = w16(w + r);
    w = w16(w + r / 4);
    w = w16(w + cy / 4);
    w = w16(w - w16(2 * cy));
    w = w16(w + 77);
    w = w16(w - w16(w16(w / 7) * 7));
    // a date far outside 1900..2099 can leave a negative remainder; bring it into the table
    if (w < 0) w = w16(w + 7);
    return days[w];
}

int16_t fullyear(int16_t yy)
{
    if (yy >= 80 && yy <= 99) return w16(1900 + yy);
    if (yy >= 0 && yy <= 79) return w16(2000 + yy);
    return yy;
}

int16_t getime(double *tim, const matrix *aobs)
{
    int16_t year = fullyear(trunc16(aobs->a[0][0]));
    int16_t month = trunc16(aobs->a[0][1]);
    int16_t day = trunc16(aobs->a[0][2]);
    int16_t dow = dayofweek(year, month, day);
    // The time of week is the exact sum rounded once to a double, on every platform. The day,
    // hour and minute terms are whole numbers (the reader takes them from integer fields) far
    // below 2^53, so each product and each partial sum before the seconds is exact in plain
    // double arithmetic; the one rounding is the last addition. A wider intermediate type would
    // round twice where it is the 80-bit format and so depend on the platform.
    double t = static_cast<double>(dow) * 86400.0;
    t = t + aobs->a[0][3] * 3600.0;
    t = t + aobs->a[0][4] * 60.0;
    t = t + aobs->a[0][5];
    *tim = t;
    return 1;
}

// Days from 1970-01-01 of a proleptic Gregorian date and back, in whole eras of 400 years (146097
// days) so that every step is exact integer arithmetic: March-based years put the leap day last.
static constexpr int64_t unixdays(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static constexpr int64_t gpsday0 = unixdays(1980, 1, 6);

int64_t gpsdays(int y, int m, int d)
{
    return unixdays(y, m, d) - gpsday0;
}

void gpsdate(int64_t n, int &y, int &m, int &d)
{
    int64_t z = n + gpsday0 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

int32_t getweek(const matrix *aobs)
{
    int64_t n =
        gpsdays(fullyear(trunc16(aobs->a[0][0])), trunc16(aobs->a[0][1]), trunc16(aobs->a[0][2]));
    int64_t w = n >= 0 ? n / 7 : -((-n + 6) / 7);
    return static_cast<int32_t>(w);
}

} // namespace tv
