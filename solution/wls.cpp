// solution/wls.cpp: the all-in-view fix: weighted least squares over every satellite above the
// mask, with the signal corrections, the measured ionosphere, a residual test and the exclusion
// of faulty satellites
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

wlscfg wcfg = {1, 1, ionscaled, 1e-3, 5.0, 0.3, 0.1, 0.3, 0.5};

// ---- the variance of a range ------------------------------------------------------------------

double wlsvar(const wlsterms &q)
{
    double s = std::sin(q.el);
    if (!(s > 0.01)) s = 0.01; // at and below the horizon: as at half a degree
    // the code: a floor and a part that grows towards the horizon, scaled by the signal strength
    // where the receiver gave one (its digit steps six decibels, 7 the reference)
    double code = wcfg.sigma * wcfg.sigma * (1.0 + 1.0 / (s * s));
    if (q.ss >= 1 && q.ss <= 9) code *= std::pow(10.0, 0.3 * (7 - q.ss));
    // the ionosphere-free combination carries both codes' noise, about three times L1's
    if (q.dual) code *= 9.0;
    // smoothing averages the noise over the epochs the filter holds; what the phase cannot take
    // out (multipath that changes slowly, the filter's start) stays as a share of it
    if (q.n > 1) code *= 1.0 / static_cast<double>(q.n) + wcfg.keep;
    // a differential range holds both receivers' noise, and of the orbit, the clock and the
    // atmosphere only what differs between the two places
    if (q.diff) return 2.0 * code + 0.2 * 0.2;
    double ura = q.ura > 0 && std::isfinite(q.ura) ? q.ura : 6.0;
    double iono = q.dual ? 0.0 : 0.5 * q.iono;
    double trop = 0.3 / (s + 0.1);
    return code + ura * ura + iono * iono + trop * trop;
}

// ---- the residual test ------------------------------------------------------------------------

// the regularised lower incomplete gamma function P(a, x), by its series below a + 1 and its
// continued fraction (modified Lentz) above
static double gammap(double a, double x)
{
    if (!(x > 0)) return 0.0;
    double lg = std::lgamma(a);
    if (x < a + 1.0) {
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 500; n++) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
        }
        return sum * std::exp(-x + a * std::log(x) - lg);
    }
    const double tiny = 1e-300;
    double b = x + 1.0 - a, cc = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 500; i++) {
        double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        cc = b + an / cc;
        if (std::fabs(cc) < tiny) cc = tiny;
        d = 1.0 / d;
        double del = d * cc;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-16) break;
    }
    return 1.0 - std::exp(-x + a * std::log(x) - lg) * h;
}

