// tests/unit/positioning/filter_test.cpp: the Kalman filter's pieces against known answers:
// a constant from noisy data, a linear system, the textbook update, an ill-conditioned one,
// the innovation tests, states added and removed, forward and backward combined
#include "positioning/positioning.h"
#include "tests/unit/positioning/geom.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv::pos;
using namespace tv::pos::test;
using Eigen::MatrixXd;
using Eigen::VectorXd;

static MatrixXd randspd(rng &r, int n)
{
    MatrixXd A(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) A(i, j) = gauss(r);
    return A * A.transpose() + 0.5 * MatrixXd::Identity(n, n);
}

static MatrixXd randmat(rng &r, int m, int n)
{
    MatrixXd A(m, n);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) A(i, j) = gauss(r);
    return A;
}

static double mineig(const MatrixXd &P)
{
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(P);
    return es.eigenvalues().minCoeff();
}

// a constant measured k times with noise sigma: the estimate is the weighted mean of the prior
// and the data, its variance 1 / (1 / P0 + k / sigma^2), and over many runs its error has that
// variance
TEST(kfupdate, a_constant_from_noisy_data)
{
    const double c = 3.7, sig = 0.5, P0 = 100.0;
    rng r = {1};
    const int runs = 400, k = 100;
    double sumsq = 0.0;
    for (int run = 0; run < runs; run++) {
        VectorXd x = VectorXd::Zero(1);
        MatrixXd P = MatrixXd::Constant(1, 1, P0);
        double sumz = 0.0;
        for (int i = 1; i <= k; i++) {
            const double z = c + sig * gauss(r);
            sumz += z;
            VectorXd v = VectorXd::Constant(1, z - x[0]);
            ASSERT_EQ(kfupdate(x, P, MatrixXd::Ones(1, 1), MatrixXd::Constant(1, 1, sig * sig), v),
                      0);
            const double info = 1.0 / P0 + i / (sig * sig);
            EXPECT_NEAR(P(0, 0), 1.0 / info, 1e-12 / info) << "update " << i;
            EXPECT_NEAR(x[0], (sumz / (sig * sig)) / info, 1e-10) << "update " << i;
        }
        sumsq += (x[0] - c) * (x[0] - c);
    }
    // the mean squared error over the runs against the theory's variance, within what 400
    // runs allow (a chi-square of 400 degrees of freedom: +-4 sigmas is +-28 %)
    const double var = 1.0 / (1.0 / P0 + k / (sig * sig));
    EXPECT_NEAR(sumsq / runs / var, 1.0, 0.28);
}

// four unknowns, six exact measurements of a full-rank system, a vague prior: the update solves
// the system
TEST(kfupdate, a_linear_system_solved)
{
    rng r = {2};
    MatrixXd H = randmat(r, 6, 4);
    VectorXd truth(4);
    truth << 1.5, -2.0, 0.25, 40.0;
    VectorXd x = VectorXd::Zero(4);
    MatrixXd P = 1e6 * MatrixXd::Identity(4, 4);
    MatrixXd R = 1e-8 * MatrixXd::Identity(6, 6);
    VectorXd v = H * truth - H * x;
    ASSERT_EQ(kfupdate(x, P, H, R, v), 0);
    EXPECT_LT((x - truth).cwiseAbs().maxCoeff(), 1e-6);
    // the same by one measurement at a time
    VectorXd xs = VectorXd::Zero(4);
    MatrixXd Ps = 1e6 * MatrixXd::Identity(4, 4);
    for (int i = 0; i < 6; i++) {
        VectorXd vi = VectorXd::Constant(1, H.row(i).dot(truth) - H.row(i).dot(xs));
        ASSERT_EQ(kfupdate(xs, Ps, H.row(i), MatrixXd::Constant(1, 1, 1e-8), vi), 0);
    }
    EXPECT_LT((xs - truth).cwiseAbs().maxCoeff(), 1e-6);
    // the covariances (of the order of R) agree to the rounding of the prior's 1e6: 1e-10
    EXPECT_LT((Ps - P).cwiseAbs().maxCoeff(), 1e-9);
}

