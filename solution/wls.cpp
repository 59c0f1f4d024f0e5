// solution/wls.cpp: the all-in-view fix: weighted least squares over every satellite above the
// mask, with the signal corrections, the measured ionosphere, a robust start that finds gross
// errors, a residual test and the exclusion of faulty satellites
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

wlscfg wlsdefaults()
{
    wlscfg cfg = {};
    cfg.weights = 1;
    cfg.fde = 1;
    cfg.iono = ionscaled;
    cfg.alpha = 1e-3;
    cfg.mask = 5.0;
    cfg.sigma = 0.3;
    cfg.keep = 0.1;
    cfg.lambda = 0.3;
    cfg.sigk = 0.5;
    cfg.sigb = 0.5;
    cfg.ionout = 4.0;
    cfg.gross = 1000.0;
    cfg.gdopmax = 10.0;
    cfg.maxexcl = 2;
    wlsinit(cfg);
    return cfg;
}

// ---- the variance of a range ------------------------------------------------------------------

double wlsvar(const wlscfg &cfg, const wlsterms &q)
{
    double s = std::sin(q.el);
    if (!(s > 0.01)) s = 0.01; // at and below the horizon: as at half a degree
    // the code: a floor and a part that grows towards the horizon, scaled by the signal strength
    // where the receiver gave one (its digit steps six decibels, 7 the reference)
    double code = cfg.sigma * cfg.sigma * (1.0 + 1.0 / (s * s));
    if (q.ss >= 1 && q.ss <= 9) code *= std::pow(10.0, 0.3 * (7 - q.ss));
    // the ionosphere-free combination carries both codes' noise, about three times L1's
    if (q.dual) code *= 9.0;
    // smoothing averages the noise over the epochs the filter holds; what the phase cannot take
    // out (multipath that changes slowly, the filter's start) stays as a share of it
    if (q.n > 1) code *= 1.0 / static_cast<double>(q.n) + cfg.keep;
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

void wlsinit(wlscfg &cfg)
{
    cfg.limits[0] = NAN; // four satellites: nothing to test
    for (int k = 1; k <= allcap; k++) cfg.limits[k] = chi2q(cfg.alpha, k);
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

wtest wlstest(const wlscfg &cfg, int n, const double (*h)[4], const double *v, const double *w,
              const double (&cov)[4][4])
{
    wtest r = {0.0, 1, -1, 0.0};
    for (int i = 0; i < n; i++) r.chi2 += w[i] * v[i] * v[i];
    if (n > 4) r.pass = r.chi2 <= cfg.limits[n - 4 < allcap ? n - 4 : allcap];
    for (int i = 0; i < n; i++) {
        double q = 0.0;
        for (int a = 0; a < 4; a++)
            for (int b = 0; b < 4; b++) q += h[i][a] * cov[a][b] * h[i][b];
        double red = 1.0 - w[i] * q;
        if (!(red > 1e-9)) continue;
        double z = v[i] * v[i] * w[i] / red;
        if (z > r.z) r.z = z, r.worst = static_cast<int16_t>(i); // strict: on a tie the earlier
    }
    return r;
}

// ---- the ionosphere the two frequencies measure ------------------------------------------------

ionfitres ionfit(const wlscfg &cfg, ionsat *s, int n, bool model)
{
    ionfitres r = {model ? 1.0 : 0.0, 0.0, 0, 0};
    for (int i = 0; i < n; i++) s[i].use = s[i].use ? 1 : 0;
    for (;;) {
        // good to the satellite's bias between its codes and the levelling's noise, which falls
        // with the epochs of its arc
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        int m = 0;
        for (int i = 0; i < n; i++) {
            if (!s[i].use) continue;
            double w = 1.0 / (cfg.sigb * cfg.sigb + 0.6 / (s[i].ngf > 0 ? s[i].ngf : 1));
            a11 += w * s[i].klob * s[i].klob, a12 += w * s[i].klob, a22 += w;
            b1 += w * s[i].klob * s[i].ilev, b2 += w * s[i].ilev;
            m++;
        }
        double pk = model ? 1.0 / (cfg.sigk * cfg.sigk) : 0.0;
        a11 += pk, b1 += pk * 1.0;
        double det = a11 * a22 - a12 * a12;
        double kk = det > 0 ? (a22 * b1 - a12 * b2) / det : NAN;
        if (m < 3 || !std::isfinite(kk)) {
            for (int i = 0; i < n; i++) s[i].use = 0;
            r.k = model ? 1.0 : 0.0, r.b = 0.0, r.n = 0, r.nout = 0;
            return r;
        }
        r.k = kk < 0 ? 0 : kk > 5 ? 5 : kk;
        r.b = (b2 - a12 * r.k) / a22;
        r.n = static_cast<int16_t>(m);
        // the w-test of the fit: each departure against its variance less the share the fit
        // itself took up (the inverse of the normal matrix, det > 0 here)
        int worst = -1;
        double zmax = cfg.ionout * cfg.ionout, chi2 = pk * (r.k - 1.0) * (r.k - 1.0);
        for (int i = 0; i < n; i++) {
            if (!s[i].use) continue;
            double w = 1.0 / (cfg.sigb * cfg.sigb + 0.6 / (s[i].ngf > 0 ? s[i].ngf : 1));
            double d = s[i].ilev - r.k * s[i].klob - r.b;
            chi2 += w * d * d;
            double q = (a22 * s[i].klob * s[i].klob - 2 * a12 * s[i].klob + a11) / det;
            double red = 1.0 - w * q;
            if (!(red > 1e-9)) continue;
            double z = d * d * w / red;
            if (z > zmax) zmax = z, worst = i;
        }
        if (worst >= 0 && m >= 4 && r.nout < cfg.maxexcl) {
            s[worst].use = 0;
            r.nout++;
            continue;
        }
        // what is left must agree with its variances (the prior one measurement more), or the
        // measured delays are none to fit: the model as it is
        int dof = m - 2 + (model ? 1 : 0);
        if (dof >= 1 && !(chi2 <= cfg.limits[dof < allcap ? dof : allcap])) {
            for (int i = 0; i < n; i++) s[i].use = 0;
            r.k = model ? 1.0 : 0.0, r.b = 0.0, r.n = 0, r.nout = static_cast<int16_t>(n);
        }
        return r;
    }
}

// ---- the fix ----------------------------------------------------------------------------------

namespace {

struct wsat {
    int16_t prn;
    int16_t dual;  // on the ionosphere-free code
    int16_t state; // 1 in the fix, 0 below the mask, -1 excluded
    int16_t gross; // excluded by the robust start
    int16_t ss;    // signal strength digit
    int16_t diff;  // a station's correction applied
    int16_t iout;  // its measured delay left out of the ionosphere's fit
    int32_t n;     // epochs of its smoothing filter
    int32_t ngf;   // epochs its measured delay was levelled over
    double pc;     // the code with the satellite clock (and a station's correction), m
    double xs[3];  // position at transmission, in the Earth-fixed frame of that instant, m
    double pc1;    // on the ionosphere-free code: pc of its L1 code instead
    double xs1[3]; // ... and its position at transmission by that code
    int32_t n1;    // ... and the epochs of its filter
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
    int16_t ionrej;   // the measured delays failed their test as a whole
};

} // namespace

// the satellite clock (s) and its position at transmission for the code p (m) received at t. The
// transmission time t - p / c is the satellite's own, whatever the receiver's clock: the code
// holds that clock's offset as the epoch's time does, so a clock tens of milliseconds off needs
// no iteration here (the satellite clock then gives GPS time)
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
// fitted by ionfit; each satellite then takes k times the model and lambda of its own departure
// from that (none where its delay was left out of the fit). A satellite's bias between its L1
// codes (unknown here) sits in its measured delay one and a half times; the fit averages it out,
// where the ionosphere-free code would carry it two and a half times into the range. ionfreec:
// the same test of the measured delays, and a satellite whose delay fails it (every one, where
// they fail as a whole) is fixed from its L1 code and the model instead: its second frequency is
// not to be trusted, and the combination would carry its fault one and a half times.
static void ionosphere(wsolve &ws, const wlscfg &cfg, const ionpar &ion)
{
    double k = ion.ok ? 1.0 : 0.0, b = 0.0;
    ws.nmeas = 0;
    ws.ionrej = 0;
    // a differential range keeps the model as the station's corrections have it
    bool diff = ws.n > 0 && ws.s[0].diff;
    bool fit = cfg.iono == ionscaled && !diff;
    if ((fit || cfg.iono == ionfreec) && !diff) {
        ionsat is[allcap];
        int idx[allcap], n = 0;
        for (int i = 0; i < ws.n; i++) {
            wsat &s = ws.s[i];
            s.iout = 0;
            if (s.state != 1 || s.ilev == 0 || s.ngf < 1 || !(s.el > 0)) continue;
            is[n] = {s.klob, s.ilev, s.ngf, 1};
            idx[n++] = i;
        }
        ionfitres r = ionfit(cfg, is, n, ion.ok != 0);
        ws.ionrej = r.n == 0 && n >= 3;
        for (int j = 0; j < n; j++) ws.s[idx[j]].iout = !is[j].use;
        if (fit && r.n > 0) {
            k = r.k, b = r.b;
            ws.nmeas = r.n;
        } else {
            fit = false;
        }
        for (int j = 0; j < n && cfg.iono == ionfreec; j++) {
            wsat &s = ws.s[idx[j]];
            if (!s.iout || !s.dual) continue;
            s.dual = 0, s.pc = s.pc1, s.n = s.n1;
            for (int q = 0; q < 3; q++) s.xs[q] = s.xs1[q];
            double d = 0.0;
            for (int q = 0; q < 3; q++) d += (s.xs[q] - ws.x[q]) * (s.xs[q] - ws.x[q]);
            rotsat(s.xs, std::sqrt(d) / c, s.r);
        }
    }
    ws.k = k;
    for (int i = 0; i < ws.n; i++) {
        wsat &s = ws.s[i];
        s.iono = s.dual || !(s.el > 0) ? 0.0 : k * s.klob;
        if (fit && s.ilev != 0 && s.iono != 0 && !s.iout)
            s.iono += cfg.lambda * (s.ilev - b - s.iono);
    }
}

// the ranges, the design matrix's rows and the residuals of every satellite seen from the
// estimate; with full, also its elevation, atmosphere and weight there
static void geometry(wsolve &ws, const wlscfg &cfg, const ionpar &ion, double t, bool full)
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
    // the ionosphere's local time at the reception in GPS time: the epoch's time less the
    // receiver clock's estimate
    double tr = std::isfinite(x[3]) ? t - x[3] / c : t;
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
            s.klob = c * klobuchar(ion, lat, lon, s.az, s.el, tr);
        } else {
            double e = s.el / pi; // the model's slant factor, on a vertical delay of a metre
            s.klob = 1.0 + 16.0 * (0.53 - e) * (0.53 - e) * (0.53 - e);
        }
    }
    if (full) {
        ionosphere(ws, cfg, ion);
        for (int i = 0; i < ws.n; i++) {
            wsat &s = ws.s[i];
            wlsterms q = {s.el, s.ss, s.dual, s.diff, s.n, s.ura, s.iono};
            s.w = cfg.weights ? 1.0 / wlsvar(cfg, q) : 1.0;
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

// The unweighted fix of the satellites in use, without the atmosphere, from ws.x: converged when
// a step falls below a metre within 30 steps (the residuals then those at the estimate reached),
// else nosteps or singular.
static int coarse(wsolve &ws, const wlscfg &cfg, const ionpar &ion, double t)
{
    for (int i = 0; i < ws.n; i++) ws.s[i].w = 1.0, ws.s[i].trop = ws.s[i].iono = 0.0;
    for (int it = 0; it < 30; it++) {
        geometry(ws, cfg, ion, t, false);
        double dx[4];
        if (!step(ws, dx)) return singular;
        for (int j = 0; j < 4; j++) ws.x[j] += dx[j];
        double d = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]);
        if (!std::isfinite(d)) return nosteps;
        if (d < 1.0) {
            geometry(ws, cfg, ion, t, false);
            return converged;
        }
    }
    return nosteps;
}

