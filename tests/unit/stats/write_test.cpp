// tests/unit/stats/write_test.cpp: talvex-stats's writers: numbers for JSON, the summary line
// and the blocks of figures that cannot be formed
#include "tests/unit/fixtures.h"
#include "tools/stats/stats.h"
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

using namespace tv;
using namespace tv::stats;

TEST(jnum, shortest_text_that_reads_back)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double x;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {35.160866, "35.160866"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {604800.0, "604800"},
        {1.0 / 3, "0.3333333333333333"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (auto c : cases) {
        EXPECT_EQ(jnum(c.x), c.text) << c.x;
        if (std::isfinite(c.x)) { EXPECT_EQ(std::stod(jnum(c.x)), c.x) << c.x; }
    }
}

// what a writer gives for a run of the fix file's sites and figures
template <class W> static std::string written(W writer, const statsrun &r)
{
    std::string path = fixture("", ".txt"), err;
    cli::outfile o;
    EXPECT_TRUE(o.open(path, true, err)) << err;
    writer(o, r);
    EXPECT_TRUE(o.commit(err)) << err;
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// a site whose fixes did not converge: every figure NaN
static figures::block blank()
{
    const double nan = std::nan("");
    figures::block b = {};
    b.name = "BASE";
    b.named = true;
    b.fixes = b.nan = 3;
    b.first = 100, b.last = 160;
    b.meanlat = b.meanlon = b.meanh = b.medlat = b.medlon = b.medh = nan;
    b.sd = b.meanm = b.medm = {nan, nan, nan};
    b.cep50 = b.r95 = b.drms2 = b.v95 = b.gdopmed = b.gdopmax = b.outlimit = nan;
    b.hastruth = true;
    b.truth = {0, 0, {nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}};
    return b;
}

TEST(writesummary, figures_that_cannot_be_formed_are_zero)
{
    fixfile::fixset set;
    set.fixpath = "xx.93f";
    figures::config cfg;
    statsrun r = {&set, &cfg, {}, blank(), {}, nullptr};
    EXPECT_EQ(written(writesummary, r), "n=0 hmed=0.000000 hmax=0.000000 vmed=0.000000 "
                                        "vmax=0.000000 dmed=0.000000 dmax=0.000000 unmatched=0 "
                                        "bad=3\n");
    r.all.truth.n = 2, r.all.truth.unmatched = 1;
    r.all.truth.hor = {0.5, 1.0, 1.25};
    EXPECT_EQ(written(writesummary, r), "n=2 hmed=0.500000 hmax=1.250000 vmed=0.000000 "
                                        "vmax=0.000000 dmed=0.000000 dmax=0.000000 unmatched=1 "
                                        "bad=3\n");
}

TEST(writetext, a_site_without_converged_fixes_has_no_figures)
{
    fixfile::fixset set;
    set.fixpath = "xx.93f";
    set.markpath = "xx.93m";
    set.fixes.resize(3);
    set.sites.push_back({"BASE", true, 3, 0, 1});
    figures::config cfg;
    statsrun r = {&set, &cfg, [](size_t) { return blank(); }, blank(), {}, nullptr};
    std::string t = written(writetext, r);
    EXPECT_EQ(t.substr(0, t.find('\n')), "xx.93f: 3 fixes, 0 converged, 1 site (marker file "
                                         "xx.93m)");
    EXPECT_NE(t.find("\nsite BASE\n  fixes          3 (3 did not converge), "), std::string::npos)
        << t;
    EXPECT_NE(t.find("  (no converged fix: no figures)\n\nwhole file\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("nan"), std::string::npos) << t;
}

TEST(writejson, figures_that_cannot_be_formed_are_null)
{
    fixfile::fixset set;
    set.fixpath = "a \"quoted\"\tname.93f";
    figures::config cfg;
    statsrun r = {&set, &cfg, {}, blank(), {}, nullptr};
    std::string j = written(writejson, r);
    for (const char *k :
         {"\"file\": \"a \\\"quoted\\\"\\u0009name.93f\"", "\"marker\": null", "\"cep50\": null",
          "\"mean\": {\"lat\": null, \"lon\": null, \"h\": null}",
          "\"truth\": {\"n\": 0, \"unmatched\": 0, \"bias\": {\"e\": null"})
        EXPECT_NE(j.find(k), std::string::npos) << k << "\n" << j;
    EXPECT_EQ(j.find(": nan"), std::string::npos) << j;
    EXPECT_NE(j.find("\"nan\": 3"), std::string::npos)
        << "the count of fixes that did not converge";
}
