// positioning/attitude.cpp: the satellites' nominal yaw attitude and its eclipse seasons, the
// phase wind-up of satellite and receiver antennas, the antennas' phase centres along the line
// of sight, and the relativistic path delay
#include "positioning/positioning.h"
#include "products/products.h"
#include <cmath>
#include <cstring>

namespace tv::pos {

constexpr double ome = 7.2921151467e-5; // the Earth's rotation, rad/s
constexpr double gme = 3.986004418e14;  // the Earth's GM, m^3/s^2
constexpr double rearth = 6371000.0;    // the Earth's radius for its shadow, m

static double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void cross(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

static double unit(double a[3])
{
    double n = std::sqrt(dot(a, a));
    if (n > 0.0)
        for (int i = 0; i < 3; i++) a[i] /= n;
    return n;
}

double yawratemax(const std::string &block)
{
    struct {
        const char *prefix;
        double degs;
    } rates[] = {
        {"BLOCK IIA", 0.12},  {"BLOCK IIR", 0.20}, {"BLOCK IIF", 0.11},
        {"BLOCK IIIA", 0.20}, {"GLONASS-M", 0.25}, {"GLONASS-K", 0.25},
    };
    for (auto &r : rates)
        if (block.compare(0, std::strlen(r.prefix), r.prefix) == 0) return r.degs * pi / 180.0;
    return 0.10 * pi / 180.0;
}

int satattitude(const double r[3], const double v[3], const double sun[3], double maxrate,
                satframe &f)
{
    f = {};
    double rn = std::sqrt(dot(r, r));
    if (!(rn > 1e6)) return 0;
    // the inertial velocity (the Earth-fixed one and the frame's rotation) and the orbit normal
    double vi[3] = {v[0] - ome * r[1], v[1] + ome * r[0], v[2]}, n[3], es[3];
    cross(r, vi, n);
    if (unit(n) == 0.0) return 0;
    for (int i = 0; i < 3; i++) es[i] = sun[i] - r[i];
    if (unit(es) == 0.0) return 0;
    // the body frame: z to the Earth's centre, y along the panels' axis (z x Sun), x toward the
    // Sun's side
    for (int i = 0; i < 3; i++) f.ez[i] = -r[i] / rn;
    cross(f.ez, es, f.ey);
    double sy = unit(f.ey);
    cross(f.ey, f.ez, f.ex);
    // the Sun's elevation above the orbit plane and the orbit angle from midnight
    f.beta = std::asin(std::fmax(-1.0, std::fmin(1.0, dot(es, n))));
    double sp[3];
    for (int i = 0; i < 3; i++) sp[i] = es[i] - dot(es, n) * n[i];
    unit(sp);
    double rh[3] = {r[0] / rn, r[1] / rn, r[2] / rn}, c[3];
    cross(sp, rh, c);
    double noon = std::atan2(dot(c, n), dot(sp, rh)); // from noon, in the sense of motion
    f.mu = noon + pi;
    if (f.mu >= pi) f.mu -= 2.0 * pi;
    double mudot = std::sqrt(dot(vi, vi)) / rn;
    double tb = std::tan(f.beta), sm = std::sin(f.mu);
    f.yaw = std::atan2(-tb, sm);
    double den = sm * sm + tb * tb;
    f.yawrate = den > 0.0 ? mudot * tb * std::cos(f.mu) / den : 1e9;
    // the eclipse season: the Sun low enough over the orbit plane for the Earth's shadow to cross
    // the orbit; in the shadow (a cylinder); a noon or midnight turn faster than the satellite can
    if (std::fabs(f.beta) < std::asin(rearth / rn)) f.flags |= attseason;
    double along = dot(r, es), perp[3];
    for (int i = 0; i < 3; i++) perp[i] = r[i] - along * es[i];
    if (along < 0.0 && std::sqrt(dot(perp, perp)) < rearth) f.flags |= attshadow;
    if (std::fabs(f.yawrate) > maxrate || sy < 1e-9) f.flags |= attturn;
    return 1;
}

double windupcyc(windup &w, const satframe &f, const double rsat[3], const double rrcv[3])
{
    // the receiver's dipole: x north, y west (a right-handed frame with up), at the geocentric
    // latitude and longitude
    double rn = std::sqrt(dot(rrcv, rrcv));
    double sp = rrcv[2] / rn, cp = std::sqrt(rrcv[0] * rrcv[0] + rrcv[1] * rrcv[1]) / rn;
    double lon = std::atan2(rrcv[1], rrcv[0]), sl = std::sin(lon), cl = std::cos(lon);
    double xr[3] = {-sp * cl, -sp * sl, cp}, yr[3] = {sl, -cl, 0.0};
    double k[3] = {rrcv[0] - rsat[0], rrcv[1] - rsat[1], rrcv[2] - rsat[2]};
    unit(k);
    // the effective dipoles (Wu et al. 1993): satellite x' - k (k.x') - k x y', receiver
    // x - k (k.x) + k x y
    double ds[3], dr[3], ky[3], kx[3];
    cross(k, f.ey, ky);
    cross(k, yr, kx);
    double kxs = dot(k, f.ex), kxr = dot(k, xr);
    for (int i = 0; i < 3; i++) {
        ds[i] = f.ex[i] - k[i] * kxs - ky[i];
        dr[i] = xr[i] - k[i] * kxr + kx[i];
    }
    double c[3];
    cross(ds, dr, c);
    double cosp = dot(ds, dr) / (std::sqrt(dot(ds, ds)) * std::sqrt(dot(dr, dr)));
    double ph = std::acos(std::fmax(-1.0, std::fmin(1.0, cosp))) / (2.0 * pi);
    if (dot(k, c) < 0.0) ph = -ph;
    // carried on from the last epoch: the whole cycles nearest it
    if (w.started) ph += std::round(w.cyc - ph);
    w.cyc = ph;
    w.started = true;
    return ph;
}

double satantrange(const antenna &a, const antfreq &fq, const satframe &f, const double rsat[3],
                   const double rrcv[3])
{
    double e[3] = {rrcv[0] - rsat[0], rrcv[1] - rsat[1], rrcv[2] - rsat[2]};
    unit(e);
    double off[3];
    for (int i = 0; i < 3; i++)
        off[i] = fq.off[0] * f.ex[i] + fq.off[1] * f.ey[i] + fq.off[2] * f.ez[i];
    // the nadir angle and the azimuth (from x toward y) of the receiver seen from the satellite
    double nadir = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(e, f.ez)))) * 180.0 / pi;
    double az = std::atan2(dot(e, f.ey), dot(e, f.ex)) * 180.0 / pi;
    return -dot(e, off) + antpcv(a, fq, nadir, az);
}

double rcvantrange(const antenna &a, const antfreq &fq, double az, double el)
{
    double u[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el)};
    // the offsets are north, east, up
    double along = fq.off[0] * u[1] + fq.off[1] * u[0] + fq.off[2] * u[2];
    return -along + antpcv(a, fq, 90.0 - el * 180.0 / pi, az * 180.0 / pi);
}

double ifcomb(double c1, double c2, double f1, double f2)
{
    double a = f1 * f1, b = f2 * f2;
    return (a * c1 - b * c2) / (a - b);
}

double shapiro(const double rsat[3], const double rrcv[3])
{
    double rs = std::sqrt(dot(rsat, rsat)), rr = std::sqrt(dot(rrcv, rrcv));
    double d[3] = {rsat[0] - rrcv[0], rsat[1] - rrcv[1], rsat[2] - rrcv[2]};
    double rho = std::sqrt(dot(d, d));
    return 2.0 * gme / (clight * clight) * std::log((rs + rr + rho) / (rs + rr - rho));
}

} // namespace tv::pos
