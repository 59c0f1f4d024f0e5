// tests of the signal corrections and the corrected fix
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tests/unit/sky.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;

static const double d2r = 3.14159265358979 / 180;

TEST(klobuchar, published_values)
{
    // the broadcast model's values in RTKLIB's published unit tests (metres on L1): 2007-01-16
    // (a Tuesday) at 01:00, 13:00 and 22:00 GPS time; three places, four directions, the
    // pierce-point latitude clamp (80 S) and the night-time floor among them
    ionpar ion = {{0.2e-7, -0.8e-8, -0.5e-7, 0.1e-6}, {0.2e6, 0.2e6, -0.1e6, -0.1e7}, 1};
    struct {
        double t, lat, lon, az, el, metres;
    } cases[] = {
        {176400, 35, 140, 60, 75, 6.73590532099438},  {176400, -80, -170, 60, 75, 3.56895382197387},
        {176400, 10, 30, 60, 75, 3.80716435655161},   {219600, 35, 140, 60, 75, 5.21796954585452},
        {252000, 35, 140, 60, 75, 5.90190539264777},  {176400, 35, 140, 190, 3, 21.6345415123632},
        {176400, 35, 140, 350, 60, 7.33844278822561}, {176400, 35, 140, 0, 90, 6.58339711400694},
    };
    for (auto k : cases) {
        double s = klobuchar(ion, k.lat * d2r, k.lon * d2r, k.az * d2r, k.el * d2r, k.t);
        EXPECT_NEAR(s * c, k.metres, 1e-8) << k.t << " " << k.lat << " " << k.az << " " << k.el;
    }
    // the same local time a week later gives the same delay: only the time of day counts
    EXPECT_NEAR(klobuchar(ion, 35 * d2r, 140 * d2r, 1, 1, 176400),
                klobuchar(ion, 35 * d2r, 140 * d2r, 1, 1, 176400 + 86400), 1e-20);
}

TEST(stdatmos, international_standard_atmosphere)
{
    // ICAO standard atmosphere: pressure (within 0.1 %) and temperature at sea level, below and
    // aloft; saturation
    // vapour pressure over water at 15 C is about 17.05 hPa (the formula gives 0.6 % more)
    struct {
        double h, p, tk;
    } cases[] = {{0, 1013.25, 288.15},
                 {1000, 898.76, 281.65},
                 {2000, 795.01, 275.15},
                 {5000, 540.48, 255.65},
                 {-400, 1062.2, 290.75}};
    for (auto k : cases) {
        double p, tk, e;
        stdatmos(k.h, 0.5, p, tk, e);
        EXPECT_NEAR(p, k.p, 1e-3 * k.p) << k.h;
        EXPECT_NEAR(tk, k.tk, 1e-9) << k.h;
    }
    double p, tk, e;
    stdatmos(0, 1.0, p, tk, e);
    EXPECT_NEAR(e, 17.05, 0.15);
    stdatmos(0, 0.7, p, tk, e);
    EXPECT_NEAR(e, 0.7 * 17.149, 0.01);
}

TEST(ztd, published_zenith_delays)
{
    // RTKLIB's published Saastamoinen values at 75 degrees elevation (50 % humidity, its own
    // 1 / sin mapping taken off): the same zenith formulas; its temperature uses 273.16 K for
    // 0 C, which moves the wet part by a few hundredths of a millimetre
    EXPECT_NEAR(ztd(35 * d2r, 100, 0.5), 2.44799870144088 * std::sin(75 * d2r), 1e-4);
    EXPECT_NEAR(ztd(-80 * d2r, 1000, 0.5), 2.17295817298152 * std::sin(75 * d2r), 1e-4);
    // the hydrostatic part alone at sea level, 45 degrees, dry air: 2.2768 mm per hPa
    EXPECT_NEAR(ztd(45 * d2r, 0, 0.0), 0.0022768 * 1013.25, 1e-9);
}

TEST(tropmap, obliquity)
{
    struct {
        double el, m;
    } cases[] = {{90, 1.0}, {30, 1.99404}, {15, 3.81107}, {5, 10.21794}, {2, 17.64312}};
    for (auto k : cases) EXPECT_NEAR(tropmap(k.el * d2r), k.m, 1e-5) << k.el;
    // 1 / sin el overstates the low rays: at 5 degrees by more than a tenth
    EXPECT_GT(1 / std::sin(5 * d2r), tropmap(5 * d2r) * 1.1);
}

