// tests/unit/prep/nav_test.cpp: the navigation set of the converter (which ionosphere its
// written files carry, which records are the same) and the order of an epoch's satellites
#include "tests/unit/fixtures.h"
#include "tools/prep/prep.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::prep;

// A header's ION ALPHA / ION BETA first; else of the RINEX 4 ionosphere records the last one
// sent at or before the first epoch written (the one in force then), else the first of all
TEST(pickion, the_record_in_force_at_the_first_epoch)
{
    const double day = gpssec(2022, 1, 1, 0, 0, 0);
    prepopts o = {};
    o.nav = {"a.rnx", "b.rnx"};
    std::vector<ionrec> ions(3);
    const double at[3] = {day + 3600, day + 7200, day + 1800};
    for (size_t k = 0; k < 3; k++) {
        ions[k].t = at[k];
        ions[k].ion[0] = "alpha " + std::to_string(k);
        ions[k].ion[1] = "beta " + std::to_string(k);
        ions[k].line = 10 + static_cast<int64_t>(k);
        ions[k].file = k < 2 ? 0 : 1;
    }
    struct {
        double t0;
        const char *header; // the ION ALPHA of a header, or null
        const char *alpha, *from;
    } cases[] = {
        {day, nullptr, "alpha 0",
         "the first GPS ionosphere record (none was sent before the first epoch), of "
         "2022-01-01 01:00:00 at a.rnx:10"},
        {day + 1800, nullptr, "alpha 2",
         "the last GPS ionosphere record sent before the first epoch, of 2022-01-01 00:30:00 at "
         "b.rnx:12"},
        {day + 5000, nullptr, "alpha 0",
         "the last GPS ionosphere record sent before the first epoch, of 2022-01-01 01:00:00 at "
         "a.rnx:10"},
        {day + 86400, nullptr, "alpha 1",
         "the last GPS ionosphere record sent before the first epoch, of 2022-01-01 02:00:00 at "
         "a.rnx:11"},
        {day + 5000, "header alpha", "header alpha", "the header of b.rnx"},
    };
    for (auto &c : cases) {
        navset ns = {};
        ns.ions = ions;
        if (c.header) ns.ion[0] = c.header, ns.ionfile = "b.rnx";
        pickion(ns, o, c.t0);
        EXPECT_EQ(ns.ion[0], c.alpha) << c.t0 - day;
        EXPECT_EQ(ns.ionfrom, c.from) << c.t0 - day;
    }
    navset none = {};
    pickion(none, o, day);
    EXPECT_EQ(none.ion[0], "");
    EXPECT_EQ(none.ionfrom, "");
}

// a RINEX 2 record of satellite prn at the clock time hh:00 of 1993-04-20 with issue of data
// iode (the rest one orbit of the simulator's)
static std::string record(int prn, int hh, int iode)
{
    char b[400];
    std::snprintf(b, sizeof b,
                  "%2d 93  4 20 %2d  0  0.0-8.307000341353D-05-4.305740840001D-13 "
                  "0.000000000000D+00\n"
                  "    %.12fD+01 5.660031014388D+01 5.232704011835D-09 7.147169468173D-01\n",
                  prn, hh, iode / 10.0);
    return std::string(b) +
           "   -5.737730252808D-06 1.130185790357D-02-5.120710308404D-06 5.153749399711D+03\n"
           "    1.728000000000D+05 7.198235611717D-08 3.119581932553D-01-6.671250612382D-08\n"
           "    9.355354658846D-01 2.775080857832D+02-7.972508623159D-01-8.127153912172D-09\n"
           "   -1.605434594618D-10 1.000000000000D+00 6.930000000000D+02 0.000000000000D+00\n"
           "    2.000000000000D+00 0.000000000000D+00-9.311246103751D-09 2.400000000000D+01\n"
           "    1.668000000000D+05\n";
}

// Several navigation files: the header ionosphere of the first that has one (not of the last);
// a record of the same satellite, time and week is dropped as read again only when its issue of
// data is the same too (in one file or in two); records of the same time in satellite order,
// whichever file and place they came from
TEST(navload, first_header_ionosphere_duplicates_by_issue_and_satellite_order)
{
    const std::string head = "     2.10           N: GPS NAV DATA                         RINEX "
                             "VERSION / TYPE\n";
    const std::string end = "                                                            END OF "
                            "HEADER\n";
    auto ion = [](const char *a, const char *b) {
        return std::string("    ") + a +
               "  0.2000D-07 -0.5000D-07 -0.1000D-06          ION ALPHA\n" + "    " + b +
               "  0.1000D+06 -0.6000D+05 -0.6000D+06          ION BETA\n";
    };
    prepopts o = {};
    o.quiet = true;
    o.nav = {fixture(head + ion("0.1000D-07", "0.9000D+05") + end + record(7, 0, 24) +
                         record(7, 0, 25) + record(3, 2, 24),
                     ".93n"),
             fixture(head + ion("0.3000D-07", "0.8000D+05") + end + record(7, 0, 24) +
                         record(2, 0, 24) + record(3, 2, 26),
                     ".93n")};
    navset ns = {};
    ASSERT_EQ(navload(o, ns), 1);
    EXPECT_EQ(ns.ion[0].substr(0, 14), "    0.1000D-07") << ns.ion[0];
    EXPECT_EQ(ns.ion[1].substr(0, 14), "    0.9000D+05") << ns.ion[1];
    EXPECT_EQ(ns.ionfile, o.nav[0]);
    EXPECT_EQ(ns.duplicates, 1); // satellite 7 of 00:00, issue 24, in the second file
    struct {
        int prn, hh, iode;
    } want[] = {{2, 0, 24}, {7, 0, 24}, {7, 0, 25}, {3, 2, 24}, {3, 2, 26}};
    ASSERT_EQ(ns.recs.size(), 5u);
    for (size_t k = 0; k < 5; k++) {
        EXPECT_EQ(ns.recs[k].prn, want[k].prn) << k;
        EXPECT_EQ(ns.recs[k].hour, want[k].hh) << k;
        EXPECT_EQ(ns.recs[k].v[niode], want[k].iode) << k;
    }
}

// The order of an epoch's satellites by elevation: on a tie of elevations their order in the
// file; those of unknown elevation after the others, in the file's order
TEST(arrange, ties_of_elevation_keep_the_files_order)
{
    const double nan = std::nan("");
    struct {
        std::vector<double> elev; // of the satellites at src 0, 1, 2, ...
        std::vector<int> want;    // the srcs in the order arranged
    } cases[] = {
        {{30, 50, 30, 50}, {1, 3, 0, 2}},
        {{30, nan, 60, nan, 30}, {2, 0, 4, 1, 3}},
        {{10, 10, 10}, {0, 1, 2}},
    };
    for (auto &c : cases) {
        std::vector<cand> cs;
        // listed in reverse of the file's order, so that the sort's own order does not decide
        for (size_t k = c.elev.size(); k-- > 0;) {
            cand a = {};
            a.prn = static_cast<int16_t>(30 - k);
            a.src = static_cast<int16_t>(k);
            a.elev = c.elev[k];
            a.up = true;
            cs.push_back(a);
        }
        receiver r{};
        arrange(cs, ordelevation, r, 0.0, 11);
        std::vector<int> got;
        for (const cand &a : cs) got.push_back(a.src);
        EXPECT_EQ(got, c.want);
    }
}
