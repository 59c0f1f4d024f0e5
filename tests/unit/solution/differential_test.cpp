#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tests/unit/sky.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace tv;

static std::string fixture(const char *name, const char *text)
{
    std::string path = testing::TempDir() + name;
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    return path;
}

TEST(ralice, files)
{
    struct {
        const char *what, *text;
        int16_t result;
        double lat, lon, h;
    } cases[] = {
        {"good", "-26.2\n28.0\n1750\n", 1, -26.2, 28.0, 1750},
        {"trailing word", "  -26.2 degrees\n28.0\n1750 m\nmore lines\n", 1, -26.2, 28.0, 1750},
        {"CRLF and no last line end", "-26.2\r\n28.0\r\n1750", 1, -26.2, 28.0, 1750},
        {"third line missing", "-26.2\n28.0\n", -1, 0, 0, 0},
        {"third line empty", "-26.2\n28.0\n\n", -1, 0, 0, 0},
        {"a word first", "-26.2\nlon 28.0\n1750\n", -1, 0, 0, 0},
        {"not finite", "-26.2\n28.0\n1e400\n", -1, 0, 0, 0},
        {"empty", "", -1, 0, 0, 0},
    };
    for (auto cs : cases) {
        std::string p = fixture("alice", cs.text);
        vector r = {};
        EXPECT_EQ(ralice(p.c_str(), r), cs.result) << cs.what;
        if (cs.result == 1) {
            EXPECT_EQ(r.n, 3) << cs.what;
            EXPECT_EQ(r.a[0], cs.lat) << cs.what;
            EXPECT_EQ(r.a[1], cs.lon) << cs.what;
            EXPECT_EQ(r.a[2], cs.h) << cs.what;
        }
    }
    vector r = {};
    EXPECT_EQ(ralice((testing::TempDir() + "no-such-alice").c_str(), r), 0);
}

TEST(prcorrect, corrections)
{
    // re = station range - corrected stationary pseudorange, added to the roving pseudorange
    rcr = vector{};
    rcr.n = 3;
    rcr.a[0] = 1000.0, rcr.a[1] = 0, rcr.a[2] = 0;
    csats = matrix{};
    csats.n = 4, csats.m = 3;
    double sat[4][3] = {{1000, 0, 2e7}, {1000, 3e6, 4e6}, {-2e7, 0, 0}, {1000, 0, -1e7}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++) csats.a[i][j] = sat[i][j];
    double range[4] = {2e7, 5e6, 2e7 + 1000, 1e7};
    cobs.t = 1234.5;
    double pr1[4] = {2e7 - 15, 5e6 + 7, 2e7 + 1000, 1e7 + 0.25};
    for (int i = 0; i < 4; i++) cobs.prs[i] = pr1[i];
    anobs2.t = 1235.0;
    for (int i = 0; i < 4; i++) anobs2.prs[i] = 2.1e7 + i;
    EXPECT_EQ(prcorrect(), 1);
    EXPECT_EQ(cobs1.t, 1234.5);
    EXPECT_EQ(csats1.a[2][0], -2e7);
    EXPECT_EQ(anobsrr.t, 1235.0);
    double re0[4] = {15, -7, 0, -0.25};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rs.a[i], range[i]) << i;
        EXPECT_EQ(re.a[i], re0[i]) << i;
        EXPECT_EQ(anobsrr.prs[i], 2.1e7 + i + re0[i]) << i;
    }
    EXPECT_EQ(rs.n, 4);
    EXPECT_EQ(re.n, 4);
}

TEST(prcorrect, roving_fix)
{
    // a station 10 ms off, a rover 5 km away 2 ms off: the corrected roving fix lands on the
    // rover when its transmission times come from its own pseudoranges, and metres off when they
    // come from the corrected ones
    xjohannesburg = vector{};
    xjohannesburg.n = 4;
    ephemeris e[4] = {orbit(2, 1.0, 0.9), orbit(5, 1.0, 1.5), orbit(9, 2.0, -0.2),
                      orbit(14, 0.1, 1.9)};
    double S[3], R[3];
    geo2uvw(-26.2, 28.0, 1750.0, S[0], S[1], S[2]);
    geo2uvw(-26.23, 28.03, 1600.0, R[0], R[1], R[2]);
    rcr = vector{};
    rcr.n = 3;
    for (int j = 0; j < 3; j++) rcr.a[j] = S[j];
    const double t = 349200.0;
    anobs1 = observe(e, S, t, 0.010);
    anobs2 = observe(e, R, t, 0.002);
    vector r1 = {}, r2 = {}, r3 = {};
    double g;
    EXPECT_EQ(findrec(anobs1, e, r1, &g), 1);
    prcorrect();
    EXPECT_EQ(findrec(anobsrr, e, r2, &g, &anobs2), 1);
    double d2 = 0, d3 = 0;
    for (int j = 0; j < 3; j++) d2 += (r2.a[j] - R[j]) * (r2.a[j] - R[j]);
    EXPECT_LT(std::sqrt(d2), 1e-3);
    EXPECT_NEAR(r2.a[3], 0.010 - 0.002, 1e-12);
    EXPECT_EQ(findrec(anobsrr, e, r3, &g), 1);
    for (int j = 0; j < 3; j++) d3 += (r3.a[j] - R[j]) * (r3.a[j] - R[j]);
    EXPECT_GT(std::sqrt(d3), 1.0);
}
