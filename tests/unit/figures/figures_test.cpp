// tests/unit/figures/figures_test.cpp: the per-site figures on fixtures worked out by hand
#include "tools/figures/figures.h"
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace tv::figures;
using tv::fixfile::fixrec;

static constexpr double d2r = std::numbers::pi / 180.0;
static const double nanv = std::nan("");

static fixrec fix(double lat, double lon, double h, double t, double gdop = 2.0, int p4 = 4)
{
    static long line = 1;
    return {lat, lon, h, t, 0, 0, 0, gdop, {1, 2, 3, p4}, ++line, {}};
}

TEST(quantile, rank_interpolation)
{
    struct {
        std::vector<double> v;
        double p, want;
    } cases[] = {
        {{4, 1, 3, 2}, 0.5, 2.5},   {{4, 1, 3, 2}, 0.95, 3.85}, {{4, 1, 3, 2}, 1.0, 4.0},
        {{4, 1, 3, 2}, 0.0, 1.0},   {{7}, 0.95, 7.0},           {{1, 2, 3}, 0.5, 2.0},
        {{0, 1, 1, 2, 2}, 0.95, 2}, {{0, 1, 1, 2, 2}, 0.5, 1},
    };
    for (auto &c : cases) EXPECT_DOUBLE_EQ(quantile(c.v, c.p), c.want) << "p=" << c.p;
    std::vector<double> none;
    EXPECT_TRUE(std::isnan(quantile(none, 0.5)));
}

// Five fixes on the equator at longitude 0, one that did not converge. With a = 6378137 m and
// e^2 = 0.00669438, 1e-5 degree (1.74533e-7 rad) is d = a 1.74533e-7 = 1.113195 m east and
// d' = a (1 - e^2) 1.74533e-7 = 6335439.327 m 1.74533e-7 = 1.105743 m north (the height adds
// 1.7e-7 m per metre: below the tolerance). Offsets from the mean (0, 0, 0):
//   A  lon +1e-5, h +1:  e = +d,  n = 0,   u = +1
//   B  lon -1e-5, h -1:  e = -d,  n = 0,   u = -1
//   C  lat +1e-5, h +2:  e = 0,   n = +d', u = +2
//   D  lat -1e-5, h -2:  e = 0,   n = -d', u = -2
//   E  0, 0, 0
// standard deviations (divisor 4): east sqrt(2 d^2 / 4) = d / sqrt 2 = 0.787148 m, north
// d' / sqrt 2 = 0.781878 m, up sqrt((1 + 1 + 4 + 4) / 4) = 1.581139 m.
// horizontal distances sorted: 0, d', d', d, d: CEP50 the middle one, d' = 1.105743 m; the 95 %
// rank 0.95 * 4 = 3.8 lies between d and d: 1.113195 m. 2DRMS = 2 sqrt(d^2/2 + d'^2/2) =
// 2.218950 m. Vertical distances 0, 1, 1, 2, 2: 95 % at rank 3.8, 2 m.
// GDOP 2, 3, 4, 5, 6: median 4, largest 6. PRN 4 in all but E, which used 5.
// Distances from the median (0, 0, 0): sqrt(d^2 + 1) = 1.496397 twice, sqrt(d'^2 + 4) =
// 2.285316 twice, 0: median 1.496397, so the outlier limit is 5 times that, 7.481983 m: none.
static std::vector<fixrec> handfixture()
{
    return {fix(0, 1e-5, 1, 100, 2),          fix(0, -1e-5, -1, 101, 3), fix(1e-5, 0, 2, 102, 4),
            fix(nanv, nanv, nanv, 103, nanv), fix(-1e-5, 0, -2, 104, 5), fix(0, 0, 0, 105, 6, 5)};
}

