// tools/sim/constel.cpp: the multi-system constellations: each system's constants, signals and
// satellites, Keplerian orbits on each system's formulas (BeiDou GEO in its rotated frame), and
// GLONASS orbits integrated on the interface document's equations of motion
#include "tools/sim/gnss.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace tv::sim {

static constexpr double pi = std::numbers::pi;
static constexpr double d2r = pi / 180.0;

int sysno(char sys)
{
    for (int k = 0; k < ngsys; k++)
        if (gsys[k] == sys) return k;
    return -1;
}

const std::vector<sigdef> &sigsof(char sys)
{
    static const std::vector<sigdef> g = {{"1C", 0, 1575.42e6, 0, false},
                                          {"1W", 0, 1575.42e6, 0, true},
                                          {"2W", 1, 1227.60e6, 0, false},
                                          {"2L", 1, 1227.60e6, 0, false},
                                          {"5Q", 2, 1176.45e6, 0, false}};
    static const std::vector<sigdef> r = {{"1C", 0, 1602.0e6, 0.5625e6, false},
                                          {"2C", 1, 1246.0e6, 0.4375e6, false}};
    static const std::vector<sigdef> e = {{"1C", 0, 1575.42e6, 0, false},
                                          {"5Q", 1, 1176.45e6, 0, false},
                                          {"7Q", 2, 1207.14e6, 0, false}};
    static const std::vector<sigdef> c = {{"2I", 0, 1561.098e6, 0, false},
                                          {"7I", 1, 1207.14e6, 0, false},
                                          {"6I", 2, 1268.52e6, 0, false},
                                          {"1P", 0, 1575.42e6, 0, false},
                                          {"5P", 1, 1176.45e6, 0, false}};
    static const std::vector<sigdef> j = {{"1C", 0, 1575.42e6, 0, false},
                                          {"2L", 1, 1227.60e6, 0, false},
                                          {"5Q", 2, 1176.45e6, 0, false}};
    static const std::vector<sigdef> none;
    switch (sys) {
    case 'G':
        return g;
    case 'R':
        return r;
    case 'E':
        return e;
    case 'C':
        return c;
    case 'J':
        return j;
    }
    return none;
}

double sigfreq(const sigdef &s, int fcn)
{
    return s.f0 + s.df * fcn;
}

const sysconst &consts(char sys)
{
    // GPS and QZSS: their interface documents' WGS84 values; Galileo and BeiDou: theirs;
    // GLONASS: PZ-90's (the orbit's integration uses glomove's own)
    static const sysconst g = {3.986005e14, 7.2921151467e-5, 0, 0, 7200.0, 0.0};
    static const sysconst r = {3.9860044e14, 7.292115e-5, -leapsec, 0, 1800.0, 900.0};
    static const sysconst e = {3.986004418e14, 7.2921151467e-5, 0, 0, 1800.0, 0.0};
    static const sysconst c = {3.986004418e14, 7.292115e-5, -14, -1356, 3600.0, 0.0};
    static const sysconst j = {3.986005e14, 7.2921151467e-5, 0, 0, 3600.0, 0.0};
    switch (sys) {
    case 'R':
        return r;
    case 'E':
        return e;
    case 'C':
        return c;
    case 'J':
        return j;
    }
    return g;
}

std::string e19(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%19.12E", v);
    return b;
}

double q19(double v)
{
    return std::strtod(e19(v).c_str(), nullptr);
}

kep quantkep(kep k)
{
    double *f[] = {&k.sqrta, &k.e,   &k.m0,  &k.dn,  &k.omega0, &k.omegadot, &k.w,  &k.i0,
                   &k.idot,  &k.cuc, &k.cus, &k.crc, &k.crs,    &k.cic,      &k.cis};
    for (double *p : f) *p = q19(*p);
    return k;
}

// ---- Keplerian orbits ----

