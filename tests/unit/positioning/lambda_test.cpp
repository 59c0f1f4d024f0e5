// tests/unit/positioning/lambda_test.cpp: integer least squares: the factorisation, the
// decorrelation, the search against brute force and against the theory's success rates, the
// ratio tests, partial fixing, the float solution conditioned on the integers
#include "positioning/positioning.h"
#include "tests/unit/positioning/geom.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace tv::pos;
using namespace tv::pos::test;
using Eigen::MatrixXd;
using Eigen::MatrixXi;
using Eigen::VectorXd;

// the squared norm (a - z)' Q^-1 (a - z)
static double qnorm(const VectorXd &a, const VectorXd &z, const MatrixXd &Q)
{
    VectorXd d = a - z;
    return d.dot(Q.ldlt().solve(d));
}

static MatrixXd randspd(rng &r, int n, double scale)
{
    MatrixXd A(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) A(i, j) = gauss(r);
    MatrixXd Q = scale * (A * A.transpose() / n + 0.05 * MatrixXd::Identity(n, n));
    return 0.5 * (Q + Q.transpose());
}

static double cond(const MatrixXd &Q)
{
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(Q);
    return es.eigenvalues().maxCoeff() / es.eigenvalues().minCoeff();
}

TEST(ltdl, factors_and_refuses_what_is_not_positive_definite)
{
    MatrixXd Q(3, 3);
    Q << 6.290, 5.978, 0.544, 5.978, 6.292, 2.340, 0.544, 2.340, 6.288;
    MatrixXd L;
    VectorXd D;
    ASSERT_EQ(ltdl(Q, L, D), 0);
    EXPECT_LT((L.transpose() * D.asDiagonal() * L - Q).norm(), 1e-12);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(L(i, i), 1.0);
        for (int j = i + 1; j < 3; j++) EXPECT_EQ(L(i, j), 0.0);
    }
    // D(n - 1) is the last variance itself; D(0) the first conditioned on all the others
    EXPECT_DOUBLE_EQ(D[2], 6.288);
    EXPECT_NEAR(D[0], 1.0 / Q.inverse()(0, 0), 1e-12);
    MatrixXd bad = Q;
    bad(0, 0) = 5.0; // 5 * 6.292 < 5.978^2: indefinite
    EXPECT_EQ(ltdl(bad, L, D), 1);
    EXPECT_EQ(ltdl(MatrixXd::Zero(2, 3), L, D), 1);
}

TEST(zreduce, is_unimodular_and_decorrelates)
{
    rng r = {11};
    for (int c = 0; c < 20; c++) {
        const int m = 5 + c % 8, nep = 1 + c % 3;
        MatrixXd Q = ddqamb(r, m, nep, 0.3, 0.003);
        const int n = static_cast<int>(Q.rows());
        MatrixXd L;
        VectorXd D;
        ASSERT_EQ(ltdl(Q, L, D), 0) << "case " << c;
        MatrixXi Z;
        zreduce(L, D, Z);
        MatrixXd Zd = Z.cast<double>();
        // an integer matrix of determinant +-1: its inverse is integer too
        const double det = Zd.determinant();
        EXPECT_NEAR(std::fabs(det), 1.0, 1e-6) << "case " << c << " n=" << n;
        MatrixXd Zi = Zd.inverse();
        EXPECT_LT((Zi - Zi.array().round().matrix()).cwiseAbs().maxCoeff(), 1e-6) << "case " << c;
        // the factors are those of Z' Q Z, and their off-diagonal entries reduced
        MatrixXd Qz = Zd.transpose() * Q * Zd;
        EXPECT_LT((L.transpose() * D.asDiagonal() * L - Qz).norm(), 1e-8 * Qz.norm())
            << "case " << c;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < i; j++) EXPECT_LE(std::fabs(L(i, j)), 0.5 + 1e-9) << c;
        const double c0 = cond(Q), c1 = cond(Qz);
        EXPECT_LT(c1, c0) << "case " << c << " n=" << n;
        if (c == 0) std::printf("zreduce: n=%d condition number %.3g -> %.3g\n", n, c0, c1);
    }
}

