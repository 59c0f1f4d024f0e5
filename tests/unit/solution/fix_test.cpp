#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tests/unit/sky.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;

static vector vec(double x, double y, double z, double k = 0.0)
{
    vector v = {};
    v.n = 4;
    v.a[0] = x, v.a[1] = y, v.a[2] = z, v.a[3] = k;
    return v;
}

static void startpoint()
{
    xjohannesburg = vec(5247000.0, 2508000.0, -2611000.0);
}

// a fixed satellite matrix around a point near Johannesburg
static matrix fixedsats()
{
    matrix s = {};
    s.n = 4, s.m = 3;
    double rows[4][3] = {{15600e3, 7540e3, -20140e3},
                         {18760e3, 2750e3, -18610e3},
                         {17610e3, 14630e3, -13480e3},
                         {19170e3, 610e3, -18390e3 + 9e6}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++) s.a[i][j] = rows[i][j];
    return s;
}

TEST(findk, converges_to_point)
{
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    matrix s = fixedsats();
    for (double clk : {0.0, 0.001}) {
        vector p = {};
        p.n = 4;
        for (int i = 0; i < 4; i++) {
            double q = 0;
            for (int j = 0; j < 3; j++) q += (s.a[i][j] - P[j]) * (s.a[i][j] - P[j]);
            p.a[i] = std::sqrt(q) + c * clk; // the light travel of the clock offset
        }
        vector x = vec(5247000.0, 2508000.0, -2611000.0);
        for (int k = 0; k < 10; k++) x = findk(s, p, x);
        EXPECT_EQ(x.err, 0) << "clk=" << clk;
        for (int j = 0; j < 3; j++) EXPECT_NEAR(x.a[j], P[j], 1e-6) << "clk=" << clk << " j=" << j;
        EXPECT_NEAR(x.a[3], -clk, 1e-15) << "clk=" << clk;
    }
}

TEST(findk, singular_fails)
{
    matrix s = fixedsats();
    for (int j = 0; j < 3; j++) s.a[2][j] = s.a[1][j];
    vector p = vec(2e7, 2e7, 2e7, 2e7);
    vector x = findk(s, p, vec(5247000.0, 2508000.0, -2611000.0));
    EXPECT_EQ(x.err, 1);
}

TEST(fixok, acceptance)
{
    // relative, co-ordinate by co-ordinate; zero or NaN divisors and a NaN clock fail
    struct {
        double x, y, z, k, px, py, pz;
        int16_t ok;
    } cases[] = {
        {5e6 * (1 + 5e-11), 2e6 * (1 + 5e-11), -2e6 * (1 + 5e-11), 0, 5e6, 2e6, -2e6, 1},
        {5e6, 2e6 * (1 + 2e-10), -2e6, 0, 5e6, 2e6, -2e6, 0},
        {5e6, 2e6, -2e6 * (1 - 2e-10), 0, 5e6, 2e6, -2e6, 0},
        {2.0e-6, 2e6, -2e6, 0, 1.0e-6, 2e6, -2e6, 0},
        {0.0, 2e6, -2e6, 0, 0.0, 2e6, -2e6, 0},
        {1.0, 2e6, -2e6, 0, 0.0, 2e6, -2e6, 0},
        {NAN, 2e6, -2e6, 0, 5e6, 2e6, -2e6, 0},
        {5e6, 2e6, -2e6, NAN, 5e6, 2e6, -2e6, 0},
        {5e6, 2e6, -2e6, -0.001, 5e6, 2e6, -2e6, 1},
    };
    for (auto c : cases) {
        EXPECT_EQ(fixok(vec(c.x, c.y, c.z, c.k), vec(c.px, c.py, c.pz)), c.ok)
            << "x=" << c.x << " y=" << c.y << " z=" << c.z << " k=" << c.k << " px=" << c.px;
    }
}

// four satellites above Johannesburg at t = 349200
static void sats(ephemeris (&e)[4])
{
    e[0] = orbit(2, 1.0, 0.9);
    e[1] = orbit(5, 1.0, 1.5);
    e[2] = orbit(9, 2.0, -0.2);
    e[3] = orbit(14, 0.1, 1.9);
}

