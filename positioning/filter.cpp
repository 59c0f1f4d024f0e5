// positioning/filter.cpp: the extended Kalman filter's pieces: time and measurement updates,
// innovation tests, states added and removed, forward and backward estimates combined
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::pos {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// P made exactly symmetric: rounding in products such as F P F' leaves the two triangles a few
// ulps apart, and a factorisation that reads one triangle would then see another matrix
static void symm(MatrixXd &P)
{
    MatrixXd t = 0.5 * (P + P.transpose());
    P = t;
}

int kftime(VectorXd &x, MatrixXd &P, const MatrixXd &F, const MatrixXd &Qn)
{
    const Eigen::Index n = x.size();
    if (P.rows() != n || P.cols() != n || F.rows() != n || F.cols() != n || Qn.rows() != n ||
        Qn.cols() != n)
        return 1;
    VectorXd xn = F * x;
    MatrixXd Pn = F * P * F.transpose() + Qn;
    symm(Pn);
    x = xn;
    P = Pn;
    return 0;
}

static bool badsizes(const VectorXd &x, const MatrixXd &P, const MatrixXd &H, const MatrixXd &R,
                     const VectorXd &v)
{
    const Eigen::Index n = x.size(), m = v.size();
    return P.rows() != n || P.cols() != n || H.rows() != m || H.cols() != n || R.rows() != m ||
           R.cols() != m;
}

int kfupdate(VectorXd &x, MatrixXd &P, const MatrixXd &H, const MatrixXd &R, const VectorXd &v)
{
    if (badsizes(x, P, H, R, v)) return 1;
    if (v.size() == 0) return 0;
    MatrixXd PHt = P * H.transpose();
    MatrixXd S = H * PHt + R;
    symm(S);
    Eigen::LLT<MatrixXd> llt(S);
    if (llt.info() != Eigen::Success) return 2;
    // K = P H' S^-1, by a solve with S's Cholesky factor: K' = S^-1 H P
    MatrixXd K = llt.solve(PHt.transpose()).transpose();
    if (!K.allFinite()) return 2;
    VectorXd xn = x + K * v;
    // Joseph's form (I - K H) P (I - K H)' + K R K': a sum of two positive semi-definite terms,
    // where the short form (I - K H) P subtracts nearly equal numbers and can lose positivity
    // when a measurement is far more precise than the state
    MatrixXd A = -K * H;
    A.diagonal().array() += 1.0;
    MatrixXd Pn = A * P * A.transpose() + K * R * K.transpose();
    symm(Pn);
    x = xn;
    P = Pn;
    return 0;
}

kfinn kfinnov(const MatrixXd &P, const MatrixXd &H, const MatrixXd &R, const VectorXd &v)
{
    kfinn r = {};
    r.chi2 = 0.0;
    const Eigen::Index n = P.rows(), m = v.size();
    if (P.cols() != n || H.rows() != m || H.cols() != n || R.rows() != m || R.cols() != m) {
        r.err = 1;
        return r;
    }
    MatrixXd S = H * P * H.transpose() + R;
    symm(S);
    Eigen::LLT<MatrixXd> llt(S);
    if (llt.info() != Eigen::Success || (S.diagonal().array() <= 0.0).any()) {
        r.err = 2;
        return r;
    }
    r.norm = v.array() / S.diagonal().array().sqrt();
    // v' S^-1 v as the squared norm of the whitened innovations L^-1 v
    VectorXd w = llt.matrixL().solve(v);
    r.chi2 = w.squaredNorm();
    return r;
}

int kfworst(const kfinn &in, double k)
{
    int w = -1;
    double big = k;
    // strict: on a tie the earlier measurement is the one named
    for (Eigen::Index i = 0; i < in.norm.size(); i++)
        if (std::fabs(in.norm[i]) > big) big = std::fabs(in.norm[i]), w = static_cast<int>(i);
    return w;
}

// the regularised lower incomplete gamma function P(a, x): its series below a + 1, the
// continued fraction of Q = 1 - P (modified Lentz) above
static double gammap(double a, double x)
{
    if (x <= 0.0) return 0.0;
    const double lg = std::lgamma(a), eps = 1e-15;
    if (x < a + 1.0) {
        double ap = a, sum = 1.0 / a, del = sum;
        for (int i = 0; i < 1000 && std::fabs(del) > std::fabs(sum) * eps; i++) {
            ap += 1.0;
            del *= x / ap;
            sum += del;
        }
        return sum * std::exp(-x + a * std::log(x) - lg);
    }
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 1000; i++) {
        double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < eps) break;
    }
    return 1.0 - std::exp(-x + a * std::log(x) - lg) * h;
}

