// tools/export/gpstime.cpp: the calendar of the GPS epoch, the first observation's time, and
// GPS time to UTC by a table of leap seconds
#include "tools/cli/cli.h"
#include "tools/export/export.h"
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

// days from 1970-01-01 to the GPS epoch
static int64_t epochdays()
{
    using namespace std::chrono;
    return sys_days(year(1980) / January / 6).time_since_epoch().count();
}

int64_t gpsdays(int y, int mo, int d)
{
    using namespace std::chrono;
    sys_days t = year(y) / month(static_cast<unsigned>(mo)) / day(static_cast<unsigned>(d));
    return t.time_since_epoch().count() - epochdays();
}

void gpsdate(int64_t days, int &y, int &mo, int &d)
{
    using namespace std::chrono;
    year_month_day ymd{sys_days(std::chrono::days(days + epochdays()))};
    y = static_cast<int>(ymd.year());
    mo = static_cast<int>(static_cast<unsigned>(ymd.month()));
    d = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

static bool validdate(int y, int mo, int d)
{
    using namespace std::chrono;
    return y >= 1900 && y <= 2200 &&
           year_month_day(year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d)))
               .ok();
}

bool parsedate(const std::string &text, civil &c)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    long y, mo, d;
    if (!tv::cli::integer(text.substr(0, 4), y) || !tv::cli::integer(text.substr(5, 2), mo) ||
        !tv::cli::integer(text.substr(8, 2), d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 ||
        !validdate(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d)))
        return false;
    c = {static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), 0, 0, 0.0};
    return true;
}

bool firstobs(const std::string &path, civil &c, std::string &err)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    char line[256];
    long no = 0;
    bool found = false;
    err.clear();
    // the header's lines carry their label in columns 61 to 80
    while (!found && err.empty() && std::fgets(line, sizeof line, f)) {
        no++;
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        std::string label = l.size() > 60 ? l.substr(60) : "";
        if (label.rfind("END OF HEADER", 0) == 0) break;
        if (label.rfind("TIME OF FIRST OBS", 0) != 0) continue;
        // 5I6 year month day hour minute, F13.7 second, 5X, A3 time system
        std::string where = path + ":" + std::to_string(no) + ": ";
        long v[5];
        double s = 0;
        bool ok = true;
        for (int k = 0; k < 5 && ok; k++) {
            std::string w = l.substr(static_cast<size_t>(6 * k), 6);
            w.erase(0, w.find_first_not_of(' '));
            ok = tv::cli::integer(w, v[k]);
        }
        std::string sec = l.substr(30, 13);
        sec.erase(0, sec.find_first_not_of(' '));
        ok = ok && tv::cli::number(sec, s);
        if (!ok ||
            !validdate(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])) ||
            v[3] < 0 || v[3] > 23 || v[4] < 0 || v[4] > 59 || s < 0 || s >= 61) {
            err = where + "TIME OF FIRST OBS holds no date and time";
            break;
        }
        std::string sys = l.size() >= 51 ? l.substr(48, 3) : "";
        if (sys != "   " && sys != "GPS" && !sys.empty()) {
            err = where + "TIME OF FIRST OBS is in " + sys + " time, not GPS time";
            break;
        }
        c = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
             static_cast<int>(v[3]), static_cast<int>(v[4]), s};
        found = true;
    }
    std::fclose(f);
    if (!found && err.empty()) err = path + ": no TIME OF FIRST OBS line in the header";
    return found;
}

// ---- leap seconds -----------------------------------------------------------------------------

// GPS - UTC from the start of each UTC day named (IERS Bulletin C)
const leapsec leaps[] = {
    {1980, 1, 6, 0},  {1981, 7, 1, 1},  {1982, 7, 1, 2},  {1983, 7, 1, 3},  {1985, 7, 1, 4},
    {1988, 1, 1, 5},  {1990, 1, 1, 6},  {1991, 1, 1, 7},  {1992, 7, 1, 8},  {1993, 7, 1, 9},
    {1994, 7, 1, 10}, {1996, 1, 1, 11}, {1997, 7, 1, 12}, {1999, 1, 1, 13}, {2006, 1, 1, 14},
    {2009, 1, 1, 15}, {2012, 7, 1, 16}, {2015, 7, 1, 17}, {2017, 1, 1, 18},
};
const int nleaps = sizeof leaps / sizeof leaps[0];
// Bulletin C 70 (July 2025): no leap second at the end of December 2025; the next one could come
// at the end of June 2026, so the table is known up to 2026-07-01 00:00 UTC
const civil leapsknown = {2026, 7, 1, 0, 0, 0.0};

int gps2utc(int64_t gpsms, utctime &u)
{
    if (gpsms < 0) return 1;
    int64_t g = gpsms / 1000;
    int ms = static_cast<int>(gpsms % 1000);
    // the GPS second at which each entry starts; the leap second that starts at gpsof(k) - 1
    // is 23:59:60 of the day before
    static const std::vector<int64_t> starts = [] {
        std::vector<int64_t> v;
        for (int k = 0; k < nleaps; k++)
            v.push_back(gpsdays(leaps[k].y, leaps[k].mo, leaps[k].d) * 86400 + leaps[k].n);
        return v;
    }();
    auto gpsof = [](int k) { return starts[static_cast<size_t>(k)]; };
    int k = nleaps - 1;
    while (k > 0 && g < gpsof(k) - 1) k--;
    bool inleap = k > 0 && g == gpsof(k) - 1;
    // UTC seconds from 1980-01-06 00:00 UTC, leap seconds left out; within a leap second, the
    // 23:59:59 it follows
    int64_t us = inleap ? g - leaps[k - 1].n - 1 : g - leaps[k].n;
    static const int64_t end = gpsdays(leapsknown.y, leapsknown.mo, leapsknown.d) * 86400;
    if (us >= end) return 2;
    int64_t day = us / 86400, sod = us % 86400;
    gpsdate(day, u.y, u.mo, u.d);
    u.h = static_cast<int>(sod / 3600);
    u.mi = static_cast<int>(sod / 60 % 60);
    u.s = static_cast<int>(sod % 60);
    if (inleap) u.s = 60;
    u.ms = ms;
    return 0;
}

std::string isotime(const utctime &u)
{
    // "YYYY-MM-DDThh:mm:ss" by hand: this runs for every fix written
    char buf[32] = "0000-00-00T00:00:00";
    auto two = [&](int at, int v) {
        buf[at] = static_cast<char>('0' + v / 10 % 10);
        buf[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, u.y / 100), two(2, u.y % 100), two(5, u.mo), two(8, u.d), two(11, u.h), two(14, u.mi);
    two(17, u.s);
    std::string out(buf, 19);
    if (u.ms) {
        out += '.';
        out += static_cast<char>('0' + u.ms / 100);
        out += static_cast<char>('0' + u.ms / 10 % 10);
        out += static_cast<char>('0' + u.ms % 10);
    }
    return out + "Z";
}