TEST(findrec, recovers_point)
{
    startpoint();
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    struct {
        double clk, af0, af1;
    } cases[] = {{0, 0, 0}, {-0.001, 0, 0}, {0.0003, 1e-4, 0}, {0, -2e-4, 1e-11}};
    for (auto cs : cases) {
        ephemeris e[4];
        sats(e);
        for (auto &x : e) x.af0 = cs.af0, x.af1 = cs.af1;
        rinex obs = observe(e, P, 349200.0, cs.clk);
        vector xx = {};
        xx.n = 7, xx.err = 5; // kept as the caller set them
        double g = 0;
        EXPECT_EQ(findrec(obs, e, xx, &g), 1) << "clk=" << cs.clk << " af0=" << cs.af0;
        for (int j = 0; j < 3; j++) EXPECT_NEAR(xx.a[j], P[j], 1e-5) << "clk=" << cs.clk;
        EXPECT_NEAR(xx.a[3], -cs.clk, 1e-14) << "clk=" << cs.clk;
        EXPECT_EQ(xx.n, 7);
        EXPECT_EQ(xx.err, 5);
        EXPECT_EQ(g, gdop(csats, xx)) << "GDOP at the final estimate";
        EXPECT_GT(g, 1.0);
        EXPECT_LT(g, 20.0);

        // csats and cobs: the positions used and the clock-corrected pseudoranges
        matrix f = fsats(obs, e);
        EXPECT_EQ(csats.n, 4);
        EXPECT_EQ(csats.m, 3);
        EXPECT_EQ(csats.err, 0);
        EXPECT_EQ(cobs.t, obs.t);
        for (int i = 0; i < 4; i++) {
            double tk = obs.t - 345600;
            EXPECT_EQ(cobs.prs[i], obs.prs[i] + c * (cs.af0 + cs.af1 * tk)) << "i=" << i;
            for (int j = 0; j < 3; j++) EXPECT_EQ(csats.a[i][j], f.a[i][j]) << "i=" << i;
        }
    }
}

TEST(findrec, clock_correction)
{
    // af0 = 1e-4 s lengthens the pseudorange by 29979.2458 m and moves the transmission 1e-4 s
    // earlier; the clock argument is wrapped only beyond half a week
    startpoint();
    struct {
        double dt, af0, af1, tk;
    } cases[] = {
        {1000, 1e-4, 0, 1000},
        {302400, 0, 1e-9, 302400},
        {302400.5, 0, 1e-9, -302399.5},
        {-302400.5, 0, 1e-9, 302399.5},
    };
    for (auto cs : cases) {
        ephemeris e[4];
        sats(e);
        for (auto &x : e) x.af0 = cs.af0, x.af1 = cs.af1;
        rinex obs = {};
        obs.t = 345600 + cs.dt;
        for (auto &p : obs.prs) p = 2.2e7;
        vector xx = {};
        double g;
        findrec(obs, e, xx, &g);
        double d = cs.af0 + cs.af1 * cs.tk;
        EXPECT_EQ(cobs.prs[0], 2.2e7 + c * d) << "dt=" << cs.dt;
        vector s = eph2uvw(e[0], obs.t - (2.2e7 + c * d) / c);
        for (int j = 0; j < 3; j++) EXPECT_EQ(csats.a[0][j], s.a[j]) << "dt=" << cs.dt;
    }
    EXPECT_DOUBLE_EQ(c * 1e-4, 29979.2458);
}

TEST(findrec, transmission_record)
{
    // the satellites at the transmission times of ttx, the range equations from obs
    startpoint();
    double P[3];
    geo2uvw(-26.2, 28.0, 1750.0, P[0], P[1], P[2]);
    ephemeris e[4];
    sats(e);
    for (auto &x : e) x.af0 = 2e-5;
    rinex tt = observe(e, P, 349200.0, 0.0);
    rinex obs = tt;
    for (auto &p : obs.prs) p += 3000.0; // a clock term of -1e-5 s
    vector xx = {};
    double g;
    EXPECT_EQ(findrec(obs, e, xx, &g, &tt), 1);
    matrix f = fsats(tt, e);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 3; j++) EXPECT_EQ(csats.a[i][j], f.a[i][j]);
        EXPECT_EQ(cobs.prs[i], obs.prs[i] + c * 2e-5);
    }
    for (int j = 0; j < 3; j++) EXPECT_NEAR(xx.a[j], P[j], 1e-5);
    EXPECT_NEAR(xx.a[3], -3000.0 / c, 1e-14);
}

TEST(findrec, not_converged)
{
    startpoint();
    struct {
        const char *what;
        double a;
        bool same;
    } cases[] = {
        {"NaN orbit", NAN, false},
        {"zero orbit", 0.0, false},
        {"four equal satellites", 5153.7, true},
    };
    for (auto cs : cases) {
        ephemeris e[4];
        sats(e);
        for (auto &x : e) x.a = cs.a;
        if (cs.same)
            for (auto &x : e) x = e[0];
        rinex obs = {};
        obs.t = 349200.0;
        for (auto &p : obs.prs) p = 2.2e7;
        vector xx = vec(1, 2, 3, 4);
        xx.n = 4, xx.err = 0;
        double g = -1;
        EXPECT_EQ(findrec(obs, e, xx, &g), 0) << cs.what;
        for (int j = 0; j < 4; j++) EXPECT_EQ(xx.a[j], 0.0) << cs.what << " j=" << j;
        if (cs.same) { // the first step fails: GDOP at the starting point
            EXPECT_EQ(g, gdop(csats, vec(5247000.0, 2508000.0, -2611000.0))) << cs.what;
        }
    }
}
