// gpstime/gpstime.cpp: GPS time from calendar dates and back, on the program's calendar, and
// GPS time to UTC by a table of leap seconds
#include "gpstime/gpstime.h"
#include "geodesy/geodesy.h"
#include <cmath>
#include <vector>

namespace tv {

double gpssec(int y, int mo, int d, int h, int mi, double s)
{
    return static_cast<double>(gpsdays(y, mo, d) * 86400 + h * 3600 + mi * 60) + s;
}

bool realtime(int y, int mo, int d, int h, int mi, double s)
{
    static const int mdays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1980 || y > 2079 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1]) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    return h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0.0 && s < 61.0;
}

std::string timestr(double gs)
{
    int64_t whole = static_cast<int64_t>(std::floor(gs + 1e-7));
    int64_t nday = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
    int64_t sod = whole - nday * 86400;
    int y, m, d;
    gpsdate(nday, y, m, d);
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d,
                  static_cast<int>(sod / 3600), static_cast<int>(sod % 3600 / 60),
                  static_cast<int>(sod % 60));
    return b;
}

// the digits of text from pos, n of them, as a number: false when one is no digit
static bool digits(const std::string &text, size_t pos, size_t n, long &x)
{
    x = 0;
    for (size_t i = pos; i < pos + n; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        x = x * 10 + (text[i] - '0');
    }
    return true;
}

bool parsedate(const std::string &text, caltime &date)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    long y, mo, d;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d)) return false;
    if (y < 1900 || y > 2200 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    // a day the calendar has: it gives back the same date
    int yy, mm, dd;
    gpsdate(gpsdays(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d)), yy, mm, dd);
    if (yy != y || mm != mo || dd != d) return false;
    date = {static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), 0, 0, 0.0};
    return true;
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
const caltime leapsknown = {2026, 7, 1, 0, 0, 0.0};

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

} // namespace tv
