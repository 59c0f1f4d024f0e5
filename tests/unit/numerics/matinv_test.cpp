// tests of the matrix inversion and its LU routines
#include "numerics/numerics.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace tv;

static matrix mk(int16_t n, int16_t m, std::initializer_list<double> rows)
{
    matrix r = {};
    r.n = n, r.m = m;
    int k = 0;
    for (double v : rows) {
        r.a[k / m][k % m] = v;
        k++;
    }
    return r;
}

static void factorof(const matrix &M, double (&w)[10][10], double (&d)[10], int16_t (&ip)[10],
                     int16_t &iflag)
{
    std::memset(w, 0, sizeof w);
    for (int i = 0; i < M.n; i++)
        for (int j = 0; j < M.n; j++) w[i + 1][j + 1] = M.a[i][j];
    factor(w, M.n, d, ip, iflag);
}

TEST(matinv, small_cases)
{
    struct {
        const char *what;
        matrix M;
        int16_t err;
        const char *message;
        double inv[4]; // row by row, when err is 0
    } cases[] = {
        {"4.0", mk(1, 1, {4.0}), 0, "Matrix inversion successful.", {0.25}},
        {"0.0", mk(1, 1, {0.0}), 1, "Matrix is singular", {}},
        {"exchange", mk(2, 2, {0, 1, 1, 0}), 0, "Matrix inversion successful.", {0, 1, 1, 0}},
        {"tie", mk(2, 2, {1, 2, 2, 4}), 1, "Matrix is singular", {}},
        {"zero row", mk(2, 2, {0, 0, 1, 2}), 1, "Matrix is singular", {}},
        {"zero column", mk(2, 2, {0, 1, 0, 2}), 1, "Matrix is singular", {}},
        {"scaled pivot",
         mk(2, 2, {3, 1000, 2, 1}),
         0,
         "Matrix inversion successful.",
         {-1.0 / 1997, 1000.0 / 1997, 2.0 / 1997, -3.0 / 1997}},
    };
    for (auto &c : cases) {
        matrix r = matinv(c.M);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_STREQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.n, c.M.n) << c.what;
        EXPECT_EQ(r.m, c.M.n) << c.what;
        if (c.err) continue;
        for (int i = 0; i < c.M.n; i++)
            for (int j = 0; j < c.M.n; j++)
                EXPECT_NEAR(r.a[i][j], c.inv[i * c.M.n + j], 1e-15) << c.what << " " << i << j;
    }
}

TEST(factor, pivots)
{
    struct {
        const char *what;
        matrix M;
        int16_t iflag;
        int16_t ip1; // row of the matrix as given taken as the first pivot
    } cases[] = {
        {"exchange", mk(2, 2, {0, 1, 1, 0}), -1, 2},
        // both rows scale to 0.5: the first stays and elimination leaves an exact zero
        {"tie", mk(2, 2, {1, 2, 2, 4}), 0, 1},
        // scaled 0.003 against 1.0: the second row wins although 3 > 2
        {"scaled", mk(2, 2, {3, 1000, 2, 1}), -1, 2},
        {"identity", mk(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 1, 1},
        {"two exchanges", mk(3, 3, {0, 0, 1, 1, 0, 0, 0, 1, 0}), 1, 2},
        {"zero row", mk(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}), 0, 3},
    };
    for (auto &c : cases) {
        double w[10][10], d[10];
        int16_t ip[10], iflag = 99;
        factorof(c.M, w, d, ip, iflag);
        EXPECT_EQ(iflag, c.iflag) << c.what;
        EXPECT_EQ(ip[1], c.ip1) << c.what;
    }
    // the zero row's scale is 1.0, and the scales travel with their rows
    double w[10][10], d[10];
    int16_t ip[10], iflag;
    factorof(mk(2, 2, {3, 1000, 2, 1}), w, d, ip, iflag);
    EXPECT_EQ(d[1], 2.0);
    EXPECT_EQ(d[2], 1000.0);
    EXPECT_EQ(w[2][1], 1.5); // the multiplier, kept below the diagonal
    factorof(mk(2, 2, {0, 0, 1, 2}), w, d, ip, iflag);
    EXPECT_EQ(d[2], 1.0); // the zero row, exchanged below the pivot row
}

