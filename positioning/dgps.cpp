// positioning/dgps.cpp: code differential positioning against a base of known position
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv::pos {

// the signal of satellite q with code c, -1 none
static int sigof(const satobs &q, const char *c)
{
    for (int j = 0; j < q.nsig; j++)
        if (q.sig[j].code[0] == c[0] && q.sig[j].code[1] == c[1] && q.sig[j].P != 0.0) return j;
    return -1;
}

// the modelled range and troposphere of a satellite from the base, m
static double basemodel(const double *bpos, const double *spos, const settings &set)
{
    double d[3];
    for (int j = 0; j < 3; j++) d[j] = spos[j] - bpos[j];
    double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double omge = 7.2921151467e-5;
    double a = omge * rho / clight;
    double rs[3] = {std::cos(a) * spos[0] + std::sin(a) * spos[1],
                    -std::sin(a) * spos[0] + std::cos(a) * spos[1], spos[2]};
    for (int j = 0; j < 3; j++) d[j] = rs[j] - bpos[j];
    rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!set.tropo) return rho;
    double llh[3], az, el;
    ecef2llh(bpos, llh);
    azel(bpos, llh, rs, az, el);
    return rho + saastamoinen(llh, el);
}

// the base's record of a satellite, null when none
static const satobs *baseof(const epoch &base, int sat)
{
    const satobs *q = nullptr;
    for (const satobs &b : base.sats)
        if (b.sat == sat) q = &b;
    return q;
}

// the frequencies both receivers have: the rover's pair where the base has it too, else its
// single signal; the count (0: none), the rover's signals in idx and the base's in bidx
static int shared(const satobs &o, const satobs &q, int idx[2], int bidx[2])
{
    sigpick p = picksig(o);
    int n = 0;
    idx[0] = idx[1] = bidx[0] = bidx[1] = -1;
    if (p.pair[0] >= 0) {
        int b0 = sigof(q, o.sig[p.pair[0]].code), b1 = sigof(q, o.sig[p.pair[1]].code);
        if (b0 >= 0 && b1 >= 0) {
            idx[0] = p.pair[0], idx[1] = p.pair[1], bidx[0] = b0, bidx[1] = b1, n = 2;
        } else if (b0 >= 0) {
            idx[0] = p.pair[0], bidx[0] = b0, n = 1;
        }
    }
    if (n == 0 && p.single >= 0) {
        int b0 = sigof(q, o.sig[p.single].code);
        if (b0 >= 0) idx[0] = p.single, bidx[0] = b0, n = 1;
    }
    return n;
}

void smoothdgps(epoch &rov, epoch &base, const navstore &nav, const settings &set, smoother &smr,
                smoother &smb)
{
    for (satobs &b : base.sats)
        for (int j = 0; j < 3; j++) b.smP[j] = 0.0, b.smn[j] = 0.0;
    for (satobs &o : rov.sats) {
        for (int j = 0; j < 3; j++) o.smP[j] = 0.0, o.smn[j] = 0.0;
        int s0 = sysidx(o.sys);
        if (s0 < 0 || !set.use[s0]) continue;
        satobs *q = nullptr;
        for (satobs &b : base.sats)
            if (b.sat == o.sat) q = &b;
        if (!q) continue;
        int idx[2], bidx[2];
        int n = shared(o, *q, idx, bidx);
        int k = o.sys == 'R' ? nav.glofrq[static_cast<size_t>(o.prn)] : 0;
        for (int f = 0; f < n; f++) {
            const sigobs &x = o.sig[idx[f]], &xb = q->sig[bidx[f]];
            double fr = sigfreq(o.sys, x.code[0], k);
            if (fr == 0.0) continue;
            double lam = clight / fr;
            // each receiver's code smoothed by its own phase: the ionosphere's divergence is
            // the same at both ends of a short baseline and goes with the difference
            o.smP[1 + f] =
                smoothed(smr, o.sat, 1 + f, x.code, rov.t, x.P, x.L * lam, x.lli, o.smn[1 + f]);
            q->smP[1 + f] = smoothed(smb, o.sat, 1 + f, xb.code, base.t, xb.P, xb.L * lam, xb.lli,
                                     q->smn[1 + f]);
        }
    }
}

void dgps(const epoch &rov0, const epoch &base0, const navstore &nav, const settings &set,
          const double *prior, solution &sol, std::vector<satuse> &use, smoother *smr,
          smoother *smb)
{
    // smoothers given: copies of the two epochs smoothed now, in the caller's order
    epoch rc, bc;
    bool now = smr && smb;
    if (now) {
        rc = rov0, bc = base0;
        smoothdgps(rc, bc, nav, set, *smr, *smb);
    }
    const epoch &rov = now ? rc : rov0, &base = now ? bc : base0;
    sol = solution{};
    sol.t = rov.t;
    use.assign(rov.sats.size(), satuse{});
    std::vector<coderow> rows;
    for (size_t i = 0; i < rov.sats.size(); i++) {
        const satobs &o = rov.sats[i];
        satuse &u = use[i];
        u.sat = o.sat;
        int s0 = sysidx(o.sys);
        if (s0 < 0 || !set.use[s0]) {
            u.why = 7;
            continue;
        }
        if (duplicate(rov, i)) {
            u.why = 5;
            sol.duplicates++;
            continue;
        }
        const satobs *q = baseof(base, o.sat);
        if (!q) {
            u.why = 6;
            continue;
        }
        int idx[2], bidx[2];
        int n = shared(o, *q, idx, bidx);
        if (n == 0) {
            u.why = 6;
            continue;
        }
        const sigobs &a = o.sig[idx[0]];
        const sigobs &ab = q->sig[bidx[0]];
        satstate sr, sb;
        if (!sattx(nav, o.sat, rov.t, a.P, sr) || !sattx(nav, o.sat, base.t, ab.P, sb)) {
            u.why = 1;
            continue;
        }
        double bm = basemodel(set.basepos, sb.pos, set);
        for (int f = 0; f < n; f++) {
            const sigobs &x = o.sig[idx[f]], &xb = q->sig[bidx[f]];
            coderow r;
            r.sat = o.sat;
            r.use = static_cast<int16_t>(i);
            r.t = rov.t;
            for (int j = 0; j < 3; j++) r.spos[j] = sr.pos[j];
            // the codes as smoothed in the order of the epochs (smoothdgps), else raw
            double Pr = x.P, Pb = xb.P, nr = 1.0, nb = 1.0;
            if (o.smP[1 + f] != 0.0 && q->smP[1 + f] != 0.0) {
                Pr = o.smP[1 + f], nr = o.smn[1 + f];
                Pb = q->smP[1 + f], nb = q->smn[1 + f];
            }
            r.y = (Pr + clight * sr.clk_s) - (Pb + clight * sb.clk_s);
            r.base = bm;
            r.iono = 0.0;
            r.var0 = 0.0;
            r.fact = std::sqrt(std::max(0.25, 1.0 / nr) + std::max(0.25, 1.0 / nb)) *
                     (o.sys == 'R' ? 1.5 : 1.0);
            r.snr = x.S;
            r.clk = static_cast<int16_t>(2 * s0 + f);
            rows.push_back(r);
        }
        u.sig[0] = static_cast<int8_t>(idx[0]), u.sig[1] = static_cast<int8_t>(idx[1]);
    }
    codefix(rows, nav, set, prior, q_dgps, sol, use);
    sol.age = rov.t - base.t;
}

} // namespace tv::pos
