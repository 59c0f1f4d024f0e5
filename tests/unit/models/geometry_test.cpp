// tests/unit/models/geometry_test.cpp: the troposphere's delays and mapping, the satellites'
// attitude, the phase wind-up, the antennas along the line of sight and the Shapiro delay
#include "gpstime/gpstime.h"
#include "positioning/positioning.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::pos;

namespace {
const double d2r = M_PI / 180.0;
}

TEST(tropzhd, saastamoinen_in_the_standard_atmosphere)
{
    EXPECT_NEAR(stdpressure(0.0), 1013.25, 1e-9);
    EXPECT_NEAR(stdpressure(1000.0), 898.76, 0.05) << "the standard atmosphere's table";
    // 2.3 m at sea level at 45 degrees; 2.0705 m at 1 km
    EXPECT_NEAR(tropzhd(45.0 * d2r, 0.0, 0.0), 0.0022768 * 1013.25, 1e-12);
    EXPECT_NEAR(tropzhd(45.0 * d2r, 1000.0, 0.0), 0.0022768 * stdpressure(1000.0) / (1.0 - 0.28e-3),
                1e-12);
    EXPECT_NEAR(tropzhd(0.0, 0.0, 1000.0), 0.0022768 * 1000.0 / (1.0 - 0.00266), 1e-12);
    EXPECT_NEAR(tropzwd(0.0), 0.1, 1e-12);
}

TEST(nmf, niells_tables_by_hand)
{
    // 45 degrees north on 28 January 00:00 (the seasonal term at its extreme), at sea level and
    // at 1 km: the continued fractions of Niell's tables computed by hand
    double t = gpssec(2022, 1, 28, 0, 0, 0.0), mh, mw;
    struct {
        double el, h, mh, mw;
    } cases[] = {
        {5.0, 0.0, 10.151762, 10.750884},    {10.0, 0.0, 5.555763, 5.657127},
        {30.0, 0.0, 1.992807, 1.996544},     {90.0, 0.0, 1.0, 1.0},
        {5.0, 1000.0, 10.173734, 10.750884}, {10.0, 1000.0, 5.559707, 5.657127},
    };
    for (auto c : cases) {
        nmf(t, 45.0 * d2r, c.h, c.el * d2r, mh, mw);
        EXPECT_NEAR(mh, c.mh, 1e-6) << c.el << " " << c.h;
        EXPECT_NEAR(mw, c.mw, 1e-6) << c.el << " " << c.h;
    }
    // half way between the tables' 30 and 45 degrees, a quarter year on (the seasonal term 0):
    // the mean coefficients interpolated
    nmf(gpssec(2022, 4, 29, 7, 30, 0.0), 37.5 * d2r, 0.0, 5.0 * d2r, mh, mw);
    EXPECT_NEAR(mh, 10.118400, 1e-5);
    // the southern hemisphere half a year later: 45 S on 29 July 12:00 as 45 N on 28 January
    double ms, ws;
    nmf(gpssec(2022, 7, 29, 15, 0, 0.0), -45.0 * d2r, 0.0, 5.0 * d2r, ms, ws);
    EXPECT_NEAR(ms, 10.151762, 1e-5);
    EXPECT_NEAR(gradmf(90.0 * d2r), 0.0, 1e-12);
    EXPECT_NEAR(gradmf(10.0 * d2r), 1.0 / (std::sin(10 * d2r) * std::tan(10 * d2r) + 0.0032),
                1e-12);
}

TEST(satattitude, nominal_frame_seasons_shadow_and_turns)
{
    // a circular orbit in the equator plane, the Sun far along +x (beta 0)
    const double a = 26560e3, v = std::sqrt(3.986004418e14 / a);
    const double sun[3] = {1.496e11, 0.0, 0.0};
    const double ome = 7.2921151467e-5;
    auto at = [&](double u, satframe &f, double sz = 0.0) {
        double r[3] = {a * std::cos(u), a * std::sin(u), 0.0};
        // the Earth-fixed velocity: inertial minus the frame's rotation
        double vv[3] = {-v * std::sin(u) + ome * r[1], v * std::cos(u) - ome * r[0], 0.0};
        double s[3] = {sun[0], sun[1], sz};
        return satattitude(r, vv, s, yawratemax("BLOCK IIF"), f);
    };
    satframe f;
    ASSERT_EQ(at(M_PI / 2, f), 1);
    // z to the centre, x toward the Sun's side, y = z x sun
    EXPECT_NEAR(f.ez[1], -1.0, 1e-12);
    EXPECT_GT(f.ex[0], 0.99);
    EXPECT_NEAR(f.ey[2], 1.0, 1e-9) << "(-y) x (+x) = +z";
    EXPECT_NEAR(f.beta, 0.0, 1e-9);
    EXPECT_NEAR(f.mu, -M_PI / 2, 1e-3) << "a quarter orbit before midnight (the Sun's parallax "
                                          "aside)";
    EXPECT_TRUE(f.flags & attseason);
    EXPECT_FALSE(f.flags & attshadow);
    ASSERT_EQ(at(M_PI, f), 1); // behind the Earth: in its shadow, at midnight
    EXPECT_TRUE(f.flags & attshadow);
    EXPECT_NEAR(std::fabs(f.mu), 0.0, 1e-3);
    // the Sun 30 degrees above the plane: no season, no turn
    ASSERT_EQ(at(M_PI / 2, f, 1.496e11 * std::tan(30 * d2r)), 1);
    EXPECT_NEAR(f.beta, 30 * d2r, 1e-4);
    EXPECT_FALSE(f.flags & (attseason | attshadow | attturn));
    // 0.5 degrees above it, near noon: the nominal yaw turns faster than a Block IIF can
    ASSERT_EQ(at(0.01, f, 1.496e11 * std::tan(0.5 * d2r)), 1);
    EXPECT_TRUE(f.flags & attturn);
    EXPECT_GT(std::fabs(f.yawrate), 0.11 * d2r);
    EXPECT_NEAR(yawratemax("BLOCK IIR-M"), 0.2 * d2r, 1e-12);
}

