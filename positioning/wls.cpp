// positioning/wls.cpp: the weighted least squares of the code estimators and its fault tests
#include "positioning/positioning.h"
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace tv::pos {

constexpr double omge = 7.2921151467e-5; // the Earth's rotation, rad/s (WGS84)
constexpr int nclkmax = nsys * 2;        // clock unknowns: system and frequency slot

double chi2wh(double p, int n)
{
    if (n <= 0) return 0.0;
    // the standard normal quantile by Acklam's rational approximation (tail branch)
    double q = 1.0 - p;
    double t = std::sqrt(-2.0 * std::log(q));
    double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                       (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
    double k = n, a = 2.0 / (9.0 * k);
    double c = 1.0 - a + z * std::sqrt(a);
    return k * c * c * c;
}

namespace {

// one solve of a subset of the rows: the state, its covariance and the test figures
struct fit {
    bool ok = {};
    double x[3 + nclkmax] = {};
    int map[nclkmax] = {}; // clock unknown -> column (-1 absent)
    int nx = {};
    double chi2 = {};
    int dof = {};
    int n = {}; // rows used (above the mask)
    double gdop = {};
    Eigen::MatrixXd Q;          // covariance of the unknowns
    std::vector<double> v, var; // per row: residual, variance (0 var: not used)
    std::vector<double> az, el;
};

bool known(const double *x)
{
    double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    return r > 6.0e6 && r < 7.0e6;
}

// The Gauss-Newton iterations of the weighted least squares over the rows in on (true: in).
// The elevation mask, troposphere and ionosphere apply once a position is known.
fit solve(const std::vector<coderow> &rows, const std::vector<bool> &on, const navstore &nav,
          const settings &set, const double *x0, const double *mp)
{
    fit f;
    size_t nr = rows.size();
    f.v.assign(nr, 0.0), f.var.assign(nr, 0.0), f.az.assign(nr, 0.0), f.el.assign(nr, 0.0);
    for (int c = 0; c < nclkmax; c++) f.map[c] = -1;
    int nx = 3;
    f.nx = 0;
    double x[3 + nclkmax] = {};
    for (int j = 0; j < 3; j++) x[j] = x0 ? x0[j] : 0.0;
    // the elevation mask from one position for the whole solve (the iterates of a fit spoiled by
    // a gross error would mask satellites at random)
    std::vector<bool> masked(nr, false);
    if (mp && known(mp)) {
        double ml[3];
        ecef2llh(mp, ml);
        for (size_t i = 0; i < nr; i++) {
            double az, el;
            azel(mp, ml, rows[i].spos, az, el);
            masked[i] = el < set.mask;
        }
    }
    for (size_t i = 0; i < nr; i++)
        if (on[i] && !masked[i] && f.map[rows[i].clk] < 0) f.map[rows[i].clk] = nx++;
    f.nx = nx;
    Eigen::MatrixXd H(static_cast<Eigen::Index>(nr), nx);
    Eigen::VectorXd w(static_cast<Eigen::Index>(nr)), v(static_cast<Eigen::Index>(nr));
    bool conv = false;
    int n = 0;
    for (int it = 0; it < 12; it++) {
        bool pk = known(x);
        double llh[3] = {0.0, 0.0, -1e7};
        if (pk) ecef2llh(x, llh);
        H.setZero();
        n = 0;
        for (size_t i = 0; i < nr; i++) {
            auto ii = static_cast<Eigen::Index>(i);
            w[ii] = 0.0, v[ii] = 0.0;
            f.var[i] = 0.0;
            if (!on[i]) continue;
            const coderow &r = rows[i];
            // the satellite turned by the Earth's rotation over the signal's travel
            double d[3], rs[3];
            double rho = 0.0;
            for (int j = 0; j < 3; j++) d[j] = r.spos[j] - x[j];
            rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            double a = omge * rho / clight;
            rs[0] = std::cos(a) * r.spos[0] + std::sin(a) * r.spos[1];
            rs[1] = -std::sin(a) * r.spos[0] + std::cos(a) * r.spos[1];
            rs[2] = r.spos[2];
            for (int j = 0; j < 3; j++) d[j] = rs[j] - x[j];
            rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            double az = 0.0, el = pi / 2.0;
            if (pk) azel(x, llh, rs, az, el);
            f.az[i] = az, f.el[i] = el;
            if (masked[i]) continue;
            double trop = pk && set.tropo ? saastamoinen(llh, el) : 0.0;
            double ion = 0.0;
            if (pk && r.iono != 0.0 && nav.hasion)
                ion = r.iono * klobuchar(nav.ion, llh, az, el, r.t);
            double se = std::sin(el > 0.05 ? el : 0.05);
            double var = set.errcode * set.errcode * (1.0 + 1.0 / (se * se)) * r.fact * r.fact;
            if (r.snr > 0.0 && r.snr < set.snrmin)
                var *= std::pow(10.0, (set.snrmin - r.snr) / 10.0);
            var += r.var0;
            if (r.iono != 0.0) {
                double iv = nav.hasion ? 0.5 * ion : 5.0 * r.iono;
                var += iv * iv;
            }
            if (set.tropo) {
                double tv = 0.3 / (se + 0.1);
                var += tv * tv;
            }
            v[ii] = r.y - (rho + trop + ion - r.base + x[f.map[r.clk]]);
            for (int j = 0; j < 3; j++) H(ii, j) = -d[j] / rho;
            H(ii, f.map[r.clk]) = 1.0;
            w[ii] = 1.0 / var;
            f.var[i] = var;
            f.v[i] = v[ii];
            n++;
        }
        if (n < nx) {
            f.n = n;
            return f;
        }
        Eigen::MatrixXd N = H.transpose() * w.asDiagonal() * H;
        Eigen::VectorXd b = H.transpose() * (w.asDiagonal() * v);
        Eigen::LDLT<Eigen::MatrixXd> ld(N);
        if (ld.info() != Eigen::Success || !ld.isPositive()) return f;
        Eigen::VectorXd dx = ld.solve(b);
        for (int j = 0; j < nx; j++) x[j] += dx[j];
        if (!std::isfinite(dx.norm())) return f;
        if (dx.head(3).norm() < 1e-4 && it > 0) {
            conv = true;
            break;
        }
    }
    if (!conv || !known(x)) return f;
    // the residuals at the solution
    f.chi2 = 0.0;
    for (size_t i = 0; i < nr; i++)
        if (f.var[i] > 0.0) f.chi2 += f.v[i] * f.v[i] / f.var[i];
    Eigen::MatrixXd N = H.transpose() * w.asDiagonal() * H;
    f.Q = N.ldlt().solve(Eigen::MatrixXd::Identity(nx, nx));
    f.Q = 0.5 * (f.Q + f.Q.transpose());
    // the geometry: unweighted, position and the first clock
    Eigen::MatrixXd Hu = H;
    for (Eigen::Index i = 0; i < Hu.rows(); i++)
        if (w[i] == 0.0) Hu.row(i).setZero();
    Eigen::MatrixXd G = (Hu.transpose() * Hu).ldlt().solve(Eigen::MatrixXd::Identity(nx, nx));
    f.gdop = std::sqrt(std::fabs(G(0, 0) + G(1, 1) + G(2, 2) + G(3, 3)));
    for (int j = 0; j < nx; j++) f.x[j] = x[j];
    f.n = n;
    f.dof = n - nx;
    f.ok = true;
    return f;
}

bool passes(const fit &f, const settings &set)
{
    if (!f.ok) return false;
    if (f.dof <= 0) return true;
    return f.chi2 <= chi2wh(1.0 - set.chi2p, f.dof);
}

} // namespace

void codefix(const std::vector<coderow> &rows, const navstore &nav, const settings &set,
             const double *prior, solq qok, solution &sol, std::vector<satuse> &use)
{
    std::vector<bool> on(rows.size(), true);
    const double *x0 = prior && known(prior) ? prior : nullptr;
    // the mask's position: the prior, else a first fit of every satellite without a mask
    double mpos[3] = {};
    const double *mp = x0;
    if (!mp) {
        fit f0 = solve(rows, on, nav, set, nullptr, nullptr);
        if (f0.ok) {
            for (int j = 0; j < 3; j++) mpos[j] = f0.x[j];
            mp = mpos;
        }
    }
    const double *start = x0 ? x0 : mp;
    fit f = solve(rows, on, nav, set, start, mp);
    int excluded = 0;
    // satellites in the rows (a satellite may have a row per frequency)
    std::vector<int16_t> sats;
    for (const coderow &r : rows)
        if (std::find(sats.begin(), sats.end(), r.sat) == sats.end()) sats.push_back(r.sat);
    // Exclusion is sound while the faults are few against the redundancy: at most a third of
    // the satellites, and never down to a fit that cannot test itself (two degrees of freedom
    // left at least); beyond, the epoch is refused rather than fixed on what is left
    int maxex = std::min<int>(set.maxexclude, std::max<int>(1, static_cast<int>(sats.size()) / 3));
    while (!passes(f, set)) {
        if (excluded >= maxex) break;
        // leave each satellite out in turn: the one whose absence leaves the best fit goes
        int best = -1;
        double bestscore = 1e300, second = 1e300;
        fit bestfit;
        for (size_t k = 0; k < sats.size(); k++) {
            std::vector<bool> o2 = on;
            bool any = false;
            for (size_t i = 0; i < rows.size(); i++)
                if (rows[i].sat == sats[k] && o2[i]) o2[i] = false, any = true;
            if (!any) continue;
            fit g = solve(rows, o2, nav, set, start, mp);
            if (!g.ok || g.dof < 1) continue;
            double score = g.chi2 / chi2wh(1.0 - set.chi2p, g.dof);
            if (score < bestscore) {
                second = bestscore;
                bestscore = score, best = static_cast<int>(k), bestfit = g;
            } else if (score < second) {
                second = score;
            }
        }
        // one degree of freedom left identifies the fault only when it stands out: its absence
        // passes the test and every other satellite's absence fails it by far
        if (best >= 0 && bestfit.dof < 2 && !(bestscore <= 1.0 && second > 10.0)) best = -1;
        if (best < 0) break;
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i].sat == sats[static_cast<size_t>(best)]) {
                on[i] = false;
                if (rows[i].use >= 0) use[static_cast<size_t>(rows[i].use)].why = 4;
            }
        excluded++;
        f = bestfit;
    }
    // without a prior, the mask once more from the position found
    if (!x0 && f.ok && passes(f, set)) {
        double fx[3] = {f.x[0], f.x[1], f.x[2]};
        fit g = solve(rows, on, nav, set, fx, fx);
        if (g.ok && passes(g, set)) f = g;
    }
    sol.excluded = static_cast<int16_t>(excluded);
    for (size_t i = 0; i < rows.size(); i++) {
        if (rows[i].use < 0) continue;
        satuse &u = use[static_cast<size_t>(rows[i].use)];
        u.az = f.az.empty() ? 0.0 : f.az[i];
        u.el = f.el.empty() ? 0.0 : f.el[i];
        if (on[i] && f.ok && f.var[i] > 0.0) {
            u.used = true;
            u.resid = f.v[i];
        } else if (on[i] && f.ok && u.why == 0) {
            u.why = 2; // below the mask
        }
    }
    if (!f.ok) {
        sol.q = q_none;
        sol.why = f.n < 4 ? nofix_fewsats : nofix_residual;
        return;
    }
    sol.gdop = f.gdop;
    sol.chi2 = f.chi2;
    sol.dof = static_cast<int16_t>(f.dof);
    if (!passes(f, set) || (excluded > 0 && f.dof < 1)) {
        sol.q = q_none;
        sol.why = nofix_residual;
        return;
    }
    if (f.gdop > set.maxgdop) {
        sol.q = q_none;
        sol.why = nofix_geometry;
        return;
    }
    for (int j = 0; j < 3; j++) sol.pos[j] = f.x[j];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) sol.cov[3 * a + b] = f.Q(a, b);
    for (int s = 0; s < nsys; s++) {
        int c = f.map[2 * s] >= 0 ? f.map[2 * s] : f.map[2 * s + 1];
        sol.clk[s] = c >= 0 ? f.x[c] : 0.0;
    }
    sol.ns = 0;
    for (int s = 0; s < nsys; s++) sol.bysys[s] = 0;
    std::vector<int16_t> counted;
    for (size_t i = 0; i < rows.size(); i++) {
        if (!on[i] || f.var[i] <= 0.0) continue;
        if (std::find(counted.begin(), counted.end(), rows[i].sat) != counted.end()) continue;
        counted.push_back(rows[i].sat);
        sol.ns++;
        sol.bysys[rows[i].sat / maxprn]++;
    }
    sol.q = qok;
    sol.why = nofix_none;
}

} // namespace tv::pos