TEST(tropo, horizon_and_height_limits)
{
    struct {
        double h, el;
        bool zero;
    } cases[] = {{100, 45, false},   {100, 0, true},    {100, -3, true},
                 {-1000, 10, false}, {-1001, 10, true}, {10000, 10, false},
                 {10001, 10, true},  {100, NAN, true},  {NAN, 45, true}};
    for (auto k : cases) {
        double d = tropo(35 * d2r, k.h, k.el * d2r);
        if (k.zero)
            EXPECT_EQ(d, 0.0) << k.h << " " << k.el;
        else
            EXPECT_EQ(d, ztd(35 * d2r, k.h, 0.7) * tropmap(k.el * d2r)) << k.h << " " << k.el;
    }
    EXPECT_NEAR(tropo(0, 0, 90 * d2r), 2.43, 0.02); // about 2.3 m dry and 0.12 m wet
}

TEST(azel, local_horizon)
{
    struct {
        double lat, lon, e, n, u; // the direction to the satellite in the local frame, m
        double az, el;            // degrees
    } cases[] = {
        {0, 0, 0, 0, 2e7, -1, 90},       {0, 0, 0, 1e7, 0, 0, 0},
        {0, 0, 1e7, 0, 0, 90, 0},        {0, 0, -1e7, 0, 1e7, 270, 45},
        {45, 90, 0, -1e7, 1e7, 180, 45}, {-26.2, 28, 3e6, 3e6, 0, 45, 0},
    };
    for (auto k : cases) {
        double lat = k.lat * d2r, lon = k.lon * d2r, x[3];
        geo2uvw(k.lat, k.lon, 0, x[0], x[1], x[2]);
        // local east, north and up in Earth-centred axes
        double E[3] = {-std::sin(lon), std::cos(lon), 0};
        double N[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                       std::cos(lat)};
        double U[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
        double s[3];
        for (int j = 0; j < 3; j++) s[j] = x[j] + k.e * E[j] + k.n * N[j] + k.u * U[j];
        double az, el;
        azel(x, lat, lon, s, az, el);
        EXPECT_NEAR(el / d2r, k.el, 1e-9) << k.lat << " " << k.e << " " << k.n << " " << k.u;
        if (k.az >= 0) { EXPECT_NEAR(az / d2r, k.az, 1e-9) << k.lat << " " << k.e << " " << k.n; }
    }
    // straight up from 45 degrees along the ellipsoid's normal: 90 degrees here, while the angle
    // against the plane normal to the radius (the selection's elevation) falls short by 0.19
    double x[3], s[3];
    geo2uvw(45, 10, 0, x[0], x[1], x[2]);
    geo2uvw(45, 10, 2e7, s[0], s[1], s[2]);
    double az, el;
    azel(x, 45 * d2r, 10 * d2r, s, az, el);
    EXPECT_NEAR(el / d2r, 90, 1e-9);
    vector sv = {}, xv = {};
    for (int j = 0; j < 3; j++) sv.a[j] = s[j], xv.a[j] = x[j];
    EXPECT_NEAR(elevation(sv, xv), 90 - 0.19, 0.01);
}

TEST(rotsat, earth_rotation_during_travel)
{
    // the turn's effect on the range is, to first order, oedt / c (xs yr - ys xr) (xs, ys of
    // the satellite at transmission, xr, yr of the receiver): tens of metres
    double r[3];
    geo2uvw(-26.2, 28, 1750, r[0], r[1], r[2]);
    double sats[][3] = {{15600e3, 7540e3, -20140e3},
                        {18760e3, 2750e3, -18610e3},
                        {7610e3, 24630e3, -3480e3},
                        {26000e3, -3000e3, 1000e3}};
    double most = 0;
    for (auto &s : sats) {
        double q = 0;
        for (int j = 0; j < 3; j++) q += (s[j] - r[j]) * (s[j] - r[j]);
        double rho = std::sqrt(q), tau = rho / c, t[3];
        rotsat(s, tau, t);
        double q2 = 0;
        for (int j = 0; j < 3; j++) q2 += (t[j] - r[j]) * (t[j] - r[j]);
        double sagnac = oedt / c * (s[0] * r[1] - s[1] * r[0]);
        EXPECT_NEAR(std::sqrt(q2) - rho, sagnac, 1e-3) << s[0];
        most = std::fmax(most, std::fabs(sagnac));
        EXPECT_EQ(t[2], s[2]);
        EXPECT_NEAR(std::hypot(t[0], t[1]), std::hypot(s[0], s[1]), 1e-6); // a turn about z
    }
    EXPECT_GT(most, 20.0);
    double t[3], s[3] = {2e7, 0, 0};
    rotsat(s, 0.075, t);
    EXPECT_NEAR(t[1], -2e7 * oedt * 0.075, 1e-6); // a fixed point moves west in the new frame
}

// a satellite whose clock has every term: bias, drift, drift rate and group delay
static ephemeris clocked(int16_t prn, double omega0, double m0)
{
    ephemeris e = orbit(prn, omega0, m0);
    e.af0 = 1.2e-4 * (prn % 2 ? 1 : -1);
    e.af1 = 3e-12;
    e.af2 = 1e-19;
    e.tgd = -4.5e-9 + 1e-9 * prn;
    return e;
}

TEST(txsats, clocks_and_transmission_times)
{
    ephemeris e[4] = {clocked(1, 0.1, 0.3), clocked(2, 1.1, 1.3), clocked(3, 2.1, 2.3),
                      clocked(4, 3.1, -0.7)};
    const double t = 349200.0, p[4] = {2.1e7, 2.2e7, 2.3e7, 2.4e7};
    msats m = txsats(t, p, e);
    for (int i = 0; i < 4; i++) {
        double tx = t - p[i] / c;
        double tk = tx - e[i].toc;
        double poly = e[i].af0 + e[i].af1 * tk + e[i].af2 * tk * tk;
        double want = poly + relclk(e[i], tx - poly) - e[i].tgd;
        EXPECT_NEAR(m.dts[i], want, 1e-18) << i;
        EXPECT_GT(std::fabs(relclk(e[i], tx)), 1e-9) << i; // the orbit is eccentric enough
        // the position at GPS time of transmission: the reading of the satellite's clock less
        // its offset
        vector x = eph2uvw(e[i], tx - m.dts[i]);
        for (int j = 0; j < 3; j++) EXPECT_EQ(m.x[i][j], x.a[j]) << i;
    }
    // the group delay's sign: a satellite whose L1 signal leaves late reads as a clock behind
    ephemeris g[4] = {orbit(1, 0, 0), orbit(2, 0, 0), orbit(3, 0, 0), orbit(4, 0, 0)};
    for (auto &q : g) q.e = 0;
    g[0].tgd = 1e-8;
    msats mg = txsats(t, p, g);
    EXPECT_EQ(mg.dts[0], -1e-8);
    EXPECT_EQ(mg.dts[1], 0.0);
}

// Pseudoranges, written out independently of findrecm, of a receiver at P (m) whose clock is
// ahead by clk (s), observed at tag t (s of the week): light time to the satellite position at
// transmission turned into the frame of reception, the satellite's clock with its relativistic
// term and group delay, and the delays of the atmosphere along the ray at P (the ionosphere only
// when ion.ok), plus bias[i] m of an unmodelled error
static rinex observem(const ephemeris (&e)[4], const double (&P)[3], double t, double clk,
                      const ionpar &ion, const double (&bias)[4])
{
    double lat, lon, h;
    uvw3geo(P[0], P[1], P[2], lat, lon, h);
    lat *= d2r, lon *= d2r;
    rinex r = {};
    r.t = t;
    for (int i = 0; i < 4; i++) {
        double trx = t - clk, tau = 0.07, rho = 0, ts = trx, s[3] = {};
        for (int k = 0; k < 10; k++) {
            ts = trx - tau;
            vector x = eph2uvw(e[i], ts);
            double th = oedt * tau;
            s[0] = std::cos(th) * x.a[0] + std::sin(th) * x.a[1];
            s[1] = -std::sin(th) * x.a[0] + std::cos(th) * x.a[1];
            s[2] = x.a[2];
            rho = std::sqrt((s[0] - P[0]) * (s[0] - P[0]) + (s[1] - P[1]) * (s[1] - P[1]) +
                            (s[2] - P[2]) * (s[2] - P[2]));
            tau = rho / c;
        }
        double tk = ts - e[i].toc;
        double dts = e[i].af0 + e[i].af1 * tk + e[i].af2 * tk * tk + relclk(e[i], ts) - e[i].tgd;
        double az, el;
        azel(P, lat, lon, s, az, el);
        double iono = ion.ok ? c * klobuchar(ion, lat, lon, az, el, trx) : 0.0;
        r.prs[i] = rho + c * (clk - dts) + iono + tropo(lat, h, el) + bias[i];
    }
    return r;
}

static const ionpar noon = {
    {1.118e-8, 1.49e-8, -5.96e-8, -5.96e-8}, {8.806e4, 1.638e4, -1.966e5, -1.311e5}, 1};

static double dist3(const vector &x, const double (&P)[3])
{
    double q = 0;
    for (int j = 0; j < 3; j++) q += (x.a[j] - P[j]) * (x.a[j] - P[j]);
    return std::sqrt(q);
}

TEST(findrecm, reproduces_the_receiver)
{
    // the sample sky eight hours on, towards midday at the station (records moved on by as much,
    // their node longitudes with them, so the satellites stand where they stood)
    auto sky = pick(12, 90, 4, 1);
    ASSERT_EQ(sky.size(), 4u);
    const double dt = 8 * 3600, t = t0 + dt;
    ephemeris e[4];
    for (int i = 0; i < 4; i++) {
        e[i] = sky[i];
        e[i].toe += static_cast<int32_t>(dt), e[i].toc += dt, e[i].omega0 += oedt * dt;
        e[i].af0 = 2e-5 * (i + 1), e[i].af1 = -1e-12, e[i].tgd = 2e-9 * (i - 1.5);
    }
    ionpar none = {};
    const double nobias[4] = {};
    struct {
        const char *what;
        double lat, lon, h, clk;
        const ionpar *ion;
    } cases[] = {
        {"station, midday ionosphere", -26.2, 28.0, 1750, 3e-4, &noon},
        {"station, no ionosphere", -26.2, 28.0, 1750, -2e-3, &none},
        {"low and to the west", -26.0, 27.0, -20, 0.0, &noon},
        {"on a mountain", -26.4, 28.3, 5800, 1e-6, &noon},
    };
    for (auto k : cases) {
        double P[3];
        geo2uvw(k.lat, k.lon, k.h, P[0], P[1], P[2]);
        rinex obs = observem(e, P, t, k.clk, *k.ion, nobias);
        vector x = {};
        x.n = 4;
        double g = 0, g0 = 0;
        ASSERT_EQ(findrecm(obs, e, *k.ion, x, &g), 1) << k.what;
        EXPECT_LT(dist3(x, P), 1e-4) << k.what;
        EXPECT_NEAR(x.a[3], -k.clk, 1e-12) << k.what;
        // the plain fix of the same pseudoranges is metres to tens of metres off, at the GDOP
        // of about the same geometry
        vector x0 = {};
        x0.n = 4;
        ASSERT_EQ(findrec(obs, e, x0, &g0), 1) << k.what;
        EXPECT_GT(dist3(x0, P), 5.0) << k.what;
        EXPECT_NEAR(g, g0, 0.01 * g0) << k.what;
    }
}

TEST(findrecm, fails_as_findrec)
{
    // a record without an orbit gives NaN positions; a repeated satellite a singular step
    auto sky = pick(12, 90, 4, 1);
    ASSERT_EQ(sky.size(), 4u);
    struct {
        const char *what;
        int bad;
        bool twice;
    } cases[] = {{"no orbit", 2, false}, {"one satellite twice", -1, true}};
    for (auto k : cases) {
        ephemeris e[4] = {sky[0], sky[1], sky[2], sky[3]};
        if (k.bad >= 0) e[k.bad].a = 0.0;
        if (k.twice) e[3] = e[1];
        rinex obs = {};
        obs.t = t0;
        for (int i = 0; i < 4; i++) obs.prs[i] = 2.1e7 + 1e5 * i;
        vector x = {};
        x.n = 4;
        for (int i = 0; i < 4; i++) x.a[i] = 7.0;
        double g = 0;
        EXPECT_EQ(findrecm(obs, e, noon, x, &g), 0) << k.what;
        for (int i = 0; i < 4; i++) EXPECT_EQ(x.a[i], 0.0) << k.what << " " << i;
    }
}

TEST(prcorrectm, roving_fix)
{
    // station and rover 5 km apart, clocks off, the same unmodelled error of each satellite's
    // range at both (an orbit error, say): the corrected roving fix lands on the rover, the
    // rover's own corrected fix is metres off
    auto sky = pick(12, 90, 4, 1);
    ASSERT_EQ(sky.size(), 4u);
    ephemeris e[4] = {sky[0], sky[1], sky[2], sky[3]};
    for (int i = 0; i < 4; i++) e[i].tgd = 1e-9 * i, e[i].af0 = 1e-5;
    double S[3], R[3];
    geo2uvw(-26.2, 28.0, 1750.0, S[0], S[1], S[2]);
    geo2uvw(-26.23, 28.03, 1600.0, R[0], R[1], R[2]);
    vector st = {};
    st.n = 3;
    for (int j = 0; j < 3; j++) st.a[j] = S[j];
    const double bias[4] = {4.0, -3.0, 2.5, 6.0};
    rinex o1 = observem(e, S, t0, 0.010, noon, bias);
    rinex o2 = observem(e, R, t0 + 0.002, 0.002, noon, bias);
    vector rsm = {}, rem = {}, x = {}, xr = {};
    x.n = xr.n = 4;
    rinex orr = prcorrectm(o1, o2, e, noon, st, rsm, rem);
    EXPECT_EQ(orr.t, o2.t);
    EXPECT_EQ(rsm.n, 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(orr.prs[i], o2.prs[i] + rem.a[i], 1e-6);
    double g;
    ASSERT_EQ(findrecm(orr, e, noon, x, &g, &o2), 1);
    EXPECT_LT(dist3(x, R), 2e-3);
    EXPECT_NEAR(x.a[3], 0.010 - 0.002, 1e-11);
    ASSERT_EQ(findrecm(o2, e, noon, xr, &g), 1);
    EXPECT_GT(dist3(xr, R), 2.0);
}
