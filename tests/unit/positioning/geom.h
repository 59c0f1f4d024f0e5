// tests/unit/positioning/geom.h: what the estimators' tests simulate: a seeded random source
// that gives the same numbers on every platform, and the float ambiguity covariance of a
// simulated satellite geometry
#pragma once
#include "positioning/positioning.h"
#include <cmath>
#include <cstdint>

namespace tv::pos::test {

// splitmix64, with normal deviates by Box and Muller (the standard library's distributions
// are not the same numbers everywhere)
struct rng {
    uint64_t s;
};

inline uint64_t next(rng &r)
{
    uint64_t z = (r.s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// uniform in (0, 1)
inline double unif(rng &r)
{
    return (static_cast<double>(next(r) >> 11) + 0.5) / 9007199254740992.0;
}

inline double gauss(rng &r)
{
    const double u = unif(r), v = unif(r);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * v);
}

// a draw of N(0, Q) given Q = L' diag(D) L: L' (sqrt(D) e)
inline Eigen::VectorXd drawq(rng &r, const Eigen::MatrixXd &L, const Eigen::VectorXd &D)
{
    Eigen::VectorXd u(D.size());
    for (Eigen::Index i = 0; i < D.size(); i++) u[i] = std::sqrt(D[i]) * gauss(r);
    return L.transpose() * u;
}

// The float double-difference ambiguities (cycles) of nep epochs, 10 s apart, of code and phase
// on GPS L1 and L2 to m satellites spread at random over the sky above 10 degrees (satellite 0
// the reference), the position estimated with them on a short baseline (no ionosphere): their
// covariance, (m - 1) L1 ambiguities then (m - 1) L2. Code and phase sigmas in metres.
inline Eigen::MatrixXd ddqamb(rng &r, int m, int nep, double sigcode, double sigphase)
{
    const double lam[2] = {clight / 1575.42e6, clight / 1227.60e6};
    const int nd = m - 1, na = 2 * nd, nx = 3 + na;
    Eigen::VectorXd az(m), el(m), rate(m);
    for (int i = 0; i < m; i++) {
        az(i) = 2.0 * pi * unif(r);
        el(i) = (10.0 + 80.0 * std::sqrt(unif(r))) * pi / 180.0;
        rate(i) = (unif(r) - 0.5) * 1e-4; // rad/s, the sky's slow turn
    }
    // one frequency's double differences of single differences of variance 2 sigma^2
    Eigen::MatrixXd C = Eigen::MatrixXd::Constant(nd, nd, 1.0);
    C.diagonal().array() += 1.0;
    Eigen::MatrixXd Wc = (2.0 * sigcode * sigcode * C).inverse();
    Eigen::MatrixXd Wp = (2.0 * sigphase * sigphase * C).inverse();
    Eigen::MatrixXd N = Eigen::MatrixXd::Zero(nx, nx);
    for (int e = 0; e < nep; e++) {
        Eigen::MatrixXd G(nd, 3);
        auto dir = [&](int i) {
            const double a = az(i) + rate(i) * 10.0 * e, h = el(i);
            Eigen::Vector3d u(std::cos(h) * std::sin(a), std::cos(h) * std::cos(a), std::sin(h));
            return u;
        };
        for (int i = 1; i < m; i++) G.row(i - 1) = -(dir(i) - dir(0)).transpose();
        for (int f = 0; f < 2; f++) {
            Eigen::MatrixXd Ac = Eigen::MatrixXd::Zero(nd, nx), Ap = Eigen::MatrixXd::Zero(nd, nx);
            Ac.leftCols(3) = G;
            Ap.leftCols(3) = G;
            Ap.block(0, 3 + f * nd, nd, nd) = lam[f] * Eigen::MatrixXd::Identity(nd, nd);
            N += Ac.transpose() * Wc * Ac + Ap.transpose() * Wp * Ap;
        }
    }
    Eigen::MatrixXd Q = N.inverse().bottomRightCorner(na, na);
    return 0.5 * (Q + Q.transpose());
}

// the first n ambiguities of Q, scaled so that their decorrelated bootstrapped success rate is
// ps (the scale found by bisection: the decorrelation does not depend on it)
inline Eigen::MatrixXd scaleps(const Eigen::MatrixXd &Q, int n, double ps)
{
    Eigen::MatrixXd Qn = Q.topLeftCorner(n, n), L;
    Eigen::VectorXd D;
    Eigen::MatrixXi Z;
    ltdl(Qn, L, D);
    zreduce(L, D, Z);
    double lo = -30.0, hi = 30.0; // log of the scale
    for (int i = 0; i < 100; i++) {
        const double mid = 0.5 * (lo + hi);
        if (psboot(D * std::exp(mid)) > ps)
            lo = mid;
        else
            hi = mid;
    }
    return Qn * std::exp(0.5 * (lo + hi));
}

} // namespace tv::pos::test
