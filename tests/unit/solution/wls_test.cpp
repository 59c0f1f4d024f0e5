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

// ---- the pieces, and the rules an epoch goes through ---------------------------------------

#include <random>

// Gaussian numbers from the standard's fully specified engine, by Box and Muller
static double gauss(std::mt19937_64 &g)
{
    double u1 = (static_cast<double>(g() >> 11) + 0.5) * 0x1.0p-53;
    double u2 = static_cast<double>(g() >> 11) * 0x1.0p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
}

// elevation (rad) of pool[i] from P for a code received at t0, as the fix forms it: the
// satellite at transmission, turned into the frame of reception
static double elat(int i, const double (&P)[3])
{
    double Po, Lo, ho;
    uvw3geo(P[0], P[1], P[2], Po, Lo, ho);
    epochmeas m = sky(i + 1, P, 0.0, t0);
    const ephemeris &e = pool[i];
    double p = m.s[i].p1, tx = t0 - p / c, tk = wkwrap(tx - e.toc);
    double poly = e.af0 + e.af1 * tk + e.af2 * tk * tk;
    double dts = poly + relclk(e, tx - poly) - e.tgd;
    vector s = eph2uvw(e, t0 - p / c - dts);
    double xs[3] = {s.a[0], s.a[1], s.a[2]}, r[3], q = 0;
    for (int j = 0; j < 3; j++) q += (xs[j] - P[j]) * (xs[j] - P[j]);
    rotsat(xs, std::sqrt(q) / c, r);
    double az, el;
    azel(P, Po * d2r, Lo * d2r, r, az, el);
    return el;
}

TEST(wlssolve, the_false_alarm_rate_of_the_test_is_its_alpha)
{
    // sound epochs whose codes carry noise of exactly the variances the weights assume: the test
    // fails (and excludes a satellite) in a share alpha of them, whatever alpha is; its degrees
    // of freedom one off would make that share about twice or half as large
    ASSERT_TRUE(eightup());
    defaults();
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    epochmeas m0 = sky(8, P, 0.0, t0);
    const ionpar none = {};
    for (double alpha : {0.05, 0.2}) {
        cfg.alpha = alpha;
        wlsinit(cfg);
        double sd[8];
        for (int i = 0; i < 8; i++) {
            wlsterms q = {elat(i, P), 0, 0, 0, 1, 2.0, 0.0};
            sd[i] = std::sqrt(wlsvar(cfg, q));
        }
        std::mt19937_64 g(7);
        const int n = 3000;
        int alarms = 0;
        for (int e = 0; e < n; e++) {
            epochmeas m = m0;
            for (int i = 0; i < 8; i++) m.s[i].p1 += sd[i] * gauss(g);
            wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
            alarms += f.nexcl > 0 || f.why == 3;
        }
        double rate = static_cast<double>(alarms) / n;
        // four standard deviations of a binomial count
        EXPECT_NEAR(rate, alpha, 4 * std::sqrt(alpha * (1 - alpha) / n)) << "alpha " << alpha;
    }
    defaults();
}

// the inverse of a 4 by 4 matrix by Gauss-Jordan elimination
static void inverse(double (&a)[4][4], double (&r)[4][4])
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) r[i][j] = i == j;
    for (int c = 0; c < 4; c++) {
        int p = c;
        for (int i = c + 1; i < 4; i++)
            if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
        std::swap(a[c], a[p]);
        std::swap(r[c], r[p]);
        double d = a[c][c];
        for (int j = 0; j < 4; j++) a[c][j] /= d, r[c][j] /= d;
        for (int i = 0; i < 4; i++) {
            if (i == c) continue;
            double f = a[i][c];
            for (int j = 0; j < 4; j++) a[i][j] -= f * a[c][j], r[i][j] -= f * r[c][j];
        }
    }
}

