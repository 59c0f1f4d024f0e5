// positioning/single.cpp: single-point positioning of one epoch over every system
#include "positioning/positioning.h"
#include <cmath>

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

// the row of a satellite: one frequency or the ionosphere-free pair, as the settings ask; false
// with why when it has none
bool coderowof(const satobs &o, const navstore &nav, const settings &set, double t, coderow &r,
               satuse &u, satstate &s)
{
    int s0 = sysidx(o.sys);
    if (s0 < 0 || !set.use[s0]) {
        u.why = 7;
        return false;
    }
    sigpick p = picksig(o);
    int k = frqof(nav, o);
    bool pair = p.pair[0] >= 0 && set.iono != iono_model;
    if (pair) {
        double fa = sigfreq(o.sys, o.sig[p.pair[0]].code[0], k),
               fb = sigfreq(o.sys, o.sig[p.pair[1]].code[0], k);
        if (fa == 0.0 || fb == 0.0) pair = false;
    }
    if (!pair && (set.iono == iono_free || p.single < 0)) {
        u.why = 3;
        return false;
    }
    const sigobs &a = o.sig[pair ? p.pair[0] : p.single];
    if (!(a.P > 1e6 && a.P < 1e8)) {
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
        if (!(b.P > 1e6 && b.P < 1e8)) {
            u.why = 3;
            return false;
        }
        double fa = sigfreq(o.sys, a.code[0], k), fb = sigfreq(o.sys, b.code[0], k);
        double ca = fa * fa / (fa * fa - fb * fb), cb = -fb * fb / (fa * fa - fb * fb);
        double P = ca * a.P + cb * b.P;
        double d = ca * satdelay(s, o.sys, a.code[0]) + cb * satdelay(s, o.sys, b.code[0]);
        r.y = P + clight * s.clk_s - clight * d;
        r.iono = 0.0;
        r.fact = std::sqrt(ca * ca + cb * cb);
        if (b.S > 0.0 && (r.snr == 0.0 || b.S < r.snr)) r.snr = b.S;
        u.sig[0] = p.pair[0], u.sig[1] = p.pair[1];
    } else {
        double f = sigfreq(o.sys, a.code[0], k);
        if (f == 0.0) {
            u.why = 3;
            return false;
        }
        r.y = a.P + clight * s.clk_s - clight * satdelay(s, o.sys, a.code[0]);
        r.iono = set.iono == iono_off ? 0.0 : (1575.42e6 / f) * (1575.42e6 / f);
        r.fact = 1.0;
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

void single(const epoch &e, const navstore &nav, const settings &set, const double *prior,
            solution &sol, std::vector<satuse> &use)
{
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
