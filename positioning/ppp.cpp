// positioning/ppp.cpp: precise point positioning: the extended Kalman filter over the marker's
// position, a receiver clock per system, the troposphere and one float ambiguity per satellite
// on its ionosphere-free phase; and the convergence of a run against its final position
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv::pos {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double omge = 7.2921151467e-5; // the Earth's rotation, rad/s
constexpr double ambvar = 30.0 * 30.0;   // a new ambiguity's variance, m^2 (the code's metres)
constexpr double clkvar = 30.0 * 30.0;   // a clock's variance about its code estimate, m^2
constexpr double posvar = 100.0 * 100.0; // the first position's variance, m^2
constexpr double zwdvar = 0.15 * 0.15;   // the wet delay's a priori variance, m^2
constexpr double gradvar = 0.005 * 0.005;

static int nbase(const settings &set)
{
    return set.ppp.gradients ? pppgrad + 2 : pppgrad;
}

static char satsys(int sat)
{
    return syschars[sat / maxprn];
}

static double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// the BeiDou satellites in geostationary orbit
static bool bdsgeo(int sat)
{
    int prn = sat % maxprn + 1;
    return satsys(sat) == 'C' && (prn <= 5 || prn >= 59);
}

void pppinit(pppstate &st, const obsheader &h, const precise &p, const settings &set)
{
    st.x.resize(0);
    st.P.resize(0, 0);
    st.ambsat.clear();
    st.namb0 = nbase(set);
    st.t = 0.0;
    st.sats = {};
    st.cache = precsats{};
    st.rejrate = 0.0;
    st.nepochs = 0;
    st.n = pppcount{};
    st.ra = hdrantenna(h);
    st.rant = nullptr;
    st.rantwhy.clear();
    if (p.hasatx && st.ra.type.empty()) {
        st.rantwhy = "the observation header names no antenna (ANT # / TYPE)";
    } else if (p.hasatx) {
        st.rant = rcvant(p.atx, st.ra.type, st.ra.radome, st.ra.serial, true, st.rantwhy);
    } else {
        st.rantwhy = "no ANTEX file (--atx): no antenna offsets";
    }
    st.blq = nullptr;
    st.blqwhy.clear();
    if (p.hasblq) st.blq = blqfind(p.blq, h.marker, st.blqwhy);
}

// the index of a satellite's signal on a band with its phase: the code's own signal where it has
// one, else the first of that band with a phase
static int phaseof(const satobs &o, int sig)
{
    if (o.sig[sig].L != 0.0) return sig;
    for (int j = 0; j < o.nsig; j++)
        if (o.sig[j].code[0] == o.sig[sig].code[0] && o.sig[j].L != 0.0) return j;
    return -1;
}

// the ambiguity states' indices in the satellites' records, after states were added or removed
static void reindex(pppstate &st)
{
    for (auto &s : st.sats) s.ia = -1;
    for (size_t k = 0; k < st.ambsat.size(); k++)
        st.sats[static_cast<size_t>(st.ambsat[k])].ia = static_cast<int16_t>(st.namb0 + k);
}

// one satellite's measurements of an epoch, modelled at the predicted state
struct cand {
    int16_t i;         // its entry in the epoch
    int16_t sat;       // dense index
    int16_t sys;       // system index
    double P, L;       // ionosphere-free code and phase, m
    double e[3];       // unit vector receiver to satellite
    double az, el;     // rad
    double model;      // range, satellite clock, antennas, relativity, hydrostatic delay, m
    double wind;       // the phase's wind-up, m
    double mw, gn, ge; // partials of the wet delay and the gradients
    double varc, varp; // code and phase variances, m^2
    double vars;       // of them the satellite's orbit and clock, common to both, m^2
    int slip;          // the detector's verdict (slip* bits of either signal)
    bool dopponly;     // only the Doppler test spoke
    char key[5];       // the pair's codes
    bool code, phase;  // rows used
};

// the rows of idx of the measurements: design, innovations and their covariance (a satellite's
// code and phase share the error of its orbit and clock)
static void pick(const MatrixXd &H, const VectorXd &v, const VectorXd &R,
                 const std::vector<int> &rowc, const std::vector<cand> &cs,
                 const std::vector<int> &idx, MatrixXd &Hs, VectorXd &vs, MatrixXd &Rs)
{
    const auto mi = static_cast<Eigen::Index>(idx.size());
    Hs.resize(mi, H.cols());
    vs.resize(mi);
    Rs = MatrixXd::Zero(mi, mi);
    for (Eigen::Index i = 0; i < mi; i++) {
        int a = idx[static_cast<size_t>(i)];
        Hs.row(i) = H.row(a);
        vs[i] = v[a];
        Rs(i, i) = R[a];
        for (Eigen::Index j = 0; j < i; j++) {
            int b = idx[static_cast<size_t>(j)];
            if (rowc[static_cast<size_t>(a)] == rowc[static_cast<size_t>(b)])
                Rs(i, j) = Rs(j, i) = cs[static_cast<size_t>(rowc[static_cast<size_t>(a)])].vars;
        }
    }
}

// Baarda's w-test of the innovations v of design H against P and R: the global chi-square
// v' S^-1 v (S = H P H' + R) and each innovation's w, (S^-1 v)_i / sqrt((S^-1)_ii): its own
// share once the others are accounted for, so that the common variance of the receiver's clock,
// which every measurement shares, hides no single one's error; false when S is not positive
static bool wtest(const MatrixXd &P, const MatrixXd &H, const MatrixXd &R, const VectorXd &v,
                  double &chi2, VectorXd &w)
{
    MatrixXd S = H * P * H.transpose() + R;
    Eigen::LLT<MatrixXd> llt(S);
    if (llt.info() != Eigen::Success) return false;
    VectorXd a = llt.solve(v);
    // the diagonal of S^-1 = L^-T L^-1: the squared norms of L^-1's columns
    MatrixXd Li = llt.matrixL().solve(MatrixXd::Identity(S.rows(), S.cols()));
    chi2 = v.dot(a);
    w.resize(v.size());
    for (Eigen::Index i = 0; i < v.size(); i++) {
        double sii = Li.col(i).tail(v.size() - i).squaredNorm();
        if (!(sii > 0.0)) return false;
        w[i] = a[i] / std::sqrt(sii);
    }
    return true;
}

// the tides' displacement of the marker at t (solid Earth, ocean loading), ecef m
static void tidedisp(const pppstate &st, const settings &set, double t, const double r[3],
                     const double sun[3], const double moon[3], double d[3])
{
    d[0] = d[1] = d[2] = 0.0;
    if (set.ppp.models & pm_soltide) soltide(t, r, sun, moon, d);
    if ((set.ppp.models & pm_ocean) && st.blq) {
        double o[3];
        oceanload(t, *st.blq, r, o);
        for (int j = 0; j < 3; j++) d[j] += o[j];
    }
}

void pppztd(const pppstate &st, double &ztd, double &sd)
{
    ztd = sd = 0.0;
    if (st.x.size() <= pppzwd) return;
    double r[3] = {st.x[0], st.x[1], st.x[2]}, llh[3];
    ecef2llh(r, llh);
    ztd = tropzhd(llh[0], llh[2], 0.0) + st.x[pppzwd];
    sd = std::sqrt(st.P(pppzwd, pppzwd));
}

static void addsat(std::vector<int16_t> &list, int16_t sat)
{
    if (std::find(list.begin(), list.end(), sat) == list.end()) list.push_back(sat);
}

// the median of a few values (sorted in place)
static double median(std::vector<double> &v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Kinematic: whether the codes put the receiver farther from its predicted position than the walk
// allows (the median of the ionosphere-free codes' residuals there, each system's median taken
// out, beyond 5 m and three sigmas of the walk since the last epoch): then the code solution is
// made, its cost spared in every other epoch
static bool moved(pppstate &st, const epoch &e, const navstore &nav, const precise &p,
                  const settings &set)
{
    const double x[3] = {st.x[0], st.x[1], st.x[2]};
    std::vector<double> r[nsys];
    for (const satobs &o : e.sats) {
        int k = sysidx(o.sys);
        if (k < 0 || !set.use[k]) continue;
        sigpick pk = picksig(o);
        if (pk.pair[0] < 0) continue;
        const sigobs &a = o.sig[pk.pair[0]], &b = o.sig[pk.pair[1]];
        int kf = o.sys == 'R' ? nav.glofrq[static_cast<size_t>(o.prn)] : 0;
        double fa = sigfreq(o.sys, a.code[0], kf), fb = sigfreq(o.sys, b.code[0], kf);
        if (fa == 0.0 || fb == 0.0 || !(a.P > 1e6 && a.P < 1e8) || !(b.P > 1e6 && b.P < 1e8))
            continue;
        satstate s;
        std::string why;
        if (prectx(p, st.cache, o.sat, e.t, a.P, s, why) != prec_ok) continue;
        double d[3] = {s.pos[0] - x[0], s.pos[1] - x[1], s.pos[2] - x[2]};
        double P = (fa * fa * a.P - fb * fb * b.P) / (fa * fa - fb * fb);
        r[k].push_back(P + clight * s.clk_s - std::sqrt(dot3(d, d)));
    }
    std::vector<double> dev;
    for (auto &v : r) {
        if (v.size() < 2) continue;
        std::vector<double> w = v;
        double m = median(w);
        for (double q : v) dev.push_back(std::fabs(q - m));
    }
    if (dev.size() < 4) return true;
    double walk = set.ppp.walk * std::sqrt(std::max(0.0, e.t - st.t));
    return median(dev) > 5.0 + 3.0 * walk;
}

void ppp(pppstate &st, const epoch &e, const navstore &nav, const precise &p, const settings &set,
         solution &sol, std::vector<satuse> &use)
{
    const pppopts &o = set.ppp;
    sol = solution{};
    sol.t = e.t;
    use.assign(e.sats.size(), satuse{});
    for (size_t i = 0; i < e.sats.size(); i++) use[i].sat = e.sats[i].sat;

    // the code solution: the first position, and in kinematic a motion the walk cannot follow
    const bool started = st.x.size() > 0;
    solution spp;
    std::vector<satuse> suse;
    double prior[3];
    if (started) prior[0] = st.x[0], prior[1] = st.x[1], prior[2] = st.x[2];
    if (!started || (o.mode == 1 && moved(st, e, nav, p, set)))
        singlep(e, nav, p, st.cache, st.ra, set, started ? prior : nullptr, spp, suse);
    if (!started) {
        if (spp.q == q_none) {
            sol.why = spp.why;
            return;
        }
        const int n = nbase(set);
        st.x = VectorXd::Zero(n);
        st.P = MatrixXd::Zero(n, n);
        for (int j = 0; j < 3; j++) st.x[j] = spp.pos[j], st.P(j, j) = posvar;
        for (int k = 0; k < nsys; k++)
            st.x[pppclk + k] = spp.clk[k], st.P(pppclk + k, pppclk + k) = clkvar;
        double llh[3];
        ecef2llh(spp.pos, llh);
        st.x[pppzwd] = tropzwd(llh[2]);
        st.P(pppzwd, pppzwd) = zwdvar;
        if (o.gradients) st.P(pppgrad, pppgrad) = st.P(pppgrad + 1, pppgrad + 1) = gradvar;
        st.namb0 = n;
        st.t = e.t;
    }

    // the time update: the transition is the identity, so only the noise is added
    const double dt = std::max(0.0, e.t - st.t);
    if (o.mode == 1) {
        for (int j = 0; j < 3; j++) st.P(j, j) += o.walk * o.walk * dt;
        if (spp.q != q_none) {
            // a move beyond five sigmas of the walk and the code fix: the position starts again
            // from the code fix
            double d2 = 0.0, v = 0.0;
            for (int j = 0; j < 3; j++) {
                d2 += (spp.pos[j] - st.x[j]) * (spp.pos[j] - st.x[j]);
                v += st.P(j, j) + spp.cov[4 * j];
            }
            if (d2 > 25.0 * v)
                for (int j = 0; j < 3; j++) kfreset(st.x, st.P, j, spp.pos[j], posvar);
        }
    }
    st.P(pppzwd, pppzwd) += o.zwdwalk * o.zwdwalk * dt;
    if (o.gradients)
        for (int j = 0; j < 2; j++) st.P(pppgrad + j, pppgrad + j) += o.gradwalk * o.gradwalk * dt;
    // ambiguities of satellites unseen too long are dropped
    {
        std::vector<int> drop;
        for (size_t k = 0; k < st.ambsat.size(); k++) {
            const pppsat &s = st.sats[static_cast<size_t>(st.ambsat[k])];
            if (e.t - s.last > o.ambgap) drop.push_back(st.namb0 + static_cast<int>(k));
        }
        if (!drop.empty()) {
            kfremove(st.x, st.P, drop);
            std::vector<int16_t> keep;
            for (size_t k = 0; k < st.ambsat.size(); k++)
                if (std::find(drop.begin(), drop.end(), st.namb0 + static_cast<int>(k)) ==
                    drop.end())
                    keep.push_back(st.ambsat[k]);
                else
                    st.sats[static_cast<size_t>(st.ambsat[k])].last = 0.0;
            st.ambsat = keep;
        }
        reindex(st);
    }

    // the epoch's models of the receiver: the tides at the predicted marker, the antenna's
    // reference point above it
    double xm[3] = {st.x[0], st.x[1], st.x[2]}, sun[3], moon[3];
    sunmoonat(st.cache, e.t, sun, moon);
    double tide[3], llh[3], E[9], ra[3];
    tidedisp(st, set, e.t, xm, sun, moon, tide);
    ecef2llh(xm, llh);
    enumat(llh, E);
    for (int j = 0; j < 3; j++)
        ra[j] = xm[j] + tide[j] + E[j] * st.ra.enu[0] + E[3 + j] * st.ra.enu[1] +
                E[6 + j] * st.ra.enu[2];
    double rl[3];
    ecef2llh(ra, rl);
    const double zhd = tropzhd(rl[0], rl[2], 0.0);
    // the slip tests for codes of decimetres at 30 s: the Melbourne-Wuebbena arc's first sigma
    // 0.6 cycles and five of its own sigmas later (the defaults, for better codes, restarted
    // arcs on most satellites every few minutes on multipath of 0.3 m)
    slipopts so = slipdefaults();
    so.mwsig0_cyc = 0.6;
    so.mwk = 5.0;
    so.mwmin_cyc = 1.0;

    std::vector<cand> cs;
    cs.reserve(e.sats.size());
    int ndop = 0, ndoponly = 0;
    for (size_t i = 0; i < e.sats.size(); i++) {
        const satobs &ob = e.sats[i];
        satuse &u = use[i];
        int k = sysidx(ob.sys);
        if (k < 0 || !set.use[k]) {
            u.why = 7;
            continue;
        }
        if (duplicate(e, i)) {
            u.why = 5;
            sol.duplicates++;
            continue;
        }
        if (bdsgeo(ob.sat)) {
            st.n.left[k][pl_geo]++;
            continue;
        }
        pppsat &ps = st.sats[static_cast<size_t>(ob.sat)];
        sigpick pk = picksig(ob);
        int ia = pk.pair[0] >= 0 ? phaseof(ob, pk.pair[0]) : -1;
        int ib = pk.pair[1] >= 0 ? phaseof(ob, pk.pair[1]) : -1;
        int kf = ob.sys == 'R' ? nav.glofrq[static_cast<size_t>(ob.prn)] : 0;
        double fa = 0.0, fb = 0.0;
        if (ia >= 0 && ib >= 0) {
            fa = sigfreq(ob.sys, ob.sig[pk.pair[0]].code[0], kf);
            fb = sigfreq(ob.sys, ob.sig[pk.pair[1]].code[0], kf);
        }
        const sigobs *ca = ia >= 0 ? &ob.sig[pk.pair[0]] : nullptr;
        const sigobs *cb = ib >= 0 ? &ob.sig[pk.pair[1]] : nullptr;
        if (!ca || !cb || fa == 0.0 || fb == 0.0 || !(ca->P > 1e6 && ca->P < 1e8) ||
            !(cb->P > 1e6 && cb->P < 1e8)) {
            st.n.left[k][pl_nopair]++;
            u.why = 3;
            continue;
        }
        satstate s;
        std::string why;
        int16_t pr = prectx(p, st.cache, ob.sat, e.t, ca->P, s, why);
        if (pr != prec_ok) {
            st.n.left[k][pr == prec_noclock ? pl_noclock : pl_noorbit]++;
            if (pr == prec_noclock) addsat(st.n.noclock, ob.sat);
            u.why = 1;
            continue;
        }
        // the satellite turned by the Earth's rotation over the signal's travel
        double d[3], rs[3];
        for (int j = 0; j < 3; j++) d[j] = s.pos[j] - ra[j];
        double a = omge * std::sqrt(dot3(d, d)) / clight;
        rs[0] = std::cos(a) * s.pos[0] + std::sin(a) * s.pos[1];
        rs[1] = -std::sin(a) * s.pos[0] + std::cos(a) * s.pos[1];
        rs[2] = s.pos[2];
        for (int j = 0; j < 3; j++) d[j] = rs[j] - ra[j];
        double rho = std::sqrt(dot3(d, d));
        cand c = {};
        c.i = static_cast<int16_t>(i);
        c.sat = ob.sat;
        c.sys = static_cast<int16_t>(k);
        for (int j = 0; j < 3; j++) c.e[j] = d[j] / rho;
        azel(ra, rl, rs, c.az, c.el);
        u.az = c.az, u.el = c.el;
        if (c.el < set.mask) {
            st.n.left[k][pl_mask]++;
            u.why = 2;
            continue;
        }
        // the attitude, and the eclipses and turns where it is not known
        const antenna *an = precsatant(p, st.cache, ob.sat, e.t);
        satframe f;
        bool att = satattitude(s.pos, s.vel, sun, an ? yawratemax(an->type) : yawratemax(""), f);
        if (!att || ((o.models & pm_eclipse) && (f.flags & (attshadow | attturn)))) {
            st.n.left[k][pl_eclipse]++;
            ps.out = true;
            continue;
        }
        if (!an && (o.models & pm_satant)) {
            if (o.skipnoant) {
                st.n.left[k][pl_noant]++;
                continue;
            }
            addsat(st.n.noant, ob.sat);
        }
        const double ga = fa * fa / (fa * fa - fb * fb), gb = -fb * fb / (fa * fa - fb * fb);
        // the antennas' corrections on each frequency, combined as the measurements are
        double ant = 0.0;
        if (an && (o.models & pm_satant)) {
            char c1[4], c2[4];
            antcode(ob.sys, ca->code[0], c1);
            antcode(ob.sys, cb->code[0], c2);
            const antfreq *qa = antfreqof(*an, c1), *qb = antfreqof(*an, c2);
            if (!qa || !qb) {
                // a band the entry lacks: its other band's offsets (said as a missing antenna)
                addsat(st.n.noant, ob.sat);
                if (!qa) qa = qb;
                if (!qb) qb = qa;
            }
            if (qa && qb)
                ant += ga * satantrange(*an, *qa, f, s.pos, ra) +
                       gb * satantrange(*an, *qb, f, s.pos, ra);
        }
        if (st.rant && (o.models & pm_rcvant)) {
            bool fl1, fl2;
            const antfreq *qa = rcvfreq(*st.rant, ob.sys, ca->code[0], kf, fl1);
            const antfreq *qb = rcvfreq(*st.rant, ob.sys, cb->code[0], kf, fl2);
            for (int w = 0; w < 2; w++)
                if (w ? fl2 : fl1) {
                    char cc[4];
                    antcode(ob.sys, (w ? cb : ca)->code[0], cc);
                    if (std::find(st.n.rcvfell.begin(), st.n.rcvfell.end(), cc) ==
                        st.n.rcvfell.end())
                        st.n.rcvfell.push_back(cc);
                }
            if (qa && qb)
                ant += ga * rcvantrange(*st.rant, *qa, c.az, c.el) +
                       gb * rcvantrange(*st.rant, *qb, c.az, c.el);
        }
        double mh, mw;
        nmf(e.t, rl[0], rl[2], c.el, mh, mw);
        c.mw = mw;
        double gm = gradmf(c.el);
        c.gn = gm * std::cos(c.az), c.ge = gm * std::sin(c.az);
        c.model = rho - clight * s.clk_s + zhd * mh + ant +
                  ((o.models & pm_shapiro) ? shapiro(rs, ra) : 0.0);
        // the code biases against the precise clocks' datum
        double ba = 0.0, bb = 0.0;
        if (o.models & pm_biases) {
            int16_t s1, s2;
            ba = codebias(p, nav, ob.sat, ca->code, e.t, s1);
            bb = codebias(p, nav, ob.sat, cb->code, e.t, s2);
            st.n.biassrc[s1]++, st.n.biassrc[s2]++;
        }
        const sigobs &la = ob.sig[ia], &lb = ob.sig[ib];
        c.P = ga * (ca->P - ba) + gb * (cb->P - bb);
        c.L = ga * la.L * clight / fa + gb * lb.L * clight / fb;
        c.wind = 0.0;
        if (o.models & pm_windup) {
            if (ps.out) ps.wu = windup{};
            c.wind = windupcyc(ps.wu, f, s.pos, ra) * clight / (fa + fb);
        }
        // noise: a + a / sin el at the zenith's value, times the combination's gain
        double se = std::sin(c.el), g2 = ga * ga + gb * gb;
        double ep = o.errphase * o.errphase * (1.0 + 1.0 / (se * se)) * g2;
        c.vars = s.var;
        c.varp = ep + s.var;
        c.varc = ep * o.errratio * o.errratio * (ob.sys == 'R' ? 2.25 : 1.0) + s.var;
        // the slip detector over the pair's two signals
        std::array<slipsig, slipnsig> sg = {};
        sg[0] = {fa, la.L, ca->P, la.D, la.lli};
        sg[1] = {fb, lb.L, cb->P, lb.D, lb.lli};
        // the geometry-free test above four sigmas of its step's noise (two epochs of two
        // phases) at this elevation: the default 4 cm, for a few millimetres of phase, fired on
        // every low satellite at 1 Hz with the simulator's 12 mm there
        // and the Melbourne-Wuebbena test never below three sigmas of the codes' noise there (a
        // setting satellite's codes grow noisier than its arc's own sigma says)
        slipopts sso = so;
        const double grow = std::sqrt(1.0 + 1.0 / (se * se));
        sso.gfbase_m = std::max(so.gfbase_m, 8.0 * o.errphase * grow);
        const double wl = clight / (fa - fb), nl = std::sqrt(fa * fa + fb * fb) / (fa + fb);
        sso.mwmin_cyc = std::max(so.mwmin_cyc, 3.0 * o.errphase * o.errratio * grow * nl / wl);
        slipout sl = slipdetect(ps.slip, e.t, sg, sso);
        ps.slip = sl.next;
        int w = sl.why[0] | sl.why[1];
        c.slip = w & ~slipNEW;
        if (la.D != 0.0 && lb.D != 0.0 && ps.last > 0.0) {
            ndop++;
            if (c.slip && (c.slip & ~slipDOP) == 0) c.dopponly = true, ndoponly++;
        }
        std::snprintf(c.key, sizeof c.key, "%c%c%c%c", ca->code[0], ca->code[1], cb->code[0],
                      cb->code[1]);
        u.sig[0] = pk.pair[0], u.sig[1] = pk.pair[1];
        cs.push_back(c);
    }
    // every phase off its Doppler at once: the receiver's clock jumped (codes and phases alike),
    // no satellite slipped
    if (ndop >= 4 && 2 * ndoponly > ndop) {
        st.n.clockjumps++;
        for (cand &c : cs)
            if (c.dopponly) c.slip = 0;
    }

    // the ambiguities: a slip, a new pair of signals, a return from an eclipse or a gap starts
    // the satellite's again
    for (cand &c : cs) {
        pppsat &ps = st.sats[static_cast<size_t>(c.sat)];
        double n0 = c.L - c.P;
        bool again = c.slip || ps.out || std::strncmp(ps.key, c.key, 4) != 0;
        if (ps.ia >= 0 && again) {
            if (c.slip) st.n.slips++;
            kfreset(st.x, st.P, ps.ia, n0, ambvar);
            ps.arc = 0;
        } else if (ps.ia < 0) {
            kfinsert(st.x, st.P, static_cast<int>(st.x.size()), n0, ambvar);
            st.ambsat.push_back(c.sat);
            reindex(st);
            ps.arc = 0;
        }
        ps.out = false;
        ps.last = e.t;
        ps.arc++;
        std::memcpy(ps.key, c.key, sizeof ps.key);
    }

    // the clocks afresh each epoch, about the median of the codes' estimates of each system
    for (int k = 0; k < nsys; k++) {
        std::vector<double> v;
        for (const cand &c : cs)
            if (c.sys == k) v.push_back(c.P - (c.model + st.x[pppzwd] * c.mw));
        if (!v.empty()) kfreset(st.x, st.P, pppclk + k, median(v), clkvar);
    }

    // the measurements: every satellite's code and phase
    const Eigen::Index n = st.x.size();
    const int m = static_cast<int>(2 * cs.size());
    if (cs.size() < 4) {
        sol.why = nofix_fewsats;
        st.t = e.t;
        return;
    }
    MatrixXd H = MatrixXd::Zero(m, n);
    VectorXd v(m), R(m);
    std::vector<int> rowc(static_cast<size_t>(m)); // the candidate of each row
    std::vector<bool> rowph(static_cast<size_t>(m));
    int r = 0;
    for (size_t ci = 0; ci < cs.size(); ci++) {
        cand &c = cs[ci];
        const pppsat &ps = st.sats[static_cast<size_t>(c.sat)];
        double tro = st.x[pppzwd] * c.mw;
        if (o.gradients) tro += st.x[pppgrad] * c.gn + st.x[pppgrad + 1] * c.ge;
        double base = c.model + st.x[pppclk + c.sys] + tro;
        for (int ph = 0; ph < 2; ph++) {
            for (int j = 0; j < 3; j++) H(r, j) = -c.e[j];
            H(r, pppclk + c.sys) = 1.0;
            H(r, pppzwd) = c.mw;
            if (o.gradients) H(r, pppgrad) = c.gn, H(r, pppgrad + 1) = c.ge;
            if (ph) {
                H(r, ps.ia) = 1.0;
                v[r] = c.L - (base + c.wind + st.x[ps.ia]);
                R[r] = c.varp;
            } else {
                v[r] = c.P - base;
                R[r] = c.varc;
            }
            rowc[static_cast<size_t>(r)] = static_cast<int>(ci);
            rowph[static_cast<size_t>(r)] = ph;
            r++;
        }
        c.code = c.phase = true;
    }
    // the innovation tests: while the global test fails, the measurement of the largest w beyond
    // the limit goes (a code left out, a phase's ambiguity started again) and the rest are
    // tested again
    std::vector<bool> on(static_cast<size_t>(m), true);
    int nrej = 0;
    for (int it = 0; it < m; it++) {
        std::vector<int> idx;
        for (int i = 0; i < m; i++)
            if (on[static_cast<size_t>(i)]) idx.push_back(i);
        MatrixXd Hs, Rs;
        VectorXd vs, w;
        pick(H, v, R, rowc, cs, idx, Hs, vs, Rs);
        double chi2;
        if (!wtest(st.P, Hs, Rs, vs, chi2, w)) break;
        const size_t mi = idx.size();
        if (st.chi2tab.size() <= mi) {
            // the global test's limits, computed once for each count of measurements
            size_t n0 = st.chi2tab.size();
            st.chi2tab.resize(mi + 1);
            for (size_t k = n0; k <= mi; k++)
                st.chi2tab[k] = k ? chi2inv(0.999, static_cast<int>(k)) : 0.0;
        }
        if (chi2 <= st.chi2tab[mi]) break;
        Eigen::Index wi;
        if (w.cwiseAbs().maxCoeff(&wi) <= o.reject) break;
        auto rw = static_cast<size_t>(idx[static_cast<size_t>(wi)]);
        cand &c = cs[static_cast<size_t>(rowc[rw])];
        if (rowph[rw]) {
            // a slip the detector missed, or a phase gone wrong: its ambiguity starts again
            pppsat &ps = st.sats[static_cast<size_t>(c.sat)];
            nrej++;
            kfreset(st.x, st.P, ps.ia, st.x[ps.ia] + v[static_cast<Eigen::Index>(rw)], ambvar);
            v[static_cast<Eigen::Index>(rw)] = 0.0;
            ps.arc = 1;
            st.n.phaseout++;
        } else {
            on[rw] = false;
            c.code = false;
            st.n.codeout++;
        }
    }
    // static: the share of phases rejected, averaged over some 20 epochs, beyond 2 % (a receiver
    // that stands still has its phases rejected a few times a day; one moving 1 cm/s, half of
    // them every epoch; one creeping 1 m an hour, one now and then from ten minutes on)
    if (o.mode == 2) {
        st.rejrate = 0.95 * st.rejrate + 0.05 * nrej / static_cast<double>(cs.size());
        if (++st.nepochs > 20 && st.rejrate > 0.02) {
            if (st.n.moving == 0) st.n.movingfrom = e.t;
            st.n.moving++;
        }
    }
    std::vector<int> idx;
    for (int i = 0; i < m; i++)
        if (on[static_cast<size_t>(i)]) idx.push_back(i);
    const auto mi = static_cast<Eigen::Index>(idx.size());
    MatrixXd Hs, Rs;
    VectorXd vs;
    pick(H, v, R, rowc, cs, idx, Hs, vs, Rs);
    VectorXd x0 = st.x;
    if (kfupdate(st.x, st.P, Hs, Rs, vs) != 0) {
        sol.why = nofix_residual;
        st.t = e.t;
        return;
    }
    st.t = e.t;
    // the post-fit residuals
    VectorXd post = vs - Hs * (st.x - x0);
    double chi2 = 0.0;
    for (Eigen::Index i = 0; i < mi; i++) {
        auto ri = static_cast<size_t>(idx[static_cast<size_t>(i)]);
        chi2 += post[i] * post[i] / Rs(i, i);
        if (rowph[ri])
            use[static_cast<size_t>(cs[static_cast<size_t>(rowc[ri])].i)].resid = post[i];
    }
    int ns = 0;
    for (const cand &c : cs) {
        satuse &u = use[static_cast<size_t>(c.i)];
        u.used = c.code || c.phase;
        if (!c.code) u.why = 4;
        if (!u.used) continue;
        ns++;
        sol.bysys[c.sys]++;
        st.n.used[c.sys]++;
    }
    for (const cand &c : cs)
        if (!c.code) st.n.left[c.sys][pl_code]++;
    sol.ns = static_cast<int16_t>(ns);
    sol.chi2 = chi2;
    sol.dof = static_cast<int16_t>(mi - n);
    for (int j = 0; j < 3; j++) sol.pos[j] = st.x[j];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) sol.cov[3 * a + b] = st.P(a, b);
    for (int k = 0; k < nsys; k++) sol.clk[k] = st.x[pppclk + k];
    if (ns < 4) {
        sol.why = nofix_fewsats;
        return;
    }
    sol.q = q_ppp;
}

// the largest extent of two boxes together, m
static double unionext(const convbox &a, const convbox &b)
{
    double e = 0.0;
    for (int j = 0; j < 3; j++)
        e = std::max(e, std::max(a.hi[j], b.hi[j]) - std::min(a.lo[j], b.lo[j]));
    return e;
}

void convadd(convtrack &c, double t, const double x[3], double sd3)
{
    if (c.b.empty()) c.first = t;
    for (int k = 0; k < 2; k++) {
        double lim = k ? 0.05 : 0.10;
        if (sd3 < lim && c.sigt[k] < 0.0) c.sigt[k] = t;
        if (sd3 >= lim) c.sigt[k] = -1.0;
    }
    if (!c.b.empty()) {
        convbox &b = c.b.back();
        double lo[3], hi[3];
        bool fits = true;
        for (int j = 0; j < 3; j++) {
            lo[j] = std::min(b.lo[j], x[j]), hi[j] = std::max(b.hi[j], x[j]);
            if (hi[j] - lo[j] > convbig) fits = false;
        }
        if (fits) {
            for (int j = 0; j < 3; j++) b.lo[j] = lo[j], b.hi[j] = hi[j];
            b.t1 = t;
            return;
        }
    }
    if (static_cast<int>(c.b.size()) == convmax) {
        // full: the neighbours whose union is smallest merged, a quarter of the boxes (the
        // settled positions' boxes go first, the convergence's stay as they are)
        std::vector<std::pair<double, size_t>> ext;
        for (size_t i = 0; i + 1 < c.b.size(); i++)
            ext.push_back({unionext(c.b[i], c.b[i + 1]), i});
        std::sort(ext.begin(), ext.end());
        std::vector<bool> into(c.b.size(), false); // box i merged into i - 1
        size_t merged = 0;
        for (const auto &e : ext) {
            if (merged >= c.b.size() / 4) break;
            size_t i = e.second;
            if (into[i] || into[i + 1] || (i + 2 < c.b.size() && into[i + 2])) continue;
            into[i + 1] = true;
            merged++;
        }
        std::vector<convbox> nb;
        for (size_t i = 0; i < c.b.size(); i++) {
            if (!into[i]) {
                nb.push_back(c.b[i]);
                continue;
            }
            convbox &m = nb.back();
            for (int j = 0; j < 3; j++)
                m.lo[j] = std::min(m.lo[j], c.b[i].lo[j]),
                m.hi[j] = std::max(m.hi[j], c.b[i].hi[j]);
            m.t1 = c.b[i].t1;
        }
        c.b = nb;
    }
    convbox b;
    b.t0 = b.t1 = t;
    for (int j = 0; j < 3; j++) b.lo[j] = b.hi[j] = x[j];
    c.b.push_back(b);
}

double convtime(const convtrack &c, const double fin[3], double r)
{
    // the last box with a corner farther than r from fin
    for (size_t i = c.b.size(); i-- > 0;) {
        const convbox &b = c.b[i];
        double d2 = 0.0;
        for (int j = 0; j < 3; j++) {
            double a = std::max(std::fabs(b.lo[j] - fin[j]), std::fabs(b.hi[j] - fin[j]));
            d2 += a * a;
        }
        if (d2 > r * r) return i + 1 < c.b.size() ? c.b[i + 1].t0 - c.first : -1.0;
    }
    return 0.0;
}

} // namespace tv::pos
