// tests/unit/numerics/vecmat_test.cpp: vector and matrix arithmetic
#include "numerics/numerics.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace tv;

static vector vec(std::initializer_list<double> xs)
{
    vector v = {};
    for (double x : xs) v.a[v.n++] = x;
    return v;
}

static matrix mat(int16_t n, int16_t m, double first = 1.0)
{
    matrix r = {};
    r.n = n, r.m = m;
    for (int i = 0; i < n && i < 10; i++)
        for (int j = 0; j < m && j < 10; j++) r.a[i][j] = first + i * 10 + j;
    return r;
}

TEST(avecvec, counts)
{
    struct {
        int16_t n1, n2, err;
    } cases[] = {{0, 0, 0}, {10, 10, 0}, {11, 11, 1}, {-1, -1, 1}, {3, 4, 1}};
    for (auto c : cases) {
        vector v1 = {}, v2 = {};
        v1.n = c.n1, v2.n = c.n2;
        vector sums[] = {avecvec(v1, v2), svecvec(v1, v2)};
        for (const vector &r : sums) {
            EXPECT_EQ(r.err, c.err) << "n1=" << c.n1 << " n2=" << c.n2;
            EXPECT_EQ(r.n, c.err ? 0 : c.n1) << "n1=" << c.n1 << " n2=" << c.n2;
        }
    }
}

TEST(avecvec, elements)
{
    vector s = avecvec(vec({1, 2, 3}), vec({0.5, -2, 10}));
    vector d = svecvec(vec({1, 2, 3}), vec({0.5, -2, 10}));
    double se[] = {1.5, 0, 13}, de[] = {0.5, 4, -7};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s.a[i], se[i]);
        EXPECT_EQ(d.a[i], de[i]);
    }
}

TEST(dvecvec, zero_divisor_anywhere_fails)
{
    for (int at = 0; at < 4; at++)
        for (double z : {0.0, -0.0}) {
            vector b = vec({1, 2, 4, 8});
            b.a[at] = z;
            vector r = dvecvec(vec({2, 2, 2, 2}), b);
            EXPECT_EQ(r.n, 0) << "at " << at;
            EXPECT_EQ(r.err, 1) << "at " << at;
        }
    vector r = dvecvec(vec({2, 2, 2, 2}), vec({1, 2, 4, 8}));
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.n, 4);
    EXPECT_EQ(r.a[3], 0.25);
    vector e = dvecvec(vector{}, vector{});
    EXPECT_EQ(e.n, 0);
    EXPECT_EQ(e.err, 0);
}

TEST(vecvec, products_and_distances)
{
    EXPECT_EQ(vecvec(vec({1, 2, 3}), vec({4, 5, 6})), 32.0);
    EXPECT_EQ(vecvec(vec({1, 2, 3}), vec({4, 5, 6, 7})), 0.0);
    EXPECT_EQ(vecvec(vector{}, vector{}), 0.0);
    EXPECT_EQ(mag(vec({3, 4})), 5.0);
    EXPECT_EQ(frange(vec({1, 1, 1}), vec({4, 5, 1})), 5.0);
    EXPECT_EQ(frange(vec({1, 2, 3}), vec({4, 5, 6, 7})), 0.0);
}

TEST(matvec, shapes)
{
    vector r = matvec(mat(4, 3), vec({1, 0, 2}));
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.n, 4);
    EXPECT_EQ(r.a[1], 11.0 + 2 * 13.0);
    for (int i = 4; i < 10; i++) EXPECT_EQ(r.a[i], 0.0);
    r = matvec(mat(4, 3), vec({1, 0, 2, 3}));
    EXPECT_EQ(r.err, 1);
    EXPECT_EQ(r.n, 0);
    r = matvec(mat(11, 3), vec({1, 0, 2}));
    EXPECT_EQ(r.err, 1);
}

TEST(matmat, product_and_failure_keep_the_last_elements)
{
    matrix a = mat(4, 4), b = mat(4, 4, 2.0);
    std::strcpy(outmat.message, "earlier");
    matrix p = matmat(a, b);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.n, 4);
    EXPECT_EQ(p.m, 4);
    EXPECT_STREQ(p.message, "earlier");
    double e01 = 0;
    for (int k = 0; k < 4; k++) e01 += a.a[0][k] * b.a[k][1];
    EXPECT_EQ(p.a[0][1], e01);
    matrix bad = mat(4, 3);
    matrix f = matmat(bad, a);
    EXPECT_EQ(f.err, 1);
    EXPECT_EQ(f.n, 0);
    EXPECT_EQ(f.m, 0);
    EXPECT_STREQ(f.message, "Something went wrong.");
    EXPECT_EQ(f.a[0][1], e01); // the previous product's elements
    matrix z1 = mat(3, 0), z2 = mat(0, 2);
    matrix z = matmat(z1, z2);
    EXPECT_EQ(z.err, 0);
    EXPECT_EQ(z.n, 3);
    EXPECT_EQ(z.m, 2);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++) EXPECT_EQ(z.a[i][j], 0.0);
}

TEST(trace, square_only)
{
    matrix m = mat(3, 4);
    EXPECT_EQ(trace(m), 0.0);
    EXPECT_EQ(m.err, 1);
    matrix e = mat(0, 0);
    e.err = 1;
    EXPECT_EQ(trace(e), 0.0);
    EXPECT_EQ(e.err, 0);
    matrix s = mat(3, 3);
    EXPECT_EQ(trace(s), 1.0 + 12.0 + 23.0);
}

TEST(transpose, shapes_and_messages)
{
    matrix src = mat(2, 3), dst = {};
    EXPECT_EQ(transpose(dst, src), 1);
    EXPECT_EQ(dst.n, 3);
    EXPECT_EQ(dst.m, 2);
    EXPECT_EQ(dst.a[2][1], src.a[1][2]);
    EXPECT_STREQ(dst.message, "Done.");
    matrix bad = mat(2, 3);
    bad.m = 11;
    matrix keep = mat(1, 1);
    EXPECT_EQ(transpose(keep, bad), 0);
    EXPECT_EQ(keep.err, 1);
    EXPECT_EQ(keep.n, 1);
    EXPECT_STREQ(keep.message, "Define the size of your matrix, stupid.");
}

TEST(abs1, and_amax)
{
    EXPECT_EQ(abs1(-2.5), 2.5);
    EXPECT_EQ(abs1(3.0), 3.0);
    EXPECT_EQ(amax(1.0, 2.0), 2.0);
    EXPECT_EQ(amax(2.0, 1.0), 2.0);
    EXPECT_TRUE(std::signbit(amax(0.0, -0.0))); // on a tie the second argument
}

TEST(trunc16, saturates_and_truncates)
{
    struct {
        double x;
        int16_t r16;
        int32_t r32;
    } cases[] = {{6.0, 6, 6},
                 {-6.9, -6, -6},
                 {172799.9, 32767, 172799},
                 {1e300, 32767, 2147483647},
                 {-1e300, -32768, -2147483647 - 1},
                 {NAN, 0, 0},
                 {32767.5, 32767, 32767}};
    for (auto c : cases) {
        EXPECT_EQ(trunc16(c.x), c.r16) << c.x;
        EXPECT_EQ(trunc32(c.x), c.r32) << c.x;
    }
}