// well conditioned: the same answer as the textbook's K = P H' S^-1, P = (I - K H) P, and
// symmetric to the last bit
TEST(kfupdate, same_as_the_textbook_form_and_symmetric)
{
    rng r = {3};
    for (int c = 0; c < 20; c++) {
        const int n = 3 + c % 7, m = 1 + c % 5;
        MatrixXd P = randspd(r, n), H = randmat(r, m, n), R = randspd(r, m);
        VectorXd x = randmat(r, n, 1), v = randmat(r, m, 1);
        MatrixXd S = H * P * H.transpose() + R;
        MatrixXd K = P * H.transpose() * S.inverse();
        VectorXd xt = x + K * v;
        MatrixXd Pt = (MatrixXd::Identity(n, n) - K * H) * P;
        ASSERT_EQ(kfupdate(x, P, H, R, v), 0);
        EXPECT_LT((x - xt).norm(), 1e-10 * (1 + xt.norm())) << "case " << c;
        EXPECT_LT((P - Pt).norm(), 1e-10 * (1 + Pt.norm())) << "case " << c;
        EXPECT_EQ(P, P.transpose()) << "case " << c;
    }
}

// ill conditioned: vague states (1e8 m^2) measured to a micrometre, strongly correlated; the
// update stays symmetric and positive semi-definite, and agrees with the textbook form
// computed in long double (three more decimals than double)
TEST(kfupdate, sound_when_ill_conditioned)
{
    rng r = {4};
    const int n = 5, m = 3;
    MatrixXd A = randmat(r, n, n);
    MatrixXd P = 1e8 * (A * A.transpose() + 1e-6 * MatrixXd::Identity(n, n));
    MatrixXd H = randmat(r, m, n);
    MatrixXd R = 1e-12 * MatrixXd::Identity(m, m);
    VectorXd x = VectorXd::Zero(n), v = randmat(r, m, 1);
    using ML = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
    ML Pl = P.cast<long double>(), Hl = H.cast<long double>(), Rl = R.cast<long double>();
    ML Kl = Pl * Hl.transpose() * (Hl * Pl * Hl.transpose() + Rl).inverse();
    ML Pinf = Pl - Kl * Hl * Pl;
    ASSERT_EQ(kfupdate(x, P, H, R, v), 0);
    EXPECT_EQ(P, P.transpose());
    EXPECT_GE(mineig(P), -1e-12 * P.norm());
    MatrixXd Pref = Pinf.cast<double>();
    EXPECT_LT((P - Pref).norm(), 1e-6 * Pref.norm());
    // a measurement far more precise than the state in every direction (R 1e-20, P 1e8): the
    // result is the measurement, with a covariance of the order of R, never negative
    MatrixXd P2 = 1e8 * MatrixXd::Identity(2, 2);
    VectorXd x2 = VectorXd::Zero(2), v2(2);
    v2 << 1.0, 2.0;
    ASSERT_EQ(kfupdate(x2, P2, MatrixXd::Identity(2, 2), 1e-20 * MatrixXd::Identity(2, 2), v2), 0);
    EXPECT_NEAR(x2[0], 1.0, 1e-12);
    EXPECT_NEAR(x2[1], 2.0, 1e-12);
    EXPECT_GE(P2(0, 0), 0.0);
    EXPECT_LT(P2(0, 0), 1e-15);
}

TEST(kfupdate, refuses_what_it_cannot_do_and_leaves_the_state)
{
    VectorXd x = VectorXd::Ones(2);
    MatrixXd P = MatrixXd::Identity(2, 2);
    VectorXd v = VectorXd::Ones(1);
    EXPECT_EQ(kfupdate(x, P, MatrixXd::Ones(1, 3), MatrixXd::Ones(1, 1), v), 1);
    EXPECT_EQ(kfupdate(x, P, MatrixXd::Ones(1, 2), MatrixXd::Ones(2, 2), v), 1);
    // H P H' + R = 2 - 3 < 0
    EXPECT_EQ(kfupdate(x, P, MatrixXd::Ones(1, 2), MatrixXd::Constant(1, 1, -3.0), v), 2);
    EXPECT_EQ(x, VectorXd::Ones(2));
    EXPECT_EQ(P, MatrixXd::Identity(2, 2));
    EXPECT_EQ(kfupdate(x, P, MatrixXd(0, 2), MatrixXd(0, 0), VectorXd(0)), 0);
}

