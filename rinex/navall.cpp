// rinex/navall.cpp: the navigation records of every system, read as numbers and checked
#include "rinex/rinex.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv {

// an unsigned integer field of l at [at, at + len): blanks around it allowed, nothing else
static bool uintat(std::string_view l, size_t at, size_t len, int &v)
{
    if (l.size() <= at) return false;
    std::string_view s = l.substr(at, len);
    size_t i = 0, e = s.size();
    while (i < e && s[i] == ' ') i++;
    while (e > i && s[e - 1] == ' ') e--;
    if (i == e || e - i > 9) return false;
    int x = 0;
    for (; i < e; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        x = x * 10 + (s[i] - '0');
    }
    v = x;
    return true;
}

// the lines of a whole record of its system: 8 for the Keplerian ones, 4 for GLONASS and SBAS
static size_t wantlines(char sys)
{
    return sys == 'R' || sys == 'S' ? 4 : 8;
}

std::string navparse(const std::vector<std::string> &ls, bool v2, char sys, navrec &r)
{
    if (ls.empty()) return "an empty record";
    const std::string &l = ls[0];
    int prn, y, mo, d, h, mi;
    double s = 0.0;
    bool b;
    size_t f0;
    if (v2) {
        if (!uintat(l, 0, 2, prn) || !uintat(l, 2, 3, y) || !uintat(l, 5, 3, mo) ||
            !uintat(l, 8, 3, d) || !uintat(l, 11, 3, h) || !uintat(l, 14, 3, mi) ||
            !navnumber(l.size() > 17 ? std::string_view(l).substr(17, 5) : "", s, b) || b)
            return "an unreadable first line";
        y += y < 80 ? 2000 : 1900;
        f0 = 22;
        r.sys = sys;
    } else {
        if (l.size() < 3 || !uintat(l, 1, 2, prn) || !uintat(l, 3, 5, y) || !uintat(l, 8, 3, mo) ||
            !uintat(l, 11, 3, d) || !uintat(l, 14, 3, h) || !uintat(l, 17, 3, mi) ||
            !navnumber(l.size() > 20 ? std::string_view(l).substr(20, 3) : "", s, b) || b)
            return "an unreadable first line";
        f0 = 23;
        r.sys = l[0];
    }
    if (prn < 1 || prn > 99) return "satellite number " + std::to_string(prn);
    r.prn = static_cast<int16_t>(prn);
    if (!realtime(y, mo, d, h, mi, s)) return "an impossible epoch";
    r.toc = {y, mo, d, h, mi, s};
    r.tocs = gpssec(y, mo, d, h, mi, s);
    size_t want = wantlines(r.sys);
    if (ls.size() < want)
        return "the record is cut short (" + std::to_string(ls.size()) + " of " +
               std::to_string(want) + " lines)";
    size_t nl = ls.size() < 10 ? ls.size() : 10;
    r.nf = static_cast<int16_t>(3 + 4 * (nl - 1));
    for (int k = 0; k < r.nf; k++) {
        size_t line = k < 3 ? 0 : 1 + static_cast<size_t>(k - 3) / 4;
        size_t at = k < 3 ? f0 + 19 * static_cast<size_t>(k)
                          : (v2 ? 3 : 4) + 19 * static_cast<size_t>((k - 3) % 4);
        std::string_view src = ls[line];
        std::string_view f = src.size() > at ? src.substr(at, 19) : std::string_view();
        if (!navnumber(f, r.v[k], b))
            return "field " + std::to_string(k + 1) + " is not a number: '" + std::string(f) + "'";
    }
    return "";
}

// a value for messages: in full ("%g"), or rounded to whole units
static std::string num(double x, bool whole = false)
{
    char b[64];
    if (whole)
        std::snprintf(b, sizeof b, "%.0f", x);
    else
        std::snprintf(b, sizeof b, "%.6g", x);
    return b;
}

// the range of orbit radii (m) of a system's satellites, perigee to apogee, with room
static void radii(char sys, double sqrta, double &lo, double &hi)
{
    switch (sys) {
    case 'G':
        lo = 24.0e6, hi = 29.0e6;
        return;
    case 'E': // E14 and E18 fly an eccentric orbit of 23,200 to 32,300 km
        lo = 21.0e6, hi = 34.0e6;
        return;
    case 'C': // MEO near 27,900 km; IGSO and GEO near 42,200 km
        if (sqrta < 5800.0)
            lo = 25.0e6, hi = 31.0e6;
        else
            lo = 38.0e6, hi = 46.0e6;
        return;
    case 'J': // IGSO, quasi-zenith and GEO, near 42,200 km (e up to 0.08)
    case 'I':
        lo = 37.0e6, hi = 47.0e6;
        return;
    default:
        lo = 0.0, hi = 1e9;
    }
}