TEST(wlstest, the_threshold_by_satellites_and_the_worst_by_its_redundancy)
{
    wlscfg k = wlsdefaults();
    // unit vectors to six satellites spread over the sky, and the clock column
    const double dirs[6][3] = {{0, 0, 1},          {0.8, 0, 0.6},   {-0.4, 0.69, 0.6},
                               {-0.4, -0.69, 0.6}, {0.3, 0.9, 0.3}, {0.5, -0.5, 0.707}};
    double h[6][4], w[6] = {1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 6; i++) {
        for (int j = 0; j < 3; j++) h[i][j] = -dirs[i][j];
        h[i][3] = 1.0;
    }
    struct {
        int n;
        double chi2; // the residuals scaled so that their weighted squares sum to this
        int16_t pass;
        const char *what;
    } cases[] = {
        {4, 1e6, 1, "four satellites: nothing to test"},
        {5, 0.999 * chi2q(1e-3, 1), 1, "five, just below the quantile of one degree"},
        {5, 1.001 * chi2q(1e-3, 1), 0, "five, just above it"},
        {6, 0.999 * chi2q(1e-3, 2), 1, "six, just below the quantile of two degrees"},
        {6, 1.001 * chi2q(1e-3, 2), 0, "six, just above it"},
    };
    for (auto c : cases) {
        double a[4][4] = {}, cov[4][4];
        for (int i = 0; i < c.n; i++)
            for (int p = 0; p < 4; p++)
                for (int q = 0; q < 4; q++) a[p][q] += h[i][p] * h[i][q];
        inverse(a, cov);
        // a residual vector orthogonal to the columns of h: the part of a fault the fix cannot
        // take up, here on the last satellite
        double v[6] = {}, r[6] = {};
        v[c.n - 1] = 1.0;
        double hv[4] = {};
        for (int i = 0; i < c.n; i++)
            for (int p = 0; p < 4; p++) hv[p] += h[i][p] * v[i];
        double ss = 0;
        for (int i = 0; i < c.n; i++) {
            r[i] = v[i];
            for (int p = 0; p < 4; p++)
                for (int q = 0; q < 4; q++) r[i] -= h[i][p] * cov[p][q] * hv[q];
            ss += r[i] * r[i];
        }
        for (int i = 0; i < c.n; i++) r[i] *= ss > 1e-12 ? std::sqrt(c.chi2 / ss) : 0.0;
        wtest t = wlstest(k, c.n, h, r, w, cov);
        EXPECT_EQ(t.pass, c.pass) << c.what;
        if (c.n > 4) {
            // with five the one redundancy makes every normalised residual the same: the
            // earliest is named on the tie; with six the faulty one stands out
            EXPECT_NEAR(t.chi2, c.chi2, 1e-6 * c.chi2) << c.what;
            EXPECT_EQ(t.worst, c.n == 5 ? 0 : c.n - 1) << c.what;
        } else {
            EXPECT_EQ(t.worst, -1) << c.what; // no redundancy: nothing to point at
        }
    }
}

// eight measured delays of 0.6 times the model plus a receiver constant of 3 m, arcs of ngf
static int delays(ionsat (&s)[8], double k, double b, int32_t ngf)
{
    for (int i = 0; i < 8; i++) {
        double klob = 1.5 + 0.4 * i;
        s[i] = {klob, k * klob + b, ngf, 1};
    }
    return 8;
}

TEST(ionfit, scale_constant_and_what_is_left_out)
{
    wlscfg k = wlsdefaults();
    wlscfg free = k;
    free.sigk = 1e3; // no pull towards the model
    wlscfg loose = free;
    loose.sigb = 10.0; // delays so loose that a held scale still passes the fit's test
    struct {
        const char *what;
        const wlscfg *cfg;
        int n;           // candidates
        double scale, b; // of the delays made
        double bump;     // m added to candidate 3
        bool random;     // every delay random within 20 m instead
        bool model;
        double k, kb; // the scale expected (kb: within), and the constant (NaN: any)
        int16_t fitted, nout;
    } cases[] = {
        {"the scale and the constant", &free, 8, 0.6, 3.0, 0, false, true, 0.6, 1e-9, 8, 0},
        {"the prior pulls towards 1", &k, 8, 0.6, 3.0, 0, false, true, 0.66, 0.02, 8, 0},
        {"without the model no prior", &k, 8, 0.6, 3.0, 0, false, false, 0.6, 1e-9, 8, 0},
        {"two candidates: no fit", &free, 2, 0.6, 3.0, 0, false, true, 1.0, 0, 0, 0},
        {"three candidates: a fit", &free, 3, 0.6, 3.0, 0, false, true, 0.6, 1e-9, 3, 0},
        {"a negative scale held at 0", &free, 8, -0.5, 3.0, 0, false, true, 0.0, 0, 8, 0},
        {"a scale beyond 5 held at 5", &loose, 8, 6.0, 0.0, 0, false, true, 5.0, 0, 8, 0},
        {"one delay 4.6 m out: left out", &free, 8, 0.6, 3.0, 4.6, false, true, 0.6, 1e-9, 7, 1},
        {"every delay random: none fitted", &k, 8, 0.6, 3.0, 0, true, true, 1.0, 0, 0, 8},
    };
    for (auto c : cases) {
        ionsat s[8];
        delays(s, c.scale, c.b, 100);
        std::mt19937_64 g(3);
        for (auto &x : s)
            if (c.random) x.ilev = 20.0 * (static_cast<double>(g() >> 11) * 0x1.0p-52 - 1.0);
        s[3].ilev += c.bump;
        ionfitres r = ionfit(*c.cfg, s, c.n, c.model);
        EXPECT_NEAR(r.k, c.k, c.kb + 1e-5) << c.what;
        EXPECT_EQ(r.n, c.fitted) << c.what;
        EXPECT_EQ(r.nout, c.nout) << c.what;
        if (c.bump != 0) {
            EXPECT_EQ(s[3].use, 0) << c.what;
            EXPECT_NEAR(r.b, c.b, 1e-4) << c.what;
        }
        if (c.fitted == 0) {
            for (int i = 0; i < c.n; i++) EXPECT_EQ(s[i].use, 0) << c.what;
        }
    }
}

