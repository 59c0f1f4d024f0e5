// tools/fixfile/solline.cpp: solution files: the "%" header with its column line, and the epoch
// lines of the layout talvex-pos and the peer write
#include "geodesy/geodesy.h"
#include "tools/fixfile/fixfile.h"
#include <charconv>
#include <cmath>
#include <cstring>

namespace tv::fixfile {

const char *qname(int q)
{
    static const char *const names[7] = {"", "fixed", "float", "sbas", "dgps", "single", "ppp"};
    return q >= 1 && q <= 6 ? names[q] : "";
}

// ---- fields -----------------------------------------------------------------------------------

namespace {
struct field {
    const char *p;
    size_t n;
};
} // namespace

// the fields of a line: separated by blanks, tabs or commas (the peer's -s ,)
static std::vector<field> fields(const char *s, size_t n)
{
    std::vector<field> out;
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    for (size_t i = 0; i < n;) {
        while (i < n && sep(s[i])) i++;
        if (i == n) break;
        size_t b = i;
        while (i < n && !sep(s[i])) i++;
        out.push_back({s + b, i - b});
    }
    return out;
}

static std::string text(const field &f)
{
    return std::string(f.p, f.n);
}

// a field's text for a message: at most 24 characters, anything unprintable as '?'
static std::string shown(const field &f)
{
    std::string out;
    for (size_t i = 0; i < f.n && i < 24; i++) {
        unsigned char c = static_cast<unsigned char>(f.p[i]);
        out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    if (f.n > 24) out += "...";
    return out;
}

static bool real(const field &f, double &x)
{
    const char *b = f.p, *e = f.p + f.n;
    if (b != e && *b == '+') b++;
    if (b == e) return false;
    auto [p, ec] = std::from_chars(b, e, x, std::chars_format::general);
    return ec == std::errc() && p == e && std::isfinite(x);
}

static bool whole(const field &f, long &x)
{
    const char *b = f.p, *e = f.p + f.n;
    if (b != e && *b == '+') b++;
    if (b == e) return false;
    auto [p, ec] = std::from_chars(b, e, x);
    return ec == std::errc() && p == e;
}

// ---- the header -------------------------------------------------------------------------------

solhead defaulthead()
{
    solhead h;
    h.cols = {sc_q, sc_ns, sc_sdn, sc_sde, sc_sdu, sc_sdne, sc_sdeu, sc_sdun, sc_age, sc_ratio};
    return h;
}

static std::string trimmed(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

static std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// a column's name ("sdn(m)") as what it holds; poskind: the header's positions ('x' names its
// deviations x, y, z)
static solcol colnamed(const std::string &name, char poskind)
{
    static const struct {
        const char *name;
        solcol c;
    } names[] = {
        {"Q", sc_q},          {"ns", sc_ns},        {"sdn(m)", sc_sdn},   {"sde(m)", sc_sde},
        {"sdu(m)", sc_sdu},   {"sdne(m)", sc_sdne}, {"sdeu(m)", sc_sdeu}, {"sdun(m)", sc_sdun},
        {"sdx(m)", sc_sdx},   {"sdy(m)", sc_sdy},   {"sdz(m)", sc_sdz},   {"sdxy(m)", sc_sdxy},
        {"sdyz(m)", sc_sdyz}, {"sdzx(m)", sc_sdzx}, {"age(s)", sc_age},   {"ratio", sc_ratio}};
    for (auto &n : names)
        if (name == n.name) return n.c;
    // the peer's header of degrees, minutes and seconds names the up-north covariance sdue
    if (name == "sdue(m)" && poskind != 'x') return sc_sdun;
    if (name.size() == 3 && name[0] == 'n' && name[1] == 's') {
        const char *k = std::strchr(solsys, name[2]);
        if (k && name[2]) return static_cast<solcol>(sc_nsys + (k - solsys));
    }
    return sc_other;
}

// the column line: "%  GPST  latitude(deg) longitude(deg) height(m) Q ns sdn(m) ..."
static bool columnline(const std::vector<field> &w, solhead &h, std::string &why)
{
    std::string ts = text(w[0]), pos = text(w[1]);
    if (ts == "GPST")
        h.timesys = 'G';
    else if (ts == "UTC")
        h.timesys = 'U';
    else {
        why = "the epochs' times are in " + shown(w[0]) +
              ": the companions read GPS time (GPST) and UTC";
        return false;
    }
    if (pos == "latitude(deg)")
        h.poskind = 'd';
    else if (pos == "latitude(d'\")")
        h.poskind = 'm';
    else if (pos == "x-ecef(m)")
        h.poskind = 'x';
    else if (pos == "e-baseline(m)") {
        why = "the file holds east, north and up from the base (e-baseline), not positions: write "
              "the solutions as latitude, longitude and height (or x, y, z)";
        return false;
    } else {
        why = "positions given as " + shown(w[1]) +
              ": the companions read latitude(deg), latitude(d'\") and x-ecef(m)";
        return false;
    }
    if (w.size() < 4) {
        why = "the column line names no height";
        return false;
    }
    h.cols.clear();
    h.bysys = false;
    bool q = false;
    for (size_t k = 4; k < w.size(); k++) {
        solcol c = colnamed(text(w[k]), h.poskind);
        q = q || c == sc_q;
        h.bysys = h.bysys || c >= sc_nsys;
        h.cols.push_back(c);
    }
    if (!q) {
        why = "the column line names no quality (Q)";
        return false;
    }
    h.columns = true;
    return true;
}

// three numbers at the start of a text
static bool three(const std::string &s, double v[3])
{
    std::vector<field> w = fields(s.data(), s.size());
    if (w.size() < 3) return false;
    for (int k = 0; k < 3; k++)
        if (!real(w[static_cast<size_t>(k)], v[k])) return false;
    return true;
}

bool parsesolhead(const std::string &line, solhead &h, std::string &why)
{
    std::string body = line.substr(1); // after the %
    std::vector<field> w = fields(body.data(), body.size());
    if (w.empty() || body.find_first_not_of(" \t") == std::string::npos) return true;
    // the column line: a time system, then what the positions are
    if (w.size() >= 2) {
        std::string second = text(w[1]);
        if (second.rfind("latitude(", 0) == 0 || second.rfind("x-ecef(", 0) == 0 ||
            second.rfind("e-baseline(", 0) == 0)
            return columnline(w, h, why);
    }
    // "KEY : VALUE", the key of letters and blanks
    size_t colon = body.find(':');
    if (colon == std::string::npos) return true;
    std::string key = trimmed(body.substr(0, colon));
    if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz ") != std::string::npos)
        return true; // a note ("(lat/lon/height=WGS84/ellipsoidal,Q=1:fix,...)")
    std::string value = trimmed(body.substr(colon + 1));
    h.lines.push_back({key, value});
    if (key == "program") {
        h.program = value;
    } else if (key == "inp file") {
        solinput in = {value, ""};
        size_t open = value.rfind(" (");
        if (!value.empty() && value.back() == ')' && open != std::string::npos) {
            in.path = trimmed(value.substr(0, open));
            in.kind = value.substr(open + 2, value.size() - open - 3);
            size_t comma = in.kind.find(',');
            if (comma != std::string::npos) in.kind = in.kind.substr(0, comma);
        }
        h.inputs.push_back(in);
    } else if (key == "pos mode") {
        h.mode = value;
        std::string m = lower(value);
        h.stat = m == "static" || m == "ppp-static" || m == "ppp static";
    } else if (key == "ref pos") {
        double v[3];
        if (three(value, v)) {
            h.hasref = true;
            if (std::fabs(v[0]) <= 90.0 && std::fabs(v[1]) <= 360.0 && std::fabs(v[2]) < 1e5) {
                h.ref[0] = v[0], h.ref[1] = std::remainder(v[1], 360.0), h.ref[2] = v[2];
            } else {
                h.hasref = uvw3geo(v[0], v[1], v[2], h.ref[0], h.ref[1], h.ref[2]) == 0;
            }
        }
    }
    return true;
}

std::string solrover(const solhead &h)
{
    for (const solinput &in : h.inputs)
        if (in.kind == "rover observations") return in.path;
    for (const solinput &in : h.inputs)
        if (!in.kind.empty()) return "";
    return h.inputs.empty() ? "" : h.inputs[0].path;
}

// ---- epoch lines ------------------------------------------------------------------------------

// GPS - UTC at a UTC date and time, s: false past the table of leap seconds
static bool leapat(int y, int mo, int d, int &n)
{
    int64_t day = gpsdays(y, mo, d);
    if (day >= gpsdays(leapsknown.y, leapsknown.mo, leapsknown.d)) return false;
    n = 0;
    for (int k = 0; k < nleaps; k++)
        if (gpsdays(leaps[k].y, leaps[k].mo, leaps[k].d) <= day) n = leaps[k].n;
    return true;
}

// "YYYY/MM/DD" and "hh:mm:ss.sss" into seconds of GPS time (the time system h says)
static bool calendar(const solhead &h, const field &fd, const field &ft, double &gs,
                     std::string &why)
{
    std::string d = text(fd), t = text(ft);
    auto num = [](const std::string &s, size_t at, size_t n, long &x) {
        if (at + n > s.size()) return false;
        x = 0;
        for (size_t i = at; i < at + n; i++) {
            if (s[i] < '0' || s[i] > '9') return false;
            x = x * 10 + (s[i] - '0');
        }
        return true;
    };
    long y, mo, dd, hh, mi;
    double sec = 0;
    field fs = {ft.p + 6, ft.n > 6 ? ft.n - 6 : 0};
    if (d.size() != 10 || d[4] != '/' || d[7] != '/' || !num(d, 0, 4, y) || !num(d, 5, 2, mo) ||
        !num(d, 8, 2, dd) || t.size() < 8 || t[2] != ':' || t[5] != ':' || !num(t, 0, 2, hh) ||
        !num(t, 3, 2, mi) || !real(fs, sec) || sec < 0 ||
        !realtime(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(dd),
                  static_cast<int>(hh), static_cast<int>(mi), sec)) {
        why = "the time \"" + shown(fd) + " " + shown(ft) + "\" is no date and time";
        return false;
    }
    gs = gpssec(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(dd),
                static_cast<int>(hh), static_cast<int>(mi), sec);
    if (h.timesys == 'U') {
        int n;
        if (!leapat(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(dd), n)) {
            char end[16];
            std::snprintf(end, sizeof end, "%04d-%02d-%02d", leapsknown.y, leapsknown.mo,
                          leapsknown.d);
            why = std::string("the epoch (UTC) falls on or after ") + end +
                  ", where the table of leap seconds ends: GPS - UTC is not known there";
            return false;
        }
        gs += n;
    }
    return true;
}

// degrees, minutes and seconds ("-26 10 5.12345") as degrees
static bool dms(const field *f, double &v)
{
    double d, m, s;
    if (!real(f[0], d) || !real(f[1], m) || !real(f[2], s) || m < 0 || m >= 60 || s < 0 ||
        s >= 60.0001 || d != std::trunc(d))
        return false;
    double a = std::fabs(d) + m / 60.0 + s / 3600.0;
    v = f[0].p[0] == '-' ? -a : a;
    return true;
}

// the rotation of Earth-centred co-ordinates into east, north, up at a latitude and longitude
static void enurot(double lat, double lon, double E[9])
{
    double sp = std::sin(lat * pi / 180.0), cp = std::cos(lat * pi / 180.0);
    double sl = std::sin(lon * pi / 180.0), cl = std::cos(lon * pi / 180.0);
    double e[9] = {-sl, cl, 0.0, -sp * cl, -sp * sl, cp, cp * cl, cp * sl, sp};
    for (int k = 0; k < 9; k++) E[k] = e[k];
}

static double signedsq(double s)
{
    return s < 0 ? -s * s : s * s;
}

static double signedroot(double c)
{
    return c < 0 ? -std::sqrt(-c) : std::sqrt(c);
}

bool parsesol(const solhead &h, const char *line, size_t n, fixrec &r, std::string &why)
{
    std::vector<field> w = fields(line, n);
    size_t npos = h.poskind == 'm' ? 7 : 3;
    size_t want = 2 + npos + h.cols.size();
    if (w.size() != want) {
        why = std::to_string(w.size()) + (w.size() == 1 ? " field" : " fields") + ", " +
              (h.columns ? "the header's columns make " : "an epoch line has ") +
              std::to_string(want);
        return false;
    }
    r.gdop = std::nan("");
    for (int &p : r.prn) p = 0;
    solpart &s = r.s;
    s = {};
    for (int16_t &b : s.bysys) b = -1;
    s.sdn = s.sde = s.sdu = s.sdne = s.sdeu = s.sdun = std::nan("");
    s.age = s.ratio = 0.0;

    // the time: a calendar date and time, or a GPS week and its seconds
    double gs = 0.0;
    if (std::memchr(w[0].p, '/', w[0].n)) {
        if (!calendar(h, w[0], w[1], gs, why)) return false;
    } else {
        long week;
        double tow;
        if (!whole(w[0], week) || week < 0 || week > 9999 || !real(w[1], tow) || tow < 0 ||
            tow >= 604800.0) {
            why = "the time \"" + shown(w[0]) + " " + shown(w[1]) +
                  "\" is neither a date and time nor a GPS week and its seconds";
            return false;
        }
        if (h.timesys == 'U') {
            why = "a UTC time given as a GPS week and its seconds";
            return false;
        }
        gs = static_cast<double>(week) * 604800.0 + tow;
    }
    s.gps = gs;
    r.t = gs - std::floor(gs / 604800.0) * 604800.0;
    double sod = r.t - std::floor(r.t / 86400.0) * 86400.0;
    r.hh = static_cast<int>(sod / 3600.0);
    r.mm = static_cast<int>((sod - r.hh * 3600.0) / 60.0);
    r.ss = static_cast<int>(sod - r.hh * 3600.0 - r.mm * 60.0);

    // the position
    const field *p = &w[2];
    double xyz[3] = {};
    if (h.poskind == 'm') {
        if (!dms(p, r.lat) || std::fabs(r.lat) > 90.0) {
            why = "latitude \"" + shown(p[0]) + " " + shown(p[1]) + " " + shown(p[2]) +
                  "\" is not degrees, minutes and seconds from -90 to 90";
            return false;
        }
        if (!dms(p + 3, r.lon) || std::fabs(r.lon) > 360.0) {
            why = "longitude \"" + shown(p[3]) + " " + shown(p[4]) + " " + shown(p[5]) +
                  "\" is not degrees, minutes and seconds";
            return false;
        }
        p += 6;
    } else {
        static const char *const names[2][2] = {{"latitude", "longitude"}, {"x", "y"}};
        for (int k = 0; k < 2; k++) {
            double v;
            double lim = h.poskind == 'x' ? 1e8 : k == 0 ? 90.0 : 360.0;
            if (!real(p[k], v) || std::fabs(v) > lim) {
                why = std::string(names[h.poskind == 'x'][k]) + " \"" + shown(p[k]) +
                      (h.poskind == 'x' ? "\" is not a co-ordinate in metres"
                                        : "\" is not a number of degrees in range");
                return false;
            }
            (k == 0 ? r.lat : r.lon) = v;
            xyz[k] = v;
        }
        p += 2;
    }
    double hv;
    if (!real(p[0], hv) || std::fabs(hv) > 1e8) {
        why = std::string(h.poskind == 'x' ? "z" : "height") + " \"" + shown(p[0]) +
              "\" is not a number of metres in range";
        return false;
    }
    r.h = hv;
    xyz[2] = hv;
    if (h.poskind == 'x' && uvw3geo(xyz[0], xyz[1], xyz[2], r.lat, r.lon, r.h) != 0) {
        why = "x, y, z is no position on the Earth";
        return false;
    }
    r.lon = std::remainder(r.lon, 360.0);
    if (r.lon == -180.0) r.lon = 180.0;

    // the columns after it
    double cx[6] = {NAN, NAN, NAN, NAN, NAN, NAN}; // sdx .. sdzx
    const field *c = p + 1;
    for (size_t k = 0; k < h.cols.size(); k++) {
        const field &f = c[k];
        solcol col = h.cols[k];
        if (col == sc_other) continue;
        if (col == sc_q || col == sc_ns || col >= sc_nsys) {
            long v;
            bool ok = whole(f, v);
            if (col == sc_q && (!ok || v < 1 || v > 6)) {
                why = "quality (Q) \"" + shown(f) +
                      "\" is none of 1 fixed, 2 float, 3 sbas, 4 dgps, 5 single, 6 ppp";
                return false;
            }
            if (!ok || v < 0 || v > 999) {
                why = std::string(col == sc_ns ? "satellites (ns)" : "satellites of a system") +
                      " \"" + shown(f) + "\" is not a whole number from 0 to 999";
                return false;
            }
            if (col == sc_q)
                s.q = static_cast<int16_t>(v);
            else if (col == sc_ns)
                s.ns = static_cast<int16_t>(v);
            else
                s.bysys[col - sc_nsys] = static_cast<int16_t>(v);
            continue;
        }
        double v;
        if (!real(f, v)) {
            why = "a standard deviation, age or ratio \"" + shown(f) + "\" is not a number";
            return false;
        }
        bool sigma = col == sc_sdn || col == sc_sde || col == sc_sdu || col == sc_sdx ||
                     col == sc_sdy || col == sc_sdz;
        if ((sigma || col == sc_ratio) && v < 0) {
            why = std::string(sigma ? "a standard deviation" : "the ratio") + " \"" + shown(f) +
                  "\" is below zero";
            return false;
        }
        switch (col) {
        case sc_sdn:
            s.sdn = v;
            break;
        case sc_sde:
            s.sde = v;
            break;
        case sc_sdu:
            s.sdu = v;
            break;
        case sc_sdne:
            s.sdne = v;
            break;
        case sc_sdeu:
            s.sdeu = v;
            break;
        case sc_sdun:
            s.sdun = v;
            break;
        case sc_age:
            s.age = v;
            break;
        case sc_ratio:
            s.ratio = v;
            break;
        default:
            cx[col - sc_sdx] = v;
            break;
        }
    }
    if (h.poskind == 'x' && std::isfinite(cx[0]) && std::isfinite(cx[1]) && std::isfinite(cx[2])) {
        // the Earth-centred covariance (its off-diagonal terms 0 where not given) turned into
        // east, north, up
        double C[9] = {cx[0] * cx[0], 0, 0, 0, cx[1] * cx[1], 0, 0, 0, cx[2] * cx[2]};
        if (std::isfinite(cx[3])) C[1] = C[3] = signedsq(cx[3]);
        if (std::isfinite(cx[4])) C[5] = C[7] = signedsq(cx[4]);
        if (std::isfinite(cx[5])) C[2] = C[6] = signedsq(cx[5]);
        double E[9], Q[9];
        enurot(r.lat, r.lon, E);
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) {
                double x = 0.0;
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) x += E[3 * a + i] * C[3 * i + j] * E[3 * b + j];
                Q[3 * a + b] = x;
            }
        s.sde = std::sqrt(std::fabs(Q[0])), s.sdn = std::sqrt(std::fabs(Q[4]));
        s.sdu = std::sqrt(std::fabs(Q[8]));
        s.sdne = signedroot(Q[1]), s.sdeu = signedroot(Q[2]), s.sdun = signedroot(Q[5]);
    }
    return true;
}

} // namespace tv::fixfile