double chi2q(double alpha, int dof)
{
    if (dof < 1 || !(alpha > 0 && alpha < 1)) return NAN;
    // the x where the distribution function reaches 1 - alpha, by bisection on a bracket that
    // doubles until it holds it
    double a = 0.5 * dof, lo = 0.0, hi = dof + 10.0;
    while (gammap(a, 0.5 * hi) < 1.0 - alpha) hi *= 2.0;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; i++) {
        double mid = 0.5 * (lo + hi);
        (gammap(a, 0.5 * mid) < 1.0 - alpha ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// the thresholds of the test by degrees of freedom, for the run's false-alarm probability
static double limits[allcap + 1];

void wlsinit()
{
    for (int k = 1; k <= allcap; k++) limits[k] = chi2q(wcfg.alpha, k);
}

// ---- normal equations of four unknowns ---------------------------------------------------------

// the inverse of the symmetric positive definite 4 by 4 matrix a by its Cholesky factors; false
// when it is not positive definite (a singular geometry)
static bool inv4(const double (&a)[4][4], double (&r)[4][4])
{
    double l[4][4] = {};
    for (int j = 0; j < 4; j++) {
        double d = a[j][j];
        for (int k = 0; k < j; k++) d -= l[j][k] * l[j][k];
        if (!(d > 1e-12 * (a[j][j] > 0 ? a[j][j] : 1.0))) return false;
        l[j][j] = std::sqrt(d);
        for (int i = j + 1; i < 4; i++) {
            double s = a[i][j];
            for (int k = 0; k < j; k++) s -= l[i][k] * l[j][k];
            l[i][j] = s / l[j][j];
        }
    }
    // the inverse of L, then r = inv(L)^T inv(L)
    double m[4][4] = {};
    for (int i = 0; i < 4; i++) {
        m[i][i] = 1.0 / l[i][i];
        for (int j = 0; j < i; j++) {
            double s = 0.0;
            for (int k = j; k < i; k++) s -= l[i][k] * m[k][j];
            m[i][j] = s / l[i][i];
        }
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0.0;
            for (int k = i > j ? i : j; k < 4; k++) s += m[k][i] * m[k][j];
            r[i][j] = s;
        }
    return true;
}

// ---- the fix ----------------------------------------------------------------------------------

namespace {

struct wsat {
    int16_t prn;
    int16_t dual;  // on the ionosphere-free code
    int16_t state; // 1 in the fix, 0 below the mask, -1 excluded by the test
    int16_t ss;    // signal strength digit
    int16_t diff;  // a station's correction applied
    int32_t n;     // epochs of its smoothing filter
    int32_t ngf;   // epochs its measured delay was levelled over
    double pc;     // the code with the satellite clock (and a station's correction), m
    double xs[3];  // position at transmission, in the Earth-fixed frame of that instant, m
    double ura;    // m
    double ilev;   // the measured L1 delay less the satellite's group delay, m (0: none)
    double r[3];   // position turned into the frame of reception, m
    double el, az; // at the estimate, rad
    double trop;   // tropospheric delay at the estimate, m
    double klob;   // the broadcast model's L1 delay (without one, its slant factor in metres), m
    double iono;   // the ionospheric correction applied, m
    double w;      // weight, 1/m^2
    double h[4];   // row of the design matrix
    double v;      // residual, m
};

struct wsolve {
    wsat s[allcap];
    int n;
    double x[4];      // x, y, z and the clock term, m
    double cov[4][4]; // inverse of the weighted normal matrix
    double k;         // the scale of the broadcast ionosphere in use
    int16_t nmeas;    // satellites whose measured delays the scale was fitted to
};

} // namespace

// the satellite clock (s) and its position at transmission for the code p (m) received at t
static void txone(const ephemeris &e, double t, double p, bool dual, double &dts, double (&x)[3])
{
    double tx = t - p / c;
    double tk = wkwrap(tx - e.toc);
    double poly = e.af0 + e.af1 * tk + e.af2 * tk * tk;
    // the broadcast clock belongs to the ionosphere-free combination; L1 alone is late by TGD
    dts = poly + relclk(e, tx - poly) - (dual ? 0.0 : e.tgd);
    vector v = eph2uvw(e, t - p / c - dts);
    x[0] = v.a[0], x[1] = v.a[1], x[2] = v.a[2];
}

// The ionospheric correction of each satellite. ionscaled: the delays the two frequencies measure
// are fitted as k times the broadcast model's plus one constant, the receiver's own bias between
// its codes, with the prior k = 1 +- sigk where there is a model; each satellite then takes k
// times the model and lambda of its own departure from that. A satellite's bias between its L1
// codes (unknown here) sits in its measured delay one and a half times; the fit averages it out,
// where the ionosphere-free code would carry it two and a half times into the range.
static void ionosphere(wsolve &ws, const ionpar &ion)
{
    double k = ion.ok ? 1.0 : 0.0, b = 0.0;
    ws.nmeas = 0;
    // a differential range keeps the model as the station's corrections have it
    bool fit = wcfg.iono == ionscaled && !(ws.n > 0 && ws.s[0].diff);
    if (fit) {
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        int n = 0;
        for (int i = 0; i < ws.n; i++) {
            const wsat &s = ws.s[i];
            if (s.state != 1 || s.ilev == 0 || s.ngf < 1 || !(s.el > 0)) continue;
            // good to the satellite's bias (half a metre) and the levelling's noise, which falls
            // with the epochs of its arc
            double w = 1.0 / (0.25 + 0.6 / s.ngf);
            a11 += w * s.klob * s.klob, a12 += w * s.klob, a22 += w;
            b1 += w * s.klob * s.ilev, b2 += w * s.ilev;
            n++;
        }
        double pk = ion.ok ? 1.0 / (wcfg.sigk * wcfg.sigk) : 0.0;
        a11 += pk, b1 += pk * k;
        double det = a11 * a22 - a12 * a12;
        double kk = det > 0 ? (a22 * b1 - a12 * b2) / det : NAN;
        if (n >= 3 && std::isfinite(kk)) {
            k = kk < 0 ? 0 : kk > 5 ? 5 : kk;
            b = (b2 - a12 * k) / a22;
            ws.nmeas = static_cast<int16_t>(n);
        } else {
            fit = false;
        }
    }
    ws.k = k;
    for (int i = 0; i < ws.n; i++) {
        wsat &s = ws.s[i];
        s.iono = s.dual || !(s.el > 0) ? 0.0 : k * s.klob;
        if (fit && s.ilev != 0 && s.iono != 0) s.iono += wcfg.lambda * (s.ilev - b - s.iono);
    }
}

// the ranges, the design matrix's rows and the residuals of every satellite seen from the
// estimate; with full, also its elevation, atmosphere and weight there
static void geometry(wsolve &ws, const ionpar &ion, double t, bool full)
{
    const double *x = ws.x;
    double lat = 0, lon = 0, h = 0;
    bool place = false;
    if (full) {
        double Po, Lo, ho;
        uvw3geo(x[0], x[1], x[2], Po, Lo, ho);
        lat = Po * pi / 180, lon = Lo * pi / 180, h = ho;
        place = std::isfinite(lat) && std::isfinite(lon) && std::isfinite(h);
    }
    double z = place && h >= -1000.0 && h <= 10000.0 ? ztd(lat, h, 0.7) : 0.0;
    for (int i = 0; i < ws.n; i++) {
        wsat &s = ws.s[i];
        double q = 0.0;
        for (int j = 0; j < 3; j++) q += (s.xs[j] - x[j]) * (s.xs[j] - x[j]);
        rotsat(s.xs, std::sqrt(q) / c, s.r);
        if (!full) continue;
        s.trop = s.klob = 0.0;
        s.el = s.az = 0.0;
        if (!place) continue;
        double xx[3] = {x[0], x[1], x[2]};
        azel(xx, lat, lon, s.r, s.az, s.el);
        if (!(s.el > 0)) continue; // below the horizon: no path through the atmosphere to model
        s.trop = z * tropmap(s.el);
        if (ion.ok) {
            s.klob = c * klobuchar(ion, lat, lon, s.az, s.el, t);
        } else {
            double e = s.el / pi; // the model's slant factor, on a vertical delay of a metre
            s.klob = 1.0 + 16.0 * (0.53 - e) * (0.53 - e) * (0.53 - e);
        }
    }
    if (full) {
        ionosphere(ws, ion);
        for (int i = 0; i < ws.n; i++) {
            wsat &s = ws.s[i];
            wlsterms q = {s.el, s.ss, s.dual, s.diff, s.n, s.ura, s.iono};
            s.w = wcfg.weights ? 1.0 / wlsvar(q) : 1.0;
        }
    }
    for (int i = 0; i < ws.n; i++) {
        wsat &s = ws.s[i];
        double q = 0.0;
        for (int j = 0; j < 3; j++) q += (s.r[j] - x[j]) * (s.r[j] - x[j]);
        double rho = std::sqrt(q);
        for (int j = 0; j < 3; j++) s.h[j] = -(s.r[j] - x[j]) / rho;
        s.h[3] = 1.0;
        s.v = s.pc - rho - x[3] - s.trop - s.iono;
    }
}

// one weighted step; false when the geometry of the satellites in the fix is singular
static bool step(wsolve &ws, double (&dx)[4])
{
    double a[4][4] = {}, b[4] = {};
    for (int i = 0; i < ws.n; i++) {
        const wsat &s = ws.s[i];
        if (s.state != 1) continue;
        for (int j = 0; j < 4; j++) {
            b[j] += s.w * s.h[j] * s.v;
            for (int k = 0; k < 4; k++) a[j][k] += s.w * s.h[j] * s.h[k];
        }
    }
    if (!inv4(a, ws.cov)) return false;
    for (int j = 0; j < 4; j++) {
        dx[j] = 0.0;
        for (int k = 0; k < 4; k++) dx[j] += ws.cov[j][k] * b[k];
    }
    return true;
}

static int inuse(const wsolve &ws)
{
    int k = 0;
    for (int i = 0; i < ws.n; i++) k += ws.s[i].state == 1;
    return k;
}

enum { converged = 1, nosteps = 0, singular = -1, toofew = -2, cannotpass = -3 };

// iterates from ws.x: converged, nosteps (not within 40 steps), singular or toofew. The first
// steps, from far away, go without the atmosphere, the mask and the weights; once a step is below
// a kilometre the estimate is near enough for elevations, and the mask is decided there (near
// already set: it stands). The corrections are formed again only where the estimate has moved a
// metre: those of a metre away are those of here.
static int iterate(wsolve &ws, const ionpar &ion, double t, bool near)
{
    bool masked = near;
    double xc[3] = {NAN, NAN, NAN}; // where the corrections were last formed
    for (int it = 0; it < 40; it++) {
        double mv = 0.0;
        for (int j = 0; j < 3; j++) mv += (ws.x[j] - xc[j]) * (ws.x[j] - xc[j]);
        bool full = near && !(mv < 1.0);
        if (full)
            for (int j = 0; j < 3; j++) xc[j] = ws.x[j];
        geometry(ws, ion, t, full);
        if (near && !masked) {
            masked = true;
            for (int i = 0; i < ws.n; i++)
                if (ws.s[i].state >= 0) ws.s[i].state = ws.s[i].el * 180.0 / pi > wcfg.mask;
            if (inuse(ws) < 4) return toofew;
            geometry(ws, ion, t, true); // the ionosphere's fit over the satellites that stay
        }
        double dx[4];
        if (!step(ws, dx)) return singular;
        for (int j = 0; j < 4; j++) ws.x[j] += dx[j];
        double d = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]);
        if (!std::isfinite(d)) return nosteps;
        if (near && d < 1e-4) return converged;
        if (!near && d < 1000.0) near = true;
    }
    return nosteps;
}