TEST(subst, solves)
{
    matrix M = mk(3, 3, {2, 1, 1, 4, -6, 0, -2, 7, 2});
    double w[10][10], d[10];
    int16_t ip[10], iflag;
    factorof(M, w, d, ip, iflag);
    ASSERT_NE(iflag, 0);
    double b[10] = {0, 5, -2, 9}, x[10] = {};
    double w0[10][10];
    std::memcpy(w0, w, sizeof w);
    subst(w, ip, b, 3, x);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(x[2], 1.0, 1e-14);
    EXPECT_NEAR(x[3], 2.0, 1e-14);
    EXPECT_EQ(std::memcmp(w0, w, sizeof w), 0); // the factors are left as they were
    EXPECT_EQ(b[1], 5.0);
}

TEST(matinv, bounds)
{
    struct {
        int16_t n, m;
        const char *message;
    } cases[] = {
        {10, 10, "Matrix size is out of acceptable bounds."},
        {0, 0, "Matrix size is out of acceptable bounds."},
        {-1, -1, "Matrix size is out of acceptable bounds."},
        {3, 4, "Matrix has to be square to be invertible."},
        {11, 3, "Matrix has to be square to be invertible."},
    };
    for (auto c : cases) {
        matrix M = {};
        M.n = c.n, M.m = c.m;
        matrix r = matinv(M);
        EXPECT_EQ(r.err, 1) << c.n << "x" << c.m;
        EXPECT_STREQ(r.message, c.message) << c.n << "x" << c.m;
        EXPECT_EQ(r.n, c.n) << c.n << "x" << c.m;
        EXPECT_EQ(r.m, c.n) << c.n << "x" << c.m;
        EXPECT_EQ(outmat.err, 1);
    }
}

TEST(matinv, identity)
{
    matrix I = {};
    I.n = I.m = 4;
    for (int i = 0; i < 4; i++) I.a[i][i] = 1.0;
    matrix r = matinv(I);
    EXPECT_EQ(r.err, 0);
    EXPECT_STREQ(r.message, "Matrix inversion successful.");
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(r.a[i][j], i == j ? 1.0 : 0.0) << i << j;
}

// the bidiagonal matrix (1 on the diagonal, -1 above) has the all-ones upper triangle as its
// inverse; with its rows permuted the inverse has the same columns permuted, and the pivoting
// has to undo the permutation exactly
TEST(matinv, nine)
{
    const int perm[9] = {4, 8, 0, 6, 2, 7, 1, 5, 3};
    matrix M = {};
    M.n = M.m = 9;
    for (int i = 0; i < 9; i++) {
        M.a[i][perm[i]] = 1.0;
        if (perm[i] < 8) M.a[i][perm[i] + 1] = -1.0;
    }
    matrix r = matinv(M);
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.n, 9);
    for (int i = 0; i < 9; i++)
        for (int j = 0; j < 9; j++) {
            // column i of the inverse is column perm[i] of the ones triangle
            double want = j <= perm[i] ? 1.0 : 0.0;
            EXPECT_EQ(r.a[j][i], want) << "row " << j << " column " << i;
        }
}

TEST(matinv, residual)
{
    // a full 9 by 9 with a wide spread of row sizes: A A^-1 must be the identity to rounding
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 1; n <= 9; n++) {
        matrix M = {};
        M.n = M.m = static_cast<int16_t>(n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) M.a[i][j] = u(g) * std::pow(10.0, i % 4);
        matrix r = matinv(M);
        ASSERT_EQ(r.err, 0) << "n=" << n;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                double s = 0.0;
                for (int k = 0; k < n; k++) s += M.a[i][k] * r.a[k][j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9) << "n=" << n << " " << i << j;
            }
    }
}