TEST(windupcyc, turns_with_the_receiver_and_stays_continuous)
{
    // a satellite straight above a receiver on the equator at longitude 0: its body x toward
    // east (+y), y along the Earth's axis (-z)
    double rr[3] = {6378137.0, 0.0, 0.0}, rs[3] = {26560e3, 0.0, 0.0};
    satframe f = {};
    f.ez[0] = -1.0;
    f.ex[1] = 1.0;
    f.ey[2] = -1.0;
    windup w = {};
    double c0 = windupcyc(w, f, rs, rr);
    // the receiver's dipole x north (+z) against the satellite's x east: a quarter cycle
    EXPECT_NEAR(std::fabs(c0), 0.25, 1e-9);
    // the satellite turned about its z axis, step by step through two whole turns: the wind-up
    // follows by a cycle a turn, continuously
    windup v = {};
    double first = 0.0, last = 0.0;
    for (int k = 0; k <= 720; k++) {
        double a = k * d2r;
        satframe g = f;
        g.ex[1] = std::cos(a), g.ex[2] = std::sin(a);
        g.ey[1] = std::sin(a), g.ey[2] = -std::cos(a);
        double c = windupcyc(v, g, rs, rr);
        if (k == 0) first = c;
        if (k > 0) { EXPECT_LT(std::fabs(c - last), 0.01) << k; }
        last = c;
    }
    EXPECT_NEAR(std::fabs(last - first), 2.0, 1e-9);
}

TEST(satantrange, offsets_along_the_line_of_sight)
{
    // an antenna of 1.5 m along z and 0.4 m along x, with a nadir pattern of 1, 2, 4 mm at 0, 7
    // and 14 degrees
    antenna a = {};
    a.sat = true, a.zen1 = 0.0, a.zen2 = 14.0, a.dzen = 7.0, a.nzen = 3;
    antfreq fq = {};
    fq.off[0] = 0.4, fq.off[2] = 1.5;
    fq.noazi = {1e-3, 2e-3, 4e-3};
    double rs[3] = {26560e3, 0.0, 0.0}, rr[3] = {6378137.0, 0.0, 0.0};
    satframe f = {};
    f.ez[0] = -1.0, f.ex[1] = 1.0, f.ey[2] = -1.0;
    // at the nadir: the phase centre 1.5 m nearer, x across the line of sight
    EXPECT_NEAR(satantrange(a, fq, f, rs, rr), -1.5 + 1e-3, 1e-9);
    // a receiver seen 7 degrees off the nadir toward the body x axis
    double off = (26560e3 - 6378137.0) * std::tan(7.0 * d2r);
    double r2[3] = {6378137.0, off, 0.0}, e[3] = {r2[0] - rs[0], r2[1] - rs[1], 0.0};
    double n = std::hypot(e[0], e[1]);
    EXPECT_NEAR(satantrange(a, fq, f, rs, r2), -(e[0] / n * -1.5 + e[1] / n * 0.4) + 2e-3, 1e-6);

    antenna r = {};
    r.zen1 = 0.0, r.zen2 = 90.0, r.dzen = 90.0, r.nzen = 2;
    antfreq rq = {};
    rq.off[0] = 0.001, rq.off[1] = -0.002, rq.off[2] = 0.067;
    rq.noazi = {0.0, -0.01};
    EXPECT_NEAR(rcvantrange(r, rq, 0.0, 90.0 * d2r), -0.067, 1e-12) << "at the zenith";
    // 30 degrees up toward the east: -(E cos el + U sin el) + pcv(60 deg)
    EXPECT_NEAR(rcvantrange(r, rq, 90.0 * d2r, 30.0 * d2r),
                -(-0.002 * std::cos(30 * d2r) + 0.067 * 0.5) - 0.01 * 60.0 / 90.0, 1e-12);
    // the ionosphere-free combination of L1 and L2: 2.546 c1 - 1.546 c2
    double f1 = 1575.42e6, f2 = 1227.60e6;
    EXPECT_NEAR(ifcomb(1.0, 0.0, f1, f2), 2.5457277, 1e-6);
    EXPECT_NEAR(ifcomb(0.0, 1.0, f1, f2), -1.5457277, 1e-6);
    EXPECT_NEAR(ifcomb(0.3, 0.3, f1, f2), 0.3, 1e-12);
}

TEST(shapiro, the_path_delay_of_a_medium_orbit)
{
    // a satellite at the zenith of a receiver: 2 GM / c^2 ln((rs + rr + rho) / (rs + rr - rho))
    double rs[3] = {26560e3, 0.0, 0.0}, rr[3] = {6371e3, 0.0, 0.0};
    double k = 2.0 * 3.986004418e14 / (299792458.0 * 299792458.0);
    EXPECT_NEAR(shapiro(rs, rr), k * std::log(53120.0 / 12742.0), 1e-12);
    EXPECT_NEAR(shapiro(rs, rr), 0.012664, 1e-5);
    // at the horizon the path is longest: about 19 mm
    double low[3] = {0.0, 26560e3 * std::sqrt(1.0 - std::pow(6371.0 / 26560.0, 2)), 6371e3};
    double rz[3] = {0.0, 0.0, 6371e3};
    EXPECT_GT(shapiro(low, rz), 0.018);
    EXPECT_LT(shapiro(low, rz), 0.020);
}
