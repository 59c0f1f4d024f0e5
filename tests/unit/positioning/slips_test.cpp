// tests/unit/positioning/slips_test.cpp: cycle-slip detection on hand-built series of GPS L1,
// L2 and L5: quiet arcs, slips of one cycle and of equal sizes, a disturbed ionosphere at 30 s,
// loss of lock, half cycles, gaps, Doppler alone
#include "positioning/positioning.h"
#include "tests/unit/positioning/geom.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace tv::pos;
using namespace tv::pos::test;

static const double freqs[slipnsig] = {1575.42e6, 1227.60e6, 1176.45e6};

// a satellite's epochs, every dt seconds for dur seconds: a range of 500 m/s and 0.1 m/s^2, an
// ionosphere of 3 m on L1 growing slowly plus a rate of change (ROT) that wanders with rms rot
// TECU a minute and a correlation time of 20 s (the ionosphere of a scintillation when rot is
// 1 or more), phase noise 3 mm, code noise sigcode (a receiver of today's 0.1 m unless told),
// Doppler noise 0.02 Hz; modelled each second, every dt-th second kept
struct series {
    std::vector<double> t;
    std::vector<std::array<slipsig, slipnsig>> sig;
};

static series build(double dt, double dur, double rot, uint64_t seed, double sigcode = 0.1)
{
    rng r = {seed};
    const double tecl1 = 40.3e16 / (freqs[0] * freqs[0]); // m of L1 delay per TECU
    const int step = static_cast<int>(dt);
    const double N[slipnsig] = {1234567.0, -2345678.0, 345678.0};
    series s;
    double tec = 18.5, rotnow = 0.0; // TECU, TECU/s
    const double a = std::exp(-1.0 / 20.0), sd = rot / 60.0 * std::sqrt(1.0 - a * a);
    for (int k = 0; k <= static_cast<int>(dur); k++) {
        const double t = 1000.0 + k;
        if (k % step == 0) {
            const double rho = 2.2e7 + 500.0 * k + 0.05 * k * k, rhodot = 500.0 + 0.1 * k;
            const double i1 = tecl1 * (tec + 0.0001 * k), i1dot = tecl1 * (rotnow + 0.0001);
            std::array<slipsig, slipnsig> e = {};
            for (int f = 0; f < slipnsig; f++) {
                const double lam = clight / freqs[f],
                             g = (freqs[0] / freqs[f]) * (freqs[0] / freqs[f]);
                e[f].freq_hz = freqs[f];
                e[f].phase_cyc = (rho - g * i1 + 0.003 * gauss(r)) / lam + N[f];
                e[f].code_m = rho + g * i1 + sigcode * gauss(r);
                e[f].doppler_hz = -(rhodot - g * i1dot) / lam + 0.02 * gauss(r);
            }
            s.t.push_back(t);
            s.sig.push_back(e);
        }
        tec += rotnow;
        rotnow = a * rotnow + sd * gauss(r);
    }
    return s;
}

// every epoch through the detector: each epoch's verdict
static std::vector<slipout> run(const series &s, const slipopts &o)
{
    slipsat st = {};
    std::vector<slipout> out;
    for (size_t k = 0; k < s.t.size(); k++) {
        slipout r = slipdetect(st, s.t[k], s.sig[k], o);
        st = r.next;
        out.push_back(r);
    }
    return out;
}

TEST(gfphase, combinations_of_known_signals)
{
    // range 2e7 m, L1 delay 4 m: the wide lane is N1 - N2 whatever the range and ionosphere;
    // the geometry-free phase I2 - I1 + lambda1 N1 - lambda2 N2
    const double rho = 2e7, i1 = 4.0, n1 = 100.0, n2 = 37.0;
    const double g2 = (freqs[0] / freqs[1]) * (freqs[0] / freqs[1]);
    const double l1 = clight / freqs[0], l2 = clight / freqs[1];
    slipsig a = {freqs[0], (rho - i1) / l1 + n1, rho + i1, 0.0, 0};
    slipsig b = {freqs[1], (rho - g2 * i1) / l2 + n2, rho + g2 * i1, 0.0, 0};
    EXPECT_NEAR(mwcomb(a, b), n1 - n2, 1e-6);
    EXPECT_NEAR(gfphase(a, b), g2 * i1 - i1 + l1 * n1 - l2 * n2, 1e-6);
}