// the eccentric anomaly of the elements tk seconds after toe
static double eanom(const kep &k, double tk, double gm)
{
    double a = k.sqrta * k.sqrta;
    double m = k.m0 + (std::sqrt(gm / (a * a * a)) + k.dn) * tk;
    double ek = m;
    for (int i = 0; i < 30; i++) {
        double d = (ek - k.e * std::sin(ek) - m) / (1.0 - k.e * std::cos(ek));
        ek -= d;
        if (std::fabs(d) < 1e-15) break;
    }
    return ek;
}

xyz keppos(const kep &k, double tk, char sys, bool geo)
{
    const sysconst &sc = consts(sys);
    double ek = eanom(k, tk, sc.mu);
    double a = k.sqrta * k.sqrta;
    double ce = std::cos(ek), se = std::sin(ek);
    double v = std::atan2(std::sqrt(1.0 - k.e * k.e) * se, ce - k.e);
    double phi = v + k.w;
    double s2 = std::sin(2.0 * phi), c2 = std::cos(2.0 * phi);
    double u = phi + k.cus * s2 + k.cuc * c2;
    double r = a * (1.0 - k.e * ce) + k.crs * s2 + k.crc * c2;
    double inc = k.i0 + k.idot * tk + k.cis * s2 + k.cic * c2;
    double xp = r * std::cos(u), yp = r * std::sin(u);
    // the node: Earth-fixed for the others; in the frame of toe for a BeiDou GEO
    double om = geo ? k.omega0 + k.omegadot * tk - sc.we * k.toe
                    : k.omega0 + (k.omegadot - sc.we) * tk - sc.we * k.toe;
    double co = std::cos(om), so = std::sin(om), ci = std::cos(inc);
    xyz p = {xp * co - yp * ci * so, xp * so + yp * ci * co, yp * std::sin(inc)};
    if (!geo) return p;
    // a BeiDou GEO: turned by -5 degrees about x, then by the Earth's rotation since toe about z
    double f = -5.0 * d2r, cf = std::cos(f), sf = std::sin(f);
    xyz q = {p.x, cf * p.y + sf * p.z, -sf * p.y + cf * p.z};
    double z = sc.we * tk, cz = std::cos(z), sz = std::sin(z);
    return {cz * q.x + sz * q.y, -sz * q.x + cz * q.y, q.z};
}

double kepclockrel(const kep &k, double tk, char sys)
{
    double gm = consts(sys).mu;
    double ek = eanom(k, tk, gm);
    return -2.0 * std::sqrt(gm) * k.e * k.sqrta * std::sin(ek) / (clight * clight);
}

