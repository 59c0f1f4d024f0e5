// tests/unit/prep/receiver_test.cpp: one receiver's observation file as the converter reads it:
// which type of each kind it prefers, and its epochs in order (gaps, epochs going back, repeats)
#include "tests/unit/fixtures.h"
#include "tools/prep/prep.h"
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::prep;

// RINEX 2: C1 before P1 for the pseudorange, whatever their order in the header; RINEX 3: C1C
// first, the L2 phase of the P code (L2W, then L2P) before the civil ones, C2W before C2P
TEST(open, the_types_preferred_in_rinex_2_and_3)
{
    const std::string v2 =
        "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n";
    const std::string v3 =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
    const std::string end =
        "                                                            END OF HEADER\n";
    struct {
        std::string head;
        const char *pr, *l1, *l2, *p2; // the type of each kind taken first ("" none)
    } cases[] = {
        {v2 + "     5    P1    C1    L1    L2    P2                        # / TYPES OF OBSERV\n",
         "C1", "L1", "L2", "P2"},
        {v2 + "     3    P1    L1    L2                                    # / TYPES OF OBSERV\n",
         "P1", "L1", "L2", ""},
        {v3 + "G    7 C2P L2C L2P L2W C2W C1W C1C                          SYS / # / OBS TYPES\n",
         "C1C", "", "L2W", "C2W"},
        {v3 + "G    5 L2X L2P C2P C1P L1P                                  SYS / # / OBS TYPES\n",
         "C1P", "L1P", "L2P", "C2P"},
        {v3 + "G    4 L2X L2C C1C L1C                                      SYS / # / OBS TYPES\n",
         "C1C", "L1C", "L2C", ""},
    };
    for (auto &c : cases) {
        receiver r{};
        ASSERT_EQ(open(r, fixture(c.head + end, ".rnx"), "xx", "xx"), 1) << c.head;
        const auto &ts = typesof(r.rd.h, 'G');
        auto first = [&ts](const std::vector<int> &l) {
            return l.empty() ? std::string() : ts[static_cast<size_t>(l[0])];
        };
        EXPECT_EQ(first(r.prlist), c.pr) << c.head;
        EXPECT_EQ(first(r.l1list), c.l1) << c.head;
        EXPECT_EQ(first(r.l2list), c.l2) << c.head;
        EXPECT_EQ(first(r.p2list), c.p2) << c.head;
    }
}

// Epochs at 30 s: a step of exactly two intervals is no gap, one of three is; an epoch that goes
// back in time is dropped as such, not as a repeat; an epoch of the time before is a repeat
TEST(fetch, gaps_epochs_going_back_and_repeats)
{
    std::string f =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
        "G    1 C1C                                                  SYS / # / OBS TYPES\n"
        "    30.000                                                  INTERVAL\n"
        "                                                            END OF HEADER\n";
    for (int s : {0, 30, 60, 120, 210, 180, 210, 240}) {
        char b[80];
        std::snprintf(b, sizeof b, "> 2021 01 01 00 %02d %10.7f  0  1\n", s / 60,
                      static_cast<double>(s % 60));
        f += b;
        f += "G01  20000000.000\n";
    }
    receiver r{};
    ASSERT_EQ(open(r, fixture(f, ".rnx"), "xx", "xx"), 1);
    int n = 0;
    while (fetch(r) == 1) n++;
    EXPECT_EQ(n, 6); // 0 30 60 120 210 240
    EXPECT_EQ(r.st.gaps, 1);
    EXPECT_EQ(r.st.gaplen, 90.0);
    EXPECT_EQ(r.st.backwards, 1);
    EXPECT_EQ(r.st.again, 1);
}