TEST(slipdetect, quiet_arcs_have_no_slips)
{
    struct {
        double dt, dur, rot, sigcode;
    } cases[] = {
        {1.0, 3600.0, 0.05, 0.1}, // a quiet hour at 1 s
        {30.0, 7200.0, 0.05, 0.1},
        {1.0, 1800.0, 1.0, 0.1},   // a disturbed ionosphere, ROT 1 TECU a minute rms, at 1 s
        {30.0, 14400.0, 1.0, 0.1}, // and at 30 s: four hours of it
        {1.0, 3600.0, 0.05, 0.3},  // the code of older receivers
        {30.0, 14400.0, 1.0, 0.3},
    };
    const slipopts o = slipdefaults();
    for (auto c : cases) {
        series s = build(c.dt, c.dur, c.rot, 42, c.sigcode);
        std::vector<slipout> out = run(s, o);
        for (int f = 0; f < slipnsig; f++) EXPECT_EQ(out[0].why[f], slipNEW) << "slot " << f;
        int slips = 0;
        for (size_t k = 1; k < out.size(); k++)
            for (int f = 0; f < slipnsig; f++) { slips += out[k].why[f] != 0; }
        EXPECT_EQ(slips, 0) << "dt=" << c.dt << " rot=" << c.rot << " code " << c.sigcode;
    }
}

TEST(slipdetect, slips_found_by_the_right_tests)
{
    // slips of d1, d2 cycles on L1 and L2 at one epoch; the tests that must see them and those
    // that cannot (on slot 0; L5 keeps its lock, so slot 2 sees the L1 slip through its pair)
    struct {
        double dt, rot;
        int d1, d2;
        int must, never;
    } cases[] = {
        {1, 0.05, 1, 0, slipGF | slipMW | slipDOP, 0},
        {1, 0.05, 0, 1, slipGF | slipMW, slipDOP}, // slot 0's own Doppler agrees
        // one cycle on both: the wide lane cannot see it, the geometry-free phase (5.4 cm) can
        {1, 0.05, 1, 1, slipGF | slipDOP, 0},
        // 9 and 7 cycles, nearly the same metres on both (3 mm of geometry-free phase); 77 and
        // 60, exactly the same: the geometry-free phase cannot see them, the wide lane can
        {1, 0.05, 9, 7, slipMW | slipDOP, 0},
        {1, 0.05, 77, 60, slipMW | slipDOP, 0},
        // 30 s in a disturbed ionosphere: the wide lane still sees every one
        {30, 1.0, 1, 0, slipMW, 0},
        {30, 1.0, 0, 1, slipMW, 0},
        {30, 1.0, 9, 7, slipMW, 0},
        {30, 1.0, 77, 60, slipMW | slipDOP, 0},
        {30, 1.0, -3, 4, slipMW | slipGF, 0},
    };
    const slipopts o = slipdefaults();
    for (auto c : cases) {
        series s = build(c.dt, c.dt * 300, c.rot, 7);
        const size_t at = 150;
        // the slip stays in the phase from then on, and on L5 the same as on L1 when d1 == d2
        for (size_t k = at; k < s.t.size(); k++) {
            s.sig[k][0].phase_cyc += c.d1;
            s.sig[k][1].phase_cyc += c.d2;
        }
        std::vector<slipout> out = run(s, o);
        const int w = out[at].why[0];
        EXPECT_EQ(w & c.must, c.must)
            << "dt=" << c.dt << " slips " << c.d1 << "," << c.d2 << ": why " << w;
        // slot 1 hears only its own tests and the pair L1-L2 (slot 0 also hears L1-L5)
        if (c.d1 == c.d2) {
            EXPECT_FALSE(out[at].why[1] & slipMW) << "dt=" << c.dt << " slips " << c.d1;
        }
        if (c.d1 * 0.1903 - c.d2 * 0.2442 < 0.01 && c.d1 * 0.1903 - c.d2 * 0.2442 > -0.01) {
            EXPECT_FALSE(out[at].why[1] & slipGF) << "slips " << c.d1 << "," << c.d2;
        }
        EXPECT_EQ(w & c.never, 0) << "dt=" << c.dt << " slips " << c.d1 << "," << c.d2;
        EXPECT_NE(out[at].why[1], 0) << "dt=" << c.dt << " slips " << c.d1 << "," << c.d2;
        // nowhere else: the arcs start anew after the slip
        int other = 0;
        for (size_t k = 1; k < out.size(); k++)
            if (k != at)
                for (int f = 0; f < slipnsig; f++) other += out[k].why[f] != 0;
        EXPECT_EQ(other, 0) << "dt=" << c.dt << " slips " << c.d1 << "," << c.d2;
    }
}