// 3-vectors and the rotations of coordinates about x and z by an angle
namespace {
struct v3 {
    double x, y, z;
};
v3 rotx(v3 a, double f)
{
    return {a.x, std::cos(f) * a.y + std::sin(f) * a.z, -std::sin(f) * a.y + std::cos(f) * a.z};
}
v3 rotz(v3 a, double f)
{
    return {std::cos(f) * a.x + std::sin(f) * a.y, -std::sin(f) * a.x + std::cos(f) * a.y, a.z};
}
double dot(v3 a, v3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
v3 cross(v3 a, v3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
} // namespace

// The elements of an orbit whose plane is fixed in inertial space (no inclination or node
// rates, no inclination harmonics) expressed in frame B, where B's co-ordinates are those of
// frame A turned by rot; inc, node (rad) are in A and become B's, the argument of perigee and
// the in-plane harmonics follow the node's shift along the orbit
template <class F>
static void reframe(double &inc, double &node, double &w, double &cuc, double &cus, double &crc,
                    double &crs, const F &rot)
{
    v3 h = {std::sin(inc) * std::sin(node), -std::sin(inc) * std::cos(node), std::cos(inc)};
    v3 n = {std::cos(node), std::sin(node), 0.0};
    v3 hb = rot(h), nold = rot(n);
    double nodeb = std::atan2(hb.x, -hb.y);
    double incb = std::acos(std::fmin(1.0, std::fmax(-1.0, hb.z)));
    v3 nb = {std::cos(nodeb), std::sin(nodeb), 0.0};
    // the old node as seen from the new one, along the motion
    double s = std::atan2(dot(cross(nb, nold), hb), dot(nb, nold));
    inc = incb, node = nodeb, w = wrappi(w + s);
    double ca = std::cos(2.0 * s), sa = std::sin(2.0 * s);
    double us = cus * ca + cuc * sa, uc = -cus * sa + cuc * ca;
    double rs = crs * ca + crc * sa, rc = -crs * sa + crc * ca;
    cus = us, cuc = uc, crs = rs, crc = rc;
}

static bool isgeo(const gsat &s)
{
    return s.sys == 'C' && s.kind == geo;
}

kep keprecord(const gsat &s, double tabs, int gpsweek0)
{
    const sysconst &sc = consts(s.sys);
    const kep &ref = s.ref;
    kep k = ref;
    double dt = tabs - ref.tabs;
    double wk = std::floor(tabs / week);
    k.tabs = tabs;
    k.toe = tabs - week * wk;
    k.week = gpsweek0 + sc.weekoff + static_cast<int>(wk);
    double a = ref.sqrta * ref.sqrta;
    k.m0 = wrappi(ref.m0 + (std::sqrt(sc.mu / (a * a * a)) + ref.dn) * dt);
    if (!isgeo(s)) {
        double refwk = std::floor(ref.tabs / week);
        k.omega0 = wrappi(ref.omega0 + ref.omegadot * dt - sc.we * week * (wk - refwk));
        k.i0 = ref.i0 + ref.idot * dt;
        return k;
    }
    // a GEO's frame is that of its toe: the plane turned from the reference record's frame
    double node = ref.omega0 - sc.we * ref.toe, f = 5.0 * d2r, z = sc.we * dt;
    reframe(k.i0, node, k.w, k.cuc, k.cus, k.crc, k.crs,
            [&](v3 p) { return rotx(rotz(rotx(p, -f), z), f); });
    k.omega0 = wrappi(node + sc.we * k.toe);
    return k;
}

// ---- GLONASS ----

static constexpr double gmu = 398600.4418e9; // PZ-90 gravitational constant, m^3/s^2
static constexpr double gae = 6378136.0;     // semi-major axis, m
static constexpr double gj2 = 1082625.75e-9; // second zonal harmonic
static constexpr double gwe = 7.292115e-5;   // rotation rate, rad/s

// the acceleration of the equations of motion in the rotating frame
static void gloacc(const double r[3], const double v[3], const double a[3], double out[3])
{
    double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    double k = gmu / (rr * rr * rr);
    double j = 1.5 * gj2 * gmu * gae * gae / (rr * rr * rr * rr * rr);
    double zz = r[2] * r[2] / (rr * rr);
    out[0] = -k * r[0] - j * r[0] * (1.0 - 5.0 * zz) + gwe * gwe * r[0] + 2.0 * gwe * v[1] + a[0];
    out[1] = -k * r[1] - j * r[1] * (1.0 - 5.0 * zz) + gwe * gwe * r[1] - 2.0 * gwe * v[0] + a[1];
    out[2] = -k * r[2] - j * r[2] * (3.0 - 5.0 * zz) + a[2];
}

void glomove(double r[3], double v[3], const double a[3], double dt, double h)
{
    int n = static_cast<int>(std::ceil(std::fabs(dt) / h - 1e-9));
    if (n < 1) n = 1;
    double s = dt / n;
    for (int i = 0; i < n; i++) {
        double k1r[3], k1v[3], k2r[3], k2v[3], k3r[3], k3v[3], k4r[3], k4v[3], tr[3], tv[3];
        for (int j = 0; j < 3; j++) k1r[j] = v[j];
        gloacc(r, v, a, k1v);
        for (int j = 0; j < 3; j++)
            tr[j] = r[j] + 0.5 * s * k1r[j], tv[j] = v[j] + 0.5 * s * k1v[j];
        for (int j = 0; j < 3; j++) k2r[j] = tv[j];
        gloacc(tr, tv, a, k2v);
        for (int j = 0; j < 3; j++)
            tr[j] = r[j] + 0.5 * s * k2r[j], tv[j] = v[j] + 0.5 * s * k2v[j];
        for (int j = 0; j < 3; j++) k3r[j] = tv[j];
        gloacc(tr, tv, a, k3v);
        for (int j = 0; j < 3; j++) tr[j] = r[j] + s * k3r[j], tv[j] = v[j] + s * k3v[j];
        for (int j = 0; j < 3; j++) k4r[j] = tv[j];
        gloacc(tr, tv, a, k4v);
        for (int j = 0; j < 3; j++) {
            r[j] += s / 6.0 * (k1r[j] + 2.0 * k2r[j] + 2.0 * k3r[j] + k4r[j]);
            v[j] += s / 6.0 * (k1v[j] + 2.0 * k2v[j] + 2.0 * k3v[j] + k4v[j]);
        }
    }
}

// Greenwich mean sidereal angle (rad) at GPS time tabs of the first week, UT1 taken as GPS time
// less the leap seconds
static double gmst(double tabs, int gpsweek0)
{
    double jd = 2444244.5 + gpsweek0 * 7.0 + (tabs - leapsec) / 86400.0;
    double d = jd - 2451545.0;
    return wrappi((280.46061837 + 360.98564736629 * d) * d2r);
}

// the Sun's and the Moon's positions, Earth-centred inertial (equator and equinox of date), m
static void sunmoon(double tabs, int gpsweek0, v3 &sun, v3 &moon)
{
    double d = 2444244.5 + gpsweek0 * 7.0 + tabs / 86400.0 - 2451545.0;
    double eps = (23.439 - 4e-7 * d) * d2r;
    double g = (357.529 + 0.98560028 * d) * d2r;
    double lsun =
        (280.459 + 0.98564736 * d) * d2r + (1.915 * std::sin(g) + 0.020 * std::sin(2 * g)) * d2r;
    double rsun = (1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2 * g)) * 1.495978707e11;
    // the Moon: its mean longitude, anomaly and argument of latitude, the largest terms
    double l0 = (218.316 + 13.176396 * d) * d2r, mm = (134.963 + 13.064993 * d) * d2r,
           ff = (93.272 + 13.229350 * d) * d2r;
    double lmoon = l0 + 6.289 * d2r * std::sin(mm), bmoon = 5.128 * d2r * std::sin(ff);
    double rmoon = (385001.0 - 20905.0 * std::cos(mm)) * 1e3;
    v3 s = {rsun * std::cos(lsun), rsun * std::sin(lsun), 0.0};
    v3 m = {rmoon * std::cos(bmoon) * std::cos(lmoon), rmoon * std::cos(bmoon) * std::sin(lmoon),
            rmoon * std::sin(bmoon)};
    sun = rotx(s, -eps), moon = rotx(m, -eps);
}

xyz sunpos(double tabs, int gpsweek0)
{
    v3 s, m;
    sunmoon(tabs, gpsweek0, s, m);
    v3 e = rotz(s, gmst(tabs, gpsweek0));
    return {e.x, e.y, e.z};
}

void lunisolar(const double r[3], double tabs, int gpsweek0, double a[3])
{
    v3 s, m;
    sunmoon(tabs, gpsweek0, s, m);
    double th = gmst(tabs, gpsweek0);
    v3 bodies[2] = {rotz(s, th), rotz(m, th)};
    const double gm[2] = {1.32712440018e20, 4.9028e12};
    a[0] = a[1] = a[2] = 0.0;
    for (int b = 0; b < 2; b++) {
        v3 p = bodies[b];
        v3 d = {p.x - r[0], p.y - r[1], p.z - r[2]};
        double dd = std::sqrt(dot(d, d)), pp = std::sqrt(dot(p, p));
        a[0] += gm[b] * (d.x / (dd * dd * dd) - p.x / (pp * pp * pp));
        a[1] += gm[b] * (d.y / (dd * dd * dd) - p.y / (pp * pp * pp));
        a[2] += gm[b] * (d.z / (dd * dd * dd) - p.z / (pp * pp * pp));
    }
}

// ---- the constellations ----

// the GLONASS frequency numbers of slots 1 to 24 (antipodal slots share one)
static const int glofcn[24] = {1,  -4, 5, 6,  1, -4, 5, 6, -2, -7, 0, -1,
                               -2, -7, 0, -1, 4, -3, 3, 2, 4,  -3, 3, 2};

// the elements of a Keplerian satellite from its shape and place: Earth-fixed node longitude
// and argument of latitude at the reference time
static kep elements(uint64_t &h, double tref, int week0, char sys, double a, double e, double inc,
                    double nodeef, double u)
{
    const sysconst &sc = consts(sys);
    kep k = {};
    k.tabs = tref;
    double wk = std::floor(tref / week);
    k.toe = tref - week * wk;
    k.week = week0 + sc.weekoff + static_cast<int>(wk);
    k.sqrta = std::sqrt(a);
    k.e = e;
    k.w = between(h, -pi, pi);
    // the mean anomaly of the argument of latitude, through the true and eccentric anomalies
    double v = u - k.w, ea = 2.0 * std::atan(std::sqrt((1 - e) / (1 + e)) * std::tan(v / 2.0));
    k.m0 = wrappi(ea - e * std::sin(ea));
    k.omega0 = wrappi(nodeef + sc.we * k.toe);
    k.i0 = inc;
    k.dn = between(h, 3.5e-9, 5.0e-9) * std::pow(26560e3 / a, 1.5);
    k.omegadot = between(h, -8.5e-9, -7.5e-9) * std::pow(26560e3 / a, 3.5);
    k.idot = between(h, -4e-10, 4e-10);
    k.cuc = between(h, -6e-6, 6e-6);
    k.cus = between(h, -6e-6, 6e-6);
    k.crc = between(h, 100.0, 300.0);
    k.crs = between(h, -100.0, 100.0);
    k.cic = between(h, -1.2e-7, 1.2e-7);
    k.cis = between(h, -1.2e-7, 1.2e-7);
    return k;
}

std::vector<gsat> constellation(char sys, double tref, int week0, double t0, double t1)
{
    std::vector<gsat> out;
    auto add = [&](int prn, int kind, uint64_t &h) -> gsat & {
        gsat s = {};
        s.sys = sys, s.prn = prn, s.kind = kind;
        double sign = hashu(h) < 0.5 ? -1.0 : 1.0;
        s.clk[0] = sign * between(h, 1e-5, 5e-4);
        s.clk[1] = between(h, -5e-12, 5e-12);
        s.clk[2] = 0.0;
        s.tclk = tref;
        out.push_back(s);
        return out.back();
    };
    auto seed = [&](int prn) { return 0x51E7ull * 1000003ull + sysno(sys) * 977ull + prn; };
    if (sys == 'G' || sys == 'E' || sys == 'C' || sys == 'J') {
        struct slot {
            int prn, kind;
            double a, e, inc, node, u; // m, -, deg, deg (Earth-fixed at tref), deg
        };
        std::vector<slot> slots;
        if (sys == 'G') {
            for (int p = 1; p <= 32; p++) {
                int plane = (p - 1) % 6, j = (p - 1) / 6;
                slots.push_back({p, meo, 26559.7e3, 0.002 + 0.016 * ((p * 37) % 100) / 100.0, 55.0,
                                 plane * 60.0 + 17.0, j * 360.0 / 6.0 + plane * 23.0});
            }
        } else if (sys == 'E') {
            const int prns[] = {1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14,
                                15, 19, 21, 24, 25, 26, 27, 30, 31, 33, 34, 36};
            int n = 0;
            for (int p : prns) {
                int plane = n % 3, j = n / 3;
                slots.push_back({p, meo, 29600.3e3, 0.0002 + 0.0004 * ((p * 13) % 10) / 10.0, 56.0,
                                 plane * 120.0 + 40.0, j * 360.0 / 9.0 + plane * 15.0});
                n++;
            }
        } else if (sys == 'C') {
            const double geolon[] = {140.0, 80.0, 110.5, 160.0, 58.75};
            for (int p = 1; p <= 5; p++)
                slots.push_back(
                    {p, geo, 42164.2e3, 0.0004, 1.0 + 0.3 * p, 30.0 * p, geolon[p - 1]});
            slots.push_back({59, geo, 42164.2e3, 0.0003, 1.4, 200.0, 144.5});
            slots.push_back({60, geo, 42164.2e3, 0.0003, 2.1, 250.0, 84.5});
            const int ig[] = {6, 7, 8, 9, 10, 13, 16, 38, 39, 40};
            const double iglon[] = {118, 118, 118, 95, 95, 95, 118, 101, 101, 101};
            for (int k = 0; k < 10; k++)
                slots.push_back({ig[k], igso, 42164.2e3, 0.003 + 0.0005 * k, 55.0, iglon[k],
                                 (k % 3) * 120.0 + k * 11.0});
            const int me[] = {11, 12, 14, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                              30, 32, 33, 34, 35, 36, 37, 41, 42, 43, 44, 45, 46};
            int n = 0;
            for (int p : me) {
                int plane = n % 3, j = n / 3;
                slots.push_back({p, meo, 27906.1e3, 0.0005 + 0.002 * ((p * 7) % 10) / 10.0, 55.0,
                                 plane * 120.0 + 75.0, j * 40.0 + plane * 13.3});
                n++;
            }
        } else {
            // three in quasi-zenith orbits over Japan, one geostationary
            const int qz[] = {1, 2, 4};
            for (int k = 0; k < 3; k++)
                slots.push_back({qz[k], igso, 42164.2e3, 0.075, 41.0, 0.0, k * 120.0});
            slots.push_back({3, geo, 42164.2e3, 0.0001, 0.07, 0.0, 127.0});
        }
        for (const slot &sl : slots) {
            uint64_t h = seed(sl.prn);
            gsat &s = add(sl.prn, sl.kind, h);
            double inc = (sl.inc + (sl.kind == geo ? 0.0 : between(h, -1.0, 1.0))) * d2r;
            double u = sl.u * d2r, node = sl.node * d2r;
            if (sl.kind == igso) {
                // a geosynchronous orbit's ground track crosses the equator at the node's
                // Earth-fixed longitude: that is the longitude less the arc still to go
                if (sys == 'J')
                    node = 139.0 * d2r - u;
                else
                    node = sl.node * d2r - u;
            }
            // a GEO: the slot's u is its longitude, reached from the node by the argument of
            // latitude
            if (sl.kind == geo) node = sl.node * d2r, u = sl.u * d2r - node;
            kep k = elements(h, tref, week0, sys, sl.a, sl.e, inc, node, u);
            if (sys == 'J' && sl.kind == igso) {
                // perigee south, apogee over the north: the argument of perigee 270 degrees
                double v = u - 1.5 * pi, e = sl.e;
                double ea = 2.0 * std::atan(std::sqrt((1 - e) / (1 + e)) * std::tan(v / 2.0));
                k.w = 1.5 * pi;
                k.m0 = wrappi(ea - e * std::sin(ea));
            }
            if (sl.kind != meo) {
                // geosynchronous: a mean motion of one turn a sidereal day
                double a = std::cbrt(consts(sys).mu / std::pow(consts(sys).we, 2));
                k.sqrta = std::sqrt(a);
                k.dn = 0.0;
            }
            if (isgeo(s)) {
                // a plane fixed in inertial space: no rates, no inclination harmonics; the
                // elements in the frame of toe (the Earth-fixed frame then, turned 5 degrees)
                k.omegadot = k.idot = k.cic = k.cis = 0.0;
                double ni = node, f = 5.0 * d2r;
                k.m0 = wrappi(k.m0);
                reframe(k.i0, ni, k.w, k.cuc, k.cus, k.crc, k.crs,
                        [&](v3 p) { return rotx(p, f); });
                k.omega0 = wrappi(ni + consts(sys).we * k.toe);
            }
            s.ref = k;
            // signals: GPS by block (IIR: no L2C, L5; IIR-M: L2C; IIF and III: both)
            if (sys == 'G') s.sigs = sl.prn % 4 == 0 ? 0x7u : sl.prn % 4 == 1 ? 0xFu : 0x1Fu;
            if (sys == 'E' || sys == 'J') s.sigs = 0x7u;
            if (sys == 'C') s.sigs = sl.prn <= 18 ? 0x7u : sl.prn >= 59 ? 0x5u : 0x1Du;
            // group delays: GPS and QZSS scale one TGD with the inverse square of the
            // frequency (every ionosphere-free pair has none); Galileo the same from BGD E1-E5a
            // with E5b off it; BeiDou's clock is that of B3I, B1I and B2I late by TGD1, TGD2
            const std::vector<sigdef> &sg = sigsof(sys);
            double t = between(h, -10e-9, 10e-9);
            for (size_t j = 0; j < sg.size(); j++) {
                double g = std::pow(sg[0].f0 / sg[j].f0, 2);
                if (sys == 'G' || sys == 'J') s.d[j] = t * g;
                if (sys == 'E') s.d[j] = t * g + (j == 2 ? between(h, -1.5e-9, 1.5e-9) : 0.0);
            }
            if (sys == 'C') {
                s.d[0] = t, s.d[1] = between(h, -8e-9, 8e-9), s.d[2] = 0.0;
                s.d[3] = between(h, -8e-9, 8e-9), s.d[4] = between(h, -8e-9, 8e-9);
            }
        }
        std::sort(out.begin(), out.end(),
                  [](const gsat &a, const gsat &b) { return a.prn < b.prn; });
        return out;
    }
    // GLONASS: three planes of eight, the orbit integrated from its elements at the start
    for (int p = 1; p <= 24; p++) {
        uint64_t h = seed(p);
        gsat &s = add(p, meo, h);
        s.fcn = glofcn[p - 1];
        s.sigs = 0x3u;
        int plane = (p - 1) / 8, j = (p - 1) % 8;
        double a = 25508.0e3, e = between(h, 0.0001, 0.0006),
               inc = (64.8 + between(h, -0.5, 0.5)) * d2r;
        double node = (plane * 120.0 + 10.0) * d2r, w = between(h, -pi, pi);
        double u = (j * 45.0 + plane * 15.0) * d2r, v = u - w;
        // inertial state in the Earth-fixed frame of t0, then the rotating frame's velocity
        double p0 = a * (1 - e * e), rr = p0 / (1 + e * std::cos(v));
        double vr = std::sqrt(gmu / p0) * e * std::sin(v),
               vt = std::sqrt(gmu / p0) * (1 + e * std::cos(v));
        v3 rp = {rr * std::cos(u), rr * std::sin(u), 0.0};
        v3 vp = {vr * std::cos(u) - vt * std::sin(u), vr * std::sin(u) + vt * std::cos(u), 0.0};
        auto toef = [&](v3 q) { return rotz(rotx(q, -inc), -node); };
        v3 r = toef(rp), vi = toef(vp);
        double st[6] = {r.x, r.y, r.z, vi.x + gwe * r.y, vi.y - gwe * r.x, vi.z};
        // records at first + k step of GLONASS time from before t0 to after t1, each with the
        // luni-solar acceleration of its start held over its half hour either side
        const sysconst &sc = consts('R');
        double tb = std::floor((t0 - sc.first) / sc.step) * sc.step + sc.first;
        double tnow = tb - sc.step / 2;
        for (; tb <= t1 + sc.step; tb += sc.step) {
            gstate g = {};
            g.tb = tb;
            double acc[3];
            lunisolar(st, tnow - sc.whole, week0, acc);
            for (int k = 0; k < 3; k++) g.a[k] = q19(acc[k] * 1e-3) * 1e3;
            glomove(st, st + 3, g.a, tb - tnow, 10.0);
            for (int k = 0; k < 3; k++) {
                g.r[k] = q19(st[k] * 1e-3) * 1e3;
                g.v[k] = q19(st[3 + k] * 1e-3) * 1e3;
            }
            glomove(st, st + 3, g.a, sc.step / 2, 10.0);
            tnow = tb + sc.step / 2;
            s.states.push_back(g);
        }
        for (int k = 0; k < maxsig; k++) s.d[k] = 0.0;
    }
    return out;
}

} // namespace tv::sim