TEST(kftime, constant_velocity)
{
    // position and velocity over dt with white acceleration of spectral density q:
    // F = [1 dt; 0 1], Qn = q [dt^3/3 dt^2/2; dt^2/2 dt]
    const double dt = 2.0, q = 0.1;
    VectorXd x(2);
    x << 10.0, 3.0;
    MatrixXd P(2, 2);
    P << 4.0, 1.0, 1.0, 1.0;
    MatrixXd F(2, 2), Qn(2, 2);
    F << 1.0, dt, 0.0, 1.0;
    Qn << q * dt * dt * dt / 3, q * dt * dt / 2, q * dt * dt / 2, q * dt;
    ASSERT_EQ(kftime(x, P, F, Qn), 0);
    EXPECT_DOUBLE_EQ(x[0], 16.0);
    EXPECT_DOUBLE_EQ(x[1], 3.0);
    // P00 = 4 + 2 dt 1 + dt^2 1 + q dt^3 / 3, P01 = 1 + dt 1 + q dt^2 / 2, P11 = 1 + q dt
    EXPECT_NEAR(P(0, 0), 4.0 + 4.0 + 4.0 + 0.8 / 3.0, 1e-12);
    EXPECT_NEAR(P(0, 1), 1.0 + 2.0 + 0.2, 1e-12);
    EXPECT_NEAR(P(1, 1), 1.2, 1e-12);
    EXPECT_EQ(P, P.transpose());
    EXPECT_EQ(kftime(x, P, MatrixXd::Identity(3, 3), Qn), 1);
}

TEST(kfinnov, normalised_innovations_and_their_chi_square)
{
    // P diagonal, H the identity: S = P + R, each innovation over sqrt(S_ii)
    MatrixXd P = VectorXd::Constant(3, 3.0).asDiagonal();
    MatrixXd R = VectorXd::Constant(3, 1.0).asDiagonal();
    VectorXd v(3);
    v << 2.0, -1.0, 12.0;
    kfinn in = kfinnov(P, MatrixXd::Identity(3, 3), R, v);
    ASSERT_EQ(in.err, 0);
    EXPECT_NEAR(in.norm[0], 1.0, 1e-15);
    EXPECT_NEAR(in.norm[1], -0.5, 1e-15);
    EXPECT_NEAR(in.norm[2], 6.0, 1e-15);
    EXPECT_NEAR(in.chi2, (4.0 + 1.0 + 144.0) / 4.0, 1e-12);
    EXPECT_EQ(kfworst(in, 4.0), 2);
    EXPECT_EQ(kfworst(in, 6.0), -1);
    EXPECT_EQ(kfworst(in, 0.9), 2);
    // correlated: the chi-square is v' S^-1 v
    rng r = {6};
    MatrixXd P5 = randspd(r, 5), H = randmat(r, 4, 5), R4 = randspd(r, 4);
    VectorXd v4 = randmat(r, 4, 1);
    MatrixXd S = H * P5 * H.transpose() + R4;
    kfinn c = kfinnov(P5, H, R4, v4);
    EXPECT_NEAR(c.chi2, v4.dot(S.inverse() * v4), 1e-10 * c.chi2);
    EXPECT_NEAR(c.norm[3], v4[3] / std::sqrt(S(3, 3)), 1e-12);
    EXPECT_EQ(kfinnov(P5, H, R4, VectorXd::Ones(3)).err, 1);
    EXPECT_EQ(kfinnov(P5, H, -R4 - H * P5 * H.transpose(), v4).err, 2);
}