// the largest residual magnitude of the satellites in use, and their sum of squares
static double largest(const wsolve &ws, double &ss)
{
    double m = 0.0;
    ss = 0.0;
    for (int i = 0; i < ws.n; i++) {
        if (ws.s[i].state != 1) continue;
        double a = std::fabs(ws.s[i].v);
        if (!(a <= m)) m = a; // a NaN residual is the largest
        ss += ws.s[i].v * ws.s[i].v;
    }
    return m;
}

// The robust start (rule 2): converged with ws.x at the coarse fix of the satellites kept (those
// it excluded marked, listed in f); cannotpass when no set passes; without the test (fde off),
// or with fewer than six satellites whose coarse fix fails, how that fix ended (nosteps,
// singular).
static int robust(wsolve &ws, const wlscfg &cfg, const ionpar &ion, double t, wlsfix &f)
{
    const double x0[4] = {ws.x[0], ws.x[1], ws.x[2], ws.x[3]};
    int r = coarse(ws, cfg, ion, t);
    if (!cfg.fde) return r;
    double ss;
    if (r == converged && largest(ws, ss) <= cfg.gross) return converged;
    int idx[allcap], n = 0;
    for (int i = 0; i < ws.n; i++)
        if (ws.s[i].state == 1) idx[n++] = i;
    if (n < 6) return r == converged ? cannotpass : r; // no five to check one another
    // the sets that leave out one satellite, then two: (i, -1), then (i, j) with i < j
    for (int k = 1; k <= 2; k++) {
        if (n - k < 5) break;
        double best = INFINITY, bx[4] = {};
        int bi = -1, bj = -1;
        for (int i = 0; i < n; i++)
            for (int j = k == 1 ? -1 : i + 1; j < n; j = j < 0 ? n : j + 1) {
                wsat &a = ws.s[idx[i]];
                wsat *b = j >= 0 ? &ws.s[idx[j]] : nullptr;
                a.state = -1;
                if (b) b->state = -1;
                for (int q = 0; q < 4; q++) ws.x[q] = x0[q];
                bool ok = coarse(ws, cfg, ion, t) == converged && largest(ws, ss) <= cfg.gross &&
                          std::fabs(a.v) > cfg.gross && (!b || std::fabs(b->v) > cfg.gross);
                if (ok && ss < best) { // strict: on a tie the earlier set
                    best = ss, bi = i, bj = j;
                    for (int q = 0; q < 4; q++) bx[q] = ws.x[q];
                }
                a.state = 1;
                if (b) b->state = 1;
            }
        if (bi < 0) continue;
        for (int q = 0; q < 4; q++) ws.x[q] = bx[q];
        const int out[2] = {bi, bj};
        for (int e : out) {
            if (e < 0) continue;
            wsat &g = ws.s[idx[e]];
            g.state = -1, g.gross = 1;
            f.excl[f.nexcl++] = g.prn;
            f.ngross++;
        }
        // the residuals of the satellites kept at that fix, for the steps that follow
        geometry(ws, cfg, ion, t, false);
        return converged;
    }
    return cannotpass;
}

