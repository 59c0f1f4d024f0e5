// tests/unit/export/export_test.cpp: talvex-export's observation date, UTM zones, PROJ and NMEA
// checksums
#include "tests/unit/fixtures.h"
#include "tools/export/export.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tv;

TEST(firstobs, the_header_line)
{
    const std::string head = "     2.10           OBSERVATION DATA    G (GPS)             RINEX "
                             "VERSION / TYPE\n";
    const std::string end = "                                                            END OF "
                            "HEADER\n";
    struct {
        std::string line;
        bool ok;
        const char *why;
        int date;
    } cases[] = {
        {"  2005     4     2     0     0    0.0000000     GPS         TIME OF FIRST OBS\n", true,
         "", 20050402},
        {"  2005     4     2    23    59   30.5000000                 TIME OF FIRST OBS\n", true,
         "", 20050402},
        // as several receivers' converters write it: the seconds in 12 columns, no time system
        {"  2002     1    30     0     0    0.000000                  TIME OF FIRST OBS\n", true,
         "", 20020130},
        // the columns off: the fields by their blanks
        {"  2005  4  2  0  0  0.000000  GPS                           TIME OF FIRST OBS\n", true,
         "", 20050402},
        {"  2005  4  2  0  0  0.000000  GLO                           TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS is in GLO time", 0},
        {"  2005     4     2     0     0    0.0000000     GLO         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS is in GLO time", 0},
        {"  2005    14     2     0     0    0.0000000     GPS         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS holds no date and time", 0},
        {"  2005     4     2     0     0    0.000x000     GPS         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS holds no date and time", 0},
        {"", false, ": no TIME OF FIRST OBS line in the header", 0},
    };
    for (auto &c : cases) {
        // a TIME OF FIRST OBS after the header's end is none
        std::string path = fixture(head + c.line + end +
                                       "  2005     4     2     0     0    0.0000000     GPS    "
                                       "     TIME OF FIRST OBS\n",
                                   ".05o");
        cli::caltime t;
        std::string err;
        EXPECT_EQ(firstobs(path, t, err), c.ok) << c.line;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        if (c.ok) { EXPECT_EQ(t.y * 10000 + t.mo * 100 + t.d, c.date) << c.line; }
    }
    cli::caltime t;
    std::string err;
    EXPECT_FALSE(firstobs(testing::TempDir() + "/no-such.05o", t, err));
    EXPECT_NE(err.find("cannot be read"), std::string::npos);
}

TEST(utmzone, zones_and_their_exceptions)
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

TEST(projector, through_proj)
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

TEST(nmeasum, the_classic_sentence)
{
    EXPECT_EQ(nmeasum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), 0x47u);
    EXPECT_EQ(nmeasum(""), 0u);
}