std::string navcheck(const navrec &r)
{
    const double *v = r.v;
    if (std::fabs(v[0]) >= 0.01)
        return "a clock offset of " + num(v[0]) + " s (beyond any real clock)";
    if (r.sys == 'R') {
        if (r.nf < 15) return "too few fields";
        double x = v[3], y = v[7], z = v[11], vx = v[4], vy = v[8], vz = v[12];
        double rad = std::sqrt(x * x + y * y + z * z) * 1e3;
        double vel = std::sqrt(vx * vx + vy * vy + vz * vz) * 1e3;
        if (!(rad > 24.0e6 && rad < 27.5e6))
            return "an orbit radius of " + num(rad / 1e3, true) + " km (GLONASS flies near 25,500)";
        if (!(vel > 3000.0 && vel < 4500.0))
            return "a speed of " + num(vel, true) + " m/s (GLONASS flies near 3,950)";
        for (int k : {5, 9, 13})
            if (std::fabs(v[k]) > 1e-5) return "an acceleration beyond any real orbit";
        if (std::fabs(v[1]) >= 1e-6) return "a clock drift beyond any real clock";
        double frq = v[10];
        if (!(frq >= -7.0 && frq <= 13.0 && frq == std::floor(frq)))
            return "a frequency number of " + num(frq) + " (-7 to 6)";
        return "";
    }
    if (r.sys == 'S') return "";
    if (r.nf < 31) return "too few fields";
    double sqrta = v[10], e = v[8];
    if (std::fabs(v[1]) >= 1e-6) return "a clock drift beyond any real clock";
    if (!(e >= 0.0 && e < 1.0)) return "an eccentricity of " + num(e) + " (outside 0 to 1)";
    if (!(sqrta > 0.0)) return "a square root of A of " + num(sqrta);
    double a = sqrta * sqrta, lo, hi;
    radii(r.sys, sqrta, lo, hi);
    if (a * (1.0 - e) < lo || a * (1.0 + e) > hi)
        return "an orbit of " + num(a * (1.0 - e) / 1e3, true) + " to " +
               num(a * (1.0 + e) / 1e3, true) +
               " km from the Earth's centre (the system's: " + num(lo / 1e3, true) + " to " +
               num(hi / 1e3, true) + ")";
    // rates: the mean motion correction, the node's and the inclination's (rad/s)
    if (std::fabs(v[5]) > 1e-6 || std::fabs(v[18]) > 1e-6 || std::fabs(v[19]) > 1e-6)
        return "an orbit rate beyond any real orbit";
    // the inclination: 55 degrees or so for MEO and IGSO, QZSS's 41 to 43, a few for GEO
    double inc = std::fabs(v[15]) * 180.0 / 3.14159265358979323846;
    bool geo = (r.sys == 'C' && (r.prn <= 5 || r.prn >= 59)) || (r.sys == 'J' && inc < 15.0);
    double ilo = geo            ? 0.0
                 : r.sys == 'J' ? 35.0
                                : 45.0,
           ihi = geo            ? 15.0
                 : r.sys == 'J' ? 50.0
                                : 65.0;
    if (!(inc >= ilo && inc <= ihi))
        return "an inclination of " + num(inc) + " degrees (the system's: " + num(ilo, true) +
               " to " + num(ihi, true) + ")";
    if (!(v[11] >= 0.0 && v[11] < 604800.0)) return "a time of ephemeris out of the week";
    for (int k : {4, 7, 9, 12, 14, 16}) // the harmonic corrections: metres and radians
        if (std::fabs(v[k]) > (k == 4 || k == 16 ? 1e4 : 1e-2))
            return "a harmonic correction beyond any real orbit";
    return "";
}

bool bdssemicircles(std::vector<navrec> &recs)
{
    int semi = 0, rad = 0;
    for (const navrec &r : recs) {
        if (r.sys != 'C' || r.nf < 31 || r.prn <= 5 || r.prn >= 59) continue;
        double i0 = std::fabs(r.v[15]);
        if (i0 > 0.25 && i0 < 0.36) semi++;
        if (i0 > 0.75 && i0 < 1.15) rad++;
    }
    if (semi == 0 || rad > 0) return false;
    for (navrec &r : recs) {
        if (r.sys != 'C' || r.nf < 31) continue;
        for (int k : {5, 6, 13, 15, 17, 18, 19}) r.v[k] *= 3.14159265358979323846;
    }
    return true;
}

} // namespace tv
