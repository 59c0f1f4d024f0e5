// tests/unit/export/export_test.cpp: talvex-export's calendar, leap seconds, observation date,
// UTM zones, PROJ and NMEA checksums
#include "tests/unit/fixtures.h"
#include "tools/export/export.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

TEST(gpsdays, fromTheGpsEpoch)
{
    EXPECT_EQ(gpsdays(1980, 1, 6), 0);
    EXPECT_EQ(gpsdays(1980, 1, 5), -1);
    EXPECT_EQ(gpsdays(2005, 4, 2), 1316 * 7 + 6); // GPS week 1316, a Saturday
    EXPECT_EQ(gpsdays(1999, 8, 22), 1024 * 7);    // the first roll-over of a 10-bit week
    int y, m, d;
    gpsdate(1316 * 7 + 6, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20050402);
}

// ms from the GPS epoch of a GPS calendar time
static int64_t gps(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return ((gpsdays(y, mo, d) * 24 + h) * 60 + mi) * 60000 + s * 1000 + ms;
}

TEST(gps2utc, leapSecondsAndTheTablesEnds)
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

TEST(gps2utc, theTableAgreesWithTheSystemsList)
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
    ASSERT_EQ(static_cast<int>(list.size()), nleaps - 1); // the table's first entry is 1980-01-06
    for (int k = 1; k < nleaps; k++) {
        const leapsec &a = leaps[k], &b = list[static_cast<size_t>(k - 1)];
        EXPECT_EQ(a.y * 10000 + a.mo * 100 + a.d, b.y * 10000 + b.mo * 100 + b.d) << k;
        EXPECT_EQ(a.n, b.n) << k;
    }
}

TEST(parsedate, datesOnly)
{
    struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"2005-04-02", true},  {"2004-02-29", true}, {"2005-02-29", false},  {"2005-4-2", false},
        {"2005-13-01", false}, {"20050402", false},  {"2005-04-02x", false}, {"", false}};
    for (auto c : cases) {
        civil d;
        EXPECT_EQ(parsedate(c.text, d), c.ok) << c.text;
    }
}

TEST(firstobs, theHeaderLine)
{
    const std::string head = "     2.10           OBSERVATION DATA    G (GPS)             RINEX "
                             "VERSION / TYPE\n";
    const std::string end = "                                                            END OF "
                            "HEADER\n";
    struct {
        std::string line;
        bool ok;
        const char *why;
    } cases[] = {
        {"  2005     4     2     0     0    0.0000000     GPS         TIME OF FIRST OBS\n", true,
         ""},
        {"  2005     4     2    23    59   30.5000000                 TIME OF FIRST OBS\n", true,
         ""},
        {"  2005     4     2     0     0    0.0000000     GLO         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS is in GLO time"},
        {"  2005    14     2     0     0    0.0000000     GPS         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS holds no date and time"},
        {"", false, ": no TIME OF FIRST OBS line in the header"},
    };
    for (auto &c : cases) {
        // a TIME OF FIRST OBS after the header's end is none
        std::string path = fixture(head + c.line + end +
                                       "  2005     4     2     0     0    0.0000000     GPS    "
                                       "     TIME OF FIRST OBS\n",
                                   ".05o");
        civil t;
        std::string err;
        EXPECT_EQ(firstobs(path, t, err), c.ok) << c.line;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        if (c.ok) { EXPECT_EQ(t.y * 10000 + t.mo * 100 + t.d, 20050402); }
    }
    civil t;
    std::string err;
    EXPECT_FALSE(firstobs(testing::TempDir() + "/no-such.05o", t, err));
    EXPECT_NE(err.find("cannot be read"), std::string::npos);
}

TEST(utmzone, zonesAndTheirExceptions)
{
    struct {
        double lat, lon;
        const char *crs;
    } cases[] = {
        {35.16, 139.61, "EPSG:32654"},
        {-26.2, 28.0, "EPSG:32735"},
        {0.0, -180.0, "EPSG:32601"},
        {0.0, 180.0, "EPSG:32660"},
        {60.0, 5.0, "EPSG:32632"},
        {60.0, 2.9, "EPSG:32631"},
        {78.0, 15.0, "EPSG:32633"},
        {78.0, 8.9, "EPSG:32631"},
        {-79.9, 0.0, "EPSG:32731"},
        {84.0, 0.0, ""},
        {-80.5, 0.0, ""},
    };
    for (auto c : cases) EXPECT_EQ(utmzone(c.lat, c.lon), c.crs) << c.lat << " " << c.lon;
}

TEST(projector, throughProj)
{
    projector p;
    std::string err;
    ASSERT_TRUE(p.open("EPSG:32631", err)) << err;
    EXPECT_EQ(p.column, "epsg32631");
    double e, n;
    // on the zone's central meridian at the equator: the false easting, no northing
    ASSERT_TRUE(p.forward(0.0, 3.0, e, n));
    EXPECT_NEAR(e, 500000.0, 1e-6);
    EXPECT_NEAR(n, 0.0, 1e-6);
    // a degree north on the central meridian: the scaled meridian arc, 0.9996 * 110574.4 m
    ASSERT_TRUE(p.forward(1.0, 3.0, e, n));
    EXPECT_NEAR(n, 0.9996 * 110574.39, 0.05);
    projector q, r;
    EXPECT_FALSE(q.open("EPSG:4326", err));
    EXPECT_NE(err.find("is not a projected system"), std::string::npos) << err;
    EXPECT_FALSE(r.open("EPSG:99999999", err));
    EXPECT_NE(err.find("PROJ does not know this system"), std::string::npos) << err;
}

TEST(nmeasum, theClassicSentence)
{
    EXPECT_EQ(nmeasum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), 0x47u);
    EXPECT_EQ(nmeasum(""), 0u);
}