TEST(chi2inv, known_quantiles)
{
    struct {
        double p;
        int dof;
        double x;
    } cases[] = {
        {0.95, 1, 3.841458820694124},     {0.95, 10, 18.307038053275146},
        {0.999, 3, 16.26623619623813},    {0.95, 30, 43.77297182574219},
        {0.5, 2, 2.0 * std::log(2.0)},    {0.99, 2, -2.0 * std::log(0.01)},
        {0.01, 2, -2.0 * std::log(0.99)},
    };
    for (auto c : cases) EXPECT_NEAR(chi2inv(c.p, c.dof), c.x, 1e-9 * c.x) << c.p << " " << c.dof;
    EXPECT_TRUE(std::isnan(chi2inv(0.0, 3)));
    EXPECT_TRUE(std::isnan(chi2inv(1.0, 3)));
    EXPECT_TRUE(std::isnan(chi2inv(0.5, 0)));
}

TEST(kfreset, an_ambiguity_restarted_after_a_slip)
{
    rng r = {7};
    MatrixXd P = randspd(r, 4);
    VectorXd x = randmat(r, 4, 1);
    MatrixXd P0 = P;
    ASSERT_EQ(kfreset(x, P, 2, 17.0, 1e4), 0);
    EXPECT_EQ(x[2], 17.0);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            if (i == 2 || j == 2)
                EXPECT_EQ(P(i, j), i == j ? 1e4 : 0.0);
            else
                EXPECT_EQ(P(i, j), P0(i, j));
        }
    EXPECT_EQ(kfreset(x, P, 4, 0.0, 1.0), 1);
    EXPECT_EQ(kfreset(x, P, -1, 0.0, 1.0), 1);
}

TEST(kfinsert, states_added_and_removed)
{
    rng r = {8};
    MatrixXd P = randspd(r, 4);
    VectorXd x = randmat(r, 4, 1);
    VectorXd x1 = x;
    MatrixXd P1 = P;
    ASSERT_EQ(kfinsert(x1, P1, 1, 5.0, 9.0), 0);
    ASSERT_EQ(kfinsert(x1, P1, 5, 6.0, 4.0), 0); // appended
    ASSERT_EQ(x1.size(), 6);
    EXPECT_EQ(x1[1], 5.0);
    EXPECT_EQ(x1[5], 6.0);
    EXPECT_EQ(P1(1, 1), 9.0);
    EXPECT_EQ(P1(5, 5), 4.0);
    EXPECT_EQ(P1.row(1).sum() + P1.row(5).sum(), 13.0);
    // the old states where they were, with their covariances
    const int old[4] = {0, 2, 3, 4};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(x1[old[i]], x[i]);
        for (int j = 0; j < 4; j++) EXPECT_EQ(P1(old[i], old[j]), P(i, j));
    }
    // removed again, in any order: the original
    ASSERT_EQ(kfremove(x1, P1, {5, 1, 5}), 0);
    EXPECT_EQ(x1, x);
    EXPECT_EQ(P1, P);
    EXPECT_EQ(kfinsert(x1, P1, 5, 0.0, 1.0), 1);
    EXPECT_EQ(kfremove(x1, P1, {4}), 1);
    EXPECT_EQ(x1, x);
}

