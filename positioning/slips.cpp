// positioning/slips.cpp: cycle-slip detection per satellite: loss of lock, half-cycle flags,
// data gaps, the geometry-free and Melbourne-Wuebbena combinations, Doppler against phase
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>

namespace tv::pos {

slipopts slipdefaults()
{
    slipopts o = {};
    o.maxgap_s = 120.0;
    // the geometry-free phase changes between epochs by twice the phase noise (some mm) and by
    // the ionosphere: 0.004 m/s is 2.3 TECU a minute on L1-L2, a disturbed ionosphere; so a
    // slip of one cycle on both frequencies of GPS L1-L2 (0.054 m) shows at 1 s, and one cycle
    // on L1 alone (0.19 m) at 30 s
    o.gfbase_m = 0.04;
    o.gfrate_m_s = 0.004;
    o.mwk = 4.0;
    o.mwmin_cyc = 0.5;
    o.mwsig0_cyc = 0.2;
    o.mwnmin = 10;
    o.dopbase_cyc = 0.6;
    o.doprate_cyc_s = 0.1;
    return o;
}

// the ionospheric coefficient of GPS L1-L2's geometry-free phase, (f1 / f2)^2 - 1
constexpr double gfl1l2 = (154.0 / 120.0) * (154.0 / 120.0) - 1.0;

static bool hasphase(const slipsig &s)
{
    return s.freq_hz > 0.0 && s.phase_cyc != 0.0;
}

double gfphase(const slipsig &a, const slipsig &b)
{
    return clight / a.freq_hz * a.phase_cyc - clight / b.freq_hz * b.phase_cyc;
}

double mwcomb(const slipsig &a, const slipsig &b)
{
    // the wide-lane phase less the narrow-lane code, in cycles of the wide lane c / (fa - fb):
    // free of geometry, clocks and the ionosphere's first order, left with the wide-lane
    // ambiguity and the code's noise
    const double fa = a.freq_hz, fb = b.freq_hz;
    return a.phase_cyc - b.phase_cyc -
           (fa - fb) / (fa + fb) * (fa * a.code_m + fb * b.code_m) / clight;
}

slipout slipdetect(const slipsat &prev, double t, const std::array<slipsig, slipnsig> &sig,
                   const slipopts &o)
{
    slipout r = {};
    r.next = prev;
    // each signal on its own: its arc, its lock and half-cycle flags, its Doppler
    for (int j = 0; j < slipnsig; j++) {
        const slipsig &s = sig[j], &p = prev.last[j];
        if (!hasphase(s)) continue;
        r.half[j] = (s.lli & 2) != 0;
        int why = 0;
        const double dt = t - prev.t[j];
        if (prev.t[j] == 0.0)
            why |= slipNEW;
        else if (!(dt > 0.0 && dt <= o.maxgap_s)) // a time gone backwards cannot be tested
            why |= slipGAP;
        if (s.lli & 1) why |= slipLLI;
        if (prev.t[j] != 0.0 && ((s.lli ^ p.lli) & 2)) why |= slipHALF;
        if (!(why & (slipNEW | slipGAP)) && s.doppler_hz != 0.0 && p.doppler_hz != 0.0) {
            // the phase moves against the Doppler (both follow the range): the mean of the two
            // Dopplers over the gap is exact for a constant range acceleration
            const double pred = p.phase_cyc - 0.5 * (p.doppler_hz + s.doppler_hz) * dt;
            if (std::fabs(s.phase_cyc - pred) > o.dopbase_cyc + o.doprate_cyc_s * dt)
                why |= slipDOP;
        }
        r.why[j] = why;
    }
    // the combinations of slot 0 with each other slot: they cannot tell which of the two
    // slipped, so both are marked
    std::array<double, slipnsig> mw = {};
    std::array<bool, slipnsig> hasmw = {};
    for (int j = 1; j < slipnsig; j++) {
        const slipsig &a = sig[0], &b = sig[j];
        if (!hasphase(a) || !hasphase(b)) continue;
        const double gf = gfphase(a, b);
        const double dt = t - prev.gft[j];
        // the ionosphere's share grows with the pair's coefficient (fa / fb)^2 - 1 (I2 - I1 in
        // units of I1), gfrate_m_s being that of GPS L1-L2
        const double kap = std::fabs((a.freq_hz / b.freq_hz) * (a.freq_hz / b.freq_hz) - 1.0);
        const double gflim = o.gfbase_m + o.gfrate_m_s * dt * kap / gfl1l2;
        if (prev.gft[j] != 0.0 && dt > 0.0 && dt <= o.maxgap_s &&
            std::fabs(gf - prev.gf_m[j]) > gflim) {
            r.why[0] |= slipGF;
            r.why[j] |= slipGF;
        }
        r.next.gf_m[j] = gf;
        r.next.gft[j] = t;
        if (a.code_m == 0.0 || b.code_m == 0.0) continue;
        mw[j] = mwcomb(a, b);
        hasmw[j] = true;
        const int32_t n = prev.mwn[j];
        if (n > 0 && !(r.why[0] & (slipNEW | slipGAP)) && !(r.why[j] & (slipNEW | slipGAP))) {
            // a new value's distance from the arc's mean has the variance sigma^2 (1 + 1/n)
            double sd = o.mwsig0_cyc;
            if (n >= o.mwnmin && n >= 2) sd = std::sqrt(prev.mwm2[j] / (n - 1));
            const double lim = std::max(o.mwk * sd * std::sqrt(1.0 + 1.0 / n), o.mwmin_cyc);
            if (std::fabs(mw[j] - prev.mwmean[j]) > lim) {
                r.why[0] |= slipMW;
                r.why[j] |= slipMW;
            }
        }
    }
    // the wide-lane arcs, once every test has spoken: a slip of either signal, by any test,
    // starts the pair's arc anew with this epoch
    for (int j = 1; j < slipnsig; j++) {
        if (!hasmw[j]) continue;
        const int32_t n = prev.mwn[j];
        if (n == 0 || r.why[0] || r.why[j]) {
            r.next.mwmean[j] = mw[j];
            r.next.mwm2[j] = 0.0;
            r.next.mwn[j] = 1;
        } else {
            // the running mean and squared deviations (Welford's update: no sum that grows)
            const int32_t m = n + 1;
            const double d = mw[j] - prev.mwmean[j];
            r.next.mwmean[j] = prev.mwmean[j] + d / m;
            r.next.mwm2[j] = prev.mwm2[j] + d * (mw[j] - r.next.mwmean[j]);
            r.next.mwn[j] = m;
        }
    }
    for (int j = 0; j < slipnsig; j++) {
        if (!hasphase(sig[j])) continue;
        r.next.t[j] = t;
        r.next.last[j] = sig[j];
    }
    return r;
}

} // namespace tv::pos
