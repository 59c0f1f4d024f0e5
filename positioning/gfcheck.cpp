// positioning/gfcheck.cpp: each satellite's second frequency tested against the broadcast
// ionosphere and the other satellites, and the recording's measured ionosphere against the
// model (its scale and misfit, for the summary)
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>
#include <string>

namespace tv::pos {

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// a satellite's dual-frequency pair for the ionosphere: its codes, frequencies and the factor
// taking a delay on the first frequency to L1's; false when it has none (GLONASS left out)
struct gfpair {
    const sigobs *a, *b;
    double fa, fb;
};
static bool pairof(const satobs &o, const navstore &nav, const settings &set, gfpair &p)
{
    int s0 = sysidx(o.sys);
    if (s0 < 0 || !set.use[s0] || o.sys == 'R') return false;
    sigpick pk = picksig(o);
    if (pk.pair[0] < 0) return false;
    p.a = &o.sig[pk.pair[0]], p.b = &o.sig[pk.pair[1]];
    p.fa = sigfreq(o.sys, p.a->code[0], 0), p.fb = sigfreq(o.sys, p.b->code[0], 0);
    (void)nav;
    return p.fa != 0.0 && p.fb != 0.0 && p.a->P > 1e6 && p.b->P > 1e6;
}

// the scaled model's fit from the sums: k, and its rms misfit (m); false with too few delays
static bool fitk(const gfstate &st, double &k, double &rms, double &n)
{
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    int groups = 0;
    n = 0.0;
    for (int s = 0; s < nsys; s++) {
        if (st.sn[s] < 2.0) continue;
        sxx += st.smm[s] - st.sm[s] * st.sm[s] / st.sn[s];
        sxy += st.smd[s] - st.sm[s] * st.sd[s] / st.sn[s];
        syy += st.sdd[s] - st.sd[s] * st.sd[s] / st.sn[s];
        n += st.sn[s];
        groups++;
    }
    double dof = n - groups - 1.0;
    if (dof < 5.0) return false;
    // k - 1 by least squares with a prior of 0.2 on it, weighted by the misfit itself (twice:
    // the first pass with 1 m)
    double var = 1.0, dk = 0.0;
    for (int it = 0; it < 2; it++) {
        dk = sxy / (sxx + var / (0.2 * 0.2));
        double ss = syy - 2.0 * dk * sxy + dk * dk * sxx;
        var = std::max(ss / dof, 0.01);
    }
    k = 1.0 + dk;
    rms = std::sqrt(var);
    return true;
}

// one test: the delays against the model, the faulty second frequencies, the fit's sums
static void test(epoch &e, const navstore &nav, const settings &set, gfstate &st)
{
    // the receiver's position: the caller's (a header's, say) when it is near the Earth's
    // surface, else a fix on one frequency with the model
    double pos[3] = {st.pos[0], st.pos[1], st.pos[2]};
    double r = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
    bool ok = r > 6.0e6 && r < 7.0e6;
    if (!ok) {
        settings s1 = set;
        s1.iono = iono_model;
        solution sol;
        std::vector<satuse> use;
        for (satobs &o : e.sats) o.nopair = false;
        single(e, nav, s1, nullptr, sol, use);
        if (sol.q == q_none) return;
        for (int j = 0; j < 3; j++) pos[j] = sol.pos[j];
    }
    double llh[3];
    ecef2llh(pos, llh);
    // each pair's measured delay on L1 less the model's, m
    std::vector<double> d, mod;
    std::vector<int16_t> sat;
    for (const satobs &o : e.sats) {
        gfpair p;
        if (!pairof(o, nav, set, p)) continue;
        // the satellite at the signal's travel before t (its clock's few hundred metres of orbit
        // matter nothing to an elevation or a group delay)
        satstate ss;
        if (!satpos(nav, o.sat, e.t - p.a->P / clight, false, ss)) continue;
        double az, el;
        azel(pos, llh, ss.pos, az, el);
        if (el < set.mask) continue;
        double g = p.fa * p.fa / (p.fb * p.fb) - 1.0;
        double gf =
            (p.b->P - p.a->P -
             clight * (satdelay(ss, o.sys, p.b->code[0]) - satdelay(ss, o.sys, p.a->code[0]))) /
            g * (p.fa / 1575.42e6) * (p.fa / 1575.42e6);
        double m = klobuchar(nav.ion, llh, az, el, e.t);
        d.push_back(gf - m), sat.push_back(o.sat), mod.push_back(m);
    }
    // the receiver's own bias of each system and the model's mean error go with that system's
    // median; a satellite far from it (beyond the model's own uncertainty) has a bad band
    for (int s = 0; s < nsys; s++) {
        std::vector<double> ds;
        for (size_t j = 0; j < d.size(); j++)
            if (sat[j] / maxprn == s) ds.push_back(d[j]);
        if (ds.size() < 5) continue;
        double med = median(ds);
        std::vector<double> dev;
        for (double x : ds) dev.push_back(std::fabs(x - med));
        double mad = 1.4826 * median(dev);
        for (size_t j = 0; j < d.size(); j++) {
            if (sat[j] / maxprn != s) continue;
            double lim = std::max(3.0 + 0.5 * mod[j], 4.0 * mad);
            // held faulty from the second test beyond in a row (a low satellite's passing
            // multipath is not a bad band), sound again within half
            uint8_t &f = st.bad[static_cast<size_t>(sat[j])];
            double x = std::fabs(d[j] - med);
            if (x > lim)
                f = static_cast<uint8_t>(f < 2 ? f + 1 : 2);
            else if (x < 0.5 * lim || f < 2)
                f = 0;
            if (x > lim || f >= 2) continue;
            // a sound delay: into the fit
            st.sn[s] += 1.0, st.sm[s] += mod[j], st.sd[s] += d[j];
            st.smm[s] += mod[j] * mod[j], st.smd[s] += mod[j] * d[j], st.sdd[s] += d[j] * d[j];
            st.seen[static_cast<size_t>(sat[j])] = 1;
            if (st.first == 0.0) st.first = e.t;
            st.lastfit = e.t;
        }
    }
    // the fit so far
    double k, rms, n;
    if (fitk(st, k, rms, n)) {
        st.k = k;
        st.misfit = rms;
        st.fitted = true;
    }
}

void gfcheck(epoch &e, const navstore &nav, const settings &set, gfstate &st)
{
    if (!nav.hasion) return;
    if (st.last == 0.0 || e.t - st.last >= st.every || e.t < st.last) {
        st.last = e.t;
        test(e, nav, set, st);
    }
    for (satobs &o : e.sats) {
        o.nopair = st.bad[static_cast<size_t>(o.sat)] >= 2;
        if (o.nopair) st.flagged++;
    }
}

} // namespace tv::pos
