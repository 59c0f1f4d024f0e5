// tests/unit/positioning/estimator_test.cpp: single point and code differential positioning on
// epochs built by hand from real broadcast records (known answers), and the faults that must
// not cost an epoch: a gross code error, a receiver clock tens of milliseconds off, a satellite
// twice under two numbers, an impossible record
#include "positioning/positioning.h"
#include "tests/testdata.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::pos;

namespace {

const std::string opec = "/modern/opec2022001/OPEC00NOR_S_20220010000_01D_";
const double truth[3] = {3149785.9652, 598260.8822, 5495348.4927};

// the pseudorange a receiver at r with clock offset clk (s) measures of a satellite at time t
// on a band: the geometry with the Earth's rotation, the satellite clock and group delay, no
// atmosphere; false when the satellite has no record or is below 10 degrees
bool synth(const navstore &nav, int sat, double t, const double *r, double clk, char band,
           double &P)
{
    char sys = syschars[sat / maxprn];
    double tau = 0.075;
    satstate s;
    for (int it = 0; it < 5; it++) {
        if (!satpos(nav, sat, t - clk - tau, false, s)) return false;
        double a = 7.2921151467e-5 * tau;
        double rs[3] = {std::cos(a) * s.pos[0] + std::sin(a) * s.pos[1],
                        -std::sin(a) * s.pos[0] + std::cos(a) * s.pos[1], s.pos[2]};
        double d = std::sqrt(std::pow(rs[0] - r[0], 2) + std::pow(rs[1] - r[1], 2) +
                             std::pow(rs[2] - r[2], 2));
        tau = d / clight;
        double llh[3], az, el;
        ecef2llh(r, llh);
        azel(r, llh, rs, az, el);
        if (el < 10.0 * pi / 180.0) return false;
    }
    P = clight * (tau + clk - s.clk_s + satdelay(s, sys, band));
    return true;
}

// an epoch of every GPS and Galileo satellite in view at t, C1C and C1X codes (with 2W and 5X
// for a dual-frequency one: the same range, no ionosphere)
epoch build(const navstore &nav, double t, double clk)
{
    epoch e;
    e.t = t;
    for (char sys : {'G', 'E'})
        for (int prn = 1; prn < 37; prn++) {
            int sat = satidx(sys, prn);
            double P1, P2;
            char b2 = sys == 'G' ? '2' : '5';
            if (!synth(nav, sat, t, truth, clk, '1', P1) || !synth(nav, sat, t, truth, clk, b2, P2))
                continue;
            satobs o;
            o.sys = sys, o.prn = static_cast<int16_t>(prn), o.sat = static_cast<int16_t>(sat);
            o.nsig = 2;
            std::snprintf(o.sig[0].code, 3, "%s", sys == 'G' ? "1C" : "1X");
            std::snprintf(o.sig[1].code, 3, "%s", sys == 'G' ? "2X" : "5X");
            o.sig[0].P = P1, o.sig[1].P = P2;
            o.sig[0].S = o.sig[1].S = 45.0;
            e.sats.push_back(o);
        }
    return e;
}

double dist(const double *a, const double *b)
{
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) +
                     std::pow(a[2] - b[2], 2));
}

struct fixturenav {
    navstore nav;
    bool ok = false;
    fixturenav()
    {
        std::string d = testdata();
        std::string err;
        if (!d.empty()) ok = navload(nav, {d + opec + "GN.rnx", d + opec + "EN.rnx"}, err);
    }
};

const fixturenav &thenav()
{
    static fixturenav f;
    return f;
}

settings bare()
{
    settings s;
    s.tropo = false;
    return s;
}

} // namespace

// The exact ranges give the position to a millimetre and each system's clock, with the model
// ionosphere (off) or the dual-frequency combination, from the Earth's centre or a prior
TEST(single, exact_ranges_give_the_position)
{
    const fixturenav &f = thenav();
    if (!f.ok) GTEST_SKIP() << nodata("the OPEC navigation files");
    double t = gpssec(2022, 1, 1, 3, 0, 0.0);
    epoch e = build(f.nav, t, 0.0);
    ASSERT_GE(e.sats.size(), 10u);
    for (ionomode io : {iono_off, iono_free}) {
        settings s = bare();
        s.iono = io;
        for (const double *prior : {static_cast<const double *>(nullptr), truth}) {
            solution sol;
            std::vector<satuse> use;
            single(e, f.nav, s, prior, sol, use);
            ASSERT_EQ(sol.q, q_single) << "iono " << io << " why " << sol.why;
            EXPECT_LT(dist(sol.pos, truth), 1e-3) << "iono " << io;
            EXPECT_EQ(sol.ns, static_cast<int16_t>(e.sats.size()));
            EXPECT_GT(sol.bysys[sysidx('E')], 3);
            EXPECT_EQ(sol.excluded, 0);
        }
    }
}

