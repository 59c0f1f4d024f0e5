// tests of the all-in-view fix: the variance model, the residual test, the solution and the
// exclusion of a faulty satellite
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tests/unit/sky.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace tv;

static const double d2r = 3.14159265358979 / 180;

TEST(chi2q, published_quantiles)
{
    // upper quantiles of the chi-square distribution as printed in the standard tables
    struct {
        double alpha;
        int dof;
        double x;
    } cases[] = {
        {0.05, 1, 3.841},  {0.01, 1, 6.635},    {0.001, 1, 10.828}, {0.001, 2, 13.816},
        {0.05, 5, 11.070}, {0.001, 5, 20.515},  {0.01, 8, 20.090},  {0.001, 10, 29.588},
        {0.1, 12, 18.549}, {0.001, 12, 32.909},
    };
    for (auto k : cases) EXPECT_NEAR(chi2q(k.alpha, k.dof), k.x, 0.0006) << k.alpha << " " << k.dof;
    // two degrees of freedom have the closed form -2 ln alpha
    EXPECT_NEAR(chi2q(1e-3, 2), -2 * std::log(1e-3), 1e-9);
    EXPECT_TRUE(std::isnan(chi2q(0.001, 0)));
    EXPECT_TRUE(std::isnan(chi2q(0.0, 3)));
    EXPECT_TRUE(std::isnan(chi2q(1.0, 3)));
}

TEST(wlsvar, the_documented_formula)
{
    wlscfg cfg = wlsdefaults();
    const double s30 = 0.5, trop90 = 0.3 / 1.1, trop30 = 0.3 / 0.6;
    struct {
        wlsterms q;
        double v;
        const char *what;
    } cases[] = {
        {{90 * d2r, 0, 0, 0, 1, 2.0, 0.0}, 0.09 * 2 + 4 + trop90 * trop90, "zenith, URA 2 m"},
        {{30 * d2r, 0, 0, 0, 1, 2.0, 0.0},
         0.09 * (1 + 1 / (s30 * s30)) + 4 + trop30 * trop30,
         "30 degrees"},
        {{30 * d2r, 0, 0, 0, 1, 2.0, 4.0},
         0.09 * 5 + 4 + 4 + trop30 * trop30,
         "half the ionospheric correction"},
        {{30 * d2r, 0, 1, 0, 1, 2.0, 4.0},
         9 * 0.09 * 5 + 4 + trop30 * trop30,
         "ionosphere-free: nine times the code, no ionosphere"},
        {{30 * d2r, 0, 0, 0, 10, 2.0, 0.0},
         0.09 * 5 * 0.2 + 4 + trop30 * trop30,
         "smoothed over ten epochs"},
        {{30 * d2r, 5, 0, 0, 1, 2.0, 0.0},
         0.09 * 5 * std::pow(10.0, 0.6) + 4 + trop30 * trop30,
         "signal strength 5: four times the code's variance"},
        {{30 * d2r, 0, 0, 0, 1, 0.0, 0.0}, 0.09 * 5 + 36 + trop30 * trop30, "no URA: 6 m"},
        {{30 * d2r, 0, 0, 1, 1, 2.0, 4.0}, 2 * 0.09 * 5 + 0.04, "differential"},
        {{-10 * d2r, 0, 0, 0, 1, 2.0, 0.0},
         0.09 * (1 + 1e4) + 4 + (0.3 / 0.11) * (0.3 / 0.11),
         "below the horizon: as at sin E = 0.01"},
    };
    for (auto k : cases) EXPECT_NEAR(wlsvar(cfg, k.q), k.v, 1e-9 * k.v) << k.what;
}

