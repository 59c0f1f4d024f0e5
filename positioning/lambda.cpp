// positioning/lambda.cpp: integer least-squares ambiguity resolution (decorrelation, search,
// validation, partial fixing, the float solution conditioned on the integers)
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tv::pos {

using Eigen::MatrixXd;
using Eigen::MatrixXi;
using Eigen::VectorXd;

constexpr double inf = std::numeric_limits<double>::infinity();

int ltdl(const MatrixXd &Q, MatrixXd &L, VectorXd &D)
{
    const Eigen::Index n = Q.rows();
    if (Q.cols() != n || !Q.allFinite()) return 1;
    MatrixXd A = Q; // its lower triangle, worked down from the last row
    L = MatrixXd::Zero(n, n);
    D = VectorXd::Zero(n);
    for (Eigen::Index i = n - 1; i >= 0; i--) {
        D[i] = A(i, i);
        if (!(D[i] > 0.0)) return 1;
        const double r = std::sqrt(D[i]);
        for (Eigen::Index j = 0; j <= i; j++) L(i, j) = A(i, j) / r;
        for (Eigen::Index j = 0; j < i; j++)
            for (Eigen::Index k = 0; k <= j; k++) A(j, k) -= L(i, k) * L(i, j);
        for (Eigen::Index j = 0; j <= i; j++) L(i, j) /= L(i, i);
    }
    return 0;
}

// the integer Gauss transformation that makes |L(i, j)| <= 1/2 (i > j), carried into Z; left
// out when its multiplier would take an entry of Z beyond 2^30 (a hopeless Q: the search is
// still exact, only slower). zmax bounds |Z|, so that the entries are looked at one by one only
// when the bound cannot tell.
static void gauss(MatrixXd &L, MatrixXi &Z, Eigen::Index i, Eigen::Index j, double &zmax)
{
    if (std::fabs(L(i, j)) <= 0.5) return; // the common case, without the call to round
    const double mu = std::round(L(i, j));
    const Eigen::Index n = L.rows();
    const double big = 1073741824.0;
    if ((std::fabs(mu) + 1.0) * zmax > big)
        for (Eigen::Index k = 0; k < n; k++)
            if (std::fabs(Z(k, j) - mu * Z(k, i)) > big) return;
    const int m = static_cast<int>(mu);
    for (Eigen::Index k = i; k < n; k++) L(k, j) -= mu * L(k, i);
    for (Eigen::Index k = 0; k < n; k++) {
        Z(k, j) -= m * Z(k, i);
        zmax = std::max(zmax, std::fabs(static_cast<double>(Z(k, j))));
    }
}

// ambiguities j and j + 1 interchanged, the factors updated so that L' D L stays Z' Q Z; del is
// the new D(j + 1), D(j) + L(j + 1, j)^2 D(j + 1)
static void perm(MatrixXd &L, VectorXd &D, Eigen::Index j, double del, MatrixXi &Z)
{
    const Eigen::Index n = L.rows();
    const double eta = D[j] / del, lam = D[j + 1] * L(j + 1, j) / del;
    D[j] = eta * D[j + 1];
    D[j + 1] = del;
    for (Eigen::Index k = 0; k < j; k++) {
        const double a0 = L(j, k), a1 = L(j + 1, k);
        L(j, k) = -L(j + 1, j) * a0 + a1;
        L(j + 1, k) = eta * a0 + lam * a1;
    }
    L(j + 1, j) = lam;
    for (Eigen::Index k = j + 2; k < n; k++) std::swap(L(k, j), L(k, j + 1));
    for (Eigen::Index k = 0; k < n; k++) std::swap(Z(k, j), Z(k, j + 1));
}

void zreduce(MatrixXd &L, VectorXd &D, MatrixXi &Z)
{
    const Eigen::Index n = L.rows();
    Z = MatrixXi::Identity(n, n);
    if (n < 2) return;
    // from the last pair to the first: interchange j and j + 1 when that makes the later
    // conditional variance smaller by a margin (relative: every interchange shrinks the product
    // of the later variances by a factor, which ends the loop). The interchange depends on
    // L(j + 1, j) alone, so only that entry is reduced first; an interchange changes what the
    // pairs beside it see, so the pair after it is looked at again.
    Eigen::Index j = n - 2;
    double zmax = 1.0;
    while (j >= 0) {
        gauss(L, Z, j + 1, j, zmax);
        const double del = D[j] + L(j + 1, j) * L(j + 1, j) * D[j + 1];
        if (del < D[j + 1] * (1.0 - 1e-6)) {
            perm(L, D, j, del, Z);
            if (j < n - 2) j++;
        } else {
            j--;
        }
    }
    // then every entry below the diagonal reduced to at most 1/2, column by column from the
    // last (the conditional variances do not change)
    for (j = n - 2; j >= 0; j--)
        for (Eigen::Index i = j + 1; i < n; i++) gauss(L, Z, i, j, zmax);
}

static double sgn(double y)
{
    return y <= 0.0 ? -1.0 : 1.0;
}

int ilsearch(const VectorXd &zhat, const MatrixXd &L, const VectorXd &D, int m, MatrixXd &zs,
             VectorXd &s)
{
    const Eigen::Index n = zhat.size();
    if (n < 1 || m < 1 || L.rows() != n || L.cols() != n || D.size() != n) return 0;
    zs = MatrixXd::Zero(n, m);
    s = VectorXd::Constant(m, inf);
    // zb(k): zhat(k) conditioned on the integers chosen below it (k + 1 .. n - 1), S(k, i) the
    // running sums that make it, dist(k) the partial squared norm of levels k + 1 .. n - 1
    MatrixXd S = MatrixXd::Zero(n, n);
    VectorXd dist(n), zb(n), z(n), step(n);
    double maxdist = inf;
    int nn = 0, imax = 0;
    Eigen::Index k = n - 1;
    dist[k] = 0.0;
    zb[k] = zhat[k];
    z[k] = std::round(zb[k]);
    double y = zb[k] - z[k];
    step[k] = sgn(y);
    // the integers of each level visited nearest first, then alternately either side (the
    // zig-zag of Schnorr and Euchner); the ellipsoid shrinks to the m-th best norm found
    for (int64_t loop = 0; loop < 10000000; loop++) {
        const double nd = dist[k] + y * y / D[k];
        if (nd < maxdist) {
            if (k != 0) {
                k--;
                dist[k] = nd;
                for (Eigen::Index i = 0; i <= k; i++)
                    S(k, i) = S(k + 1, i) + (z[k + 1] - zb[k + 1]) * L(k + 1, i);
                zb[k] = zhat[k] + S(k, k);
                z[k] = std::round(zb[k]);
                y = zb[k] - z[k];
                step[k] = sgn(y);
            } else {
                if (nn < m) {
                    if (nn == 0 || nd > s[imax]) imax = nn;
                    zs.col(nn) = z;
                    s[nn] = nd;
                    if (++nn == m) maxdist = s[imax];
                } else {
                    if (nd < s[imax]) {
                        zs.col(imax) = z;
                        s[imax] = nd;
                        for (int i = 0; i < m; i++)
                            if (s[i] > s[imax]) imax = i;
                    }
                    maxdist = s[imax];
                }
                z[0] += step[0];
                y = zb[0] - z[0];
                step[0] = -step[0] - sgn(step[0]);
            }
        } else {
            if (k == n - 1) {
                // done: the candidates in order of their norms (stable: equal norms keep the
                // order they were found in)
                std::vector<int> ord(static_cast<size_t>(nn));
                for (int i = 0; i < nn; i++) ord[static_cast<size_t>(i)] = i;
                std::stable_sort(ord.begin(), ord.end(), [&](int a, int b) { return s[a] < s[b]; });
                MatrixXd zo = zs;
                VectorXd so = s;
                for (int i = 0; i < nn; i++) {
                    zs.col(i) = zo.col(ord[static_cast<size_t>(i)]);
                    s[i] = so[ord[static_cast<size_t>(i)]];
                }
                return nn;
            }
            k++;
            z[k] += step[k];
            y = zb[k] - z[k];
            step[k] = -step[k] - sgn(step[k]);
        }
    }
    return -1;
}

VectorXd zboot(const VectorXd &zhat, const MatrixXd &L)
{
    const Eigen::Index n = zhat.size();
    VectorXd z(n), zb(n);
    for (Eigen::Index k = n - 1; k >= 0; k--) {
        double c = zhat[k];
        for (Eigen::Index i = k + 1; i < n; i++) c += L(i, k) * (z[i] - zb[i]);
        zb[k] = c;
        z[k] = std::round(c);
    }
    return z;
}

double psboot(const VectorXd &D)
{
    double p = 1.0;
    for (Eigen::Index i = 0; i < D.size(); i++) p *= std::erf(1.0 / (2.0 * std::sqrt(2.0 * D[i])));
    return p;
}

// the decorrelated problem of a float vector: its integer part ai taken out (so that the search
// works near zero), L and D of Z' Q Z, Z, and zhat = Z' (a - ai)
struct decorr {
    int err;
    VectorXd ai, zhat, D;
    MatrixXd L;
    MatrixXi Z;
};

static decorr decorrelate(const VectorXd &a, const MatrixXd &Q)
{
    decorr d = {};
    const Eigen::Index n = a.size();
    if (n < 1 || Q.rows() != n || Q.cols() != n || !a.allFinite()) {
        d.err = 1;
        return d;
    }
    if (ltdl(Q, d.L, d.D)) {
        d.err = 2;
        return d;
    }
    zreduce(d.L, d.D, d.Z);
    d.ai = a.array().round();
    d.zhat = d.Z.cast<double>().transpose() * (a - d.ai);
    return d;
}

// z back to the ambiguities' own space: a = Z'^-1 z, integer because Z is unimodular (the
// solve's rounding taken off)
static VectorXd zback(const MatrixXi &Z, const VectorXd &z)
{
    Eigen::PartialPivLU<MatrixXd> lu(Z.cast<double>().transpose());
    return lu.solve(z).array().round();
}

ilsres lambda(const VectorXd &a, const MatrixXd &Q)
{
    ilsres r = {};
    r.s1 = r.s2 = r.ratio = 0.0;
    decorr d = decorrelate(a, Q);
    if (d.err) {
        r.err = d.err;
        return r;
    }
    MatrixXd zs;
    VectorXd s;
    if (ilsearch(d.zhat, d.L, d.D, 2, zs, s) != 2) {
        r.err = 2;
        return r;
    }
    r.a1 = zback(d.Z, zs.col(0)) + d.ai;
    r.a2 = zback(d.Z, zs.col(1)) + d.ai;
    r.s1 = s[0];
    r.s2 = s[1];
    r.ratio = s[0] > 0.0 ? s[1] / s[0] : inf;
    r.ps = psboot(d.D);
    r.Z = d.Z;
    r.D = d.D;
    return r;
}

// The ratio thresholds for a fixed failure rate: for each count of ambiguities (ffns) and
// bootstrapped failure rate of the decorrelated set (ffpfbs), the least ratio s2 / s1 at which
// the wrong fixes accepted were at most pf of the float vectors drawn, the largest over twelve
// simulated geometries (code of 0.3 or 1 m and phase on two frequencies, one to three epochs,
// up to six satellites more than the ambiguities need), 20000 draws each, made monotone
// upwards; bench/fftable makes it (20000 12).
static const int ffns[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 30, 40};
static const double ffpfbs[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3, 0.5};
constexpr int ffnn = sizeof ffns / sizeof ffns[0], ffnp = sizeof ffpfbs / sizeof ffpfbs[0];
static const double fftab[2][ffnn][ffnp] = {
    {
        // pf = 0.001
        {1.12, 1.56, 2.34, 3.64, 7.31, 36.41, 751.91, 26011.15, 234347.27, 1122727.02}, // n = 1
        {1.08, 1.41, 1.99, 2.73, 5.46, 11.96, 47.68, 196.60, 374.92, 1583.15},          // n = 2
        {1.08, 1.37, 1.90, 2.48, 3.93, 8.66, 20.69, 44.40, 61.50, 109.39},              // n = 3
        {1.08, 1.37, 1.76, 2.44, 3.50, 6.14, 11.52, 18.42, 22.02, 40.10},               // n = 4
        {1.06, 1.30, 1.74, 2.20, 3.50, 5.54, 8.79, 10.23, 13.99, 14.67},                // n = 5
        {1.02, 1.28, 1.66, 2.13, 2.68, 4.27, 4.95, 7.01, 7.90, 8.88},                   // n = 6
        {1.02, 1.28, 1.45, 1.95, 2.33, 2.93, 4.04, 4.17, 4.25, 5.28},                   // n = 8
        {1.02, 1.14, 1.43, 1.54, 2.06, 2.38, 2.92, 3.17, 3.27, 3.82},                   // n = 10
        {1.01, 1.14, 1.43, 1.51, 1.64, 2.05, 2.53, 2.53, 2.63, 2.98},                   // n = 12
        {1.00, 1.07, 1.26, 1.51, 1.51, 1.89, 1.99, 1.99, 2.14, 2.32},                   // n = 15
        {1.00, 1.07, 1.26, 1.27, 1.34, 1.46, 1.49, 1.70, 1.76, 1.78},                   // n = 20
        {1.00, 1.00, 1.00, 1.09, 1.34, 1.34, 1.37, 1.49, 1.51, 1.58},                   // n = 25
        {1.00, 1.00, 1.00, 1.09, 1.09, 1.23, 1.23, 1.32, 1.42, 1.44},                   // n = 30
        {1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.18, 1.18, 1.25, 1.30},                   // n = 40
    },
    {
        // pf = 0.01
        {1.00, 1.00, 1.00, 1.04, 1.64, 4.00, 15.47, 288.27, 1696.29, 10008.21}, // n = 1
        {1.00, 1.00, 1.00, 1.04, 1.53, 2.96, 6.78, 20.87, 41.07, 113.75},       // n = 2
        {1.00, 1.00, 1.00, 1.04, 1.40, 2.41, 4.48, 7.88, 11.24, 20.31},         // n = 3
        {1.00, 1.00, 1.00, 1.04, 1.34, 2.20, 3.50, 4.89, 6.37, 8.93},           // n = 4
        {1.00, 1.00, 1.00, 1.03, 1.31, 2.11, 2.97, 3.83, 4.29, 5.41},           // n = 5
        {1.00, 1.00, 1.00, 1.03, 1.28, 1.73, 2.31, 3.07, 3.29, 4.09},           // n = 6
        {1.00, 1.00, 1.00, 1.03, 1.23, 1.58, 2.11, 2.23, 2.38, 2.79},           // n = 8
        {1.00, 1.00, 1.00, 1.01, 1.19, 1.49, 1.70, 1.92, 1.98, 2.19},           // n = 10
        {1.00, 1.00, 1.00, 1.01, 1.06, 1.32, 1.57, 1.67, 1.80, 1.89},           // n = 12
        {1.00, 1.00, 1.00, 1.01, 1.01, 1.27, 1.42, 1.43, 1.53, 1.63},           // n = 15
        {1.00, 1.00, 1.00, 1.00, 1.01, 1.09, 1.13, 1.32, 1.35, 1.41},           // n = 20
        {1.00, 1.00, 1.00, 1.00, 1.01, 1.01, 1.07, 1.19, 1.26, 1.34},           // n = 25
        {1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.11, 1.17, 1.19},           // n = 30
        {1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.06, 1.12},           // n = 40
    },
};

// one failure rate's threshold, linear in n and in log pfb between the table's points
static double fflook(int p, int n, double pfb)
{
    int i = 0;
    while (i + 1 < ffnn && ffns[i + 1] <= n) i++;
    int j = 0;
    while (j + 2 < ffnp && ffpfbs[j + 1] <= pfb) j++;
    const double u = std::clamp((std::log(pfb) - std::log(ffpfbs[j])) /
                                    (std::log(ffpfbs[j + 1]) - std::log(ffpfbs[j])),
                                0.0, 1.0);
    auto row = [&](int k) { return fftab[p][k][j] + u * (fftab[p][k][j + 1] - fftab[p][k][j]); };
    if (i + 1 >= ffnn || n <= ffns[i]) return row(i);
    const double w = double(n - ffns[i]) / (ffns[i + 1] - ffns[i]);
    return row(i) + w * (row(i + 1) - row(i));
}

double ffratio(int n, double pf, double pfb)
{
    if (n < 1 || !(pf >= 0.001 && pf <= 0.01)) return std::numeric_limits<double>::quiet_NaN();
    if (pfb <= pf) return 1.0;
    if (!(pfb <= ffpfbs[ffnp - 1])) return inf;
    // between the two failure rates, linear in log pf
    const double t1 = fflook(0, n, pfb), t2 = fflook(1, n, pfb);
    const double w = std::log(pf / 0.001) / std::log(10.0);
    return std::max(1.0, t1 + w * (t2 - t1));
}

bool ratiotest(const ilsres &r, double thres)
{
    return r.err == 0 && r.ratio >= thres;
}

parres fullfix(const ilsres &r, double thres)
{
    parres p = {};
    p.err = r.err;
    p.ratio = r.ratio;
    p.ps = r.ps;
    if (!ratiotest(r, thres)) return p;
    const Eigen::Index n = r.a1.size();
    p.nfix = static_cast<int>(n);
    p.full = true;
    p.Zs = MatrixXd::Identity(n, n);
    p.zf = r.a1;
    return p;
}

parres parfix(const VectorXd &a, const MatrixXd &Q, double thres, double pf, double ps0, int nmin)
{
    parres p = {};
    decorr d = decorrelate(a, Q);
    if (d.err) {
        p.err = d.err;
        return p;
    }
    const int n = static_cast<int>(a.size());
    MatrixXd zs;
    VectorXd s;
    if (ilsearch(d.zhat, d.L, d.D, 2, zs, s) != 2) {
        p.err = 2;
        return p;
    }
    p.ps = psboot(d.D);
    p.ratio = s[0] > 0.0 ? s[1] / s[0] : inf;
    double thr = thres > 0.0 ? thres : ffratio(n, pf, 1.0 - p.ps);
    if (p.ratio >= thr) {
        p.nfix = n;
        p.full = true;
        p.Zs = MatrixXd::Identity(n, n);
        p.zf = zback(d.Z, zs.col(0)) + d.ai;
        return p;
    }
    // the subset: the most precise decorrelated ambiguities (the last, the first searched; each
    // one's variance is conditioned only on those after it, so the last k stand alone with the
    // last k of L and D), as many as keep the bootstrapped success rate at ps0 or more, and
    // never the whole set that has just failed
    int k = 0;
    double ps = 1.0;
    while (k < n - 1) {
        double q = ps * std::erf(1.0 / (2.0 * std::sqrt(2.0 * d.D[n - 1 - k])));
        if (q < ps0) break;
        ps = q;
        k++;
    }
    if (k < nmin || k < 1) return p;
    VectorXd zh = d.zhat.tail(k);
    MatrixXd Ls = d.L.bottomRightCorner(k, k);
    VectorXd Ds = d.D.tail(k);
    if (ilsearch(zh, Ls, Ds, 2, zs, s) != 2) return p;
    p.ps = ps;
    p.ratio = s[0] > 0.0 ? s[1] / s[0] : inf;
    thr = thres > 0.0 ? thres : ffratio(k, pf, 1.0 - ps);
    if (!(p.ratio >= thr)) return p;
    // the fixed combinations Zs' a: Zs' (a - ai) took the integers zs, so Zs' a takes
    // zs + Zs' ai
    MatrixXi Zk = d.Z.rightCols(k);
    p.nfix = k;
    p.Zs = Zk.cast<double>();
    p.zf = zs.col(0) + p.Zs.transpose() * d.ai;
    return p;
}

int fixcond(VectorXd &x, MatrixXd &P, const std::vector<int> &ia, const MatrixXd &Zs,
            const VectorXd &zf)
{
    const Eigen::Index nx = x.size(), na = static_cast<Eigen::Index>(ia.size());
    const Eigen::Index k = Zs.cols();
    if (Zs.rows() != na || zf.size() != k || P.rows() != nx || P.cols() != nx) return 1;
    for (int i : ia)
        if (i < 0 || i >= nx) return 1;
    // the integers as measurements without noise, H = Zs' S (S picks the ambiguities): Joseph's
    // form with R = 0 is (I - K H) P (I - K H)', which stays positive semi-definite
    MatrixXd H = MatrixXd::Zero(k, nx);
    for (Eigen::Index j = 0; j < na; j++)
        H.col(ia[static_cast<size_t>(j)]) += Zs.row(j).transpose();
    VectorXd v = zf - H * x;
    MatrixXd R = MatrixXd::Zero(k, k);
    return kfupdate(x, P, H, R, v) ? 2 : 0;
}

fixcheck fixvalid(double s1, double s2, int n, double thres, double alpha, const VectorXd &res,
                  const VectorXd &sig, double k)
{
    fixcheck c = {};
    const double ratio = s1 > 0.0 ? s2 / s1 : inf;
    c.ratio = ratio >= thres;
    const double lim = chi2inv(1.0 - alpha, n);
    c.chi2 = n >= 1 && s1 <= lim;
    c.resid = res.size() == sig.size();
    c.worst = 0.0;
    for (Eigen::Index i = 0; res.size() == sig.size() && i < res.size(); i++) {
        const double w = std::fabs(res[i]) / sig[i];
        if (!(w <= k)) c.resid = false;
        if (!(w <= c.worst)) c.worst = w;
    }
    c.ok = c.ratio && c.chi2 && c.resid;
    return c;
}

} // namespace tv::pos
