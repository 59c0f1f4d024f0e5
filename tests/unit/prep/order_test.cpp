// tests/unit/prep/order_test.cpp: the least-GDOP search behind the converter's satellite order
#include "solution/solution.h"
#include "tests/unit/sky.h"
#include "tools/prep/prep.h"
#include <algorithm>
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

// More satellites usable than an epoch has places: the places go to the highest. In the orders
// prn and file the highest keep that order in front of the other usable ones; with gdop the four
// of least GDOP among all the usable ones still come first, then the highest of the rest.
TEST(arrange, the_places_go_to_the_highest_usable_satellites)
{
    auto sky = pick(8, 89, 14, 1);
    ASSERT_EQ(sky.size(), 14u);
    vector p = here();
    const double ref[3] = {p.a[0], p.a[1], p.a[2]};
    std::vector<cand> cs;
    for (size_t i = 0; i < sky.size(); i++) {
        cand k = {};
        // listed against their numbers, so that no order agrees with another by chance
        k.prn = static_cast<int16_t>(40 - 2 * i);
        k.src = static_cast<int16_t>((i * 5) % 14);
        vector s = {};
        onesat(s, sky[i], t0);
        for (int j = 0; j < 3; j++) k.x[j] = s.a[j];
        k.elev = elev(sky[i], p);
        k.up = true;
        cs.push_back(k);
    }
    cand low = cs[0];
    low.prn = 2, low.src = 14, low.elev = 3, low.up = false; // below the mask
    cs.push_back(low);
    std::vector<double> el;
    for (const cand &k : cs)
        if (k.up) el.push_back(k.elev);
    std::sort(el.begin(), el.end(), std::greater<double>());
    const double eleventh = el[10];
    for (order ord : {ordprn, ordfile, ordelevation, ordgdop}) {
        std::vector<cand> v = cs;
        receiver r{};
        r.hasref = true;
        for (int j = 0; j < 3; j++) r.ref[j] = ref[j];
        arrange(v, ord, r, t0, 11);
        ASSERT_EQ(v.size(), cs.size());
        std::vector<cand> first(v.begin(), v.begin() + 11);
        if (ord != ordgdop) {
            for (const cand &k : first) EXPECT_GE(k.elev, eleventh) << ordernames[ord];
        }
        EXPECT_FALSE(v.back().up) << ordernames[ord] << ": the one below the mask last";
        for (size_t i = 1; i < 11; i++) {
            const cand &a = first[i - 1], &b = first[i];
            if (ord == ordprn) { EXPECT_LT(a.prn, b.prn) << i; }
            if (ord == ordfile) { EXPECT_LT(a.src, b.src) << i; }
            if (ord == ordelevation || (ord == ordgdop && i > 4)) {
                EXPECT_GT(a.elev, b.elev) << ordernames[ord] << " " << i;
            }
        }
        if (ord == ordgdop) {
            // the four of least GDOP among the 14, then the seven highest of the other ten
            std::vector<cand> byel(cs.begin(), cs.begin() + 14);
            std::stable_sort(byel.begin(), byel.end(),
                             [](const cand &a, const cand &b) { return a.elev > b.elev; });
            std::vector<std::array<double, 3>> pos;
            for (const cand &k : byel) pos.push_back({k.x[0], k.x[1], k.x[2]});
            size_t best[4];
            ASSERT_TRUE(leastgdop(pos, ref, best));
            for (int j = 0; j < 4; j++) EXPECT_EQ(v[j].prn, byel[best[j]].prn) << j;
            std::vector<double> rest;
            for (size_t i = 0; i < 14; i++)
                if (std::find(best, best + 4, i) == best + 4) rest.push_back(byel[i].elev);
            for (size_t i = 4; i < 11; i++) EXPECT_EQ(v[i].elev, rest[i - 4]) << i;
        }
    }
}