// The faults of a recording that must not cost the epoch
TEST(single, faults_excluded_and_the_epoch_fixed)
{
    const fixturenav &f = thenav();
    if (!f.ok) GTEST_SKIP() << nodata("the OPEC navigation files");
    double t = gpssec(2022, 1, 1, 3, 0, 0.0);
    struct {
        const char *what;
        double clk;   // receiver clock offset, s
        double gross; // added to the first satellite's codes, m
        bool twice;   // the second satellite's data again under a free number
        int excluded, duplicates;
    } cases[] = {
        {"a code 10,000 km long", 0.0, 1e7, false, 1, 0},
        {"a code 5,000 km short", 0.0, -5e6, false, 1, 0},
        {"a code 300 m long", 0.0, 300.0, false, 1, 0},
        {"a receiver clock 50 ms off", 0.05, 0.0, false, 0, 0},
        {"a receiver clock -20 ms off", -0.02, 0.0, false, 0, 0},
        {"a clock 40 ms off and a gross error", 0.04, 1e7, false, 1, 0},
        {"a satellite under two numbers", 0.0, 0.0, true, 0, 1},
    };
    for (auto &c : cases) {
        epoch e = build(f.nav, t, c.clk);
        ASSERT_GE(e.sats.size(), 10u);
        for (int j = 0; j < e.sats[0].nsig; j++) e.sats[0].sig[j].P += c.gross;
        if (c.twice) {
            satobs o = e.sats[1];
            for (int prn = 1; prn < 33; prn++) {
                bool used = false;
                for (auto &q : e.sats) used = used || (q.sys == o.sys && q.prn == prn);
                if (!used) {
                    o.prn = static_cast<int16_t>(prn);
                    o.sat = static_cast<int16_t>(satidx(o.sys, prn));
                    break;
                }
            }
            e.sats.push_back(o);
        }
        for (ionomode io : {iono_off, iono_free}) {
            settings s = bare();
            s.iono = io;
            solution sol;
            std::vector<satuse> use;
            single(e, f.nav, s, nullptr, sol, use);
            ASSERT_EQ(sol.q, q_single) << c.what << " why " << sol.why;
            EXPECT_LT(dist(sol.pos, truth), 1e-3) << c.what;
            EXPECT_EQ(sol.excluded, c.excluded) << c.what;
            EXPECT_EQ(sol.duplicates, c.duplicates) << c.what;
            if (c.excluded) { EXPECT_EQ(use[0].why, 4) << c.what; }
            EXPECT_NEAR(sol.clk[0], c.clk * clight, 1e-3) << c.what;
        }
    }
}

// With codes of random errors on every satellite the exclusions stop at what the tests allow:
// the epoch is refused, never written with a collapsed geometry
TEST(single, a_geometry_collapsed_by_exclusions_is_refused)
{
    const fixturenav &f = thenav();
    if (!f.ok) GTEST_SKIP() << nodata("the OPEC navigation files");
    epoch e = build(f.nav, gpssec(2022, 1, 1, 3, 0, 0.0), 0.0);
    for (size_t i = 0; i < e.sats.size(); i++)
        e.sats[i].sig[1].P += (i % 2 ? 50.0 : -50.0) * (1.0 + 0.1 * static_cast<double>(i));
    settings s = bare();
    s.iono = iono_free;
    solution sol;
    std::vector<satuse> use;
    single(e, f.nav, s, nullptr, sol, use);
    EXPECT_EQ(sol.q, q_none) << "excluded " << sol.excluded << " dof " << sol.dof << " off "
                             << dist(sol.pos, truth) << " of " << e.sats.size();
    EXPECT_EQ(sol.why, nofix_residual);
}

// dgps: the base's ranges of the same epoch cancel the satellites' errors: a rover 2 km away is
// found to a millimetre whatever the broadcast clocks' errors, its age the epochs' difference
TEST(dgps, code_differences_against_a_known_base)
{
    const fixturenav &f = thenav();
    if (!f.ok) GTEST_SKIP() << nodata("the OPEC navigation files");
    double t = gpssec(2022, 1, 1, 2, 0, 0.0);
    epoch base = build(f.nav, t, 0.001);
    double rover[3] = {truth[0] + 1500.0, truth[1] - 1000.0, truth[2] + 800.0};
    epoch rov;
    rov.t = t;
    for (const satobs &b : base.sats) {
        satobs o = b;
        double P1, P2;
        char b2 = o.sys == 'G' ? '2' : '5';
        if (!synth(f.nav, o.sat, t, rover, -0.0003, '1', P1) ||
            !synth(f.nav, o.sat, t, rover, -0.0003, b2, P2))
            continue;
        // a satellite clock error common to both receivers
        o.sig[0].P = P1 + 3.0 * o.prn, o.sig[1].P = P2 + 3.0 * o.prn;
        rov.sats.push_back(o);
    }
    for (satobs &b : base.sats)
        for (int j = 0; j < b.nsig; j++) b.sig[j].P += 3.0 * b.prn;
    settings s = bare();
    s.mode = mode_dgps;
    s.hasbase = true;
    for (int j = 0; j < 3; j++) s.basepos[j] = truth[j];
    solution sol;
    std::vector<satuse> use;
    dgps(rov, base, f.nav, s, nullptr, sol, use);
    ASSERT_EQ(sol.q, q_dgps) << sol.why;
    EXPECT_LT(dist(sol.pos, rover), 1e-3);
    EXPECT_EQ(sol.age, 0.0);
}

TEST(chi2wh, within_four_percent_of_the_tables)
{
    struct {
        int n;
        double q;
    } cases[] = {{1, 10.828}, {2, 13.816}, {5, 20.515}, {10, 29.588}, {30, 59.703}};
    for (auto &c : cases) EXPECT_NEAR(chi2wh(0.999, c.n), c.q, 0.04 * c.q) << c.n;
}