// the weighted sum of the squared residuals of the satellites in the fix
static double wssr(const wsolve &ws)
{
    double t = 0.0;
    for (int i = 0; i < ws.n; i++)
        if (ws.s[i].state == 1) t += ws.s[i].w * ws.s[i].v * ws.s[i].v;
    return t;
}

// the satellite of the largest normalised residual, v^2 w / redundancy (Baarda's w-test
// squared); -1 when none can be checked by the others
static int worst(const wsolve &ws)
{
    int k = -1;
    double best = -1.0;
    for (int i = 0; i < ws.n; i++) {
        const wsat &s = ws.s[i];
        if (s.state != 1) continue;
        double q = 0.0;
        for (int a = 0; a < 4; a++)
            for (int b = 0; b < 4; b++) q += s.h[a] * ws.cov[a][b] * s.h[b];
        double red = 1.0 - s.w * q;
        if (!(red > 1e-9)) continue;
        double z = s.v * s.v * s.w / red;
        if (z > best) best = z, k = i;
    }
    return k;
}

// the GDOP of the satellites in the fix
static double dopof(const wsolve &ws)
{
    double a[4][4] = {}, r[4][4];
    for (int i = 0; i < ws.n; i++) {
        const wsat &s = ws.s[i];
        if (s.state != 1) continue;
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) a[j][k] += s.h[j] * s.h[k];
    }
    if (!inv4(a, r)) return NAN;
    return std::sqrt(r[0][0] + r[1][1] + r[2][2] + r[3][3]);
}