TEST(summarise, hand_checked_fixture)
{
    std::vector<fixrec> f = handfixture();
    config cfg;
    block b = summarise("SITE", true, f.data(), static_cast<long>(f.size()), cfg);
    EXPECT_EQ(b.fixes, 6);
    EXPECT_EQ(b.nan, 1);
    EXPECT_EQ(b.first, 100);
    EXPECT_EQ(b.last, 105);
    EXPECT_NEAR(b.meanlat, 0.0, 1e-15);
    EXPECT_NEAR(b.meanlon, 0.0, 1e-15);
    EXPECT_NEAR(b.meanh, 0.0, 1e-15);
    EXPECT_EQ(b.medlat, 0.0);
    EXPECT_EQ(b.medh, 0.0);
    EXPECT_NEAR(b.sd.e, 0.787148, 2e-6);
    EXPECT_NEAR(b.sd.n, 0.781878, 2e-6);
    EXPECT_NEAR(b.sd.u, 1.581139, 2e-6);
    EXPECT_NEAR(b.cep50, 1.105743, 2e-6);
    EXPECT_NEAR(b.r95, 1.113195, 2e-6);
    EXPECT_NEAR(b.drms2, 2.218950, 2e-6);
    EXPECT_NEAR(b.v95, 2.0, 1e-6);
    EXPECT_EQ(b.gdopmed, 4.0);
    EXPECT_EQ(b.gdopmax, 6.0);
    std::vector<std::pair<int, long>> sats = {{1, 5}, {2, 5}, {3, 5}, {4, 4}, {5, 1}};
    EXPECT_EQ(b.sats, sats);
    EXPECT_NEAR(b.outlimit, 7.481983, 1e-5);
    EXPECT_TRUE(b.outliertimes.empty());
    EXPECT_FALSE(b.hastruth);

    // against the truth at the mean: the errors are the offsets above (horizontal 0, d', d',
    // d, d; vertical 0, 1, 1, 2, 2; 3-D 0, 1.496397, 1.496397, 2.285316, 2.285316); against a
    // truth 1e-5 degree west every fix is d farther east
    cfg.tr.kind = truth::point;
    cfg.tr.at = {0, 0, 0};
    b = summarise("SITE", true, f.data(), static_cast<long>(f.size()), cfg);
    ASSERT_TRUE(b.hastruth);
    EXPECT_EQ(b.truth.n, 5);
    EXPECT_EQ(b.truth.unmatched, 0);
    EXPECT_NEAR(b.truth.hor.median, 1.105743, 2e-6);
    EXPECT_NEAR(b.truth.hor.max, 1.113195, 2e-6);
    EXPECT_NEAR(b.truth.ver.median, 1.0, 1e-6);
    EXPECT_NEAR(b.truth.ver.p95, 2.0, 1e-6);
    EXPECT_NEAR(b.truth.d3.median, 1.496397, 2e-6);
    EXPECT_NEAR(b.truth.d3.max, 2.285316, 2e-6);
    EXPECT_NEAR(b.truth.bias.e, 0.0, 1e-6);
    cfg.tr.at = {0, -1e-5, 0};
    b = summarise("SITE", true, f.data(), static_cast<long>(f.size()), cfg);
    EXPECT_NEAR(b.truth.bias.e, 1.113195, 2e-6);
    EXPECT_NEAR(b.truth.bias.n, 0.0, 1e-6);
    EXPECT_NEAR(b.truth.bias.u, 0.0, 1e-6);
}

TEST(summarise, outliers_by_the_median_distance)
{
    // heights about 0 with one gross error: distances from the median are the heights' sizes
    struct {
        std::vector<double> h;
        double limit;
        std::vector<double> times; // the outliers' times
    } cases[] = {
        // median distance 0.1 m: 5 times that is below the 1 m floor
        {{0, 0.1, -0.1, 0.2, -0.2, 0, 30}, 1.0, {206}},
        // distances 0, 0, 2, 2, 4, 4, 20, 30: median 3 m, so the limit is 15 m and 4 m is none
        {{0, 2, -2, 4, -4, 0, 30, -20}, 15.0, {206, 207}},
        {{0, 0, 0}, 1.0, {}},
    };
    for (auto &c : cases) {
        std::vector<fixrec> f;
        for (size_t k = 0; k < c.h.size(); k++) f.push_back(fix(10, 20, c.h[k], 200.0 + k));
        block b = summarise("", false, f.data(), static_cast<long>(f.size()), config());
        EXPECT_NEAR(b.outlimit, c.limit, 1e-6) << c.h.size();
        EXPECT_EQ(b.outliertimes, c.times) << c.h.size();
        ASSERT_EQ(b.outlierlines.size(), c.times.size());
        for (size_t k = 0; k < c.times.size(); k++)
            EXPECT_EQ(b.outlierlines[k], f[static_cast<size_t>(c.times[k] - 200)].line);
    }
}

