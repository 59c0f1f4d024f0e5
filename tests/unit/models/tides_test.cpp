// tests/unit/models/tides_test.cpp: the Sun and the Moon, the solid Earth tides against the IERS
// Conventions' test cases, the pole tide, and ocean loading's arguments against an independent
// library's fundamental arguments
#include "gpstime/gpstime.h"
#include "positioning/positioning.h"
#include <cmath>
#include <erfa.h>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::pos;

namespace {

// the IERS Conventions' test cases of their solid-tide routine: the station, the Sun and the
// Moon (m), the date at 0 h UTC, the displacement (m)
struct tidecase {
    double sta[3], sun[3], moon[3];
    int y, mo, d;
    double dx[3];
};
const tidecase iers[] = {
    {{4075578.385, 931852.890, 4801570.154},
     {137859926952.015, 54228127881.4350, 23509422341.6960},
     {-179996231.920342, -312468450.131567, -169288918.592160},
     2009,
     4,
     13,
     {0.07700420357108125891, 0.06304056321824967613, 0.05516568152597246810}},
    {{1112189.660, -4842955.026, 3985352.284},
     {-54537460436.2357, 130244288385.279, 56463429031.5996},
     {300396716.912, 243238281.451, 120548075.939},
     2012,
     7,
     13,
     {-0.02036831479592075833, 0.05658254776225972449, -0.07597679676871742227}},
    {{1112200.5696, -4842957.8511, 3985345.9122},
     {100210282451.6279, 103055630398.3160, 56855096480.4475},
     {369817604.4348, 1897917.5258, 120804980.8284},
     2015,
     7,
     15,
     {0.00509570869172363845, 0.0828663025983528700, -0.0636634925404189617}},
};

double utc0(int y, int mo, int d)
{
    return gpssec(y, mo, d, 0, 0, 0.0) + gpsutc(y, mo, d);
}

double angle(const double a[3], const double b[3])
{
    double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
               (std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
    return std::acos(std::fmin(1.0, c));
}

double len(const double a[3])
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

} // namespace

TEST(soltide, the_iers_conventions_test_cases)
{
    for (const auto &c : iers) {
        double d[3];
        soltide(utc0(c.y, c.mo, c.d), c.sta, c.sun, c.moon, d);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(d[k], c.dx[k], 1e-6) << c.y << " component " << k;
    }
}

TEST(sunmoon, against_the_iers_test_cases_and_the_seasons)
{
    // The test cases' Sun and Moon are given in the true equator and equinox of the date (they
    // are no Earth-fixed positions): ours taken there by ERFA's rotations (the Earth-fixed
    // frame's z is the true pole of date: only the sidereal angle differs). The first two cases
    // only: the third's Sun is 1.6 % too far for July, no real position.
    for (int i = 0; i < 2; i++) {
        const tidecase &c = iers[i];
        double t = utc0(c.y, c.mo, c.d), sun[3], moon[3];
        sunmoon(t, sun, moon);
        double ut1 = 2444244.5 + std::floor((t - gpsleap(t)) / 86400.0);
        double ut2 = std::fmod(t - gpsleap(t), 86400.0) / 86400.0;
        double g = eraGst00b(ut1, ut2);
        double cs = std::cos(g), sn = std::sin(g);
        double s2[3] = {cs * sun[0] - sn * sun[1], sn * sun[0] + cs * sun[1], sun[2]};
        double m2[3] = {cs * moon[0] - sn * moon[1], sn * moon[0] + cs * moon[1], moon[2]};
        EXPECT_LT(angle(s2, c.sun) * 206264.8, 15.0) << c.y << ": the Sun's direction, arcsec";
        EXPECT_LT(angle(m2, c.moon) * 206264.8, 150.0) << c.y << ": the Moon's, arcsec";
        EXPECT_LT(std::fabs(len(sun) / len(c.sun) - 1.0), 2e-5) << c.y;
        EXPECT_LT(std::fabs(len(moon) / len(c.moon) - 1.0), 1.5e-3) << c.y;
    }
    // the Sun's declination at the March equinox and the June solstice of 2022 (15:33 and
    // 09:13 UTC): 0 and the obliquity of the ecliptic (23.4364 degrees), within an arcminute
    struct {
        int mo, d, h, mi;
        double dec;
    } seasons[] = {{3, 20, 15, 33, 0.0}, {6, 21, 9, 13, 23.4364}};
    for (auto e : seasons) {
        double t = gpssec(2022, e.mo, e.d, e.h, e.mi, 0.0) + 18.0, sun[3], moon[3];
        sunmoon(t, sun, moon);
        EXPECT_NEAR(std::asin(sun[2] / len(sun)) * 180.0 / M_PI, e.dec, 1.0 / 60.0) << e.mo;
        EXPECT_NEAR(len(sun), e.mo == 3 ? 1.4896e11 : 1.5203e11, 0.0005e11) << e.mo;
    }
}

TEST(poletide, by_hand_at_45_degrees)
{
    // on the meridian at 45 degrees of latitude, the pole 0.1 arcsec off the secular one in x
    double t = gpssec(2020, 1, 1, 0, 0, 0.0);
    double years = (t - 630763200.0) / (365.25 * 86400.0);
    double xs = (55.0 + 1.677 * years) * 1e-3, ys = (320.5 + 3.460 * years) * 1e-3;
    double r[3] = {4500000.0, 0.0, 4500000.0}, d[3];
    poletide(t, r, xs + 0.1, ys, d);
    // up -33 sin(2 theta) m1 = -3.3 mm, south -9 cos(2 theta) m1 = 0, east 0
    double s = std::sqrt(0.5);
    EXPECT_NEAR(d[0] * s + d[2] * s, -3.3e-3, 1e-9) << "up";
    EXPECT_NEAR(-d[0] * s + d[2] * s, 0.0, 1e-9) << "north";
    EXPECT_NEAR(d[1], 0.0, 1e-9) << "east";
    poletide(t, r, xs, ys - 0.1, d); // m2 = +0.1: east 9 cos(theta) (-m2 cos 0) = -0.636 mm
    EXPECT_NEAR(d[1], -9.0 * s * 0.1e-3, 1e-9);
}

TEST(blqargs, against_the_fundamental_arguments_of_erfa)
{
    // Doodson's arguments from ERFA: tau = GMST + 180 - s, s = F + Omega, h = s - D, p = s - l
    const int dood[nblq][4] = {{2, 0, 0, 0}, {2, 2, -2, 0}, {2, -1, 0, 1}, {2, 2, 0, 0},
                               {1, 1, 0, 0}, {1, -1, 0, 0}, {1, 1, -2, 0}, {1, -2, 0, 1},
                               {0, 2, 0, 0}, {0, 1, 0, -1}, {0, 0, 2, 0}};
    const double shift[nblq] = {0, 0, 0, 0, 90, -90, -90, -90, 0, 0, 0}; // degrees
    for (double t : {gpssec(2000, 1, 1, 12, 0, 0.0), gpssec(2022, 1, 1, 0, 0, 0.0),
                     gpssec(2022, 1, 1, 17, 23, 10.0), gpssec(2031, 6, 30, 6, 0, 0.0)}) {
        double ut = t - gpsleap(t), tt = t + 51.184;
        double u1 = 2444244.5 + std::floor(ut / 86400.0), u2 = std::fmod(ut, 86400.0) / 86400.0;
        double t1 = 2444244.5 + std::floor(tt / 86400.0), t2 = std::fmod(tt, 86400.0) / 86400.0;
        double T = ((t1 - 2451545.0) + t2) / 36525.0;
        double s = eraFaf03(T) + eraFaom03(T), h = s - eraFad03(T), p = s - eraFal03(T);
        double tau = eraGmst06(u1, u2, t1, t2) + M_PI - s;
        double chi[nblq], f[nblq], u[nblq];
        blqargs(t, chi, f, u);
        for (int k = 0; k < nblq; k++) {
            double a = dood[k][0] * tau + dood[k][1] * s + dood[k][2] * h + dood[k][3] * p +
                       shift[k] * M_PI / 180.0;
            double diff = std::remainder(chi[k] - a, 2.0 * M_PI) * 180.0 / M_PI;
            EXPECT_LT(std::fabs(diff), 0.05) << blqwaves[k] << " at " << timestr(t);
            EXPECT_GT(f[k], 0.7);
            EXPECT_LT(f[k], 1.5);
        }
    }
}

TEST(oceanenu, one_constituent_by_hand)
{
    // Ssa alone (no nodal factor): up 1 cm at phase 30 degrees, west 2 mm, south 3 mm at 0
    blqsite s = {};
    s.amp[0][10] = 0.01, s.phase[0][10] = 30.0;
    s.amp[1][10] = 0.002, s.amp[2][10] = 0.003;
    for (double t : {gpssec(2022, 1, 1, 0, 0, 0.0), gpssec(2022, 4, 1, 6, 0, 0.0)}) {
        double chi[nblq], f[nblq], u[nblq], enu[3];
        blqargs(t, chi, f, u);
        EXPECT_EQ(f[10], 1.0);
        oceanenu(t, s, enu);
        EXPECT_NEAR(enu[2], 0.01 * std::cos(chi[10] - 30.0 * M_PI / 180.0), 1e-15);
        EXPECT_NEAR(enu[0], -0.002 * std::cos(chi[10]), 1e-15) << "east is minus west";
        EXPECT_NEAR(enu[1], -0.003 * std::cos(chi[10]), 1e-15) << "north is minus south";
        // Earth-fixed at a station on the equator at longitude 90 E: up is +y, east -x, north +z
        double r[3] = {0.0, 6378137.0, 0.0}, d[3];
        oceanload(t, s, r, d);
        EXPECT_NEAR(d[1], enu[2], 1e-15);
        EXPECT_NEAR(d[0], -enu[0], 1e-15);
        EXPECT_NEAR(d[2], enu[1], 1e-15);
    }
}
