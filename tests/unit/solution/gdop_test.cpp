#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;

static vector vec3(double x, double y, double z)
{
    vector v = {};
    v.n = 3;
    v.a[0] = x, v.a[1] = y, v.a[2] = z;
    return v;
}

// a satellite at range d, elevation el and azimuth az (degrees) from (6378137, 0, 0), whose
// local up, east and north are +x, +y, +z
static void place(matrix &s, int i, double el, double az, double d)
{
    double e = el * 3.141592653589793 / 180, a = az * 3.141592653589793 / 180;
    s.a[i][0] = 6378137.0 + d * std::sin(e);
    s.a[i][1] = d * std::cos(e) * std::sin(a);
    s.a[i][2] = d * std::cos(e) * std::cos(a);
}

TEST(gdop, symmetric_geometry)
{
    // one satellite overhead, three at 30 degrees elevation 120 degrees apart; the ranges do not
    // matter. With the -c clock column the value is the position dilution, 8/3.
    double ranges[][4] = {{2e7, 2e7, 2e7, 2e7}, {2.0e7, 2.3e7, 2.1e7, 2.5e7}, {1e3, 1e4, 1e5, 1e6}};
    for (auto &d : ranges) {
        matrix s = {};
        place(s, 0, 90, 0, d[0]);
        place(s, 1, 30, 0, d[1]);
        place(s, 2, 30, 120, d[2]);
        place(s, 3, 30, 240, d[3]);
        EXPECT_NEAR(gdop(s, vec3(6378137.0, 0, 0)), 8.0 / 3.0, 1e-6) << "range0=" << d[0];
    }
}

TEST(gdop, array_form_is_the_same)
{
    matrix s = {};
    place(s, 0, 70, 10, 2.1e7);
    place(s, 1, 20, 100, 2.4e7);
    place(s, 2, 35, 200, 2.2e7);
    place(s, 3, 15, 300, 2.5e7);
    vector x = vec3(6378137.0, 0, 0);
    x.n = 4; // the count is not read
    x.a[3] = 1.0;
    double sa[4][3], xa[3] = {6378137.0, 0, 0};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++) sa[i][j] = s.a[i][j];
    EXPECT_EQ(gdop(s, x), gdop4(sa, xa));
    EXPECT_GT(gdop(s, x), 1.0);
}

TEST(gdop, singular_falls_back_to_trace)
{
    // all four in the equatorial plane of x0: the z column of H is exactly zero, N is singular
    // and the value is sqrt(trace N) = 2 sqrt(1 + c^2)
    matrix s = {};
    double rows[4][2] = {{2e7, 0}, {6378137, 1e7}, {1.1e7, -1e7}, {1e7, 5e6}};
    for (int i = 0; i < 4; i++) s.a[i][0] = rows[i][0], s.a[i][1] = rows[i][1];
    EXPECT_NEAR(gdop(s, vec3(6378137.0, 0, 0)), 2 * std::sqrt(1 + c * c), 1e-6);
}

TEST(elevation, angles)
{
    struct {
        double x, y, z, deg;
    } cases[] = {
        {2.6e7, 0, 0, 90},         {6378137.0, 1e7, 0, 0},        {6378137.0, 0, -2e7, 0},
        {5378137.0, 1e7, 0, -5.7}, {6378137.0 + 1e7, 1e7, 0, 45},
    };
    for (auto c : cases) {
        vector s = vec3(c.x, c.y, c.z), p = vec3(6378137.0, 0, 0);
        double e = elevation(s, p);
        if (c.deg < 0) {
            EXPECT_LT(e, -5.0) << "s=" << c.x << "," << c.y << "," << c.z;
        } else {
            EXPECT_NEAR(e, c.deg, 1e-9) << "s=" << c.x << "," << c.y << "," << c.z;
        }
    }
}

TEST(elevation, sets_counts)
{
    vector s = vec3(2.6e7, 1, 2), p = vec3(6378137.0, 3, 4);
    s.n = 7, p.n = 4;
    p.a[3] = 99.0;
    elevation(s, p);
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(p.n, 3);
    EXPECT_EQ(p.a[0], 6378137.0);
    EXPECT_EQ(p.a[3], 99.0);
}

TEST(elevation, centre_is_nan)
{
    vector s = vec3(2.6e7, 0, 0), p = vec3(0, 0, 0);
    EXPECT_TRUE(std::isnan(elevation(s, p)));
}

static ephemeris orbit()
{
    ephemeris e = {};
    e.prn = 7;
    e.toe = 597600;
    e.a = 5153.7;
    e.e = 0.01;
    e.i0 = 0.96;
    e.cosw = 1.0;
    e.omega0 = 1.2;
    e.m0 = 0.3;
    return e;
}

TEST(onesat, clock_and_week_wrap)
{
    // t = 100 against toe 597600 is 7300 s after it, across the week
    struct {
        double t, af0, af1, af2, dt;
    } cases[] = {
        {100, 0, 1e-8, 0, 7300e-8},
        {100, 0, 0, 1e-12, 7300.0 * 7300.0 * 1e-12},
        {597700, 1e-4, 0, 0, 1e-4},
        {597000, 0, 1e-8, 0, -600e-8},
    };
    for (auto c : cases) {
        ephemeris e = orbit();
        e.af0 = c.af0, e.af1 = c.af1, e.af2 = c.af2;
        vector s = {};
        EXPECT_EQ(onesat(s, e, c.t), 1);
        vector r = eph2uvw(e, c.t - c.dt);
        EXPECT_EQ(s.n, 3) << "t=" << c.t;
        for (int j = 0; j < 3; j++) EXPECT_NEAR(s.a[j], r.a[j], 1e-6) << "t=" << c.t << " j=" << j;
        vector r0 = eph2uvw(e, c.t);
        EXPECT_GT(std::fabs(s.a[0] - r0.a[0]) + std::fabs(s.a[1] - r0.a[1]), 1e-3) << "t=" << c.t;
    }
}