double chi2inv(double p, int dof)
{
    if (!(p > 0.0 && p < 1.0) || dof < 1) return std::numeric_limits<double>::quiet_NaN();
    const double a = 0.5 * dof;
    // bracket, then bisect: the distribution function is monotone, and 200 halvings of any
    // bracket reach the last bit (a test's threshold is computed once, not per measurement)
    double lo = 0.0, hi = std::max(1.0, 2.0 * dof);
    while (gammap(a, 0.5 * hi) < p) lo = hi, hi *= 2.0;
    for (int i = 0; i < 200 && hi - lo > 1e-14 * hi; i++) {
        double mid = 0.5 * (lo + hi);
        if (gammap(a, 0.5 * mid) < p)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

int kfreset(VectorXd &x, MatrixXd &P, int i, double x0, double var)
{
    if (i < 0 || i >= x.size() || P.rows() != x.size() || P.cols() != x.size()) return 1;
    x[i] = x0;
    P.row(i).setZero();
    P.col(i).setZero();
    P(i, i) = var;
    return 0;
}

int kfinsert(VectorXd &x, MatrixXd &P, int i, double x0, double var)
{
    const Eigen::Index n = x.size();
    if (i < 0 || i > n || P.rows() != n || P.cols() != n) return 1;
    VectorXd xn(n + 1);
    MatrixXd Pn = MatrixXd::Zero(n + 1, n + 1);
    const Eigen::Index a = i, b = n - i; // states before and after the new one
    xn << x.head(a), x0, x.tail(b);
    Pn.topLeftCorner(a, a) = P.topLeftCorner(a, a);
    Pn.topRightCorner(a, b) = P.topRightCorner(a, b);
    Pn.bottomLeftCorner(b, a) = P.bottomLeftCorner(b, a);
    Pn.bottomRightCorner(b, b) = P.bottomRightCorner(b, b);
    Pn(i, i) = var;
    x = xn;
    P = Pn;
    return 0;
}

int kfremove(VectorXd &x, MatrixXd &P, const std::vector<int> &idx)
{
    const Eigen::Index n = x.size();
    if (P.rows() != n || P.cols() != n) return 1;
    std::vector<char> drop(static_cast<size_t>(n), 0);
    for (int i : idx) {
        if (i < 0 || i >= n) return 1;
        drop[static_cast<size_t>(i)] = 1;
    }
    std::vector<Eigen::Index> keep;
    for (Eigen::Index i = 0; i < n; i++)
        if (!drop[static_cast<size_t>(i)]) keep.push_back(i);
    const Eigen::Index m = static_cast<Eigen::Index>(keep.size());
    VectorXd xn(m);
    MatrixXd Pn(m, m);
    for (Eigen::Index r = 0; r < m; r++) {
        xn[r] = x[keep[static_cast<size_t>(r)]];
        for (Eigen::Index c = 0; c < m; c++)
            Pn(r, c) = P(keep[static_cast<size_t>(r)], keep[static_cast<size_t>(c)]);
    }
    x = xn;
    P = Pn;
    return 0;
}

kfcomb kfcombine(const VectorXd &xf, const MatrixXd &Pf, const VectorXd &xb, const MatrixXd &Pb)
{
    kfcomb r = {};
    const Eigen::Index n = xf.size();
    if (xb.size() != n || Pf.rows() != n || Pf.cols() != n || Pb.rows() != n || Pb.cols() != n) {
        r.err = 1;
        return r;
    }
    // (Pf^-1 + Pb^-1)^-1 = Pf - Pf (Pf + Pb)^-1 Pf = Pf (Pf + Pb)^-1 Pb, and the estimate
    // xf + Pf (Pf + Pb)^-1 (xb - xf): one factorisation of the sum, which is positive definite
    // as long as no state is unknown to neither run
    MatrixXd S = Pf + Pb;
    symm(S);
    Eigen::LLT<MatrixXd> llt(S);
    if (llt.info() != Eigen::Success) {
        r.err = 2;
        return r;
    }
    // G = Pf S^-1 (S symmetric: G' = S^-1 Pf); the covariance of (I - G) xf + G xb written as
    // the sum of its two independent parts, positive semi-definite whatever the rounding
    MatrixXd G = llt.solve(Pf).transpose();
    MatrixXd A = -G;
    A.diagonal().array() += 1.0;
    r.x = xf + G * (xb - xf);
    r.P = A * Pf * A.transpose() + G * Pb * G.transpose();
    symm(r.P);
    return r;
}

} // namespace tv::pos