// the codes of sky() with the ionosphere of ion at P added, and as the two frequencies measure
// them: ilev the delay plus a receiver constant b and the satellite's group delay (on the first
// nmeas satellites), the arc long
static epochmeas skyion(int n, const double (&P)[3], double t, const ionpar &ion, double scale,
                        double b, int nmeas)
{
    epochmeas m = sky(n, P, 0.0, t);
    double Po, Lo, ho;
    uvw3geo(P[0], P[1], P[2], Po, Lo, ho);
    for (int i = 0; i < n; i++) {
        vector s = {};
        onesat(s, pool[i], t);
        double xs[3] = {s.a[0], s.a[1], s.a[2]}, az, el;
        azel(P, Po * d2r, Lo * d2r, xs, az, el);
        double d = scale * c * klobuchar(ion, Po * d2r, Lo * d2r, az, el, t);
        m.s[i].p1 += d;
        if (i < nmeas) m.s[i].ilev = d + b + c * pool[i].tgd, m.s[i].ngf = 100;
    }
    return m;
}

static const ionpar sample = {
    {0.1118e-7, -0.7451e-8, -0.5961e-7, 0.1192e-6}, {0.1167e6, -0.2294e6, -0.1311e6, 0.1049e7}, 1};

TEST(wlssolve, the_receiver_constant_is_taken_off_every_measured_delay)
{
    // a receiver constant of 3 m between its codes, six satellites of eight with a measured
    // delay: each one's own departure from the scaled model is taken without the constant, so
    // the fix and its clock come out exact; added instead, those six would be 1.8 m long
    ASSERT_TRUE(eightup());
    defaults();
    for (int i = 0; i < 8; i++) pool[i].tgd = 1e-9 * (i - 4);
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    epochmeas m = skyion(8, P, t0, sample, 0.6, 3.0, 6);
    cfg.iono = ionscaled;
    cfg.sigk = 1e3;
    wlsfix f = wlssolve(cfg, m, t0, sample, nullptr, nullptr);
    EXPECT_NEAR(f.ionk, 0.6, 1e-4);
    EXPECT_EQ(f.nmeas, 6);
    EXPECT_LT(dist(f, P), 1e-3);
    EXPECT_NEAR(f.x[3], 0.0, 1e-3);
    for (int i = 0; i < 8; i++) pool[i].tgd = 0;
    defaults();
}

TEST(wlssolve, the_ionosphere_free_code_takes_the_broadcast_clock_as_it_is)
{
    // codes of the ionosphere-free combination, to which the broadcast clock belongs: no group
    // delay taken off (distinct ones on every satellite would move the fix metres)
    ASSERT_TRUE(eightup());
    defaults();
    for (int i = 0; i < 8; i++) pool[i].tgd = 2e-9 * (i - 4);
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    epochmeas m = sky(8, P, 0.0, t0); // made with the L1 clock: less the group delay
    for (int i = 0; i < 8; i++) {
        m.s[i].pif = m.s[i].p1 - c * pool[i].tgd;
        m.s[i].nif = 1;
    }
    cfg.iono = ionfreec;
    wlsfix f = wlssolve(cfg, m, t0, sample, nullptr, nullptr);
    EXPECT_EQ(f.nif, 8);
    EXPECT_LT(dist(f, P), 1e-3);
    for (int i = 0; i < 8; i++) pool[i].tgd = 0;
    defaults();
}

