// observations/smooth.cpp: the carrier-phase smoothing of each satellite's code
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include <cmath>

namespace tv {

smoothcfg smcfg = {};
smoother smo, smo1, smo2;
thread_local constinit epochmeas xmeas = {}, xmeas1 = {}, xmeas2 = {};

constexpr double lam1 = c / fl1, lam2 = c / fl2; // wavelengths, m

// a code a receiver could give: GPS satellites lie 20 000 to 26 000 km away, and its clock may
// add or take away any share of a second (tens of milliseconds are thousands of kilometres)
static bool goodcode(double p)
{
    return p != 0 && std::fabs(p) < codemax;
}

// the weight of a new value in a filter that holds n epochs (this one counted) spaced dt apart
// over a window of w seconds: 1 / min(n, w / dt), never below one epoch's worth
static double share(int32_t n, double dt, double w)
{
    double cap = dt > 0 ? w / dt : 1.0;
    if (cap < 1.0) cap = 1.0;
    double k = n < cap ? n : cap;
    return 1.0 / k;
}

void smoothepoch(smoother &sm, const epochall &ea, double t, epochmeas &out, smoothtally &tl)
{
    double step = sm.tlast != 0 ? std::fabs(wkwrap(t - sm.tlast)) : 0.0;
    if (step > 0 && (sm.interval == 0 || step < sm.interval)) sm.interval = step;
    sm.tlast = t;
    const bool leica = ea.colums >= 6;
    const double w = smcfg.window;
    const double w1 = smcfg.window1 < w ? smcfg.window1 : w;
    double gapmax = smcfg.gapmax;
    if (sm.interval > 0 && 2.5 * sm.interval < gapmax) gapmax = 2.5 * sm.interval;
    out.n = 0;
    for (int k = 0; k < ea.n && k < allcap; k++) {
        int prn = ea.prn[k];
        double c1 = ea.v[k][0];
        if (prn < 1 || prn > 99 || !goodcode(c1)) continue;
        double ph1 = ea.v[k][1] * lam1;
        double ph2 = leica ? ea.v[k][3] * lam2 : 0.0;
        double p2 = leica ? ea.v[k][5] : 0.0;
        bool dual = leica && ph1 != 0 && ph2 != 0 && goodcode(p2) && std::isfinite(ph1) &&
                    std::isfinite(ph2) && std::fabs(p2 - c1) < gfcodemax;
        smoother::track &tr = sm.trk[prn];
        satmeas &m = out.s[out.n++];
        m.prn = static_cast<int16_t>(prn);
        m.c1 = c1;
        m.l1 = std::isfinite(ea.v[k][1]) ? ea.v[k][1] : 0.0;
        double ss = leica ? ea.v[k][2] : 0.0;
        m.ss = static_cast<int16_t>(ss >= 1 && ss <= 9 ? ss : 0);
        tl.sateps++;
        if (dual) tl.dualeps++;
        double pif = dual ? ionfree(c1, p2) : 0.0;

        // the phase carries on from the last epoch unless the satellite was missing, the phase
        // was, or it slipped
        double dt = tr.n1 > 0 ? wkwrap(t - tr.t) : 0.0;
        bool cont =
            tr.n1 > 0 && dt > 0 && dt <= gapmax && ph1 != 0 && tr.ph1 != 0 && std::isfinite(ph1);
        if (tr.n1 > 0 && !cont) tl.gaps++;
        bool both = cont && dual && tr.ph2 != 0;
        double d1 = ph1 - tr.ph1;
        double d2 = ph2 - tr.ph2;
        // the phase's change over the step: on two frequencies the divergence-free form, which
        // changes with the code's ionosphere, else L1's, which changes against it
        double ddf = both ? d1 + 2.0 * (d1 - d2) / (gam12 - 1.0) : d1;
        if (cont) {
            bool slip = std::fabs(c1 - (tr.p1s + ddf)) > smcfg.cmcmax;
            // the geometry-free phase moves with the ionosphere only, by centimetres a minute
            if (both && std::fabs(d1 - d2) > smcfg.gfmax + 0.001 * dt) slip = true;
            if (slip) {
                tl.slips++;
                cont = both = false;
            }
        }
        bool carry = cont && w > 0;
        if (carry) {
            tr.n1++;
            double a = share(tr.n1, dt, both ? w : w1);
            tr.p1s = a * c1 + (1 - a) * (tr.p1s + ddf);
        } else {
            tr.n1 = 1;
            tr.p1s = c1;
        }
        if (carry && both && tr.nif > 0) {
            tr.nif++;
            double b = share(tr.nif, dt, w);
            tr.pifs = b * pif + (1 - b) * (tr.pifs + ionfree(d1, d2));
        } else {
            tr.nif = dual ? 1 : 0;
            tr.pifs = pif;
        }
        // the arc of the geometry-free combinations: its phase follows the ionosphere's change
        // to millimetres, its code (P2 - C1) gives the level, biases and all
        if (dual) {
            double gfp = ph1 - ph2, gfc = p2 - c1;
            if (!both || tr.ngf == 0) tr.ngf = 0, tr.gfo = 0.0;
            tr.ngf++;
            tr.gfo += (gfc - gfp - tr.gfo) / tr.ngf;
            m.ilev = (gfp + tr.gfo) / (gam12 - 1.0);
        } else {
            tr.ngf = 0;
            m.ilev = 0.0;
        }
        m.ngf = tr.ngf;
        tr.t = t;
        tr.ph1 = std::isfinite(ph1) ? ph1 : 0.0;
        tr.ph2 = dual ? ph2 : 0.0;
        m.n1 = tr.n1;
        m.nif = tr.nif;
        m.p1 = tr.p1s;
        m.pif = tr.nif > 0 ? tr.pifs : 0.0;
    }
}

} // namespace tv
