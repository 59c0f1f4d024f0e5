// tests of the eight-at-once trace of the inverse against the one-at-a-time one, bit for bit
#include "numerics/numerics.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tv;

namespace {

struct sym {
    double u[10]; // upper triangle in row order
};

const double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();
const double den = std::numeric_limits<double>::denorm_min();

sym fromfull(const double (&a)[4][4])
{
    sym s;
    for (int i = 0, k = 0; i < 4; i++)
        for (int j = i; j < 4; j++) s.u[k++] = a[i][j];
    return s;
}

sym fromlist(std::initializer_list<double> u)
{
    sym s = {};
    int k = 0;
    for (double v : u) s.u[k++] = v;
    return s;
}

// a normal matrix of the GDOP rating: the sum of h h^T over four rows (three unit components
// and the clock column -c)
sym normal(std::mt19937_64 &g, double scale)
{
    std::normal_distribution<double> nd(0.0, 1.0);
    double N[4][4] = {};
    for (int r = 0; r < 4; r++) {
        double h[4], len = 0.0;
        for (int j = 0; j < 3; j++) h[j] = nd(g), len += h[j] * h[j];
        len = std::sqrt(len);
        for (int j = 0; j < 3; j++) h[j] /= len;
        h[3] = -scale;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) N[i][j] += h[i] * h[j];
    }
    return fromfull(N);
}

// symmetric with elements of random sign and magnitude
sym wild(std::mt19937_64 &g)
{
    std::uniform_real_distribution<double> ud(-1.0, 1.0);
    std::uniform_int_distribution<int> ex(-40, 40);
    sym s;
    for (double &v : s.u) v = std::ldexp(ud(g), ex(g));
    return s;
}

void full(const sym &s, double (&a)[4][4])
{
    for (int i = 0, k = 0; i < 4; i++)
        for (int j = i; j < 4; j++, k++) a[i][j] = a[j][i] = s.u[k];
}

bool same(double x, double y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// the eight matrices through invtraces (both register widths) and each through invtrace
void check(const sym (&m)[8], const std::string &what)
{
    const double sentinel = -12345.678;
    double want[8];
    int16_t wok[8];
    for (int l = 0; l < 8; l++) {
        double a[4][4];
        full(m[l], a);
        want[l] = sentinel;
        wok[l] = invtrace(a, want[l]);
    }
    double u[8][10];
    for (int l = 0; l < 8; l++)
        for (int k = 0; k < 10; k++) u[l][k] = m[l].u[k];
    for (bool wide : {true, false}) {
        double t[8];
        int16_t ok[8];
        for (int l = 0; l < 8; l++) t[l] = sentinel, ok[l] = -1;
        invtraces(u, t, ok, wide);
        for (int l = 0; l < 8; l++) {
            EXPECT_EQ(ok[l], wok[l]) << what << " wide=" << wide << " lane " << l;
            EXPECT_TRUE(same(t[l], want[l])) << what << " wide=" << wide << " lane " << l << ": "
                                             << t[l] << " against " << want[l];
        }
    }
}

} // namespace

TEST(invtraces, random_matrices_bit_for_bit)
{
    std::mt19937_64 g(20240611);
    const double scales[] = {299792458.0, 1.0, 1e-3, 1e6};
    for (int n = 0; n < 20000; n++) {
        sym m[8];
        for (int l = 0; l < 8; l++) {
            int kind = static_cast<int>(g() % 3);
            m[l] = kind == 2 ? wild(g) : normal(g, scales[g() % 4]);
        }
        check(m, "random set " + std::to_string(n));
        if (HasFailure()) return;
    }
}