TEST(wlscorr, a_station_s_corrections_cancel_the_ionosphere_of_a_nearby_rover)
{
    // both receivers' codes late by the ionosphere and the troposphere, the rover a kilometre
    // from the station, its measured delays and its ionosphere-free codes wrong on purpose: the
    // differential fix takes neither (its ranges keep the model as the corrections have it) and
    // comes to the rover's place within a centimetre, in every setting of the ionosphere
    ASSERT_TRUE(eightup());
    defaults();
    double S[3], R[3];
    geo2uvw(-26.2, 28.0, 1750.0, S[0], S[1], S[2]);
    geo2uvw(-26.2, 28.01, 1750.0, R[0], R[1], R[2]);
    epochmeas ms = skyion(8, S, t0, sample, 1.0, 0.0, 0);
    epochmeas mr = skyion(8, R, t0, sample, 1.0, 0.0, 0);
    for (int i = 0; i < 8; i++) {
        mr.s[i].ilev = 40.0 + i, mr.s[i].ngf = 100;
        mr.s[i].pif = mr.s[i].p1 + 30.0 * i, mr.s[i].nif = 100;
    }
    double corr[100];
    wlscorr(ms, t0, sample, S, corr);
    wlsfix first = {};
    for (int16_t io : {ionmodel, ionscaled, ionfreec}) {
        cfg.iono = io;
        wlsfix f = wlssolve(cfg, mr, t0, sample, corr, nullptr);
        EXPECT_EQ(f.conv, 1) << io;
        EXPECT_EQ(f.nif, 0) << io;
        EXPECT_EQ(f.nmeas, 0) << io;
        EXPECT_LT(dist(f, R), 0.01) << io;
        if (io == ionmodel) first = f;
        for (int j = 0; j < 3; j++) EXPECT_EQ(f.x[j], first.x[j]) << io;
    }
    defaults();
}

TEST(wlssolve, the_mask_is_decided_again_at_the_converged_fix)
{
    // the first decision is made at the robust start's fix, metres from the converged one (no
    // atmosphere there): a satellite a millionth of a degree (some 0.4 m) either side of the
    // mask at the place is judged where the fix ends, every one of the eight
    ASSERT_TRUE(eightup());
    defaults();
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    // the codes late by the ionosphere, which the robust start does not model: its fix lies
    // metres from the place, the elevations there some 1e-5 degrees off
    epochmeas m = skyion(8, P, t0, sample, 1.0, 0.0, 0);
    const ionpar &none = sample;
    std::vector<double> els;
    for (int i = 0; i < 8; i++) els.push_back(elat(i, P) / d2r);
    for (int i = 0; i < 8; i++)
        for (double side : {-1e-6, 1e-6}) {
            cfg.mask = els[static_cast<size_t>(i)] + side;
            if (cfg.mask < 5.0) continue;
            int below = 0;
            for (double e : els) below += !(e > cfg.mask);
            if (8 - below < 4) continue;
            wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
            EXPECT_EQ(f.nlow, below) << "satellite " << i << " side " << side;
            EXPECT_LT(dist(f, P), 1e-3) << "satellite " << i << " side " << side;
        }
    defaults();
}

TEST(wlssolve, the_four_shown_are_the_earlier_on_a_tie_of_weights)
{
    ASSERT_TRUE(eightup());
    defaults();
    cfg.weights = 0; // every weight 1
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    wlsfix f = wlssolve(cfg, sky(8, P, 0.0, t0), t0, {}, nullptr, nullptr);
    for (int j = 0; j < 4; j++) EXPECT_EQ(f.prn[j], pool[j].prn) << j;
    defaults();
}

