// solution/models.cpp: the signal corrections and the corrected fix
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

msats txsats(double t, const double (&p)[4], const ephemeris (&alleph)[4])
{
    msats m = {};
    for (int i = 0; i < 4; i++) {
        const ephemeris &e = alleph[i];
        // the satellite clock's reading at transmission, then GPS time: the polynomial is
        // reckoned on GPS time, and the relativistic term belongs to the orbit at that time
        double tx = t - p[i] / c;
        double tk = wkwrap(tx - e.toc);
        double poly = e.af0 + e.af1 * tk + e.af2 * tk * tk;
        tx -= poly;
        m.dts[i] = poly + relclk(e, tx) - e.tgd;
        vector x = eph2uvw(e, t - p[i] / c - m.dts[i]);
        for (int j = 0; j < 3; j++) m.x[i][j] = x.a[j];
    }
    return m;
}

void rotsat(const double (&s)[3], double tau, double (&r)[3])
{
    // the frame of reception is the frame of transmission turned east by oedt tau: a fixed point
    // moves west in it
    double th = oedt * tau;
    double ct = std::cos(th), st = std::sin(th);
    r[0] = ct * s[0] + st * s[1];
    r[1] = -st * s[0] + ct * s[1];
    r[2] = s[2];
}

// the local horizon of a place: unit vectors east, north and up in Earth-centred axes
namespace {

struct horizon {
    double e[3], n[3], u[3];
};

} // namespace