TEST(invtraces, adversarial_matrices_bit_for_bit)
{
    struct {
        const char *what;
        sym m;
    } cases[] = {
        {"identity", fromlist({1, 0, 0, 0, 1, 0, 0, 1, 0, 1})},
        {"zero", fromlist({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"negative zeros", fromlist({-0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0})},
        {"zero first row", fromlist({0, 0, 0, 0, 2, 1, 0, 3, 1, 4})},
        {"zero last row", fromlist({4, 1, 2, 0, 3, 1, 0, 5, 0, 0})},
        {"-0.0 last row", fromlist({4, 1, 2, -0.0, 3, 1, -0.0, 5, -0.0, -0.0})},
        {"all ones (ties, singular)", fromlist({1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"rank two", fromlist({1, 2, 3, 4, 4, 6, 8, 9, 12, 16})},
        {"exchange pattern", fromlist({0, 1, 0, 0, 0, 0, 0, 0, 1, 0})},
        {"anti-diagonal", fromlist({0, 0, 0, 1, 0, 1, 0, 0, 0, 0})},
        {"ties in the column", fromlist({1, 1, 1, 1, 2, 1, 1, 2, 1, 2})},
        {"scaled ties", fromlist({2, 4, 1, 3, 8, 2, 6, 0.5, 1.5, 4.5})},
        {"negative definite", fromlist({-4, 1, 0.5, 0.25, -3, 0.5, 0.125, -2, 0.5, -1})},
        {"indefinite", fromlist({0, 3, -2, 1, 0, 5, -1, 0, 2, 0})},
        {"-0.0 pivots", fromlist({-0.0, 1, 2, 3, -0.0, 1, 2, -0.0, 1, -0.0})},
        {"NaN diagonal", fromlist({qnan, 1, 0, 0, 1, 0, 0, 1, 0, 1})},
        {"NaN last", fromlist({1, 0, 0, 0, 1, 0, 0, 1, 0, qnan})},
        {"NaN off the diagonal", fromlist({4, qnan, 1, 0, 3, 1, 0, 2, 0, 1})},
        {"all NaN", fromlist({qnan, qnan, qnan, qnan, qnan, qnan, qnan, qnan, qnan, qnan})},
        {"infinite diagonal", fromlist({inf, 1, 0, 0, 1, 0, 0, 1, 0, 1})},
        {"infinities", fromlist({inf, -inf, 1, 0, inf, 0, 1, 2, 0, 3})},
        {"huge", fromlist({1e300, 1e299, 0, 0, 1e300, 1e299, 0, 1e300, 1e299, 1e300})},
        {"overflowing", fromlist({1e308, 1e308, 1e308, 1e308, 1e308, 0, 0, 1e308, 0, 1e308})},
        {"tiny", fromlist({1e-300, 1e-301, 0, 0, 1e-300, 1e-301, 0, 1e-300, 1e-301, 1e-300})},
        {"subnormal", fromlist({den, 0, 0, 0, 3 * den, den, 0, 2 * den, 0, den})},
        {"huge and tiny", fromlist({1e300, 1e-300, 1, 0, 1e-300, 1, 0, 1, 1e300, 1})},
        {"clock column", fromlist({1.2, 0.3, -0.4, -3e8, 1.5, 0.2, -6e8, 1.3, 3e8, 3.6e17})},
        {"nearly singular", fromlist({1, 1, 1, 1, 1, 1, 1, 1, 1, 1 + 1e-15})},
    };
    const int nc = static_cast<int>(std::size(cases));
    std::mt19937_64 g(7);
    // each case in every lane, beside every other case and beside ordinary matrices, so that
    // lanes take different pivots and singular lanes sit next to regular ones
    for (int a = 0; a < nc; a++)
        for (int b = 0; b < nc; b++)
            for (int lane = 0; lane < 8; lane++) {
                sym m[8];
                for (int l = 0; l < 8; l++) m[l] = normal(g, 299792458.0);
                m[lane] = cases[a].m;
                m[(lane + 3) % 8] = cases[b].m;
                check(m, std::string(cases[a].what) + " in lane " + std::to_string(lane) + ", " +
                             cases[b].what + " after it");
                if (HasFailure()) return;
            }
    // and with their rows and columns exchanged: other pivots, other ties
    const int perms[][4] = {{1, 0, 2, 3}, {3, 2, 1, 0}, {0, 3, 1, 2}, {2, 0, 3, 1}};
    for (auto &c : cases)
        for (auto &p : perms) {
            double a[4][4], b[4][4];
            full(c.m, a);
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++) b[i][j] = a[p[i]][p[j]];
            sym m[8] = {fromfull(b),    c.m, fromfull(b), normal(g, 1.0), c.m,
                        normal(g, 1.0), c.m, fromfull(b)};
            check(m, std::string(c.what) + " permuted");
            if (HasFailure()) return;
        }
}