TEST(wlssolve, the_robust_start_finds_gross_errors)
{
    ASSERT_TRUE(eightup());
    defaults();
    const ionpar none = {};
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    struct {
        const char *what;
        int n;         // satellites
        double e1, e2; // m added to satellites 2 and 5 (0: none)
        int16_t fde;
        int16_t why, ngross, conv;
    } cases[] = {
        {"10 000 km on one of eight", 8, 1e7, 0, 1, 0, 1, 1},
        {"-5 000 km on one of eight", 8, -5e6, 0, 1, 0, 1, 1},
        {"2 km on one of eight", 8, 2000.0, 0, 1, 0, 1, 1},
        {"gross errors on two of eight", 8, 1e7, 3e6, 1, 0, 2, 1},
        {"one of five: no five to check each other", 5, 1e7, 0, 1, 3, 0, 0},
        {"one of six", 6, 1e7, 0, 1, 0, 1, 1},
        {"two of six: four left", 6, 1e7, 3e6, 1, 3, 0, 0},
    };
    for (auto k : cases) {
        epochmeas m = sky(k.n, P, 0.0, t0);
        m.s[2].p1 += k.e1;
        if (k.e2 != 0) m.s[5].p1 += k.e2;
        cfg.fde = k.fde;
        wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
        EXPECT_EQ(f.why, k.why) << k.what;
        EXPECT_EQ(f.conv, k.conv) << k.what;
        EXPECT_EQ(f.ngross, k.ngross) << k.what;
        EXPECT_EQ(f.nexcl, k.ngross) << k.what;
        if (k.conv) {
            EXPECT_LT(dist(f, P), 1e-3) << k.what;
            EXPECT_EQ(f.excl[0], pool[2].prn) << k.what;
        }
    }
    // without the test the error goes into the fix
    epochmeas m = sky(8, P, 0.0, t0);
    m.s[2].p1 += 1e4;
    cfg.fde = 0;
    wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    EXPECT_EQ(f.nexcl, 0);
    EXPECT_GT(dist(f, P), 100.0);
    defaults();
}

TEST(wlssolve, a_fix_after_exclusions_must_stand_on_its_own)
{
    // a forty-metre fault among eight: excluded, and the seven fix the epoch; the same with a
    // GDOP limit no geometry meets, or no exclusion allowed, is not fixable; two faults are one
    // more than an epoch may lose when one exclusion is allowed
    ASSERT_TRUE(eightup());
    defaults();
    const ionpar none = {};
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    struct {
        const char *what;
        double gdopmax;
        int16_t maxexcl;
        int faults;
        int16_t why, weak, nexcl;
    } cases[] = {
        {"one fault", 10.0, 2, 1, 0, 0, 1},
        {"one fault, GDOP limit 1", 1.0, 2, 1, 3, 1, 1},
        {"one fault, no exclusion allowed", 10.0, 0, 1, 3, 0, 0},
        {"two faults, two exclusions allowed", 10.0, 2, 2, 0, 0, 2},
        {"two faults, one exclusion allowed", 10.0, 1, 2, 3, 0, 1},
    };
    for (auto k : cases) {
        epochmeas m = sky(8, P, 0.0, t0);
        for (int j = 0; j < k.faults; j++) m.s[1 + 3 * j].p1 += 40.0 + 15.0 * j;
        cfg.gdopmax = k.gdopmax;
        cfg.maxexcl = k.maxexcl;
        wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
        EXPECT_EQ(f.why, k.why) << k.what;
        EXPECT_EQ(f.weak, k.weak) << k.what;
        EXPECT_EQ(f.nexcl, k.nexcl) << k.what;
        EXPECT_EQ(f.conv, k.why == 0) << k.what;
        if (k.why == 0) { EXPECT_LT(dist(f, P), 1e-3) << k.what; }
    }
    defaults();
}

TEST(wlssolve, rule_one_leaves_out_impossible_records_and_repeats)
{
    ASSERT_TRUE(eightup());
    defaults();
    const ionpar none = {};
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    epochmeas m = sky(8, P, 0.0, t0);
    for (int i = 0; i < 8; i++) m.s[i].c1 = m.s[i].p1, m.s[i].l1 = 1e8 + i;
    // satellite 6 repeats satellite 2's numbers; satellite 4's record has an eccentricity of 1
    m.s[6].c1 = m.s[2].c1, m.s[6].l1 = m.s[2].l1;
    double e4 = pool[4].e;
    pool[4].e = 1.0;
    wlsfix f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    pool[4].e = e4;
    EXPECT_EQ(f.conv, 1);
    EXPECT_EQ(f.nsat, 6);
    ASSERT_EQ(f.ndup, 1);
    EXPECT_EQ(f.dup[0], pool[6].prn);
    ASSERT_EQ(f.nbadeph, 1);
    EXPECT_EQ(f.badeph[0], pool[4].prn);
    EXPECT_EQ(f.badwhy[0], epheccentric);
    EXPECT_LT(dist(f, P), 1e-3);
    // the same numbers with another phase are two satellites
    m.s[6].l1 += 1.0;
    f = wlssolve(cfg, m, t0, none, nullptr, nullptr);
    EXPECT_EQ(f.ndup, 0);
    defaults();
}