TEST(slipdetect, lock_half_cycles_and_gaps)
{
    const slipopts o = slipdefaults();
    // the loss-of-lock bit on L2 alone at one epoch
    series s = build(30, 3000, 0.05, 9);
    s.sig[40][1].lli = 1;
    std::vector<slipout> out = run(s, o);
    EXPECT_EQ(out[40].why[0], 0);
    EXPECT_EQ(out[40].why[1], slipLLI);
    EXPECT_EQ(out[40].why[2], 0);
    for (size_t k = 41; k < out.size(); k++) EXPECT_EQ(out[k].why[1], 0) << k;

    // a half-cycle flag on L1 for the first 30 epochs, then resolved: a slip of half a cycle
    // may have been put right, so the ambiguity starts anew; while the flag is up it is told
    s = build(30, 3000, 0.05, 10);
    for (size_t k = 0; k < 30; k++) s.sig[k][0].lli = 2;
    out = run(s, o);
    EXPECT_TRUE(out[10].half[0]);
    EXPECT_FALSE(out[10].half[1]);
    EXPECT_EQ(out[10].why[0], 0);
    EXPECT_EQ(out[30].why[0], slipHALF);
    EXPECT_FALSE(out[30].half[0]);

    // a gap of 60 s (one epoch missing) is bridged; one of 210 s is a slip of every signal
    s = build(30, 3000, 0.05, 11);
    series g = s;
    g.t.erase(g.t.begin() + 50);
    g.sig.erase(g.sig.begin() + 50);
    g.t.erase(g.t.begin() + 80, g.t.begin() + 86);
    g.sig.erase(g.sig.begin() + 80, g.sig.begin() + 86);
    out = run(g, o);
    for (size_t k = 1; k < out.size(); k++)
        for (int f = 0; f < slipnsig; f++)
            EXPECT_EQ(out[k].why[f], k == 80 ? slipGAP : 0) << "epoch " << k << " slot " << f;

    // L5 missing for one epoch: nothing said of it then, its arc goes on after
    s = build(1, 600, 0.05, 12);
    s.sig[200][2].phase_cyc = 0.0;
    out = run(s, o);
    for (size_t k = 1; k < out.size(); k++)
        for (int f = 0; f < slipnsig; f++) EXPECT_EQ(out[k].why[f], 0) << k << " " << f;

    // time going backwards cannot be tested: a gap
    s = build(1, 20, 0.05, 13);
    slipsat st = {};
    for (size_t k = 0; k < 10; k++) st = slipdetect(st, s.t[k], s.sig[k], o).next;
    EXPECT_EQ(slipdetect(st, s.t[3], s.sig[3], o).why[0], slipGAP);
}

TEST(slipdetect, one_frequency_by_doppler_alone)
{
    const slipopts o = slipdefaults();
    for (bool doppler : {true, false}) {
        series s = build(1, 600, 0.05, 14);
        for (auto &e : s.sig) {
            e[1] = slipsig{}, e[2] = slipsig{};
            if (!doppler) e[0].doppler_hz = 0.0;
        }
        for (size_t k = 300; k < s.t.size(); k++) s.sig[k][0].phase_cyc += 1.0;
        std::vector<slipout> out = run(s, o);
        // with Doppler the slip is seen; without, nothing on one frequency can see it
        EXPECT_EQ(out[300].why[0], doppler ? slipDOP : 0);
        EXPECT_EQ(out[300].why[1], 0);
        int other = 0;
        for (size_t k = 1; k < out.size(); k++)
            if (k != 300) other += out[k].why[0] != 0;
        EXPECT_EQ(other, 0);
    }
}
