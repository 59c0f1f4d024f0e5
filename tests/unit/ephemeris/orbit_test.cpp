// tests of the satellite orbit position and its Kepler solver
#include "ephemeris/ephemeris.h"
#include "tests/testdata.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace tv;

// a plain circular orbit: every angle, rate and correction zero
static ephemeris circular()
{
    ephemeris e = {};
    e.prn = 1;
    e.a = 5153.7;
    e.cosw = 1.0;
    return e;
}

// a typical orbit, for the tests that only compare two calls
static ephemeris typical()
{
    ephemeris e = {};
    e.prn = 3;
    e.toe = 590384;
    e.a = 5153.72783661;
    e.e = 0.00673659425229;
    e.m0 = 0.40358676758;
    e.omegadt = -8.51642578681e-09;
    e.omega0 = 0.534887786235;
    e.sinw = std::sin(0.604270770852);
    e.cosw = std::cos(0.604270770852);
    e.n = 5.60773338876e-09;
    e.i0 = 0.927424595208;
    e.idot = -1.78578870441e-11;
    e.crc = 231.0;
    e.crs = 22.0625;
    e.cuc = 1.15483999252e-06;
    e.cus = 6.80424273014e-06;
    e.cic = 1.49011611938e-08;
    e.cis = 1.02445483208e-07;
    return e;
}

static bool same(const vector &p, const vector &q)
{
    return std::memcmp(p.a, q.a, 3 * sizeof(double)) == 0;
}

TEST(eph2uvw, circular)
{
    ephemeris e = circular();
    vector p = eph2uvw(e, 0.0);
    double A = e.a * e.a;
    EXPECT_EQ(p.n, 3);
    EXPECT_EQ(p.err, 0);
    EXPECT_NEAR(p.a[0], A, 1e-6 * A * 1e-6);
    EXPECT_NEAR(p.a[1], 0.0, 1e-9);
    EXPECT_NEAR(p.a[2], 0.0, 1e-9);
}

// t - toe against the half week: the strict tests keep exactly +-302400
TEST(eph2uvw, week_wrap)
{
    struct {
        int32_t toe;
        double t1, t2; // two times that must give the same tk (or must not, when differ)
        bool differ;
    } cases[] = {
        {0, 302400.5, -302399.5, false},
        {302400, 0.0 - 0.5, 302400 + 302399.5, false}, // -302400.5 wraps to 302399.5
        {597600, 100.0, 597600 + 7300.0, false},       // epoch early in the next week
        {0, 302400.0, -302400.0, true},                // exactly +-302400 stay unchanged
        {100, 302500.0, -302300.0, true},
    };
    for (auto c : cases) {
        ephemeris e = typical();
        e.toe = c.toe;
        vector p1 = eph2uvw(e, c.t1), p2 = eph2uvw(e, c.t2);
        EXPECT_EQ(same(p1, p2), !c.differ) << "toe=" << c.toe << " t1=" << c.t1 << " t2=" << c.t2;
    }
}

TEST(nsolve, kepler)
{
    // e = 0, mk = 1.0: the start value is already the root
    nroot r = nsolve(1.0, 1.0, 0.0);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.soln, 1.0);

    struct {
        double mk, e;
    } cases[] = {{10.0, 0.0}, {10.0, 0.01}, {-10.0, 0.02}, {0.5, 0.7}, {3.0, 0.0096}};
    for (auto c : cases) {
        nroot k = nsolve(1.0, c.mk, c.e);
        EXPECT_EQ(k.err, 0) << "mk=" << c.mk << " e=" << c.e;
        EXPECT_NEAR(nfunc(k.soln, c.mk, c.e), 0.0, 1e-12) << "mk=" << c.mk << " e=" << c.e;
        // unreduced: the root lies beside the mean anomaly itself
        EXPECT_NEAR(k.soln, c.mk, c.e + 1e-12) << "mk=" << c.mk << " e=" << c.e;
    }
}

TEST(nsolve, limit)
{
    // no root to find: all 20 steps are taken and the last iterate comes back
    nroot r = nsolve(1.0, NAN, 0.01);
    EXPECT_EQ(r.err, 1);
    EXPECT_EQ(r.iterations, 20);
    EXPECT_TRUE(std::isnan(r.soln));
}

TEST(nfunc, value)
{
    EXPECT_EQ(nfunc(1.0, 0.25, 0.0), 0.75);
    EXPECT_EQ(nfunc(2.0, 1.0, 0.5), 2.0 - 0.5 * std::sin(2.0) - 1.0);
}