TEST(lambda, hand_made_cases)
{
    // two ambiguities correlated at 0.99: rounding each gives (3, -1), far off; the integer
    // least-squares answer (3, -2) and the runner-up (4, -1) by hand, their norms
    // (d1^2 + d2^2 - 1.98 d1 d2) / 0.0199
    MatrixXd Q(2, 2);
    Q << 1.0, 0.99, 0.99, 1.0;
    struct {
        double a0, a1;
        double b0, b1, s1;
        double c0, c1, s2;
    } cases[] = {
        {3.45, -1.48, 3, -2, 0.00958 / 0.0199, 4, -1, 0.01018 / 0.0199},
        {3.02, -1.97, 3, -2, 0.000112 / 0.0199, 4, -1, 0.019112 / 0.0199},
        {-7.0, 12.0, -7, 12, 0.0, -6, 13, 0.02 / 0.0199},
    };
    for (auto c : cases) {
        VectorXd a(2);
        a << c.a0, c.a1;
        ilsres r = lambda(a, Q);
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.a1[0], c.b0) << c.a0;
        EXPECT_EQ(r.a1[1], c.b1) << c.a0;
        EXPECT_NEAR(r.s1, c.s1, 1e-9) << c.a0;
        EXPECT_NEAR(r.s2, c.s2, 1e-9) << c.a0;
        if (c.s1 == 0.0) {
            EXPECT_TRUE(std::isinf(r.ratio));
        } else {
            EXPECT_EQ(r.a2[0], c.c0) << c.a0;
            EXPECT_EQ(r.a2[1], c.c1) << c.a0;
        }
    }
    // the near tie is refused by the ratio test, the clear case passes
    VectorXd amb(2), clear(2);
    amb << 3.45, -1.48;
    clear << 3.02, -1.97;
    EXPECT_FALSE(ratiotest(lambda(amb, Q), 3.0));
    EXPECT_TRUE(ratiotest(lambda(clear, Q), 3.0));
    // what cannot be searched
    EXPECT_EQ(lambda(VectorXd(), MatrixXd()).err, 1);
    EXPECT_EQ(lambda(amb, MatrixXd::Identity(3, 3)).err, 1);
    MatrixXd neg = -Q;
    EXPECT_EQ(lambda(amb, neg).err, 2);
    EXPECT_FALSE(ratiotest(lambda(amb, neg), 3.0));
}

// the two best integer vectors by enumeration of every vector in the box that must hold them,
// in the decorrelated space (the same lattice: Z is unimodular, which zreduce's test shows):
// |z_i - zhat_i| <= sqrt(s Qz_ii) for any z of norm s or less, s bounded by the second best of
// a few integer vectors near zhat (the rounded one and its neighbours: whatever they are, their
// norms bound the second best)
static void brute(const VectorXd &a, const MatrixXd &Q, VectorXd &b1, VectorXd &b2, double &s1,
                  double &s2)
{
    const int n = static_cast<int>(a.size());
    MatrixXd L;
    VectorXd D;
    MatrixXi Zi;
    ltdl(Q, L, D);
    zreduce(L, D, Zi);
    const MatrixXd Z = Zi.cast<double>(), Qz = Z.transpose() * Q * Z, Qzi = Qz.inverse();
    const MatrixXd Zit = Z.transpose().inverse();
    const VectorXd zhat = Z.transpose() * a;
    auto norm = [&](const VectorXd &z) { return (zhat - z).dot(Qzi * (zhat - z)); };
    VectorXd r = zhat.array().round();
    std::vector<double> ss = {norm(r)};
    for (int i = 0; i < n; i++)
        for (int sg = -1; sg <= 1; sg += 2) {
            VectorXd z = r;
            z[i] += sg;
            ss.push_back(norm(z));
        }
    std::sort(ss.begin(), ss.end());
    const double bound = ss[1] * (1 + 1e-9);
    VectorXd lo(n), hi(n);
    for (int i = 0; i < n; i++) {
        const double w = std::sqrt(bound * Qz(i, i));
        lo[i] = std::ceil(zhat[i] - w);
        hi[i] = std::floor(zhat[i] + w);
    }
    s1 = s2 = INFINITY;
    VectorXd z = lo, z1, z2;
    for (;;) {
        const double s = norm(z);
        if (s < s1) {
            s2 = s1, z2 = z1;
            s1 = s, z1 = z;
        } else if (s < s2) {
            s2 = s, z2 = z;
        }
        int i = 0;
        while (i < n && z[i] == hi[i]) z[i] = lo[i], i++;
        if (i == n) break;
        z[i] += 1;
    }
    b1 = (Zit * z1).array().round();
    b2 = (Zit * z2).array().round();
}

