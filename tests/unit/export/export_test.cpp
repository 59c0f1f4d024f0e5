// tests/unit/export/export_test.cpp: talvex-export's UTM zones, PROJ and NMEA checksums
#include "tests/unit/fixtures.h"
#include "tools/export/export.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tv;
using namespace tv::export_;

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

TEST(ggaquality, every_quality_of_a_solution_file)
{
    // GGA: 1 a fix without corrections, 2 differential, 4 fixed RTK, 5 float RTK (and a precise
    // point solution's float ambiguities)
    struct {
        int q, gga;
    } cases[] = {{1, 4}, {2, 5}, {3, 2}, {4, 2}, {5, 1}, {6, 5}};
    for (auto c : cases) EXPECT_EQ(ggaquality(c.q), c.gga) << "q=" << c.q;
}