// the satellites of m that the fix can use: a record in the store, a code, a finite position
static void gather(wsolve &ws, const epochmeas &m, double t, const double *corr, const bool *allow)
{
    ws.n = 0;
    for (int i = 0; i < m.n && ws.n < allcap; i++) {
        const satmeas &sm = m.s[i];
        if (sm.prn < 1 || sm.prn > 99) continue;
        if (corr && !std::isfinite(corr[sm.prn])) continue;
        if (allow && !allow[sm.prn]) continue;
        int16_t k = feph(sm.prn);
        if (k < 0 || !ethelot[k]) continue;
        const ephemeris &e = *ethelot[k];
        wsat &s = ws.s[ws.n];
        s = wsat{};
        s.prn = sm.prn;
        s.dual = wcfg.iono == ionfreec && !corr && sm.nif > 0 && sm.pif != 0;
        double p = s.dual ? sm.pif : sm.p1;
        if (!(p > 0)) continue;
        double dts;
        txone(e, t, p, s.dual, dts, s.xs);
        if (!std::isfinite(s.xs[0] + s.xs[1] + s.xs[2] + dts)) continue;
        s.pc = p + c * dts + (corr ? corr[sm.prn] : 0.0);
        s.ss = sm.ss;
        s.diff = corr != nullptr;
        s.n = s.dual ? sm.nif : sm.n1;
        s.ura = e.ura;
        s.ilev = sm.ilev != 0 ? sm.ilev - c * e.tgd : 0.0;
        s.ngf = sm.ngf;
        s.state = 1;
        s.w = 1.0;
        ws.n++;
    }
}