TEST(matinv, nearly_singular)
{
    matrix r = matinv(mk(2, 2, {1, 1, 1, 1 + 1e-15}));
    EXPECT_EQ(r.err, 0);
    EXPECT_STREQ(r.message, "Matrix inversion successful.");
    EXPECT_TRUE(std::isfinite(r.a[0][0]));
}

TEST(matinv, failure_keeps_elements)
{
    matrix good = mk(2, 2, {2, 0, 0, 8});
    matrix inv = matinv(good);
    ASSERT_EQ(inv.err, 0);
    struct {
        const char *what;
        matrix M;
    } cases[] = {
        {"singular", mk(2, 2, {1, 2, 2, 4})},
        {"not square", mk(3, 4, {})},
        {"too large", mk(10, 10, {})},
    };
    for (auto &c : cases) {
        matrix r = matinv(c.M);
        EXPECT_EQ(r.err, 1) << c.what;
        EXPECT_EQ(r.a[0][0], 0.5) << c.what;
        EXPECT_EQ(r.a[1][1], 0.125) << c.what;
        EXPECT_EQ(std::memcmp(r.a, inv.a, sizeof r.a), 0) << c.what;
    }
    // a failed product, then a failed inversion, still show the last product
    matrix p1 = mk(2, 2, {1, 2, 3, 4}), p2 = mk(2, 2, {1, 0, 0, 1});
    matrix prod = matmat(p1, p2);
    matrix r = matinv(mk(2, 2, {0, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(r.a, prod.a, sizeof r.a), 0);
}

// invert, matinv and factor/subst called by hand all do the same arithmetic, bit for bit,
// NaN and infinity included
TEST(invert, identical_to_matinv)
{
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    for (int trial = 0; trial < 400; trial++) {
        int16_t n = static_cast<int16_t>(1 + trial % 9);
        if (trial % 3 == 0) n = 4;
        matrix M = {};
        M.n = M.m = n;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) M.a[i][j] = u(g);
        if (trial % 50 == 1) M.a[0][0] = NAN;
        if (trial % 50 == 2) M.a[n - 1][0] = INFINITY;
        if (trial % 50 == 3) M.a[0][n - 1] = -0.0;
        std::string ctx = "trial " + std::to_string(trial) + " n=" + std::to_string(n);

        double r[10][10] = {};
        int16_t ok = invert(M.a, n, r);
        matrix mi = matinv(M);
        EXPECT_EQ(ok, mi.err == 0 ? 1 : 0) << ctx;

        double w[10][10], d[10], x[10], b[10] = {};
        int16_t ip[10], iflag;
        factorof(M, w, d, ip, iflag);
        EXPECT_EQ(iflag != 0, ok == 1) << ctx;
        if (!ok) continue;
        for (int j = 1; j <= n; j++) {
            b[j] = 1.0;
            subst(w, ip, b, n, x);
            b[j] = 0.0;
            for (int i = 1; i <= n; i++)
                EXPECT_EQ(std::memcmp(&x[i], &r[i - 1][j - 1], sizeof(double)), 0) << ctx;
        }
        for (int i = 0; i < n; i++)
            EXPECT_EQ(std::memcmp(r[i], mi.a[i], n * sizeof(double)), 0) << ctx << " row " << i;
    }
}

TEST(invert, refuses)
{
    double a[10][10] = {}, r[10][10];
    for (int i = 0; i < 10; i++) a[i][i] = 1.0;
    for (auto &row : r)
        for (double &v : row) v = 7.0;
    struct {
        int16_t n, want;
    } cases[] = {{0, 0}, {10, 0}, {-3, 0}};
    for (auto c : cases) EXPECT_EQ(invert(a, c.n, r), c.want) << "n=" << c.n;
    a[2][2] = 0.0;
    EXPECT_EQ(invert(a, 4, r), 0); // singular
    for (auto &row : r)
        for (double v : row) EXPECT_EQ(v, 7.0); // untouched
    matrix before = outmat;                     // invert never writes the shared record

    a[2][2] = 1.0;
    EXPECT_EQ(invert(a, 4, r), 1);
    EXPECT_EQ(std::memcmp(&before, &outmat, sizeof before), 0);
}
