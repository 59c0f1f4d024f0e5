// positioning/single.cpp: single-point positioning of one epoch over every system
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv::pos {

// The satellite at its time of transmission from a pseudorange received at t: the time of
// transmission in the satellite's clock is t - P / c, its clock offset then taken out
bool sattx(const navstore &nav, int sat, double t, double P, satstate &s)
{
    double tx = t - P / clight;
    if (!satpos(nav, sat, tx, false, s)) return false;
    double dts = s.clk_s;
    if (!satpos(nav, sat, tx - dts, false, s)) return false;
    return true;
}

// the GLONASS frequency number of a satellite (99 unknown)
static int frqof(const navstore &nav, const satobs &o)
{
    return o.sys == 'R' ? nav.glofrq[static_cast<size_t>(o.prn)] : 0;
}

// Hatch's filter of one slot: the code carried by the phase's change since the last epoch and
// averaged with the new code, over at most the window
double smoothed(smoother &sm, int sat, int slot, const char *key, double t, double P, double phi,
                int lli, double &n)
{
    smstate &z = sm.s[static_cast<size_t>(sat * 3 + slot)];
    // the same epoch again (a base at a slower rate than its rover, matched to several of the
    // rover's epochs): the value smoothed then, not a new start
    if (z.t > 0.0 && t == z.t && std::strncmp(z.key, key, 4) == 0) {
        n = z.n;
        return z.Ps;
    }
    bool go = z.t > 0.0 && phi != 0.0 && !(lli & 1) && t > z.t && t - z.t <= sm.maxgap &&
              std::strncmp(z.key, key, 4) == 0;
    if (go) {
        double pred = z.Ps + (phi - z.phi);
        // the step of code minus phase since the last epoch: the code's noise
        double step = (P - phi) - (z.raw - z.phi);
        if (std::fabs(P - pred) > 20.0 || std::fabs(step) > 20.0) {
            go = false;
            sm.resets++;
        } else {
            double w = z.n < 20.0 ? 1.0 / (z.n + 1.0) : 0.05;
            z.var = z.n < 2.0 ? step * step : (1.0 - w) * z.var + w * step * step;
            sm.sumvar[slot] += step * step;
            sm.nvar[slot]++;
            double nmax = sm.window / (t - z.t) + 1.0;
            z.n = z.n + 1.0 < nmax ? z.n + 1.0 : nmax;
            z.Ps = P / z.n + (z.n - 1.0) / z.n * pred;
        }
    }
    if (!go) {
        z.n = 1.0;
        z.Ps = P;
        z.var = 0.0;
    }
    z.raw = P;
    z.t = phi != 0.0 ? t : 0.0;
    z.phi = phi;
    std::snprintf(z.key, sizeof z.key, "%s", key);
    n = z.n;
    return z.Ps;
}

// the carrier phase (cycles) of a signal's band, with its loss-of-lock bits: the signal's own,
// else another signal's of the same band (RINEX 2 files give L1 beside C1 and P1 alike)
static double bandphase(const satobs &o, const sigobs &g, int &lli)
{
    lli = g.lli;
    if (g.L != 0.0) return g.L;
    for (int j = 0; j < o.nsig; j++)
        if (o.sig[j].code[0] == g.code[0] && o.sig[j].L != 0.0) {
            lli = o.sig[j].lli;
            return o.sig[j].L;
        }
    return 0.0;
}

// whether a satellite's row is its dual-frequency pair (else its single signal): the pair
// unless the settings ask for the model, or (auto) it mixes C/A with P(Y) code in a legacy
// receiver's file and the broadcast model is there to serve one frequency instead
static bool usepair(const satobs &o, const navstore &nav, const settings &set, const sigpick &p)
{
    bool pair =
        p.pair[0] >= 0 && set.iono != iono_model && !o.nopair &&
        !(set.iono == iono_auto && set.mixedmodel && p.mixed && nav.hasion && p.single >= 0);
    if (pair) {
        int k = frqof(nav, o);
        double fa = sigfreq(o.sys, o.sig[p.pair[0]].code[0], k),
               fb = sigfreq(o.sys, o.sig[p.pair[1]].code[0], k);
        if (fa == 0.0 || fb == 0.0) pair = false;
    }
    return pair;
}

static bool plausible(double P)
{
    return P > 1e6 && P < 1e8;
}

void smoothsat(satobs &o, const navstore &nav, const settings &set, double t, smoother &sm)
{
    for (int j = 0; j < 3; j++) o.smP[j] = 0.0, o.smn[j] = 0.0;
    int s0 = sysidx(o.sys);
    if (s0 < 0 || !set.use[s0]) return;
    sigpick p = picksig(o);
    bool pair = usepair(o, nav, set, p);
    if (!pair && (set.iono == iono_free || p.single < 0)) return;
    int k = frqof(nav, o);
    const sigobs &a = o.sig[pair ? p.pair[0] : p.single];
    if (!plausible(a.P)) return;
    if (pair) {
        const sigobs &b = o.sig[p.pair[1]];
        if (!plausible(b.P)) return;
        double fa = sigfreq(o.sys, a.code[0], k), fb = sigfreq(o.sys, b.code[0], k);
        double ca = fa * fa / (fa * fa - fb * fb), cb = -fb * fb / (fa * fa - fb * fb);
        int la, lb;
        double La = bandphase(o, a, la), Lb = bandphase(o, b, lb);
        double phi = La != 0.0 && Lb != 0.0 ? ca * La * clight / fa + cb * Lb * clight / fb : 0.0;
        char key[5] = {a.code[0], a.code[1], b.code[0], b.code[1], 0};
        o.smP[0] = smoothed(sm, o.sat, 0, key, t, ca * a.P + cb * b.P, phi, la | lb, o.smn[0]);
    } else {
        double f = sigfreq(o.sys, a.code[0], k);
        if (f == 0.0) return;
        // one frequency: the phase's ionosphere runs the other way, so the window is short
        int la;
        double La = bandphase(o, a, la);
        o.smP[1] = smoothed(sm, o.sat, 1, a.code, t, a.P, La * clight / f, la, o.smn[1]);
    }
}

void smoothcodes(epoch &e, const navstore &nav, const settings &set, smoother &sm)
{
    for (satobs &o : e.sats) smoothsat(o, nav, set, e.t, sm);
}

bool coderowof(const satobs &o0, const navstore &nav, const settings &set, double t, coderow &r,
               satuse &u, satstate &s, smoother *sm)
{
    satobs sc;
    if (sm) {
        sc = o0;
        smoothsat(sc, nav, set, t, *sm);
    }
    const satobs &o = sm ? sc : o0;
    int s0 = sysidx(o.sys);
    if (s0 < 0 || !set.use[s0]) {
        u.why = 7;
        return false;
    }
    sigpick p = picksig(o);
    int k = frqof(nav, o);
    bool pair = usepair(o, nav, set, p);
    if (!pair && (set.iono == iono_free || p.single < 0)) {
        u.why = 3;
        return false;
    }
    const sigobs &a = o.sig[pair ? p.pair[0] : p.single];
    if (!plausible(a.P)) {
        u.why = 3;
        return false;
    }
    if (!sattx(nav, o.sat, t, a.P, s)) {
        u.why = 1;
        return false;
    }
    r.sat = o.sat;
    r.t = t;
    for (int j = 0; j < 3; j++) r.spos[j] = s.pos[j];
    r.var0 = s.var;
    r.base = 0.0;
    r.clk = static_cast<int16_t>(2 * s0);
    r.snr = a.S;
    if (pair) {
        const sigobs &b = o.sig[p.pair[1]];
        if (!plausible(b.P)) {
            u.why = 3;
            return false;
        }
        double fa = sigfreq(o.sys, a.code[0], k), fb = sigfreq(o.sys, b.code[0], k);
        double ca = fa * fa / (fa * fa - fb * fb), cb = -fb * fb / (fa * fa - fb * fb);
        double P = ca * a.P + cb * b.P;
        double d = ca * satdelay(s, o.sys, a.code[0]) + cb * satdelay(s, o.sys, b.code[0]);
        r.fact = std::sqrt(ca * ca + cb * cb);
        // the carrier-smoothed code where the epochs were smoothed in order (smoothcodes)
        if (o.smP[0] != 0.0) {
            P = o.smP[0];
            r.fact *= std::sqrt(std::max(0.25, 1.0 / o.smn[0]));
        }
        r.y = P + clight * s.clk_s - clight * d;
        r.iono = 0.0;
        u.sig[0] = p.pair[0], u.sig[1] = p.pair[1];
    } else {
        double f = sigfreq(o.sys, a.code[0], k);
        if (f == 0.0) {
            u.why = 3;
            return false;
        }
        double P = a.P;
        r.fact = 1.0;
        if (o.smP[1] != 0.0) {
            P = o.smP[1];
            r.fact *= std::sqrt(std::max(0.25, 1.0 / o.smn[1]));
        }
        r.y = P + clight * s.clk_s - clight * satdelay(s, o.sys, a.code[0]);
        r.iono = set.iono == iono_off ? 0.0 : (1575.42e6 / f) * (1575.42e6 / f);
        u.sig[0] = p.single;
    }
    if (o.sys == 'R') r.fact *= 1.5; // GLONASS codes: the coarser chip, and no group delays
    return true;
}

// identical ranges of one signal under two numbers in one epoch: the later one is the same
// satellite again
bool duplicate(const epoch &e, size_t i)
{
    const satobs &o = e.sats[i];
    for (size_t j = 0; j < i; j++) {
        const satobs &q = e.sats[j];
        for (int a = 0; a < o.nsig; a++)
            for (int b = 0; b < q.nsig; b++)
                if (o.sig[a].P != 0.0 && o.sig[a].P == q.sig[b].P &&
                    o.sig[a].code[0] == q.sig[b].code[0] && o.sig[a].code[1] == q.sig[b].code[1])
                    return true;
    }
    return false;
}

void single(const epoch &e0, const navstore &nav, const settings &set, const double *prior,
            solution &sol, std::vector<satuse> &use, smoother *sm)
{
    // a smoother given: this epoch smoothed now, in the caller's order (a copy: e0 stays as read)
    epoch sc;
    if (sm) {
        sc = e0;
        smoothcodes(sc, nav, set, *sm);
    }
    const epoch &e = sm ? sc : e0;
    sol = solution{};
    sol.t = e.t;
    use.assign(e.sats.size(), satuse{});
    std::vector<coderow> rows;
    rows.reserve(e.sats.size());
    for (size_t i = 0; i < e.sats.size(); i++) {
        satuse &u = use[i];
        u.sat = e.sats[i].sat;
        if (duplicate(e, i)) {
            u.why = 5;
            sol.duplicates++;
            continue;
        }
        coderow r;
        satstate s;
        if (!coderowof(e.sats[i], nav, set, e.t, r, u, s)) continue;
        r.use = static_cast<int16_t>(i);
        rows.push_back(r);
    }
    codefix(rows, nav, set, prior, q_single, sol, use);
}

} // namespace tv::pos