wlsfix wlssolve(const epochmeas &m, double t, const ionpar &ion, const double *corr,
                const bool *allow)
{
    wlsfix f = {};
    wsolve ws = {};
    gather(ws, m, t, corr, allow);
    f.nsat = static_cast<int16_t>(ws.n);
    if (ws.n < 4) {
        f.why = 1;
        return f;
    }
    ws.x[0] = xjohannesburg.a[0], ws.x[1] = xjohannesburg.a[1], ws.x[2] = xjohannesburg.a[2];
    ws.x[3] = 0.0;
    int r = iterate(ws, ion, t, false);
    // the mask was decided near the fix: at the fix itself a satellite may have crossed it
    if (r == converged) {
        bool moved = false;
        for (int i = 0; i < ws.n; i++) {
            wsat &s = ws.s[i];
            if (s.state < 0) continue;
            int16_t on = s.el * 180.0 / pi > wcfg.mask;
            if (on != s.state) s.state = on, moved = true;
        }
        if (moved) r = inuse(ws) < 4 ? toofew : iterate(ws, ion, t, true);
    }
    // the test, and the exclusion of the worst satellite while it fails and the rest can still
    // be tested (five or more)
    while (r == converged && wcfg.fde) {
        int n = inuse(ws);
        if (n < 5) break;
        f.chi2 = wssr(ws);
        if (f.chi2 <= limits[n - 4 < allcap ? n - 4 : allcap]) break;
        int k = n >= 6 ? worst(ws) : -1;
        if (k < 0) {
            r = cannotpass; // a fault that cannot be told from the others
            break;
        }
        ws.s[k].state = -1;
        f.excl[f.nexcl++] = ws.s[k].prn;
        r = iterate(ws, ion, t, true);
    }
    for (int i = 0; i < ws.n; i++) {
        if (ws.s[i].state == 0) f.nlow++;
        if (ws.s[i].state == 1 && ws.s[i].dual) f.nif++;
    }
    f.nsat = static_cast<int16_t>(inuse(ws));
    f.nmeas = ws.nmeas;
    f.gdop = dopof(ws);
    // the four of the highest weight, the earlier in the epoch on a tie
    bool taken[allcap] = {};
    for (int j = 0; j < 4; j++) {
        int b = -1;
        for (int i = 0; i < ws.n; i++)
            if (ws.s[i].state == 1 && !taken[i] && (b < 0 || ws.s[i].w > ws.s[b].w)) b = i;
        if (b < 0) break;
        taken[b] = true;
        f.prn[j] = ws.s[b].prn;
    }
    for (int j = 0; j < 4; j++) f.x[j] = ws.x[j];
    f.ionk = ws.k;
    f.conv = r == converged;
    f.why = r == converged ? 0 : r == singular ? 4 : r == toofew ? 1 : r == cannotpass ? 3 : 2;
    return f;
}

void wlscorr(const epochmeas &m, double t, const ionpar &ion, const double (&x)[3],
             double (&corr)[100])
{
    for (double &v : corr) v = NAN;
    double Po, Lo, ho;
    uvw3geo(x[0], x[1], x[2], Po, Lo, ho);
    double lat = Po * pi / 180, lon = Lo * pi / 180;
    double z = ho >= -1000.0 && ho <= 10000.0 ? ztd(lat, ho, 0.7) : 0.0;
    for (int i = 0; i < m.n; i++) {
        const satmeas &sm = m.s[i];
        if (sm.prn < 1 || sm.prn > 99 || !(sm.p1 > 0)) continue;
        int16_t k = feph(sm.prn);
        if (k < 0 || !ethelot[k]) continue;
        double dts, xs[3], r[3];
        txone(*ethelot[k], t, sm.p1, false, dts, xs);
        double q = 0.0;
        for (int j = 0; j < 3; j++) q += (xs[j] - x[j]) * (xs[j] - x[j]);
        rotsat(xs, std::sqrt(q) / c, r);
        q = 0.0;
        for (int j = 0; j < 3; j++) q += (r[j] - x[j]) * (r[j] - x[j]);
        double az, el, d = 0.0;
        azel(x, lat, lon, r, az, el);
        if (el > 0) {
            if (ion.ok) d += c * klobuchar(ion, lat, lon, az, el, t);
            d += z * tropmap(el);
        }
        double v = std::sqrt(q) - (sm.p1 + c * dts - d);
        if (std::isfinite(v)) corr[sm.prn] = v;
    }
}

} // namespace tv