// An epoch of the satellites of pool[0 .. n-1] seen from P (x, y, z in m) with receiver clock
// clk (m) at time of week t: each code the fixed point of the model the fix inverts (position
// at transmission turned into the frame of reception, the satellite clock with its relativistic
// term and group delay, the troposphere), without an ionosphere.
static epochmeas sky(int n, const double (&P)[3], double clk, double t)
{
    epochmeas m = {};
    double Po, Lo, ho;
    uvw3geo(P[0], P[1], P[2], Po, Lo, ho);
    double lat = Po * d2r, lon = Lo * d2r;
    for (int i = 0; i < n; i++) {
        const ephemeris &e = pool[i];
        double p = 0.075 * c;
        for (int it = 0; it < 10; it++) {
            double tx = t - p / c;
            double tk = wkwrap(tx - e.toc);
            double poly = e.af0 + e.af1 * tk + e.af2 * tk * tk;
            double dts = poly + relclk(e, tx - poly) - e.tgd;
            vector s = eph2uvw(e, t - p / c - dts);
            double xs[3] = {s.a[0], s.a[1], s.a[2]}, r[3];
            double q = 0;
            for (int j = 0; j < 3; j++) q += (xs[j] - P[j]) * (xs[j] - P[j]);
            rotsat(xs, std::sqrt(q) / c, r);
            q = 0;
            for (int j = 0; j < 3; j++) q += (r[j] - P[j]) * (r[j] - P[j]);
            double az, el;
            azel(P, lat, lon, r, az, el);
            p = std::sqrt(q) + clk - c * dts + tropo(lat, ho, el);
        }
        satmeas &s = m.s[m.n++];
        s.prn = e.prn;
        s.n1 = 1;
        s.p1 = p;
    }
    return m;
}

// eight satellites well above the horizon, in the store, with the user range accuracy of
// today's broadcasts
static bool eightup()
{
    auto hi = pick(12, 90, 8, 1);
    if (hi.size() != 8) return false;
    for (int i = 0; i < 8; i++) pool[i] = hi[i], pool[i].ura = 2.0;
    store(8);
    return true;
}

static wlscfg cfg;

static void defaults()
{
    cfg = wlsdefaults();
    cfg.iono = ionmodel;
    xjohannesburg = here();
    xjohannesburg.a[3] = 0;
}

static double dist(const wlsfix &f, const double (&P)[3])
{
    return std::sqrt((f.x[0] - P[0]) * (f.x[0] - P[0]) + (f.x[1] - P[1]) * (f.x[1] - P[1]) +
                     (f.x[2] - P[2]) * (f.x[2] - P[2]));
}

TEST(wlssolve, reaches_the_place_the_codes_were_made_for)
{
    ASSERT_TRUE(eightup());
    defaults();
    const ionpar none = {};
    // places near and far from the starting point, clocks from zero to a millisecond
    struct {
        double lat, lon, h, clk;
    } places[] = {{-26.2, 28.0, 1750.0, 0.0}, {-26.5, 28.3, 20.0, 3e5}, {-25.0, 30.0, 0.0, -1e4}};
    for (auto pl : places) {
        double P[3];
        geo2uvw(pl.lat, pl.lon, pl.h, P[0], P[1], P[2]);
        epochmeas m = sky(8, P, pl.clk, t0);
        wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
        ASSERT_EQ(f.conv, 1) << pl.lat << " " << pl.lon;
        EXPECT_LT(dist(f, P), 1e-3) << pl.lat << " " << pl.lon;
        EXPECT_NEAR(f.x[3], pl.clk, 1e-3);
        EXPECT_EQ(f.nsat, 8);
        EXPECT_EQ(f.nexcl, 0);
        EXPECT_TRUE(f.gdop > 1 && f.gdop < 10) << f.gdop;
        // the four columns: four different satellites of the epoch
        for (int j = 0; j < 4; j++) {
            EXPECT_GT(f.prn[j], 0);
            for (int k = 0; k < j; k++) EXPECT_NE(f.prn[j], f.prn[k]);
        }
    }
}

TEST(wlssolve, excludes_a_faulty_satellite)
{
    ASSERT_TRUE(eightup());
    defaults();
    const ionpar none = {};
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    for (int bad = 0; bad < 8; bad++) {
        epochmeas m = sky(8, P, 0.0, t0);
        m.s[bad].p1 += 40.0; // a range step of forty metres
        wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
        ASSERT_EQ(f.conv, 1) << "bad " << bad;
        ASSERT_EQ(f.nexcl, 1) << "bad " << bad;
        EXPECT_EQ(f.excl[0], m.s[bad].prn);
        EXPECT_EQ(f.nsat, 7);
        EXPECT_LT(dist(f, P), 1e-3) << "bad " << bad;
        // without the test the fault goes into the fix
        cfg.fde = 0;
        wlsfix g = wlssolve(cfg, m, t0, none, nullptr, nullptr);
        cfg.fde = 1;
        EXPECT_EQ(g.nexcl, 0);
        EXPECT_GT(dist(g, P), 1.0) << "bad " << bad;
    }
}