TEST(lambda, same_as_brute_force_enumeration)
{
    rng r = {5};
    int tried = 0;
    for (int c = 0; c < 60; c++) {
        const int n = 1 + c % 5;
        MatrixXd Q = c % 2 ? randspd(r, n, 0.3) : scaleps(ddqamb(r, 4, 1, 0.3, 0.003), n, 0.6);
        VectorXd a(n);
        for (int i = 0; i < n; i++) a[i] = 20.0 * (unif(r) - 0.5);
        VectorXd b1, b2;
        double s1, s2;
        brute(a, Q, b1, b2, s1, s2);
        ilsres res = lambda(a, Q);
        ASSERT_EQ(res.err, 0) << "case " << c;
        EXPECT_NEAR(res.s1, s1, 1e-9 * (1 + s1)) << "case " << c;
        EXPECT_NEAR(res.s2, s2, 1e-9 * (1 + s2)) << "case " << c;
        EXPECT_EQ(res.a1, b1) << "case " << c;
        if (s2 - s1 > 1e-9) { EXPECT_EQ(res.a2, b2) << "case " << c; }
        tried++;
    }
    EXPECT_EQ(tried, 60);
    // the textbook example of three ambiguities
    MatrixXd Q(3, 3);
    Q << 6.290, 5.978, 0.544, 5.978, 6.292, 2.340, 0.544, 2.340, 6.288;
    VectorXd a(3);
    a << 5.45, 3.10, 2.97;
    VectorXd b1, b2;
    double s1, s2;
    brute(a, Q, b1, b2, s1, s2);
    ilsres res = lambda(a, Q);
    EXPECT_EQ(res.a1, b1);
    EXPECT_EQ(res.a2, b2);
    EXPECT_NEAR(res.s1, s1, 1e-12);
    EXPECT_NEAR(res.s2, s2, 1e-12);
}

TEST(ilsearch, m_best_in_order)
{
    rng r = {8};
    MatrixXd Q = scaleps(ddqamb(r, 6, 1, 0.3, 0.003), 6, 0.3);
    MatrixXd L;
    VectorXd D;
    ASSERT_EQ(ltdl(Q, L, D), 0);
    VectorXd zhat(6);
    for (int i = 0; i < 6; i++) zhat[i] = unif(r) * 4.0;
    MatrixXd zs;
    VectorXd s;
    ASSERT_EQ(ilsearch(zhat, L, D, 10, zs, s), 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_NEAR(s[i], qnorm(zhat, zs.col(i), Q), 1e-9 * (1 + s[i]));
        if (i) { EXPECT_LE(s[i - 1], s[i]); }
        for (int j = 0; j < i; j++) EXPECT_NE(zs.col(i), zs.col(j));
    }
    EXPECT_EQ(ilsearch(zhat, L, D, 0, zs, s), 0);
}