static horizon horizonat(double lat, double lon)
{
    double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
    return {{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
}

static void lookat(const horizon &hz, const double (&x)[3], const double (&s)[3], double &az,
                   double &el)
{
    double d[3] = {s[0] - x[0], s[1] - x[1], s[2] - x[2]};
    double de = hz.e[0] * d[0] + hz.e[1] * d[1];
    double dn = hz.n[0] * d[0] + hz.n[1] * d[1] + hz.n[2] * d[2];
    double du = hz.u[0] * d[0] + hz.u[1] * d[1] + hz.u[2] * d[2];
    az = std::atan2(de, dn);
    if (az < 0) az += 2 * pi;
    el = std::atan2(du, std::sqrt(de * de + dn * dn));
}

void azel(const double (&x)[3], double lat, double lon, const double (&s)[3], double &az,
          double &el)
{
    lookat(horizonat(lat, lon), x, s, az, el);
}

double klobuchar(const ionpar &ion, double lat, double lon, double az, double el, double t)
{
    // angles in semicircles, as the coefficients are given
    double E = el / pi;
    double psi = 0.0137 / (E + 0.11) - 0.022; // Earth's central angle, receiver to pierce point
    double phii = lat / pi + psi * std::cos(az);
    if (phii > 0.416) phii = 0.416;
    if (phii < -0.416) phii = -0.416;
    double lami = lon / pi + psi * std::sin(az) / std::cos(phii * pi);
    double phim = phii + 0.064 * std::cos((lami - 1.617) * pi); // geomagnetic latitude
    double tl = 4.32e4 * lami + t;                              // local time at the pierce point
    tl -= 86400.0 * std::floor(tl / 86400.0);
    double amp = 0.0, per = 0.0;
    for (int n = 3; n >= 0; n--) {
        amp = amp * phim + ion.alpha[n];
        per = per * phim + ion.beta[n];
    }
    if (amp < 0.0) amp = 0.0;
    if (per < 72000.0) per = 72000.0;
    double x = 2 * pi * (tl - 50400.0) / per; // phase: the day's maximum at 14:00 local time
    double f = 1.0 + 16.0 * (0.53 - E) * (0.53 - E) * (0.53 - E); // slant factor
    if (std::fabs(x) >= 1.57) return f * 5e-9;                    // the night-time floor
    double x2 = x * x;
    return f * (5e-9 + amp * (1 - x2 / 2 + x2 * x2 / 24));
}

void stdatmos(double h, double rh, double &p, double &tk, double &e)
{
    p = 1013.25 * std::pow(1 - 2.2557e-5 * h, 5.2568);
    tk = 288.15 - 6.5e-3 * h;
    e = rh * 6.108 * std::exp((17.15 * tk - 4684.0) / (tk - 38.45));
}

double ztd(double lat, double h, double rh)
{
    double p, tk, e;
    stdatmos(h, rh, p, tk, e);
    double zhd = 0.0022768 * p / (1 - 0.00266 * std::cos(2 * lat) - 0.00028e-3 * h);
    double zwd = 0.002277 * (1255.0 / tk + 0.05) * e;
    return zhd + zwd;
}

double tropmap(double el)
{
    double s = std::sin(el);
    return 1.001 / std::sqrt(0.002001 + s * s);
}

// the zenith delay of a receiver at lat, h, or 0 outside the heights the model serves
static double zenith(double lat, double h)
{
    return h >= -1000.0 && h <= 10000.0 ? ztd(lat, h, 0.7) : 0.0;
}

double tropo(double lat, double h, double el)
{
    return el > 0 ? zenith(lat, h) * tropmap(el) : 0.0;
}

// The four satellites of ms seen from x (m) at time of week t: their positions turned into the
// frame of reception into the rows of s, and their atmospheric delays (m) into d. The travel
// time is the range's: a first pass turns the satellite by the small-angle form of the turn, a
// second by the turn itself from the range that gives.
static void seen(const msats &ms, const ionpar &ion, double t, const double (&x)[3], matrix &s,
                 double (&d)[4])
{
    double Lo, Po, ho;
    uvw3geo(x[0], x[1], x[2], Po, Lo, ho);
    double lat = Po * pi / 180, lon = Lo * pi / 180;
    bool place = std::isfinite(lat) && std::isfinite(lon) && std::isfinite(ho);
    horizon hz = {};
    double z = 0.0;
    if (place) hz = horizonat(lat, lon), z = zenith(lat, ho);
    s = matrix{};
    s.n = 4, s.m = 3;
    for (int i = 0; i < 4; i++) {
        const double(&xs)[3] = ms.x[i];
        double q = 0.0;
        for (int j = 0; j < 3; j++) q += (xs[j] - x[j]) * (xs[j] - x[j]);
        double th = oedt * std::sqrt(q) / c;
        double r[3] = {xs[0] + th * xs[1], xs[1] - th * xs[0], xs[2]};
        q = 0.0;
        for (int j = 0; j < 3; j++) q += (r[j] - x[j]) * (r[j] - x[j]);
        rotsat(xs, std::sqrt(q) / c, r);
        for (int j = 0; j < 3; j++) s.a[i][j] = r[j];
        d[i] = 0.0;
        if (!place) continue;
        double az, el;
        lookat(hz, x, r, az, el);
        if (!(el > 0)) continue; // below the horizon: no path through the atmosphere to model
        if (ion.ok) d[i] += c * klobuchar(ion, lat, lon, az, el, t);
        d[i] += z * tropmap(el);
    }
}

// |1 - a / b|: the relative change of one co-ordinate, as findrec measures it
static double relchm(double a, double b)
{
    return abs1(1 - a / b);
}

int16_t findrecm(rinex obs, const ephemeris (&alleph)[4], const ionpar &ion, vector &xx,
                 double *xdop, const rinex *ttx)
{
    if (!ttx) ttx = &obs;
    msats ms = txsats(obs.t, ttx->prs, alleph);
    double pc[4]; // pseudoranges with the satellite clocks applied
    for (int i = 0; i < 4; i++) pc[i] = obs.prs[i] + c * ms.dts[i];

    vector x = {};
    x.n = 4;
    x.a[0] = 5247000.0, x.a[1] = 2508000.0, x.a[2] = -2611000.0, x.a[3] = 0.0;
    vector prev = x;
    matrix s;
    double d[4];
    bool failed = false;
    // the corrections follow the estimate: the first steps from the far start see garbage
    // elevations, the last ones the receiver's own sky
    for (int k = 0; k < 20; k++) {
        double xa[3] = {x.a[0], x.a[1], x.a[2]};
        seen(ms, ion, obs.t, xa, s, d);
        vector p = {};
        p.n = 4;
        for (int i = 0; i < 4; i++) p.a[i] = pc[i] - d[i];
        vector nx = findk(s, p, x);
        if (nx.err) {
            failed = true;
            break;
        }
        prev = x;
        x = nx;
        double ch =
            relchm(x.a[0], prev.a[0]) + relchm(x.a[1], prev.a[1]) + relchm(x.a[2], prev.a[2]);
        if (ch < 1e-12) break;
    }
    double xa[3] = {x.a[0], x.a[1], x.a[2]};
    seen(ms, ion, obs.t, xa, s, d);
    *xdop = gdop(s, x);
    if (failed || !fixok(x, prev)) {
        for (int i = 0; i < 4; i++) xx.a[i] = 0.0;
        return 0;
    }
    for (int i = 0; i < 4; i++) xx.a[i] = x.a[i];
    return 1;
}

rinex prcorrectm(const rinex &obs1, const rinex &obs2, const ephemeris (&alleph)[4],
                 const ionpar &ion, const vector &st, vector &rsm, vector &rem)
{
    msats ms = txsats(obs1.t, obs1.prs, alleph);
    double x[3] = {st.a[0], st.a[1], st.a[2]};
    matrix s;
    double d[4];
    seen(ms, ion, obs1.t, x, s, d);
    rinex r = {};
    r.t = obs2.t;
    rsm.n = rem.n = 4;
    rsm.err = rem.err = 0;
    for (int i = 0; i < 4; i++) {
        double q = 0.0;
        for (int j = 0; j < 3; j++) q += (s.a[i][j] - x[j]) * (s.a[i][j] - x[j]);
        rsm.a[i] = std::sqrt(q);
        double pc = obs1.prs[i] + c * ms.dts[i] - d[i]; // the station's corrected pseudorange
        rem.a[i] = rsm.a[i] - pc;
        r.prs[i] = rem.a[i] + obs2.prs[i];
    }
    return r;
}

} // namespace tv