TEST(wlssolve, what_cannot_be_fixed)
{
    ASSERT_TRUE(eightup());
    defaults();
    const ionpar none = {};
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    // three satellites: too few
    epochmeas m = sky(3, P, 0.0, t0);
    wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    EXPECT_EQ(f.why, 1);
    EXPECT_EQ(f.conv, 0);
    // five satellites with a fault: the test fails, and no four can be told sound
    m = sky(5, P, 0.0, t0);
    m.s[2].p1 += 60.0;
    f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    EXPECT_EQ(f.why, 3);
    EXPECT_EQ(f.conv, 0);
    // four satellites cannot be tested: the fix is made as it is
    m = sky(4, P, 0.0, t0);
    f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    EXPECT_EQ(f.conv, 1);
    EXPECT_LT(dist(f, P), 1e-3);
    // a satellite the store does not hold is left out
    m = sky(6, P, 0.0, t0);
    m.s[5].prn = 77;
    f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    EXPECT_EQ(f.nsat, 5);
    // allow: only the satellites it marks
    bool allow[100] = {};
    for (int i = 0; i < 4; i++) allow[m.s[i].prn] = true;
    f = wlssolve(cfg, m, t0, none, nullptr, allow);
    EXPECT_EQ(f.nsat, 4);
}

TEST(wlssolve, the_mask_at_the_fix)
{
    ASSERT_TRUE(eightup());
    defaults();
    const ionpar none = {};
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    epochmeas m = sky(8, P, 0.0, t0);
    // a mask between the lowest and the highest of the eight leaves out those below it
    std::vector<double> els;
    for (int i = 0; i < 8; i++) els.push_back(elev(pool[i], here()));
    std::sort(els.begin(), els.end());
    cfg.mask = (els[1] + els[2]) / 2;
    wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    EXPECT_EQ(f.nlow, 2);
    EXPECT_EQ(f.nsat, 6);
    EXPECT_LT(dist(f, P), 1e-3);
    cfg.mask = 5.0;
}

TEST(wlssolve, the_measured_ionosphere_scales_the_model)
{
    ASSERT_TRUE(eightup());
    defaults();
    // the model of a sample day, and codes late by 0.6 of it: the fit finds the scale from the
    // measured delays (biased by a receiver constant), and the fix comes to the place
    ionpar ion = {{0.1118e-7, -0.7451e-8, -0.5961e-7, 0.1192e-6},
                  {0.1167e6, -0.2294e6, -0.1311e6, 0.1049e7},
                  1};
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    epochmeas m = sky(8, P, 0.0, t0);
    double lat = -26.2 * d2r, lon = 28.0 * d2r;
    for (int i = 0; i < 8; i++) {
        vector s = {};
        onesat(s, pool[i], t0);
        double xs[3] = {s.a[0], s.a[1], s.a[2]}, az, el;
        azel(P, lat, lon, xs, az, el);
        double d = 0.6 * c * klobuchar(ion, lat, lon, az, el, t0);
        m.s[i].p1 += d;
        m.s[i].ilev = d + 3.0 + c * pool[i].tgd; // what the levelling gives: biases and all
        m.s[i].ngf = 100;
    }
    cfg.iono = ionscaled;
    cfg.lambda = 0.0;
    cfg.sigk = 1e3; // no pull towards the model
    wlsfix f = wlssolve(cfg, m, t0, ion, nullptr, nullptr);
    EXPECT_NEAR(f.ionk, 0.6, 0.01);
    EXPECT_EQ(f.nmeas, 8);
    EXPECT_LT(dist(f, P), 0.05);
    // the model alone puts the fix metres out
    cfg.iono = ionmodel;
    wlsfix g = wlssolve(cfg, m, t0, ion, nullptr, nullptr);
    EXPECT_EQ(g.ionk, 1.0);
    EXPECT_GT(dist(g, P), 1.0);
    defaults();
}
