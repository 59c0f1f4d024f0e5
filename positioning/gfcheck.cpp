// positioning/gfcheck.cpp: each satellite's second frequency tested against the broadcast
// ionosphere and the other satellites (a code bias on one band must not enter the pair)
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

void gfcheck(epoch &e, const navstore &nav, const settings &set, gfstate &st)
{
    if (st.last == 0.0 || e.t - st.last >= st.every || e.t < st.last) {
        st.last = e.t;
        // the receiver's position: the caller's (a header's, say) when it is near the Earth's
        // surface, else a fix on one frequency with the model
        double pos[3] = {st.pos[0], st.pos[1], st.pos[2]};
        double r = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
        bool ok = r > 6.0e6 && r < 7.0e6;
        if (nav.hasion && !ok) {
            settings s1 = set;
            s1.iono = iono_model;
            solution sol;
            std::vector<satuse> use;
            for (satobs &o : e.sats) o.nopair = false;
            single(e, nav, s1, nullptr, sol, use);
            if (sol.q != q_none) {
                for (int j = 0; j < 3; j++) pos[j] = sol.pos[j];
                ok = true;
            }
        }
        if (nav.hasion && ok) {
            {
                double llh[3];
                ecef2llh(pos, llh);
                // each pair's measured delay on L1 less the model's, m
                std::vector<double> d;
                std::vector<int16_t> sat;
                std::vector<double> mod;
                for (size_t i = 0; i < e.sats.size(); i++) {
                    const satobs &o = e.sats[i];
                    int s0 = sysidx(o.sys);
                    if (s0 < 0 || !set.use[s0] || o.sys == 'R') continue;
                    sigpick p = picksig(o);
                    if (p.pair[0] < 0) continue;
                    const sigobs &a = o.sig[p.pair[0]], &b = o.sig[p.pair[1]];
                    int k = o.sys == 'R' ? nav.glofrq[static_cast<size_t>(o.prn)] : 0;
                    double fa = sigfreq(o.sys, a.code[0], k), fb = sigfreq(o.sys, b.code[0], k);
                    if (fa == 0.0 || fb == 0.0 || !(a.P > 1e6 && b.P > 1e6)) continue;
                    // the satellite at the signal's travel before t (its clock's few hundred
                    // metres of orbit matter nothing to an elevation or a group delay)
                    satstate ss;
                    if (!satpos(nav, o.sat, e.t - a.P / clight, false, ss)) continue;
                    double az, el;
                    azel(pos, llh, ss.pos, az, el);
                    if (el < set.mask) continue;
                    double g = fa * fa / (fb * fb) - 1.0;
                    double gf = (b.P - a.P -
                                 clight * (satdelay(ss, o.sys, b.code[0]) -
                                           satdelay(ss, o.sys, a.code[0]))) /
                                g * (fa / 1575.42e6) * (fa / 1575.42e6);
                    double m = klobuchar(nav.ion, llh, az, el, e.t);
                    d.push_back(gf - m), sat.push_back(o.sat), mod.push_back(m);
                }
                // the receiver's own bias of each system and the model's mean error go with
                // that system's median; a satellite far from it (beyond the model's own
                // uncertainty) has a bad band. GLONASS is left alone: its receivers' biases
                // differ by frequency channel.
                for (char sys : std::string("GECJ")) {
                    std::vector<double> ds;
                    for (size_t j = 0; j < d.size(); j++)
                        if (syschars[sat[j] / maxprn] == sys) ds.push_back(d[j]);
                    if (ds.size() < 5) continue;
                    double med = median(ds);
                    std::vector<double> dev;
                    for (double x : ds) dev.push_back(std::fabs(x - med));
                    double mad = 1.4826 * median(dev);
                    for (size_t j = 0; j < d.size(); j++) {
                        if (syschars[sat[j] / maxprn] != sys) continue;
                        double lim = std::max(3.0 + 0.5 * mod[j], 4.0 * mad);
                        // held faulty from the second test beyond in a row (a low satellite's
                        // passing multipath is not a bad band), sound again within half
                        uint8_t &f = st.bad[static_cast<size_t>(sat[j])];
                        if (std::fabs(d[j] - med) > lim)
                            f = static_cast<uint8_t>(f < 2 ? f + 1 : 2);
                        else if (std::fabs(d[j] - med) < 0.5 * lim || f < 2)
                            f = 0;
                    }
                }
            }
        }
    }
    for (satobs &o : e.sats) {
        o.nopair = st.bad[static_cast<size_t>(o.sat)] >= 2;
        if (o.nopair) st.flagged++;
    }
}

} // namespace tv::pos