TEST(angle, quadrants)
{
    const double p = 3.14159265358979323846;
    struct {
        double x, y, want;
    } cases[] = {{1, 0, 0},       {0, 1, p / 2},      {-1, 0, p},
                 {0, -1, -p / 2}, {-1, 1, 3 * p / 4}, {-1, -1, -3 * p / 4}};
    for (auto c : cases) EXPECT_NEAR(angle(c.x, c.y), c.want, 1e-15) << c.x << "," << c.y;
}

// a mean anomaly of 10 rad is solved unreduced and lands on the same point as 10 - 4 pi
TEST(eph2uvw, large_mean_anomaly)
{
    const double p = 3.14159265358979323846;
    ephemeris e1 = typical(), e2 = typical();
    e1.m0 = 10.0;
    e2.m0 = 10.0 - 4 * p;
    vector p1 = eph2uvw(e1, e1.toe), p2 = eph2uvw(e2, e2.toe);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p1.a[i], p2.a[i], 1e-6) << "axis " << i;
}

// The position depends on the record and the time alone, not on the records evaluated before:
// records that differ in one bit of a, cosw or sinw (the sign of a zero included), and many more
// records than any table of kept values holds, evaluated in
// different orders, give the same bits each time.
TEST(eph2uvw, independent_of_order)
{
    std::vector<ephemeris> recs;
    ephemeris base = typical();
    struct {
        const char *what;
        double a, cosw, sinw;
    } variants[] = {
        {"typical", base.a, base.cosw, base.sinw},
        {"a one ulp up", std::nextafter(base.a, 1e9), base.cosw, base.sinw},
        {"a one ulp down", std::nextafter(base.a, 0.0), base.cosw, base.sinw},
        {"cosw one ulp up", base.a, std::nextafter(base.cosw, 2.0), base.sinw},
        {"sinw one ulp up", base.a, base.cosw, std::nextafter(base.sinw, 2.0)},
        {"cosw and sinw exchanged", base.a, base.sinw, base.cosw},
        {"w = pi", base.a, -1.0, 0.0},
        {"w = -pi", base.a, -1.0, -0.0},
        {"w = 0", base.a, 1.0, 0.0},
        {"w = -0", base.a, 1.0, -0.0},
        {"NaN a", NAN, base.cosw, base.sinw},
        {"NaN sinw", base.a, base.cosw, NAN},
    };
    for (auto &v : variants) {
        ephemeris e = base;
        e.a = v.a, e.cosw = v.cosw, e.sinw = v.sinw;
        recs.push_back(e);
    }
    for (int k = 0; k < 60; k++) { // more records than the tables hold: their slots collide
        ephemeris e = base;
        e.a = 5150.0 + 0.37 * k;
        double w = 0.1 * k - 3.0;
        e.cosw = std::cos(w), e.sinw = std::sin(w);
        recs.push_back(e);
        // one of the two the same as in many other records: a kept value must match both
        e.a = base.a;
        e.cosw = base.cosw;
        recs.push_back(e);
        e.cosw = std::cos(w), e.sinw = base.sinw;
        recs.push_back(e);
    }
    const size_t n = recs.size();
    const double t = base.toe + 1234.5;
    std::vector<vector> first(n);
    for (size_t i = 0; i < n; i++) first[i] = eph2uvw(recs[i], t);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = n - 1 - i;
    for (int pass = 0; pass < 4; pass++) {
        for (size_t i : order) {
            vector p = eph2uvw(recs[i], t);
            std::string what =
                i < std::size(variants) ? variants[i].what : "record " + std::to_string(i);
            EXPECT_TRUE(same(p, first[i]) || (std::isnan(p.a[0]) && std::isnan(first[i].a[0])))
                << what << " pass " << pass;
        }
        for (size_t i = 0; i < n; i++) order[i] = (order[i] * 7 + 3) % n; // another order
    }
    // and the variants do reach the position (one ulp of cosw there does not change atan2)
    for (size_t i : {1, 2, 4, 5, 6, 8, 9})
        EXPECT_FALSE(same(first[i], first[0])) << variants[i].what;
}