// iterates from ws.x, near the fix: converged, nosteps (not within 40 steps) or singular. Unless
// masked, the mask is decided at the first estimate (where it leaves four or more). The corrections
// are formed again only where the estimate has moved a metre: those of a metre away are those of
// here.
static int iterate(wsolve &ws, const wlscfg &cfg, const ionpar &ion, double t, bool masked)
{
    double xc[3] = {NAN, NAN, NAN}; // where the corrections were last formed
    for (int it = 0; it < 40; it++) {
        double mv = 0.0;
        for (int j = 0; j < 3; j++) mv += (ws.x[j] - xc[j]) * (ws.x[j] - xc[j]);
        bool full = !(mv < 1.0);
        if (full)
            for (int j = 0; j < 3; j++) xc[j] = ws.x[j];
        geometry(ws, cfg, ion, t, full);
        if (!masked) {
            // the mask at this first estimate; where it leaves fewer than four the estimate may
            // be what puts one below (metres off, without the atmosphere): they all go on, and
            // the mask is decided at the fix
            masked = true;
            int up = 0;
            for (int i = 0; i < ws.n; i++)
                up += ws.s[i].state >= 0 && ws.s[i].el * 180.0 / pi > cfg.mask;
            if (up >= 4) {
                for (int i = 0; i < ws.n; i++)
                    if (ws.s[i].state >= 0) ws.s[i].state = ws.s[i].el * 180.0 / pi > cfg.mask;
                geometry(ws, cfg, ion, t, true); // the ionosphere's fit over those that stay
            }
        }
        double dx[4];
        if (!step(ws, dx)) return singular;
        for (int j = 0; j < 4; j++) ws.x[j] += dx[j];
        double d = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]);
        if (!std::isfinite(d)) return nosteps;
        if (d < 1e-4) return converged;
    }
    return nosteps;
}