// integer least squares against the theory on simulated geometries: the float vector is the
// integers plus noise drawn from Q; bootstrapping's success rate is known exactly (psboot), and
// integer least squares does at least as well
TEST(lambda, success_rate_against_bootstrapping)
{
    struct {
        int m, nep, n;
        double ps;
    } cases[] = {{7, 1, 12, 0.90}, {9, 2, 16, 0.80}, {12, 1, 22, 0.95}, {6, 3, 10, 0.50}};
    rng r = {2024};
    for (auto c : cases) {
        MatrixXd Q = scaleps(ddqamb(r, c.m, c.nep, 0.3, 0.003), c.n, c.ps);
        MatrixXd L, Lz;
        VectorXd D, Dz;
        ASSERT_EQ(ltdl(Q, L, D), 0);
        Lz = L, Dz = D;
        MatrixXi Z;
        zreduce(Lz, Dz, Z);
        const double psb = psboot(Dz);
        const int draws = 4000;
        int okils = 0, okboot = 0, okround = 0;
        VectorXd truth(c.n);
        for (int i = 0; i < c.n; i++) truth[i] = std::round(200.0 * (unif(r) - 0.5));
        for (int k = 0; k < draws; k++) {
            VectorXd a = truth + drawq(r, L, D);
            ilsres res = lambda(a, Q);
            ASSERT_EQ(res.err, 0);
            okils += res.a1 == truth;
            VectorXd zt = Z.cast<double>().transpose() * truth;
            VectorXd zh = Z.cast<double>().transpose() * a;
            okboot += zboot(zh, Lz) == zt;
            okround += a.array().round().matrix() == truth;
        }
        const double pils = okils / double(draws), pboot = okboot / double(draws);
        const double sd = std::sqrt(psb * (1 - psb) / draws);
        std::printf("lambda: n=%d bootstrapped success %.4f (theory) %.4f (measured), integer "
                    "least squares %.4f, rounding %.4f, over %d draws\n",
                    c.n, psb, pboot, pils, okround / double(draws), draws);
        EXPECT_NEAR(psb, c.ps, 1e-6);
        EXPECT_NEAR(pboot, psb, 4.0 * sd + 1e-3) << "n=" << c.n;
        EXPECT_GE(pils, psb - 4.0 * sd) << "n=" << c.n;
        EXPECT_GE(okils, okboot - draws / 200) << "n=" << c.n;
    }
}

TEST(psboot, known_values)
{
    // one ambiguity of sigma 0.5 cycles: 2 Phi(1) - 1
    VectorXd D(1);
    D << 0.25;
    EXPECT_NEAR(psboot(D), 0.6826894921370859, 1e-15);
    VectorXd D2(2);
    D2 << 0.25, 1.0 / 36.0; // and sigma 1/6: 2 Phi(3) - 1
    EXPECT_NEAR(psboot(D2), 0.6826894921370859 * 0.9973002039367398, 1e-15);
    EXPECT_EQ(psboot(VectorXd()), 1.0);
}

TEST(ffratio, bounds_and_shape)
{
    EXPECT_EQ(ffratio(10, 0.001, 0.0005), 1.0);
    EXPECT_EQ(ffratio(10, 0.01, 0.01), 1.0);
    EXPECT_TRUE(std::isnan(ffratio(0, 0.001, 0.1)));
    EXPECT_TRUE(std::isnan(ffratio(5, 0.1, 0.1)));
    EXPECT_TRUE(std::isinf(ffratio(5, 0.001, 0.9)));
    for (int n : {1, 2, 5, 10, 20, 30, 40, 60}) {
        double last = 1.0;
        for (double pfb : {0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2}) {
            const double t = ffratio(n, 0.001, pfb);
            EXPECT_GE(t, last) << "n=" << n << " pfb=" << pfb;
            EXPECT_GE(t, ffratio(n, 0.01, pfb)) << "n=" << n << " pfb=" << pfb;
            last = t;
        }
    }
}

