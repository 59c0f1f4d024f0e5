// tests of the carrier smoothing: the combinations, the filter's response to a step, the
// ionosphere's divergence, slips and gaps
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;

static const double lam1 = c / fl1, lam2 = c / fl2;

TEST(ionfree, coefficients)
{
    // (77/60)^2 for the two carriers' ratio, and the published coefficients 2.546 and -1.546
    EXPECT_NEAR(gam12, 77.0 * 77.0 / 3600.0, 1e-12);
    EXPECT_NEAR(ionfree(1.0, 0.0), 2.5457, 1e-4);
    EXPECT_NEAR(ionfree(0.0, 1.0), -1.5457, 1e-4);
    // a delay I on L1 is gam I on L2; the combination has none of it
    double rho = 2.2e7, I = 7.3;
    EXPECT_NEAR(ionfree(rho + I, rho + gam12 * I), rho, 1e-7);
}

// one satellite's epoch: the range rho (m), the L1 ionosphere I (m), a code error e on C1
static epochall one(double rho, double I, double e, bool dual, double amb1 = 1e5, double amb2 = 2e5)
{
    epochall a = {};
    a.n = 1;
    a.colums = 6;
    a.prn[0] = 7;
    a.v[0][0] = rho + I + e;
    a.v[0][1] = (rho - I) / lam1 + amb1;
    a.v[0][2] = 7;
    if (dual) {
        a.v[0][3] = (rho - gam12 * I) / lam2 + amb2;
        a.v[0][4] = 7;
        a.v[0][5] = rho + gam12 * I;
    }
    return a;
}

static void settings(double w, double w1)
{
    smcfg = {w, w1, 10.0, 0.05, 120.0};
}

TEST(smoothepoch, a_code_step_decays_with_the_window)
{
    // a step of one metre on C1 alone (multipath, say), the phase unchanged: after j epochs of
    // a full window of N the smoothed code has moved 1 - (1 - 1/N)^j of the way
    settings(100.0, 100.0);
    smoother sm = {};
    smoothtally tl = {};
    epochmeas out = {};
    double rho = 2.1e7;
    for (int k = 0; k < 200; k++) smoothepoch(sm, one(rho + k, 0.0, 0.0, false), k, out, tl);
    ASSERT_EQ(out.n, 1);
    EXPECT_NEAR(out.s[0].p1, rho + 199, 1e-6);
    EXPECT_EQ(out.s[0].n1, 200);
    double N = 100.0;
    for (int j = 1; j <= 150; j++) {
        double t = 199 + j;
        smoothepoch(sm, one(rho + t, 0.0, 1.0, false), t, out, tl);
        EXPECT_NEAR(out.s[0].p1 - (rho + t), 1.0 - std::pow(1.0 - 1.0 / N, j), 1e-6) << j;
    }
    EXPECT_EQ(tl.slips, 0);
    EXPECT_EQ(tl.gaps, 0);
    EXPECT_EQ(tl.sateps, 350);
}

TEST(smoothepoch, the_ionosphere_diverges_on_one_frequency_only)
{
    // the ionosphere grows by a millimetre a second: the code is late by it, the phase early.
    // On L1 alone the filter lags behind the code by about twice the growth over the window;
    // the divergence-free form and the ionosphere-free code do not lag at all
    double rate = 1e-3, rho = 2.2e7;
    for (bool dual : {false, true}) {
        settings(600.0, 600.0);
        smoother sm = {};
        smoothtally tl = {};
        epochmeas out = {};
        for (int k = 0; k <= 3000; k++) smoothepoch(sm, one(rho, rate * k, 0.0, dual), k, out, tl);
        double I = rate * 3000;
        double lag = (rho + I) - out.s[0].p1;
        if (dual) {
            EXPECT_NEAR(lag, 0.0, 1e-6);
            EXPECT_NEAR(out.s[0].pif, rho, 1e-6);
            EXPECT_GT(out.s[0].nif, 3000);
            // the levelled delay: the code's level, the phase's shape (no biases here)
            EXPECT_NEAR(out.s[0].ilev, I, 1e-3);
        } else {
            EXPECT_NEAR(lag, 2 * rate * 600.0, 0.05 * 2 * rate * 600.0);
            EXPECT_EQ(out.s[0].nif, 0);
            EXPECT_EQ(out.s[0].pif, 0.0);
            EXPECT_EQ(out.s[0].ilev, 0.0);
        }
    }
}

TEST(smoothepoch, slips_and_gaps_start_the_filters_again)
{
    settings(300.0, 100.0);
    double rho = 2.0e7;
    struct {
        const char *what;
        double dl1, dl2; // cycles added to the phases from epoch 50 on
        double gap;      // seconds left out before epoch 50
        bool dual;
        int slips, gaps;
    } cases[] = {
        {"no slip", 0, 0, 0, true, 0, 0},
        {"a hundred cycles on L1 alone, one frequency", 100, 0, 0, false, 1, 0},
        {"five cycles on L1: the geometry-free phase jumps a metre", 5, 0, 0, true, 1, 0},
        {"one cycle on L2", 0, 1, 0, true, 1, 0},
        {"a gap of a minute at 1 s", 0, 0, 60, true, 0, 1},
        {"a gap of three seconds", 0, 0, 3, true, 0, 1},
    };
    for (auto k : cases) {
        smoother sm = {};
        smoothtally tl = {};
        epochmeas out = {};
        for (int e = 0; e < 100; e++) {
            double t = e + (e >= 50 ? k.gap : 0.0);
            epochall a = one(rho + 3 * t, 2.0, 0.0, k.dual, 1e5 + (e >= 50 ? k.dl1 : 0),
                             2e5 + (e >= 50 ? k.dl2 : 0));
            smoothepoch(sm, a, t, out, tl);
            if (e == 50) {
                bool restart = k.slips + k.gaps > 0;
                EXPECT_EQ(out.s[0].n1, restart ? 1 : 51) << k.what;
            }
        }
        EXPECT_EQ(tl.slips, k.slips) << k.what;
        EXPECT_EQ(tl.gaps, k.gaps) << k.what;
        // after a restart the filter carries on from the new phase, and the code stays right
        EXPECT_NEAR(out.s[0].p1, rho + 3 * (99 + k.gap) + 2.0, 1e-6) << k.what;
    }
}

TEST(smoothepoch, no_window_passes_the_codes_through)
{
    settings(0.0, 0.0);
    smoother sm = {};
    smoothtally tl = {};
    epochmeas out = {};
    for (int e = 0; e < 10; e++) {
        smoothepoch(sm, one(2.1e7 + e, 1.0, 0.5 * (e % 2), true), e, out, tl);
        EXPECT_EQ(out.s[0].n1, 1);
        EXPECT_EQ(out.s[0].p1, 2.1e7 + e + 1.0 + 0.5 * (e % 2));
    }
    // a code that no receiver on the ground can see is not taken
    epochall a = one(2.1e7, 1.0, 0.0, true);
    a.v[0][0] = 0.0;
    smoothepoch(sm, a, 20, out, tl);
    EXPECT_EQ(out.n, 0);
}
