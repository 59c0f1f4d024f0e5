// tests/unit/prep/nav_test.cpp: the navigation set of the converter: which ionosphere its
// written files carry
#include "tools/prep/prep.h"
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