// the threshold keeps its promise: the fixes it accepts are wrong at most pf of the time
TEST(ffratio, failure_rate_of_the_accepted_fixes)
{
    struct {
        int m, n;
        double ps, pf;
    } cases[] = {{8, 10, 0.90, 0.01}, {11, 20, 0.80, 0.01}, {7, 6, 0.95, 0.01}};
    rng r = {77};
    for (auto c : cases) {
        MatrixXd Q = scaleps(ddqamb(r, c.m, 1, 0.3, 0.003), c.n, c.ps);
        MatrixXd L;
        VectorXd D;
        ASSERT_EQ(ltdl(Q, L, D), 0);
        const int draws = 6000;
        int accepted = 0, wrong = 0;
        VectorXd truth = VectorXd::Zero(c.n);
        double thr = 0.0;
        for (int k = 0; k < draws; k++) {
            ilsres res = lambda(truth + drawq(r, L, D), Q);
            thr = ffratio(c.n, c.pf, 1.0 - res.ps);
            if (!ratiotest(res, thr)) continue;
            accepted++;
            wrong += res.a1 != truth;
        }
        const double pfail = wrong / double(draws);
        std::printf("ffratio: n=%d bootstrapped failure %.3f: threshold %.2f, %d of %d accepted, "
                    "%d wrong (%.4f; allowed %.3f)\n",
                    c.n, 1 - c.ps, thr, accepted, draws, wrong, pfail, c.pf);
        EXPECT_LE(pfail, c.pf + 3.0 * std::sqrt(c.pf / draws)) << "n=" << c.n;
        EXPECT_GT(accepted, draws / 4) << "n=" << c.n;
    }
}

TEST(parfix, a_subset_when_the_whole_set_fails)
{
    // eight precise ambiguities and four that are not: the whole set fails the ratio, the
    // precise part is fixed to its true combinations
    rng r = {31};
    MatrixXd Q = scaleps(ddqamb(r, 9, 2, 0.3, 0.003), 12, 0.9999999);
    for (int i = 8; i < 12; i++) Q(i, i) += 4.0;
    MatrixXd L;
    VectorXd D;
    ASSERT_EQ(ltdl(Q, L, D), 0);
    int partial = 0, wrongfix = 0;
    for (int k = 0; k < 200; k++) {
        VectorXd truth(12);
        for (int i = 0; i < 12; i++) truth[i] = std::round(50.0 * (unif(r) - 0.5));
        VectorXd a = truth + drawq(r, L, D);
        parres p = parfix(a, Q, 3.0, 0.001, 0.995, 4);
        ASSERT_EQ(p.err, 0);
        if (p.nfix == 0) continue;
        EXPECT_FALSE(p.full);
        EXPECT_LT(p.nfix, 12);
        EXPECT_GE(p.ps, 0.995);
        EXPECT_GE(p.ratio, 3.0);
        partial++;
        wrongfix += (p.Zs.transpose() * truth - p.zf).cwiseAbs().maxCoeff() > 1e-6;
    }
    std::printf("parfix: %d of 200 partly fixed, %d wrong\n", partial, wrongfix);
    EXPECT_GT(partial, 150);
    EXPECT_EQ(wrongfix, 0);
    // a strong set is fixed whole
    MatrixXd Qs = scaleps(ddqamb(r, 9, 2, 0.3, 0.003), 16, 0.99999);
    ASSERT_EQ(ltdl(Qs, L, D), 0);
    VectorXd truth = VectorXd::Constant(16, 3.0);
    parres p = parfix(truth + drawq(r, L, D), Qs, 3.0, 0.001, 0.999, 4);
    EXPECT_TRUE(p.full);
    EXPECT_EQ(p.nfix, 16);
    EXPECT_EQ(p.zf, truth);
    EXPECT_EQ(p.Zs, MatrixXd::Identity(16, 16));
    // and a hopeless one not at all
    MatrixXd Qw = 25.0 * MatrixXd::Identity(6, 6);
    VectorXd aw = VectorXd::Constant(6, 0.3);
    EXPECT_EQ(parfix(aw, Qw, 3.0, 0.001, 0.999, 4).nfix, 0);
    EXPECT_EQ(fullfix(lambda(aw, Qw), 3.0).nfix, 0);
}