TEST(summarise, a_site_on_the_180th_meridian)
{
    // 1e-5 degree either side of 180: the mean is 180 (not 0), the spread 2 d apart
    std::vector<fixrec> f = {fix(0, 179.99999, 0, 1), fix(0, -179.99999, 0, 2)};
    block b = summarise("", false, f.data(), 2, config());
    EXPECT_NEAR(std::fabs(b.meanlon), 180.0, 1e-9);
    EXPECT_NEAR(b.sd.e, 2 * 1.113195 / std::sqrt(2.0), 2e-6);
    EXPECT_NEAR(b.cep50, 1.113195, 2e-6);
    // one fix: no standard deviation
    b = summarise("", false, f.data(), 1, config());
    EXPECT_TRUE(std::isnan(b.sd.e));
    EXPECT_TRUE(std::isnan(b.drms2));
    EXPECT_EQ(b.cep50, 0.0);
    // no converged fix: counts only
    std::vector<fixrec> g = {fix(nanv, nanv, nanv, 1)};
    b = summarise("", false, g.data(), 1, config());
    EXPECT_EQ(b.nan, 1);
    EXPECT_TRUE(std::isnan(b.meanlat));
    EXPECT_TRUE(std::isnan(b.cep50));
    EXPECT_TRUE(std::isnan(b.outlimit));
}

// a truth file's epochs every 30 s across a week end, all at one place
static std::vector<tv::sim::truthrec> truthrun(tv::sim::llh g)
{
    std::vector<tv::sim::truthrec> tr;
    for (int k = 0; k < 6; k++)
        tr.push_back({std::fmod(604740.0 + 30.0 * k, tv::sim::week), tv::sim::geo2xyz(g), g, 0, 0});
    tv::sim::unwrap(tr);
    return tr;
}

TEST(summarise, against_a_truth_file_across_the_week_end)
{
    const tv::sim::llh g = {-26.2, 28.0, 1750.0};
    double dn = 1.0 / tv::sim::mradius(g.lat, g.h) / d2r; // one metre north, in degrees
    // horizontal errors 0, 2, 0, 4 m (median 1), vertical 0, 0, 3, 1 m (median 0.5), 3-D 0, 2,
    // 3, sqrt 17; two fixes have no truth epoch within 0.5 s
    std::vector<fixrec> f = {
        fix(-26.2, 28.0, 1750.0, 604740.0), fix(-26.2 + 2 * dn, 28.0, 1750.0, 604770.3),
        fix(-26.2, 28.0, 1747.0, 0.0),      fix(-26.2 + 4 * dn, 28.0, 1751.0, 30.2),
        fix(-26.2, 28.0, 1750.0, 45.0),     fix(-26.2, 28.0, 1750.0, 604785.0)};
    config cfg;
    cfg.tr.kind = truth::file;
    cfg.tr.tr1 = truthrun(g);
    block b = summarise("", false, f.data(), 6, cfg);
    EXPECT_EQ(b.truth.n, 4);
    EXPECT_EQ(b.truth.unmatched, 2);
    EXPECT_NEAR(b.truth.hor.median, 1.0, 1e-6);
    EXPECT_NEAR(b.truth.hor.max, 4.0, 1e-6);
    EXPECT_NEAR(b.truth.ver.median, 0.5, 1e-6);
    EXPECT_NEAR(b.truth.ver.max, 3.0, 1e-6);
    EXPECT_NEAR(b.truth.d3.max, std::sqrt(17.0), 1e-5);
    EXPECT_NEAR(b.truth.bias.n, 1.5, 1e-6);
    EXPECT_NEAR(b.truth.bias.u, -0.5, 1e-6);
    // the plots' points: the matched fixes about the truth, on a time scale without the wrap
    std::vector<point> p = points(f.data(), 6, cfg, b);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(p[1].n, 2.0, 1e-6);
    EXPECT_EQ(p[3].t, 604800.0 + 30.2);
}

