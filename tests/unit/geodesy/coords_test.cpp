#include "geodesy/geodesy.h"
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tv;

// longitude difference wrapped into (-180, 180]
static double londiff(double a, double b)
{
    double d = a - b;
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

TEST(geo2uvw, known_points)
{
    struct {
        double phi, lam, h, u, v, w, tol;
    } cases[] = {
        {0, 0, 0, 6378137.0, 0, 0, 1e-9},
        {90, 0, 0, 0, 0, 6356752.3142, 1e-4},
        {-26.2, 28.0, 1750.0, 5057651.4717, 2689200.9895, -2799732.9816, 1e-3},
    };
    for (auto c : cases) {
        double u, v, w;
        geo2uvw(c.phi, c.lam, c.h, u, v, w);
        EXPECT_NEAR(u, c.u, c.tol) << "phi=" << c.phi << " lam=" << c.lam;
        EXPECT_NEAR(v, c.v, c.tol) << "phi=" << c.phi << " lam=" << c.lam;
        EXPECT_NEAR(w, c.w, c.tol) << "phi=" << c.phi << " lam=" << c.lam;
    }
}

TEST(uvw3geo, round_trip)
{
    // the four-quadrant longitude gives back every longitude, 120 east and the far west included
    struct {
        double phi, lam, h;
    } cases[] = {
        {-26.2, 28.0, 1750.0}, {45, 120, 0},         {30.3, -97.7, 200}, {35.6, 139.6, 40},
        {10, 179.9999, 100},   {10, -179.9999, 100}, {-60, -150, 5000},  {0.0001, 0.0001, 0},
        {89.9, 45, 0},         {-45, 180, 10},       {20, -90, 12000},   {1e-9, 100, 0},
    };
    for (auto c : cases) {
        double u, v, w, P, L, h;
        geo2uvw(c.phi, c.lam, c.h, u, v, w);
        int16_t r = uvw3geo(u, v, w, P, L, h);
        EXPECT_EQ(r, 0) << "phi=" << c.phi << " lam=" << c.lam;
        EXPECT_NEAR(P, c.phi, 1e-9) << "phi=" << c.phi << " lam=" << c.lam;
        EXPECT_NEAR(londiff(L, c.lam), 0.0, 1e-9) << "phi=" << c.phi << " lam=" << c.lam;
        EXPECT_GT(L, -180.0) << "phi=" << c.phi << " lam=" << c.lam;
        EXPECT_LE(L, 180.0) << "phi=" << c.phi << " lam=" << c.lam;
        EXPECT_NEAR(h, c.h, 1e-6) << "phi=" << c.phi << " lam=" << c.lam;
    }
}

TEST(uvw3geo, axis_and_equator)
{
    const double b = wgsa * (1 - wgsf);
    struct {
        double u, v, w, P, L, h;
    } cases[] = {
        {0, 0, b, 90, 0, 0},
        {0, 0, -7000000, -90, 0, 7000000 - b},
        {0, 0, 6000000, 90, 0, 6000000 - b},
        {7000000, 0, 0, 0, 0, 7000000 - wgsa},
        {0, -wgsa, 0, 0, -90 * 3.141592653589793 / pi, 0},
        {-6378200, 0, 0, 0, 180 * 3.141592653589793 / pi, 63},
        {-6378200, -0.0, 0, 0, 180 * 3.141592653589793 / pi, 63},
    };
    for (auto c : cases) {
        double P, L, h;
        int16_t r = uvw3geo(c.u, c.v, c.w, P, L, h);
        EXPECT_EQ(r, 0) << "u=" << c.u << " v=" << c.v << " w=" << c.w;
        EXPECT_EQ(P, c.P) << "u=" << c.u << " v=" << c.v << " w=" << c.w;
        EXPECT_NEAR(L, c.L, 1e-12) << "u=" << c.u << " v=" << c.v << " w=" << c.w;
        EXPECT_NEAR(h, c.h, 1e-6) << "u=" << c.u << " v=" << c.v << " w=" << c.w;
    }
}

TEST(uvw3geo, centre_is_nan)
{
    double P = 1, L = 1, h = 1;
    EXPECT_EQ(uvw3geo(0, 0, 0, P, L, h), 1);
    for (double x : {P, L, h}) {
        EXPECT_TRUE(std::isnan(x));
        EXPECT_FALSE(std::signbit(x)); // prints as "nan", never "-nan"
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f %.6f %.3f", P, L, h);
    EXPECT_STREQ(buf, "nan nan nan");
}

// A latitude iteration that does not end would hang the whole test program: this guard ends it
// with a message instead, long before ctest would give up on it.
static void hung(int)
{
    static const char msg[] = "uvw3geo: the latitude iteration did not end\n";
    if (write(2, msg, sizeof msg - 1) < 0) _exit(2);
    _exit(1);
}

// equal, or both NaN
static bool same(double a, double b, double tol)
{
    return (std::isnan(a) && std::isnan(b)) || a == b || std::fabs(a - b) <= tol;
}

TEST(uvw3geo, ends_whatever)
{
    // A point whose latitude has not settled after 100 repeats ends after the next one, whatever
    // its change, with result 1 and the values of its last pass. 53 km from the axis and 1 m
    // above the equator the iteration creeps: its change is still 5e-11 after the 100th repeat
    // (it would meet 1e-12 at the 120th). A NaN or an infinite co-ordinate makes every change
    // NaN, which meets no threshold at all.
    std::signal(SIGALRM, hung);
    alarm(10);
    const double L45 = 3.141592653589793 / 4 * 180 / pi; // the program's pi in the conversion
    struct {
        double u, v, w, P, L, h;
    } cases[] = {
        {53000, 0, 1, 0.0055614403, 0, -6325136.99995},
        {1e6, 1e6, NAN, NAN, L45, NAN},
        {NAN, 1e6, 1e6, NAN, NAN, NAN},
        {INFINITY, 1e6, 1e6, 0, 0, INFINITY},
    };
    for (auto c : cases) {
        double P = 1, L = 1, h = 1;
        EXPECT_EQ(uvw3geo(c.u, c.v, c.w, P, L, h), 1) << "u=" << c.u << " w=" << c.w;
        EXPECT_TRUE(same(P, c.P, 1e-9)) << "u=" << c.u << " w=" << c.w << " P=" << P;
        EXPECT_TRUE(same(L, c.L, 1e-12)) << "u=" << c.u << " w=" << c.w << " L=" << L;
        EXPECT_TRUE(same(h, c.h, 1e-3)) << "u=" << c.u << " w=" << c.w << " h=" << h;
    }
    alarm(0);
}

// The latitude iteration written out for a given number of passes (the first computes from the
// starting latitude): latitude in degrees and the height from the N of the last pass.
static void passes(double u, double v, double w, int count, double &P, double &h)
{
    double e2 = 2 * wgsf - wgsf * wgsf;
    double r = std::sqrt(u * u + v * v);
    double P1 = std::atan(w / ((1 - e2) * r));
    double Pn = P1, N = wgsa;
    for (int k = 0; k < count; k++) {
        double sp = std::sin(P1);
        N = wgsa / std::sqrt(1 - e2 * sp * sp);
        Pn = std::atan((w / r) * (1 + e2 * N * sp / w));
        P1 = Pn;
    }
    h = r / std::cos(Pn) - N;
    P = Pn * 180.0 / pi;
}

// A latitude still creeping at the cap ends with the values of the 102nd pass exactly (the
// first and 101 repeats): one pass more or less moves it by about 1e-13 relatively, far inside
// any tolerance, so the comparison is bit for bit.
TEST(uvw3geo, capped_iteration_gives_the_last_pass_bit_for_bit)
{
    struct {
        double u, v, w;
    } cases[] = {{53000, 0, 1}, {0, 53000, -1}, {-40000, -30000, 0.5}, {45000, 0, 1}};
    for (auto c : cases) {
        double P, L, h;
        ASSERT_EQ(uvw3geo(c.u, c.v, c.w, P, L, h), 1) << "u=" << c.u << " v=" << c.v;
        double P102, h102, P101, h101;
        passes(c.u, c.v, c.w, 102, P102, h102);
        passes(c.u, c.v, c.w, 101, P101, h101);
        ASSERT_NE(P101, P102) << "u=" << c.u << ": the latitude has settled, no test of the cap";
        EXPECT_EQ(P, P102) << "u=" << c.u << " v=" << c.v;
        EXPECT_EQ(h, h102) << "u=" << c.u << " v=" << c.v;
    }
}

TEST(uvw3geo, surface_point_one_pass)
{
    // a point of height 0 comes out at height 0 (to rounding) with the first latitude kept
    double u, v, w, P, L, h;
    geo2uvw(-33.9, 18.4, 0, u, v, w);
    EXPECT_EQ(uvw3geo(u, v, w, P, L, h), 0);
    double e2 = 2 * wgsf - wgsf * wgsf;
    double P1 = std::atan(w / ((1 - e2) * std::sqrt(u * u + v * v))) * 180.0 / pi;
    EXPECT_NEAR(P, P1, 1e-12);
    EXPECT_NEAR(h, 0.0, 1e-6);
}