TEST(kfcombine, independent_estimates_combined)
{
    // scalar: weights 1 and 1/3
    kfcomb c = kfcombine(VectorXd::Constant(1, 1.0), MatrixXd::Constant(1, 1, 1.0),
                         VectorXd::Constant(1, 3.0), MatrixXd::Constant(1, 1, 3.0));
    ASSERT_EQ(c.err, 0);
    EXPECT_NEAR(c.x[0], 1.5, 1e-15);
    EXPECT_NEAR(c.P(0, 0), 0.75, 1e-15);
    // against the information form
    rng r = {9};
    MatrixXd Pf = randspd(r, 5), Pb = randspd(r, 5);
    VectorXd xf = randmat(r, 5, 1), xb = randmat(r, 5, 1);
    MatrixXd Pi = (Pf.inverse() + Pb.inverse()).inverse();
    VectorXd xi = Pi * (Pf.inverse() * xf + Pb.inverse() * xb);
    c = kfcombine(xf, Pf, xb, Pb);
    ASSERT_EQ(c.err, 0);
    EXPECT_LT((c.x - xi).norm(), 1e-10);
    EXPECT_LT((c.P - Pi).norm(), 1e-10);
    EXPECT_EQ(c.P, c.P.transpose());
    // a state the forward run knows exactly (its variance 0): the combination keeps it
    MatrixXd Pz = Pf;
    Pz.row(0).setZero();
    Pz.col(0).setZero();
    c = kfcombine(xf, Pz, xb, Pb);
    ASSERT_EQ(c.err, 0);
    EXPECT_NEAR(c.x[0], xf[0], 1e-12);
    EXPECT_NEAR(c.P(0, 0), 0.0, 1e-12);
    EXPECT_EQ(kfcombine(xf, Pf, xb.head(4), Pb).err, 1);
    EXPECT_EQ(kfcombine(xf, -Pf, xb, -Pb).err, 2);
}

// a random walk observed with noise: the forward filter's estimate combined with the backward
// filter's prediction (which has not seen that epoch) is the fixed-interval smoother's, here
// computed by the Rauch-Tung-Striebel recursion
TEST(kfcombine, forward_and_backward_give_the_smoother)
{
    const int n = 30;
    const double q = 0.04, rv = 0.25;
    rng r = {10};
    std::vector<double> z(n);
    double t = 0.0;
    for (int k = 0; k < n; k++) {
        t += std::sqrt(q) * gauss(r);
        z[k] = t + std::sqrt(rv) * gauss(r);
    }
    MatrixXd I1 = MatrixXd::Identity(1, 1), Q1 = MatrixXd::Constant(1, 1, q),
             R1 = MatrixXd::Constant(1, 1, rv);
    // forward, from a prior of variance 100 at the first epoch
    std::vector<double> xf(n), pf(n), xp(n), pp(n);
    VectorXd x = VectorXd::Zero(1);
    MatrixXd P = MatrixXd::Constant(1, 1, 100.0);
    for (int k = 0; k < n; k++) {
        if (k) { ASSERT_EQ(kftime(x, P, I1, Q1), 0); }
        xp[k] = x[0], pp[k] = P(0, 0);
        ASSERT_EQ(kfupdate(x, P, I1, R1, VectorXd::Constant(1, z[k] - x[0])), 0);
        xf[k] = x[0], pf[k] = P(0, 0);
    }
    // the smoother
    std::vector<double> xs(n), ps(n);
    xs[n - 1] = xf[n - 1], ps[n - 1] = pf[n - 1];
    for (int k = n - 2; k >= 0; k--) {
        const double g = pf[k] / pp[k + 1];
        xs[k] = xf[k] + g * (xs[k + 1] - xp[k + 1]);
        ps[k] = pf[k] + g * g * (ps[k + 1] - pp[k + 1]);
    }
    // backward, from no knowledge (a variance of 1e12) after the last epoch
    x = VectorXd::Zero(1);
    P = MatrixXd::Constant(1, 1, 1e12);
    for (int k = n - 1; k >= 0; k--) {
        if (k < n - 1) { ASSERT_EQ(kftime(x, P, I1, Q1), 0); }
        kfcomb c = kfcombine(VectorXd::Constant(1, xf[k]), MatrixXd::Constant(1, 1, pf[k]), x, P);
        ASSERT_EQ(c.err, 0);
        EXPECT_NEAR(c.x[0], xs[k], 1e-6) << "epoch " << k;
        EXPECT_NEAR(c.P(0, 0), ps[k], 1e-6) << "epoch " << k;
        ASSERT_EQ(kfupdate(x, P, I1, R1, VectorXd::Constant(1, z[k] - x[0])), 0);
    }
}
