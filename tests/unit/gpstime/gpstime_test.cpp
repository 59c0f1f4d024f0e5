// tests/unit/gpstime/gpstime_test.cpp: GPS time: seconds from the GPS epoch, dates
// and GPS time to UTC by the table of leap seconds
#include "geodesy/geodesy.h"
#include "gpstime/gpstime.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tv;

TEST(gpssec, seconds_from_the_gps_epoch)
{
    EXPECT_EQ(gpssec(1980, 1, 6, 0, 0, 0.0), 0.0);
    EXPECT_EQ(gpssec(2005, 4, 2, 0, 0, 30.5), (1316 * 7 + 6) * 86400.0 + 30.5);
    // whole seconds, a time within a tenth of a microsecond of the next one taken as that one
    EXPECT_EQ(timestr(gpssec(2021, 1, 1, 23, 59, 59.99999)), "2021-01-01 23:59:59");
    EXPECT_EQ(timestr(gpssec(2021, 1, 1, 23, 59, 59.9999999)), "2021-01-02 00:00:00");
    EXPECT_EQ(timestr(-1.0), "1980-01-05 23:59:59");
    struct {
        int y, mo, d, h, mi;
        double s;
        bool real;
    } cases[] = {
        {2000, 2, 29, 0, 0, 0.0, true}, {2001, 2, 29, 0, 0, 0.0, false},
        {1979, 12, 31, 0, 0, 0, false}, {2079, 12, 31, 23, 59, 60.5, true},
        {2080, 1, 1, 0, 0, 0, false},   {2021, 4, 31, 0, 0, 0, false},
        {2021, 1, 1, 24, 0, 0, false},  {2021, 1, 1, 0, 0, 61.0, false},
    };
    for (auto c : cases)
        EXPECT_EQ(realtime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.real) << c.y << "-" << c.mo;
}

// ms from the GPS epoch of a GPS calendar time
static int64_t gps(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return ((gpsdays(y, mo, d) * 24 + h) * 60 + mi) * 60000 + s * 1000 + ms;
}

TEST(gps2utc, leap_seconds_and_the_tables_end)
{
    struct {
        int64_t g;
        int status;
        const char *utc;
    } cases[] = {
        {gps(1980, 1, 6, 0, 0, 0), 0, "1980-01-06T00:00:00Z"},
        {gps(1980, 1, 5, 23, 59, 59), 1, ""},
        {gps(1993, 4, 20, 8, 0, 0), 0, "1993-04-20T07:59:52Z"},         // 8 s
        {gps(2005, 4, 2, 0, 0, 0, 250), 0, "2005-04-01T23:59:47.250Z"}, // 13 s
        // the leap second at the end of 2016: 17 s before it, 18 s after
        {gps(2017, 1, 1, 0, 0, 16), 0, "2016-12-31T23:59:59Z"},
        {gps(2017, 1, 1, 0, 0, 17), 0, "2016-12-31T23:59:60Z"},
        {gps(2017, 1, 1, 0, 0, 17, 500), 0, "2016-12-31T23:59:60.500Z"},
        {gps(2017, 1, 1, 0, 0, 18), 0, "2017-01-01T00:00:00Z"},
        // the first leap second, at the end of June 1981
        {gps(1981, 7, 1, 0, 0, 0), 0, "1981-06-30T23:59:60Z"},
        {gps(1981, 7, 1, 0, 0, 1), 0, "1981-07-01T00:00:00Z"},
        // the table is known up to 2026-07-01 00:00 UTC
        {gps(2026, 7, 1, 0, 0, 17, 999), 0, "2026-06-30T23:59:59.999Z"},
        {gps(2026, 7, 1, 0, 0, 18), 2, ""},
        {gps(2030, 1, 1, 0, 0, 0), 2, ""},
    };
    for (auto &c : cases) {
        utctime u = {};
        int got = gps2utc(c.g, u);
        EXPECT_EQ(got, c.status) << c.utc;
        if (got == 0) { EXPECT_EQ(isotime(u), c.utc); }
    }
}

TEST(gps2utc, the_table_agrees_with_the_systems_list)
{
    // Debian's tzdata keeps the list of leap seconds with TAI - UTC (GPS - UTC + 19) from each
    // date, in seconds from 1900-01-01
    std::ifstream in("/usr/share/zoneinfo/leap-seconds.list");
    if (!in) GTEST_SKIP() << "no /usr/share/zoneinfo/leap-seconds.list";
    std::vector<leapsec> list;
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream ls(l);
        long long ntp;
        int tai;
        if (!(ls >> ntp >> tai) || tai <= 19) continue; // those before 1980
        int y, m, d;
        gpsdate(ntp / 86400 - (gpsdays(1980, 1, 6) - gpsdays(1900, 1, 1)), y, m, d);
        list.push_back({y, m, d, tai - 19});
    }
    ASSERT_EQ(static_cast<int>(list.size()),
              nleaps - 1); // the table's first entry is 1980-01-06
    for (int k = 1; k < nleaps; k++) {
        const leapsec &a = leaps[k], &b = list[static_cast<size_t>(k - 1)];
        EXPECT_EQ(a.y * 10000 + a.mo * 100 + a.d, b.y * 10000 + b.mo * 100 + b.d) << k;
        EXPECT_EQ(a.n, b.n) << k;
    }
}

TEST(parsedate, dates_only)
{
    struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"2005-04-02", true},  {"2004-02-29", true}, {"2005-02-29", false},  {"2005-4-2", false},
        {"2005-13-01", false}, {"20050402", false},  {"2005-04-02x", false}, {"", false}};
    for (auto c : cases) {
        caltime d;
        EXPECT_EQ(parsedate(c.text, d), c.ok) << c.text;
    }
}
