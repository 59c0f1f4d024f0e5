// tests/unit/positioning/epochs_test.cpp: observation epochs of every signal, RINEX 2 types
// mapped to RINEX 3 codes
#include "positioning/positioning.h"
#include "tests/unit/fixtures.h"
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::pos;

TEST(code2to3, rinex2_types_as_the_format_maps_them)
{
    struct {
        char sys;
        const char *t2, type, *code;
    } cases[] = {
        {'G', "C1", 'C', "1C"}, {'G', "P1", 'C', "1W"}, {'G', "P2", 'C', "2W"},
        {'G', "C2", 'C', "2X"}, {'G', "L1", 'L', "1C"}, {'G', "L2", 'L', "2W"},
        {'G', "C5", 'C', "5X"}, {'G', "S2", 'S', "2W"}, {'R', "C1", 'C', "1C"},
        {'R', "P1", 'C', "1P"}, {'R', "P2", 'C', "2P"}, {'R', "C2", 'C', "2C"},
        {'R', "L2", 'L', "2P"}, {'E', "C5", 'C', "5X"}, {'E', "L7", 'L', "7X"},
        {'G', "T1", 0, ""},     {'G', "C9", 0, ""},
    };
    for (auto &c : cases) {
        char type = 'x', code[3] = {};
        bool ok = code2to3(c.sys, c.t2, type, code);
        EXPECT_EQ(ok, c.type != 0) << c.sys << c.t2;
        if (!ok) continue;
        EXPECT_EQ(type, c.type) << c.sys << c.t2;
        EXPECT_STREQ(code, c.code) << c.sys << c.t2;
    }
}

// a RINEX 2 epoch of GPS and GLONASS and a RINEX 3 one: every signal, its phase's loss of lock,
// the strength from the S type or the strength digit
TEST(obsget, signals_of_rinex2_and_rinex3)
{
    // fields of 16 columns: F14.3, the loss-of-lock digit, the strength digit
    auto f = [](double v, char lli = ' ', char ssi = ' ') {
        char b[32];
        std::snprintf(b, sizeof b, "%14.3f%c%c", v, lli, ssi);
        return std::string(b);
    };
    std::string blank(16, ' ');
    std::string r2 =
        "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
        "     5    C1    P1    L1    P2    S1                        # / TYPES OF OBSERV\n"
        "                                                            END OF HEADER\n"
        " 21  1  1  0  0  0.0000000  0  2G05R07\n" +
        f(20000001.0) + f(20000001.5) + f(100000001.25, '1', '7') + f(20000003.0) + f(45.0) + "\n" +
        f(21000001.0) + blank + f(110000001.25, ' ', '6') + "\n";
    obsin in;
    ASSERT_TRUE(obsbegin(in, fixture(r2, ".21o"))) << in.r.err;
    epoch e;
    ASSERT_EQ(obsget(in, e), 1) << in.r.err;
    ASSERT_EQ(e.sats.size(), 2u);
    const satobs &g = e.sats[0];
    EXPECT_EQ(g.sys, 'G');
    ASSERT_EQ(g.nsig, 3) << "1C, 1W, 2W";
    EXPECT_STREQ(g.sig[0].code, "1C");
    EXPECT_DOUBLE_EQ(g.sig[0].P, 20000001.0);
    EXPECT_DOUBLE_EQ(g.sig[0].L, 100000001.25);
    EXPECT_EQ(g.sig[0].lli, 1);
    EXPECT_DOUBLE_EQ(g.sig[0].S, 45.0);
    EXPECT_STREQ(g.sig[1].code, "1W");
    EXPECT_STREQ(g.sig[2].code, "2W");
    const satobs &r = e.sats[1];
    EXPECT_EQ(r.sys, 'R');
    EXPECT_EQ(r.prn, 7);
    ASSERT_EQ(r.nsig, 1);
    EXPECT_DOUBLE_EQ(r.sig[0].S, 39.0) << "strength digit 6";
    EXPECT_EQ(obsget(in, e), 0);

    // RINEX 3 and 4 alike
    for (const char *version : {"3.04", "4.02"}) {
        std::string r3 =
            std::string("     ") + version +
            "           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
            "G    4 C1C L1C C2W S2W                                      SYS / # / OBS TYPES\n"
            "E    2 C1X C5X                                              SYS / # / OBS TYPES\n"
            " 22 R01  1 R02 -4                                           GLONASS SLOT / FRQ #\n"
            "                                                            END OF HEADER\n"
            "> 2022 01 01 00 00  0.0000000  0  3       0.000000123000\n"
            "G01  20000001.000   100000001.250    20000003.000          41.000\n"
            "E11  23000001.000    23000004.000\n"
            "S20  38000001.000\n";
        obsin i3;
        ASSERT_TRUE(obsbegin(i3, fixture(r3, ".rnx"))) << version << i3.r.err;
        EXPECT_EQ(i3.r.h.glofrq[1], -4) << version;
        ASSERT_EQ(obsget(i3, e), 1) << version << i3.r.err;
        EXPECT_TRUE(e.hasclk);
        EXPECT_DOUBLE_EQ(e.clk_s, 1.23e-7);
        ASSERT_EQ(e.sats.size(), 2u) << "SBAS counted, not kept";
        EXPECT_EQ(i3.other['S' - 'A'], 1);
        ASSERT_EQ(e.sats[0].nsig, 2);
        EXPECT_DOUBLE_EQ(e.sats[0].sig[1].S, 41.0);
        ASSERT_EQ(e.sats[1].nsig, 2);
        EXPECT_STREQ(e.sats[1].sig[1].code, "5X");
        sigpick p = picksig(e.sats[1]);
        EXPECT_EQ(p.pair[0], 0);
        EXPECT_EQ(p.pair[1], 1);
        sigpick q = picksig(e.sats[0]);
        EXPECT_TRUE(q.mixed) << "C1C with C2W";
    }
}

// the base epoch of a rover's time or the latest before it, read ahead one epoch at a time
TEST(basematch, the_base_epoch_of_the_time_or_the_latest_before)
{
    std::string t =
        "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
        "G    1 C1C                                                  SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n";
    for (int s : {0, 30, 60})
        t += "> 2021 01 01 00 00 " + std::to_string(s / 10) + std::to_string(s % 10) +
             ".0000000  0  1\nG01  20000001.000\n";
    basein bs;
    ASSERT_TRUE(obsbegin(bs.in, fixture(t, ".rnx"))) << bs.in.r.err;
    double t0 = gpssec(2021, 1, 1, 0, 0, 0.0);
    struct {
        double t;  // rover time from t0
        int k;     // what basematch gives
        double at; // the base epoch's time from t0
    } cases[] = {{-5.0, 0, 0},     {0.05, 1, 0.0},  {15.0, 1, 0.0},
                 {29.95, 1, 30.0}, {45.0, 1, 30.0}, {95.0, 1, 60.0}};
    for (auto &c : cases) {
        const epoch *b = nullptr;
        EXPECT_EQ(basematch(bs, t0 + c.t, b), c.k) << c.t;
        if (c.k == 1) {
            ASSERT_NE(b, nullptr);
            EXPECT_DOUBLE_EQ(b->t - t0, c.at) << c.t;
        }
    }
}