// degenerate records never hang or crash; the count and flag are those of any result
TEST(eph2uvw, degenerate)
{
    struct {
        const char *what;
        double a, e, m0;
    } cases[] = {
        {"a = 0", 0.0, 0.01, 1.0}, {"e = 1", 5153.7, 1.0, 1.0}, {"e = 1.5", 5153.7, 1.5, 1.0},
        {"NaN a", NAN, 0.01, 1.0}, {"NaN e", 5153.7, NAN, 1.0}, {"inf m0", 5153.7, 0.01, INFINITY},
    };
    for (auto c : cases) {
        ephemeris e = typical();
        e.a = c.a, e.e = c.e, e.m0 = c.m0;
        vector p = eph2uvw(e, e.toe + 100.0);
        EXPECT_EQ(p.n, 3) << c.what;
        EXPECT_EQ(p.err, 0) << c.what;
    }
}

// positions of real broadcast ephemerides computed by an independent program
TEST(eph2uvw, reference)
{
    std::string ref = testroot() + "/orbit-reference.txt";
    std::ifstream in(ref);
    if (!in) GTEST_SKIP() << nodata(ref);
    std::string line;
    int cases = 0, lineno = 0;
    double worst = 0.0;
    std::string worstcase;
    while (std::getline(in, line)) {
        lineno++;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        double prn, toe, sqrta, ecc, m0, omegadt, omega0, omega, dn, i0, idot, crc, crs, cuc, cus,
            cic, cis, t, X, Y, Z;
        s >> prn >> toe >> sqrta >> ecc >> m0 >> omegadt >> omega0 >> omega >> dn >> i0 >> idot >>
            crc >> crs >> cuc >> cus >> cic >> cis >> t >> X >> Y >> Z;
        ASSERT_FALSE(s.fail()) << "line " << lineno;
        ephemeris e = {};
        e.prn = static_cast<int16_t>(prn);
        e.toe = static_cast<int32_t>(toe);
        ASSERT_EQ(e.toe, toe) << "line " << lineno << ": toe not whole";
        e.a = sqrta, e.e = ecc, e.m0 = m0, e.omegadt = omegadt, e.omega0 = omega0;
        e.sinw = std::sin(omega), e.cosw = std::cos(omega);
        e.n = dn, e.i0 = i0, e.idot = idot, e.crc = crc, e.crs = crs, e.cuc = cuc, e.cus = cus;
        e.cic = cic, e.cis = cis;
        vector p = eph2uvw(e, t);
        double want[3] = {X, Y, Z};
        for (int i = 0; i < 3; i++) {
            double d = std::fabs(p.a[i] - want[i]);
            EXPECT_LT(d, 1e-3) << "line " << lineno << " prn " << prn << " t " << t << " axis "
                               << i;
            if (!(d <= worst)) {
                worst = d;
                worstcase = "line " + std::to_string(lineno);
            }
        }
        cases++;
    }
    EXPECT_EQ(cases, 160);
    std::printf("orbit reference: %d cases, worst difference %.2e m (%s)\n", cases, worst,
                worstcase.c_str());
    RecordProperty("worst_m", std::to_string(worst));
}

TEST(relclk, against_the_orbits_radial_velocity)
{
    // On an unperturbed orbit the term is -2 r.v / c^2, r.v the same in the Earth-fixed frame as
    // in an inertial one (the frame's turn is normal to r): v here from central differences of
    // eph2uvw, an independent route to the same number
    const double c = 299792458.0;
    ephemeris e = circular();
    e.e = 0.02;
    e.m0 = 0.3;
    e.toe = 345600;
    e.sinw = std::sin(1.1), e.cosw = std::cos(1.1);
    e.i0 = 0.95;
    // (within hours of toe, where the Kepler solver converges: beyond a day it stops at its step
    // limit, and the positions of neighbouring times scatter)
    for (double t : {345600.0, 347000.0, 352800.0, 338000.0, 356000.0}) {
        vector r = eph2uvw(e, t), r1 = eph2uvw(e, t + 0.5), r0 = eph2uvw(e, t - 0.5);
        double rv = 0.0;
        for (int j = 0; j < 3; j++) rv += r.a[j] * (r1.a[j] - r0.a[j]);
        double want = -2 * rv / (c * c);
        EXPECT_NEAR(relclk(e, t), want, 1e-12) << "t=" << t;
    }
    // the largest term of an orbit of eccentricity 0.01, a quarter turn after perigee, is close
    // to 23 ns
    ephemeris q = circular();
    q.e = 0.01;
    double E = 3.14159265358979 / 2, mk = E - q.e * std::sin(E);
    q.m0 = mk;
    EXPECT_NEAR(relclk(q, 0.0), relf * 0.01 * 5153.7, 1e-15);
    EXPECT_NEAR(relclk(q, 0.0), -2.2897e-8, 1e-12);
    EXPECT_EQ(relf, -4.442807633e-10);
}
