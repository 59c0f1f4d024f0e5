// tools/sim/orbit.cpp: calendar, geodesy and the broadcast orbit of the simulator

#include "tools/sim/gnss.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace tv::sim {

static constexpr double d2r = std::numbers::pi / 180.0;

int64_t civildays(int y, int m, int d)
{
    // March-based years put the leap day last
    int64_t yy = m <= 2 ? y - 1 : y;
    int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    int64_t yoe = yy - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void dayscivil(int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

int weekday(int64_t days)
{
    // 1970-01-01 was a Thursday
    int64_t w = (days + 4) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

static double ecc2()
{
    return wgsf * (2.0 - wgsf);
}

double nradius(double latdeg, double h)
{
    double s = std::sin(latdeg * d2r);
    return wgsa / std::sqrt(1.0 - ecc2() * s * s) + h;
}

double mradius(double latdeg, double h)
{
    double s = std::sin(latdeg * d2r);
    double q = 1.0 - ecc2() * s * s;
    return wgsa * (1.0 - ecc2()) / (q * std::sqrt(q)) + h;
}

xyz geo2xyz(llh p)
{
    double lat = p.lat * d2r, lon = p.lon * d2r;
    double s = std::sin(lat);
    double n = wgsa / std::sqrt(1.0 - ecc2() * s * s);
    return {(n + p.h) * std::cos(lat) * std::cos(lon), (n + p.h) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - ecc2()) + p.h) * s};
}

llh xyz2geo(xyz r)
{
    double e2 = ecc2();
    double p = std::hypot(r.x, r.y);
    double lon = std::atan2(r.y, r.x);
    double lat = std::atan2(r.z, p * (1.0 - e2));
    double n = wgsa, h = 0.0;
    for (int i = 0; i < 20; i++) {
        double s = std::sin(lat);
        n = wgsa / std::sqrt(1.0 - e2 * s * s);
        // height from whichever of the two components is better conditioned
        h = std::fabs(lat) < 0.7 ? p / std::cos(lat) - n : r.z / s - n * (1.0 - e2);
        double next = std::atan2(r.z, p * (1.0 - e2 * n / (n + h)));
        bool done = std::fabs(next - lat) < 1e-15;
        lat = next;
        if (done) break;
    }
    double s = std::sin(lat);
    n = wgsa / std::sqrt(1.0 - e2 * s * s);
    h = std::fabs(lat) < 0.7 ? p / std::cos(lat) - n : r.z / s - n * (1.0 - e2);
    return {lat / d2r, lon / d2r, h};
}

double dist(xyz a, xyz b)
{
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double elevation(xyz rx, xyz sat)
{
    llh g = xyz2geo(rx);
    double lat = g.lat * d2r, lon = g.lon * d2r;
    double ux = std::cos(lat) * std::cos(lon), uy = std::cos(lat) * std::sin(lon),
           uz = std::sin(lat);
    double dx = sat.x - rx.x, dy = sat.y - rx.y, dz = sat.z - rx.z;
    double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    return std::asin((dx * ux + dy * uy + dz * uz) / r);
}

// the elements of a GPS record as the multi-system orbits keep them
kep tokep(const eph &e)
{
    kep k = {};
    k.tabs = e.tabs, k.toe = e.toe, k.week = e.week;
    k.sqrta = e.sqrta, k.e = e.e, k.m0 = e.m0, k.dn = e.dn, k.omega0 = e.omega0;
    k.omegadot = e.omegadot, k.w = e.w, k.i0 = e.i0, k.idot = e.idot;
    k.cuc = e.cuc, k.cus = e.cus, k.crc = e.crc, k.crs = e.crs, k.cic = e.cic, k.cis = e.cis;
    return k;
}

xyz satpos(const eph &e, double tk)
{
    // GPS's formulas and constants, those of every Keplerian system
    return keppos(tokep(e), tk, 'G', false);
}

double satclk(const eph &e, double tk)
{
    return e.af0 + e.af1 * tk + e.af2 * tk * tk;
}

// a fixed stream of numbers in [0, 1) per satellite, so the constellation never depends on --seed
double hashu(uint64_t &s)
{
    s += 0x9E3779B97F4A7C15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

double between(uint64_t &s, double lo, double hi)
{
    return lo + (hi - lo) * hashu(s);
}

double wrappi(double x)
{
    x = std::fmod(x, 2.0 * std::numbers::pi);
    if (x > std::numbers::pi) x -= 2.0 * std::numbers::pi;
    if (x <= -std::numbers::pi) x += 2.0 * std::numbers::pi;
    return x;
}

std::vector<eph> refset(int nsats, double tabs, int week0)
{
    std::vector<eph> v;
    int perplane[6] = {};
    for (int k = 0; k < nsats; k++) perplane[k % 6]++;
    for (int k = 0; k < nsats; k++) {
        uint64_t s = 0x5EEDull * 1000003ull + static_cast<uint64_t>(k);
        int plane = k % 6, slot = k / 6;
        eph e = {};
        e.prn = k + 1;
        e.week = week0;
        e.tabs = tabs;
        e.toe = tabs - week * std::floor(tabs / week);
        e.iode = 0;
        e.sqrta = between(s, 5153.55, 5153.85);
        e.e = between(s, 0.002, 0.018);
        // six planes 60 degrees apart; slots spread round each plane, planes staggered
        double node = (plane * 60.0 + 17.0 + between(s, -1.5, 1.5)) * d2r;
        double anom = (slot * 360.0 / perplane[plane] + plane * 23.0 + between(s, -6.0, 6.0)) * d2r;
        e.w = between(s, -3.1, 3.1);
        e.m0 = wrappi(anom - e.w);
        e.omega0 = wrappi(node + oedt * e.toe);
        e.dn = between(s, 4.0e-9, 5.3e-9);
        e.omegadot = between(s, -8.4e-9, -7.8e-9);
        e.i0 = (55.0 + between(s, -1.8, 1.8)) * d2r;
        e.idot = between(s, -4e-10, 4e-10);
        e.cuc = between(s, -8e-6, 8e-6);
        e.cus = between(s, -8e-6, 8e-6);
        e.crc = between(s, 150.0, 330.0);
        e.crs = between(s, -120.0, 120.0);
        e.cic = between(s, -1.5e-7, 1.5e-7);
        e.cis = between(s, -1.5e-7, 1.5e-7);
        double sign = hashu(s) < 0.5 ? -1.0 : 1.0;
        e.af0 = sign * between(s, 1e-5, 1e-4);
        e.af1 = between(s, -2e-12, 2e-12);
        e.af2 = 0.0;
        e.tgd = between(s, -1e-8, 1e-8);
        e.ura = 2.0;
        v.push_back(e);
    }
    return v;
}

eph propagate(const eph &ref, double tabs, int week0)
{
    eph e = ref;
    double dt = tabs - ref.tabs;
    double wk = std::floor(tabs / week);
    e.tabs = tabs;
    e.toe = tabs - week * wk;
    e.week = week0 + static_cast<int>(wk);
    double a = ref.sqrta * ref.sqrta;
    double n = std::sqrt(mu / (a * a * a)) + ref.dn;
    e.m0 = wrappi(ref.m0 + n * dt);
    // the node longitude is counted from the start of the record's own week
    double refwk = std::floor(ref.tabs / week);
    e.omega0 = wrappi(ref.omega0 + ref.omegadot * dt - oedt * week * (wk - refwk));
    e.i0 = ref.i0 + ref.idot * dt;
    e.af0 = ref.af0 + ref.af1 * dt + ref.af2 * dt * dt;
    e.af1 = ref.af1 + 2.0 * ref.af2 * dt;
    e.iode = static_cast<int>(std::lround(tabs / ephstep)) % 256;
    return e;
}

std::string fmtd(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%19.12E", v);
    for (char *p = b; *p; p++)
        if (*p == 'E') *p = 'D';
    return b;
}

static double through(double v)
{
    std::string s = fmtd(v);
    for (char &ch : s)
        if (ch == 'D') ch = 'E';
    return std::strtod(s.c_str(), nullptr);
}

eph quantise(eph e)
{
    double *f[] = {&e.sqrta, &e.e,    &e.m0,  &e.dn,  &e.omega0, &e.omegadot, &e.w,
                   &e.i0,    &e.idot, &e.cuc, &e.cus, &e.crc,    &e.crs,      &e.cic,
                   &e.cis,   &e.af0,  &e.af1, &e.af2, &e.tgd,    &e.ura,      &e.toe};
    for (double *p : f) *p = through(*p);
    return e;
}

std::vector<double> scannums(std::string s, int max)
{
    for (char &ch : s)
        if (ch == 'D') ch = 'E';
    std::vector<double> v;
    const char *p = s.c_str();
    while (static_cast<int>(v.size()) < max) {
        char *end = nullptr;
        double x = std::strtod(p, &end);
        if (end == p) break;
        v.push_back(x);
        p = end;
    }
    return v;
}

} // namespace tv::sim