// the residual test over the satellites in the fix; worst as an index into ws.s
static wtest tested(const wsolve &ws, const wlscfg &cfg)
{
    double h[allcap][4], v[allcap], w[allcap];
    int idx[allcap], n = 0;
    for (int i = 0; i < ws.n; i++) {
        const wsat &s = ws.s[i];
        if (s.state != 1) continue;
        for (int j = 0; j < 4; j++) h[n][j] = s.h[j];
        v[n] = s.v, w[n] = s.w, idx[n++] = i;
    }
    wtest r = wlstest(cfg, n, h, v, w, ws.cov);
    if (r.worst >= 0) r.worst = static_cast<int16_t>(idx[r.worst]);
    return r;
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

// rule 1 for satellite i of m: its store record, 0 when the fix cannot take it (why says 1 an
// impossible record, 2 a repeat of a satellite before it under another PRN, 0 none in the store)
static const ephemeris *usable(const epochmeas &m, int i, int16_t &why, int16_t &sane)
{
    const satmeas &sm = m.s[i];
    why = sane = 0;
    int16_t k = feph(sm.prn);
    if (k < 0 || !ethelot[k]) return nullptr;
    sane = ephsane(*ethelot[k]);
    if (sane) {
        why = 1;
        return nullptr;
    }
    // identical numbers under two PRNs (a channel's data given twice) are one satellite
    for (int j = 0; j < i; j++) {
        const satmeas &o = m.s[j];
        if (o.c1 != 0 && std::fabs(o.c1 - sm.c1) < 1e-3 && std::fabs(o.l1 - sm.l1) < 1e-3) {
            why = 2;
            return nullptr;
        }
    }
    return ethelot[k];
}

// the satellites of m that the fix can use (rule 1), the others left out counted in f
static void gather(wsolve &ws, const wlscfg &cfg, const epochmeas &m, double t, const double *corr,
                   const bool *allow, wlsfix &f)
{
    ws.n = 0;
    for (int i = 0; i < m.n && ws.n < allcap; i++) {
        const satmeas &sm = m.s[i];
        if (sm.prn < 1 || sm.prn > 99) continue;
        if (corr && !std::isfinite(corr[sm.prn])) continue;
        if (allow && !allow[sm.prn]) continue;
        int16_t why, sane;
        const ephemeris *pe = usable(m, i, why, sane);
        if (why == 1 && f.nbadeph < allcap) {
            f.badwhy[f.nbadeph] = sane;
            f.badeph[f.nbadeph++] = sm.prn;
        }
        if (why == 2 && f.ndup < allcap) f.dup[f.ndup++] = sm.prn;
        if (!pe) continue;
        const ephemeris &e = *pe;
        wsat &s = ws.s[ws.n];
        s = wsat{};
        s.prn = sm.prn;
        s.dual = cfg.iono == ionfreec && !corr && sm.nif > 0 && sm.pif != 0;
        double p = s.dual ? sm.pif : sm.p1;
        if (!(p != 0 && std::fabs(p) < codemax)) continue;
        double dts;
        txone(e, t, p, s.dual, dts, s.xs);
        if (!std::isfinite(s.xs[0] + s.xs[1] + s.xs[2] + dts)) continue;
        s.pc = p + c * dts + (corr ? corr[sm.prn] : 0.0);
        if (s.dual) {
            double dts1;
            txone(e, t, sm.p1, false, dts1, s.xs1);
            s.pc1 = sm.p1 + c * dts1;
            s.n1 = sm.n1;
        }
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

wlsfix wlssolve(const wlscfg &cfg, const epochmeas &m, double t, const ionpar &ion,
                const double *corr, const bool *allow)
{
    wlsfix f = {};
    wsolve ws = {};
    gather(ws, cfg, m, t, corr, allow, f);
    f.nsat = static_cast<int16_t>(ws.n);
    if (ws.n < 4) {
        f.why = 1;
        return f;
    }
    ws.x[0] = xjohannesburg.a[0], ws.x[1] = xjohannesburg.a[1], ws.x[2] = xjohannesburg.a[2];
    ws.x[3] = 0.0;
    int r = robust(ws, cfg, ion, t, f);
    if (r == converged) r = iterate(ws, cfg, ion, t, false);
    // the mask was decided near the fix: at the fix itself a satellite may have crossed it
    if (r == converged) {
        bool moved = false;
        for (int i = 0; i < ws.n; i++) {
            wsat &s = ws.s[i];
            if (s.state < 0) continue;
            int16_t on = s.el * 180.0 / pi > cfg.mask;
            if (on != s.state) s.state = on, moved = true;
        }
        if (moved) r = inuse(ws) < 4 ? toofew : iterate(ws, cfg, ion, t, true);
    }
    // the test, and the exclusion of the worst satellite while it fails and the rest can still
    // be tested (five or more)
    while (r == converged && cfg.fde) {
        int n = inuse(ws);
        if (n < 5) break;
        wtest w = tested(ws, cfg);
        f.chi2 = w.chi2;
        if (w.pass) break;
        int k = n >= 6 && f.nexcl < cfg.maxexcl ? w.worst : -1;
        if (k < 0) {
            r = cannotpass; // a fault that cannot be told from the others
            break;
        }
        ws.s[k].state = -1;
        f.excl[f.nexcl++] = ws.s[k].prn;
        r = iterate(ws, cfg, ion, t, true);
    }
    // a gross error below the mask at the fix would have been left out anyway: low, not excluded
    if (f.ngross > 0 && (r == converged || r == cannotpass)) {
        int kept = 0;
        for (int j = 0; j < f.nexcl; j++) {
            wsat *g = nullptr;
            for (int i = 0; i < ws.n; i++)
                if (ws.s[i].prn == f.excl[j] && ws.s[i].gross) g = &ws.s[i];
            if (g && !(g->el * 180.0 / pi > cfg.mask)) {
                g->state = 0, g->gross = 0;
                f.ngross--;
                continue;
            }
            f.excl[kept++] = f.excl[j];
        }
        f.nexcl = static_cast<int16_t>(kept);
    }
    // after exclusions the fix must stand on its own: five or more, a geometry that holds
    if (r == converged && f.nexcl > 0 && (inuse(ws) < 5 || !(dopof(ws) <= cfg.gdopmax))) {
        r = cannotpass;
        f.weak = 1;
    }
    for (int i = 0; i < ws.n; i++) {
        const wsat &s = ws.s[i];
        if (s.state == 0) f.nlow++;
        if (s.state == 1 && s.dual) f.nif++;
        if (s.state == 1 && s.iout && f.nionout < allcap) f.ionout[f.nionout++] = s.prn;
    }
    f.nsat = static_cast<int16_t>(inuse(ws));
    f.nmeas = ws.nmeas;
    f.ionrej = ws.ionrej;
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
        if (sm.prn < 1 || sm.prn > 99 || !(sm.p1 != 0 && std::fabs(sm.p1) < codemax)) continue;
        int16_t why, sane;
        const ephemeris *pe = usable(m, i, why, sane);
        if (!pe) continue;
        double dts, xs[3], r[3];
        txone(*pe, t, sm.p1, false, dts, xs);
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
