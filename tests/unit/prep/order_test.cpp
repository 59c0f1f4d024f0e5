// tests/unit/prep/order_test.cpp: the least-GDOP search behind the converter's satellite order
#include "solution/solution.h"
#include "tools/prep/prep.h"
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace tv;
using namespace tv::prep;

// the four gdop4 rates lowest, combination by combination in order (strict: the earlier on a
// tie); false when none rates below 1e30
static bool bygdop4(const std::vector<std::array<double, 3>> &pos, const double (&x0)[3],
                    size_t (&best)[4])
{
    double g = 1e30;
    bool found = false;
    size_t n = pos.size();
    for (size_t a = 0; a < n; a++)
        for (size_t b = a + 1; b < n; b++)
            for (size_t d = b + 1; d < n; d++)
                for (size_t f = d + 1; f < n; f++) {
                    size_t q[4] = {a, b, d, f};
                    double s[4][3];
                    for (int j = 0; j < 4; j++)
                        for (int k = 0; k < 3; k++) s[j][k] = pos[q[j]][static_cast<size_t>(k)];
                    double v = gdop4(s, x0);
                    if (v < g) {
                        g = v, found = true;
                        for (int j = 0; j < 4; j++) best[j] = q[j];
                    }
                }
    return found;
}

// Random skies of 4 to 12 satellites over a receiver on the Earth, and skies where the figure
// ties (satellites listed twice), is singular (satellites in one spot, or on a circle about the
// receiver's zenith) or is NaN (a satellite without a position): the same four as gdop4 gives.
TEST(leastgdop, the_four_gdop4_rates_lowest)
{
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double x0[3] = {4551595.8776, -2186892.8650, 3883411.0240};
    const double up[3] = {x0[0] / 6.37e6, x0[1] / 6.37e6, x0[2] / 6.37e6};
    int compared = 0;
    for (int sky = 0; sky < 400; sky++) {
        int kind = sky % 5; // 0, 1 random; 2 ties; 3 singular; 4 a NaN
        size_t n = 4 + static_cast<size_t>(sky / 5) % 9;
        std::vector<std::array<double, 3>> pos;
        for (size_t i = 0; i < n; i++) {
            std::array<double, 3> s;
            if (kind == 3 && sky % 2 == 0) {
                s = {2.0e7, 1.0e7, 1.5e7}; // all in one spot
            } else if (kind == 3) {
                double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
                double e1[3] = {-up[1], up[0], 0.0},
                       e2[3] = {up[1] * up[2] - 0.0, -up[0] * up[2], up[0] * up[0] + up[1] * up[1]};
                for (int k = 0; k < 3; k++)
                    s[static_cast<size_t>(k)] =
                        x0[k] + 2e7 * up[k] + 1e7 * (std::cos(a) * e1[k] + std::sin(a) * e2[k]);
            } else if (kind == 2 && i % 2 == 1) {
                s = pos.back();
            } else {
                double v[3] = {u(g), u(g), u(g) + 0.3};
                double m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                for (int k = 0; k < 3; k++) s[static_cast<size_t>(k)] = 2.66e7 * v[k] / m;
            }
            if (kind == 4 && i == 1) s[0] = NAN;
            pos.push_back(s);
        }
        size_t a[4] = {9, 9, 9, 9}, b[4] = {9, 9, 9, 9};
        bool fa = leastgdop(pos, x0, a), fb = bygdop4(pos, x0, b);
        ASSERT_EQ(fa, fb) << "sky " << sky;
        for (int j = 0; j < 4; j++) ASSERT_EQ(a[j], b[j]) << "sky " << sky << ", satellite " << j;
        compared += fa;
    }
    EXPECT_GT(compared, 350);
    // nothing rates: no four, best untouched
    std::vector<std::array<double, 3>> none(5, {NAN, 0.0, 0.0});
    size_t best[4] = {7, 7, 7, 7};
    EXPECT_FALSE(leastgdop(none, x0, best));
    EXPECT_EQ(best[0], 7u);
    EXPECT_FALSE(leastgdop(std::vector<std::array<double, 3>>(3, {2e7, 0, 0}), x0, best));
}