TEST(summarise, differences_against_two_truth_files)
{
    // the roving unit 0.01 degree north and 5 m above the stationary one; the fix lines give
    // 0.01 degree + 2 m north and 5 m, then 0.01 degree and 5.5 m
    const tv::sim::llh g = {-26.2, 28.0, 1750.0};
    double dn = 1.0 / tv::sim::mradius(g.lat, g.h) / d2r;
    std::vector<fixrec> f = {fix(0.01 + 2 * dn, 0.0, 5.0, 604740.0), fix(0.01, 0.0, 5.5, 0.1)};
    config cfg;
    cfg.differences = true;
    cfg.tr.kind = truth::files;
    cfg.tr.tr1 = truthrun(g);
    cfg.tr.tr2 = truthrun({g.lat + 0.01, g.lon, g.h + 5.0});
    std::string err;
    ASSERT_TRUE(scaleat(cfg, nanv, "/nonexistent/yy.93f", err)) << err;
    EXPECT_EQ(cfg.scalelat, -26.2); // from the stationary unit's truth
    block b = summarise("", false, f.data(), 2, cfg);
    EXPECT_EQ(b.truth.n, 2);
    EXPECT_NEAR(b.truth.hor.max, 2.0, 1e-6);
    EXPECT_NEAR(b.truth.ver.max, 0.5, 1e-9);
    // the mean difference in metres: 0.01 degree of latitude + 1 m north, 5.25 m up
    EXPECT_NEAR(b.meanm.n, 0.01 * d2r * tv::sim::mradius(g.lat, g.h) + 1.0, 1e-6);
    EXPECT_NEAR(b.meanm.e, 0.0, 1e-9);
    EXPECT_NEAR(b.meanm.u, 5.25, 1e-9);
    // the spread of the differences in metres: north 2 m apart, up 0.5 m apart
    EXPECT_NEAR(b.sd.n, 2.0 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(b.sd.u, 0.5 / std::sqrt(2.0), 1e-9);
    // without a latitude from anywhere the differences cannot be scaled
    config bare;
    bare.differences = true;
    EXPECT_FALSE(scaleat(bare, nanv, "/nonexistent/yy.93f", err));
    EXPECT_NE(err.find("--lat"), std::string::npos) << err;
}

TEST(loadtruth, what_the_command_line_may_name)
{
    struct {
        std::vector<std::vector<std::string>> args;
        bool differences, ok, usage;
        double lat = NAN, lon = NAN, h = NAN; // the position it gives
    } cases[] = {
        {{}, false, true, true},
        {{{"35.1", "139.6", "68.4"}}, false, true, true, 35.1, 139.6, 68.4},
        {{{"0.01", "0.02", "5"}}, true, true, true, 0.01, 0.02, 5},
        {{{"95", "139.6", "68.4"}}, false, false, true}, // latitude beyond the pole
        // Earth-centred, as positions are published (geonet 0759, its published geodetic
        // position beside), on the axes, and not near the ground
        {{{"-3976219.1870", "3382371.6037", "3652511.1409"}},
         false,
         true,
         true,
         35.160865961,
         139.613843023,
         68.3812},
        {{{"6378137", "0", "0"}}, false, true, true, 0, 0, 0},
        {{{"0", "0", "-6356752.3142"}}, false, true, true, -90, 0, 0},
        {{{"6578137", "0", "0"}}, false, false, true}, // 200 km up
        {{{"35.1", "139.6", "200000"}}, false, false, true},
        {{{"-3976219.1870", "3382371.6037", "3652511.1409"}},
         true,
         true,
         true,
         -3976219.1870,
         3382371.6037,
         3652511.1409}, // with differences three numbers are the differences
        {{{"35.1", "139.6", "68.4"}, {"35.1", "139.6", "68.4"}}, false, false, true},
        {{{"a.truth"}, {"b.truth"}}, false, false, true},  // two files need --differences
        {{{"a.truth"}}, true, false, true},                // and --differences needs two
        {{{"/nonexistent/a.truth"}}, false, false, false}, // a file that cannot be read
    };
    for (auto &c : cases) {
        truth t;
        std::string err;
        bool usage = false;
        EXPECT_EQ(loadtruth(c.args, c.differences, t, err, usage), c.ok) << err;
        if (!c.ok) { EXPECT_EQ(usage, c.usage) << err; }
        if (!std::isfinite(c.lat)) continue;
        std::string what = c.args[0][0];
        EXPECT_NEAR(t.at.lat, c.lat, 1e-9) << what;
        EXPECT_NEAR(t.at.lon, c.lon, 1e-9) << what;
        EXPECT_NEAR(t.at.h, c.h, 1e-3) << what;
    }
}