TEST(fixcond, conditions_the_float_solution_on_the_integers)
{
    // a baseline b and one ambiguity a: b - Qba / Qaa (a - afix), Qbb - Qba^2 / Qaa
    VectorXd x(2);
    x << 10.0, 4.3;
    MatrixXd P(2, 2);
    P << 0.04, 0.018, 0.018, 0.01;
    VectorXd xf = x;
    MatrixXd Pf = P;
    ASSERT_EQ(fixcond(xf, Pf, {1}, MatrixXd::Identity(1, 1), VectorXd::Constant(1, 4.0)), 0);
    EXPECT_NEAR(xf[0], 10.0 - 0.018 / 0.01 * 0.3, 1e-12);
    EXPECT_NEAR(xf[1], 4.0, 1e-12);
    EXPECT_NEAR(Pf(0, 0), 0.04 - 0.018 * 0.018 / 0.01, 1e-12);
    EXPECT_NEAR(Pf(1, 1), 0.0, 1e-12);
    EXPECT_NEAR(Pf(0, 1), 0.0, 1e-12);

    // a baseline of three and five ambiguities fixed through two combinations of a partial fix:
    // the textbook formula x - P H' (H P H')^-1 (H x - zf)
    rng r = {3};
    MatrixXd A(8, 8);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) A(i, j) = gauss(r);
    MatrixXd P8 = A * A.transpose() + MatrixXd::Identity(8, 8);
    VectorXd x8(8);
    for (int i = 0; i < 8; i++) x8[i] = gauss(r);
    std::vector<int> ia = {7, 3, 4, 5, 6};
    MatrixXd Zs(5, 2);
    Zs << 1, 0, -1, 1, 0, 2, 0, 0, 1, -1;
    VectorXd zf(2);
    zf << 2.0, -1.0;
    MatrixXd H = MatrixXd::Zero(2, 8);
    for (int j = 0; j < 5; j++) H.col(ia[j]) += Zs.row(j).transpose();
    MatrixXd K = P8 * H.transpose() * (H * P8 * H.transpose()).inverse();
    VectorXd xt = x8 - K * (H * x8 - zf);
    MatrixXd Pt = P8 - K * H * P8;
    VectorXd xc = x8;
    MatrixXd Pc = P8;
    ASSERT_EQ(fixcond(xc, Pc, ia, Zs, zf), 0);
    EXPECT_LT((xc - xt).norm(), 1e-10);
    EXPECT_LT((Pc - Pt).norm(), 1e-10);
    EXPECT_LT((H * xc - zf).norm(), 1e-10);
    EXPECT_EQ(Pc, Pc.transpose());
    EXPECT_EQ(fixcond(xc, Pc, {9}, MatrixXd::Identity(1, 1), zf.head(1)), 1);
    EXPECT_EQ(fixcond(xc, Pc, ia, MatrixXd::Identity(2, 2), zf), 1);
}

TEST(fixvalid, each_test_refuses_its_own_fault)
{
    VectorXd res(3), sig(3);
    res << 0.004, -0.006, 0.002;
    sig << 0.003, 0.003, 0.003;
    VectorXd bad = res;
    bad[1] = 0.02;
    struct {
        double s1, s2;
        int n;
        const VectorXd *res;
        bool ratio, chi2, resid;
    } cases[] = {
        {1.0, 5.0, 6, &res, true, true, true},    // a good fix
        {2.0, 5.0, 6, &res, false, true, true},   // ratio 2.5
        {20.0, 80.0, 6, &res, true, false, true}, // far from the float: chi-square 20 > 16.8
        {1.0, 5.0, 6, &bad, true, true, false},   // a phase 6.7 sigmas off
        {0.0, 5.0, 1, &res, true, true, true},    // the float was integer
    };
    for (auto c : cases) {
        fixcheck f = fixvalid(c.s1, c.s2, c.n, 3.0, 0.01, *c.res, sig, 4.0);
        EXPECT_EQ(f.ratio, c.ratio) << c.s1 << " " << c.s2;
        EXPECT_EQ(f.chi2, c.chi2) << c.s1 << " " << c.s2;
        EXPECT_EQ(f.resid, c.resid) << c.s1 << " " << c.s2;
        EXPECT_EQ(f.ok, c.ratio && c.chi2 && c.resid) << c.s1 << " " << c.s2;
    }
    EXPECT_NEAR(fixvalid(1, 5, 3, 3, 0.01, bad, sig, 4).worst, 0.02 / 0.003, 1e-12);
    EXPECT_TRUE(fixvalid(1, 5, 3, 3, 0.01, VectorXd(), VectorXd(), 4).resid);
}
