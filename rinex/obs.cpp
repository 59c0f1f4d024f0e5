// rinex/obs.cpp: the observation reader (RINEX 2, 3 and 4), and the header-line helpers
#include "rinex/rinex.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv {

std::string_view label(std::string_view line)
{
    if (line.size() <= 60) return {};
    std::string_view l = line.substr(60);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.remove_suffix(1);
    return l;
}

int rinexkind(std::string_view line, double &version, char &type, char &sys)
{
    if (label(line) != "RINEX VERSION / TYPE") return 0;
    std::string v(line.substr(0, 9));
    char *end = nullptr;
    version = std::strtod(v.c_str(), &end);
    while (end && *end == ' ') end++;
    if (!end || *end || !(version > 0.0)) version = 0.0;
    type = line.size() > 20 ? line[20] : ' ';
    sys = line.size() > 40 ? line[40] : ' ';
    if (sys == ' ') sys = 'G';
    return 1;
}

std::string kindtext(double version, char type, char sys)
{
    char v[16];
    std::snprintf(v, sizeof v, "%.2f", version);
    std::string s = std::string("RINEX ") + v + " ";
    const char *what = nullptr;
    switch (type) {
    case 'O':
        what = "observation data";
        break;
    case 'N':
        what = "navigation data";
        break;
    case 'G':
        what = "GLONASS navigation data";
        break;
    case 'H':
        what = "geostationary (SBAS) navigation data";
        break;
    case 'M':
        what = "meteorological data";
        break;
    case 'C':
        what = "clock data";
        break;
    default:
        what = "data of type ";
    }
    s += what;
    if (!what[0] || std::strcmp(what, "data of type ") == 0) s += type;
    if (type == 'O' || type == 'N') {
        const char *names[][2] = {{"G", "GPS"},    {"R", "GLONASS"},      {"E", "Galileo"},
                                  {"C", "BeiDou"}, {"J", "QZSS"},         {"I", "NavIC"},
                                  {"S", "SBAS"},   {"M", "mixed systems"}};
        for (auto &n : names)
            if (n[0][0] == sys) s += std::string(", ") + n[1];
    }
    return s;
}

const std::vector<std::string> &typesof(const obsheader &h, char sys)
{
    if (h.version < 3.0) return h.types2;
    int k = sys - 'A';
    if (k < 0 || k >= 26) k = 'G' - 'A';
    return h.types3[static_cast<size_t>(k)];
}

static bool fail(obsreader &r, int64_t line, const std::string &what)
{
    r.err = r.path + ":" + std::to_string(line) + ": " + what;
    return false;
}

// The file ends inside the record of line first (what: where in it; kind: "epoch", "event
// record"): the record is left out and r.cut says so, with the cause the text stream knows (a
// last line without its end, a cut compressed stream); 0, the end
static int ended(obsreader &r, const std::string &what, const char *kind, int64_t first)
{
    const textstream &t = r.t;
    std::string why = what + (t.cut.empty() ? "" : ", " + t.cut);
    int64_t at = t.cut.empty() ? t.lineno : t.cutline;
    r.cut = r.path + ":" + std::to_string(at) + ": " + why + ": that " + kind + " (line " +
            std::to_string(first) + ") is left out, every one before it kept";
    return 0;
}

// the end between records: where the text stream says it came early, the account of it (the
// CRINEX decoder's own, which names the epoch it left out)
static void endcut(obsreader &r)
{
    const textstream &t = r.t;
    if (t.cut.empty() || !r.cut.empty()) return;
    r.cut = r.path + ":" + std::to_string(t.cutline) + ": " + t.cut +
            (t.crinex ? "" : ": every epoch before it kept");
}

// the next decoded line (a line read ahead first): 1, 0 the end, -1 failure (err set)
static int next(obsreader &r, std::string_view &l)
{
    if (r.haspending) {
        r.haspending = false;
        l = r.pending;
        return 1;
    }
    int k = tline(r.t, l);
    if (k < 0) r.err = terror(r.t);
    return k;
}

// a field without the blanks around it
static std::string_view unpadded(std::string_view s)
{
    size_t i = 0, e = s.size();
    while (i < e && s[i] == ' ') i++;
    while (e > i && s[e - 1] == ' ') e--;
    return s.substr(i, e - i);
}

// an integer field, blanks around it allowed: false when it holds anything else or nothing
static bool intfield(std::string_view f, int &v)
{
    std::string_view s = unpadded(f);
    size_t i = 0, e = s.size();
    if (i == e) return false;
    bool neg = false;
    if (s[i] == '-') neg = true, i++;
    if (i == e || e - i > 9) return false;
    int x = 0;
    for (; i < e; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        x = x * 10 + (s[i] - '0');
    }
    v = neg ? -x : x;
    return true;
}

// a fixed-point field: blanks, an optional sign, digits and at most one point
static bool fixfield(std::string_view s, double &v)
{
    std::string_view t = unpadded(s);
    if (t.empty()) return false;
    bool point = false, digit = false;
    for (size_t k = 0; k < t.size(); k++) {
        char ch = t[k];
        if (ch == '-' || ch == '+') {
            if (k != 0) return false;
        } else if (ch == '.') {
            if (point) return false;
            point = true;
        } else if (ch >= '0' && ch <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    // from_chars gives strtod's nearest double, faster (it takes no plus sign)
    const char *b = t[0] == '+' ? t.data() + 1 : t.data(), *end = t.data() + t.size();
    std::from_chars_result r = std::from_chars(b, end, v);
    if (r.ec != std::errc() || r.ptr != end) v = std::strtod(std::string(t).c_str(), nullptr);
    return true;
}

static bool blank(std::string_view s)
{
    for (char ch : s)
        if (ch != ' ') return false;
    return true;
}

static std::string trimmed(std::string_view s)
{
    return std::string(unpadded(s));
}

// A TIME OF FIRST OBS line into h: five integers of 6 columns and the seconds in 13 (F13.7), the
// time system in columns 49 to 51, GPS when blank. Real converters shift the columns (the
// seconds in 12, say): where the columns give no date, the fields are taken by their blanks, up
// to the label.
static void firstobs(obsheader &h, std::string_view l, int64_t line)
{
    h.firstline = line;
    int v[5];
    double sec = 0.0;
    bool ok = true;
    for (int k = 0; k < 5 && ok; k++) ok = intfield(l.substr(6 * static_cast<size_t>(k), 6), v[k]);
    ok = ok && fixfield(l.size() > 30 ? l.substr(30, 13) : std::string_view(), sec);
    // the system: what stands between the seconds and the label (columns 49 to 51 in the
    // format)
    std::string sys =
        l.size() > 43 ? trimmed(l.substr(43, l.size() < 60 ? l.size() - 43 : 17)) : "";
    if (!ok) {
        std::vector<std::string_view> w;
        std::string_view body = l.substr(0, l.size() < 60 ? l.size() : 60);
        for (size_t p = 0; p < body.size();) {
            while (p < body.size() && body[p] == ' ') p++;
            size_t e = body.find(' ', p);
            if (e == std::string_view::npos) e = body.size();
            if (e > p) w.push_back(body.substr(p, e - p));
            p = e;
        }
        ok = w.size() == 6 || w.size() == 7;
        for (int k = 0; k < 5 && ok; k++) ok = intfield(w[static_cast<size_t>(k)], v[k]);
        ok = ok && fixfield(w[5], sec);
        if (ok) sys = w.size() == 7 ? std::string(w[6]) : "";
    }
    h.timesys = sys.empty() ? "GPS" : sys;
    h.firstok = ok && realtime(v[0], v[1], v[2], v[3], v[4], sec);
    if (h.firstok) h.first = {v[0], v[1], v[2], v[3], v[4], sec};
}

// The observation types of a # / TYPES OF OBSERV (RINEX 2) or SYS / # / OBS TYPES (RINEX 3, 4)
// line into h, its continuation lines after it (tp carries what they still owe): "" when good,
// else what is wrong. A line that starts a list replaces the list (RINEX 2: every system's; RINEX
// 3, 4: its system's).
static std::string typeline(obsheader &h, typeparse &tp, std::string_view l, std::string_view lab)
{
    if (lab == "# / TYPES OF OBSERV" && h.version < 3.0) {
        int n;
        if (tp.want2 <= 0) {
            if (!intfield(l.substr(0, 6), n) || n < 0 || n > 999)
                return "no count of observation types";
            h.types2.clear();
            tp.want2 = n;
        }
        for (int j = 0; j < 9 && tp.want2 > 0; j++, tp.want2--) {
            std::string t = trimmed(l.substr(6 + 6 * static_cast<size_t>(j), 6));
            if (t.empty()) return "fewer observation types than counted";
            h.types2.push_back(t);
        }
    } else if (lab == "SYS / # / OBS TYPES" && h.version >= 3.0) {
        if (l[0] != ' ') {
            tp.lastsys = l[0];
            int n;
            if (tp.lastsys < 'A' || tp.lastsys > 'Z' || !intfield(l.substr(3, 3), n) || n < 0 ||
                n > 999)
                return "a bad SYS / # / OBS TYPES line";
            h.types3[static_cast<size_t>(tp.lastsys - 'A')].clear();
            tp.want3 = static_cast<size_t>(n);
        }
        if (!tp.lastsys) return "SYS / # / OBS TYPES without a system";
        auto &ts = h.types3[static_cast<size_t>(tp.lastsys - 'A')];
        for (int j = 0; j < 13 && ts.size() < tp.want3; j++) {
            std::string t = trimmed(l.substr(7 + 4 * static_cast<size_t>(j), 3));
            if (t.empty()) return "fewer observation types than counted";
            ts.push_back(t);
        }
    }
    return "";
}

// an APPROX POSITION XYZ line's three numbers, when they are there and not all zero
static bool xyzline(std::string_view l, double (&x)[3])
{
    bool good = true;
    for (int j = 0; j < 3; j++) good = good && fixfield(l.substr(14 * j, 14), x[j]);
    return good && (x[0] != 0.0 || x[1] != 0.0 || x[2] != 0.0);
}

// the header, from the RINEX VERSION / TYPE line on
static int header(obsreader &r)
{
    obsheader &h = r.h;
    std::string_view l;
    int k = next(r, l);
    if (k < 0) return 0;
    if (k == 0) return fail(r, 1, "the file is empty"), 0;
    char type, sys;
    if (!rinexkind(l, h.version, type, sys))
        return fail(r, r.t.lineno, "not a RINEX file: no RINEX VERSION / TYPE on its first line"),
               0;
    h.sys = sys;
    std::string kind = kindtext(h.version, type, sys);
    if (type != 'O') {
        if (type == 'N' || type == 'G' || type == 'H')
            return fail(r, 1, "a navigation file (" + kind + "), not an observation file"), 0;
        return fail(r, 1, "not an observation file (" + kind + ")"), 0;
    }
    double v = h.version;
    bool ok = (v >= 2.0 && v < 2.115) || (v >= 3.0 && v < 3.055) || (v >= 4.0 && v < 4.025);
    if (!ok) {
        if (v < 2.0)
            return fail(r, 1,
                        kind + ": RINEX 1 is not supported (2.10, 2.11, 3.00 to 3.05 and "
                               "4.00 to 4.02 are)"),
                   0;
        return fail(r, 1,
                    kind + ": this version is not supported (2.10, 2.11, 3.00 to 3.05 "
                           "and 4.00 to 4.02 are)"),
               0;
    }
    typeparse tp = {};
    for (;;) {
        k = next(r, l);
        if (k < 0) return 0;
        if (k == 0)
            return fail(r, r.t.cut.empty() ? r.t.lineno : r.t.cutline,
                        "the file ends inside the header" +
                            (r.t.cut.empty() ? "" : " (" + r.t.cut + ")")),
                   0;
        std::string_view lab = label(l);
        if (lab == "END OF HEADER") break;
        if (lab == "MARKER NAME") {
            h.marker = trimmed(l.substr(0, 60));
            h.keep.emplace_back(l.substr(0, l.size() < 80 ? l.size() : 80));
        } else if (lab == "MARKER NUMBER" || lab == "OBSERVER / AGENCY" ||
                   lab == "REC # / TYPE / VERS" || lab == "ANT # / TYPE" ||
                   lab == "ANTENNA: DELTA H/E/N") {
            h.keep.emplace_back(l.substr(0, l.size() < 80 ? l.size() : 80));
        } else if (lab == "APPROX POSITION XYZ") {
            h.keep.emplace_back(l.substr(0, l.size() < 80 ? l.size() : 80));
            double x[3];
            if (xyzline(l, x)) {
                h.haspos = true;
                for (int j = 0; j < 3; j++) h.pos[j] = x[j];
            }
        } else if (lab == "TIME OF FIRST OBS") {
            firstobs(h, l, r.t.lineno);
        } else if (lab == "GLONASS SLOT / FRQ #") {
            // up to eight "R01  1" pairs after the count, from column 5
            for (size_t j = 0; j < 8; j++) {
                size_t at = 4 + 7 * j;
                if (l.size() < at + 6) break;
                std::string_view sl = l.substr(at, 7);
                int slot, frq;
                if (sl[0] != 'R' || !intfield(sl.substr(1, 2), slot) ||
                    !intfield(sl.substr(3, 3), frq))
                    continue;
                if (slot >= 1 && slot <= 32 && frq >= -7 && frq <= 13)
                    h.glofrq[static_cast<size_t>(slot - 1)] = static_cast<int8_t>(frq);
            }
        } else if (lab == "INTERVAL") {
            double x;
            if (fixfield(l.substr(0, 10), x) && x > 0) h.interval = x;
        } else {
            std::string why = typeline(h, tp, l, lab);
            if (!why.empty()) return fail(r, r.t.lineno, why), 0;
        }
    }
    h.lines = r.t.lineno;
    return 1;
}

int obsopen(obsreader &r, const std::string &path)
{
    r.path = tname(path);
    if (!topen(r.t, path)) {
        r.err = terror(r.t);
        return 0;
    }
    return header(r);
}

// the date and time of an epoch line: 1 good, 0 blank (allowed for events), -1 bad
static int datetime(obsreader &r, std::string_view l, obsepoch &e, bool v3)
{
    // RINEX 2: " yy mm dd hh mm ss.sssssss"; RINEX 3: "> yyyy mm dd hh mm ss.sssssss"
    size_t y0 = v3 ? 2 : 1, yl = v3 ? 4 : 2, p = y0 + yl;
    std::string_view all = l.substr(0, p + 15 < l.size() ? p + 15 : l.size());
    if (blank(all.substr(1))) {
        e.dated = false;
        return 0;
    }
    int y, mo, d, h, mi;
    double s;
    std::string_view sec = l.size() > p + 12 ? l.substr(p + 12, 11) : std::string_view();
    if (!intfield(l.substr(y0, yl), y) || !intfield(l.substr(p, 3), mo) ||
        !intfield(l.substr(p + 3, 3), d) || !intfield(l.substr(p + 6, 3), h) ||
        !intfield(l.substr(p + 9, 3), mi) || !fixfield(sec, s))
        return fail(r, r.t.lineno,
                    "an epoch line with unreadable date fields: '" + std::string(all) + "'"),
               -1;
    if (!v3) y += y < 80 ? 2000 : 1900;
    if (!realtime(y, mo, d, h, mi, s)) {
        char b[80];
        std::snprintf(b, sizeof b,
                      "an impossible epoch date or time: %04d-%02d-%02d %02d:%02d:%010.7f", y, mo,
                      d, h, mi, s);
        return fail(r, r.t.lineno, b), -1;
    }
    e.year = y, e.month = mo, e.day = d, e.hour = h, e.minute = mi, e.sec = s;
    std::string st(sec);
    st.resize(11, ' ');
    std::memcpy(e.sectext, st.data(), 11);
    e.sectext[11] = 0;
    e.dated = true;
    e.t = gpssec(y, mo, d, h, mi, s);
    return 1;
}

// a satellite identifier: a system letter (blank: GPS) and a number 1 to 99
static bool satid(std::string_view s, char &sys, int16_t &prn)
{
    if (s.size() < 3) return false;
    sys = s[0] == ' ' ? 'G' : s[0];
    if (!std::strchr("GRESCJI", sys)) return false;
    int p;
    if (!intfield(s.substr(1, 2), p) || p < 1 || p > 99 || s[2] == ' ') return false;
    prn = static_cast<int16_t>(p);
    return true;
}

int obsnext(obsreader &r, obsepoch &e)
{
    const bool v3 = r.h.version >= 3.0;
    std::string_view l;
    int k;
    // the epoch line; blank lines between records are passed over
    do {
        k = next(r, l);
        if (k == 0) endcut(r);
        if (k <= 0) return k;
    } while (blank(l));
    e.line = r.t.lineno;
    e.sats.clear();
    e.data.clear();
    e.extra.clear();
    e.newtypes = e.newmarker = e.newpos = false;
    e.typesys.clear();
    e.marker.clear();
    e.sitelines.clear();
    e.hasclk = false;
    e.clk = 0.0;
    if (v3 && l[0] != '>')
        return fail(r, e.line,
                    "expected an epoch line (starting with >): '" + std::string(l.substr(0, 40)) +
                        "'"),
               -1;
    const size_t fpos = v3 ? 31 : 28, npos = v3 ? 32 : 29;
    if (l.size() < npos + 1 || l[fpos] < '0' || l[fpos] > '6' ||
        (!v3 && !(l[0] == ' ' && (l.size() < 4 || l[3] == ' '))))
        return fail(r, e.line, "not an epoch line: '" + std::string(l.substr(0, 40)) + "'"), -1;
    e.flag = l[fpos] - '0';
    if (!intfield(l.substr(npos, 3), e.count) || e.count < 0)
        return fail(r, e.line,
                    "an epoch line without its count: '" + std::string(l.substr(0, 40)) + "'"),
               -1;
    int dt = datetime(r, l, e, v3);
    if (dt < 0) return -1;
    if (dt == 0 && e.flag < 2)
        return fail(r, e.line, "an epoch of observations without its date"), -1;
    if (e.flag >= 2 && e.flag <= 5) {
        typeparse tp = {};
        for (int j = 0; j < e.count; j++) {
            k = next(r, l);
            if (k < 0) return -1;
            if (k == 0)
                return ended(r,
                             "the file ends inside an event record (" + std::to_string(j) + " of " +
                                 std::to_string(e.count) + " lines)",
                             "event record", e.line);
            // header lines, kept: a longer one is no RINEX (and would cost its length)
            size_t len = l.find_last_not_of(' ') + 1;
            if (len > eventline)
                return fail(r, r.t.lineno,
                            "a header line of " + std::to_string(len) +
                                " characters in an event record (at most " +
                                std::to_string(eventline) + ")"),
                       -1;
            e.extra.emplace_back(l.substr(0, len));
            std::string_view lab = label(l);
            if (lab == "MARKER NAME") {
                e.newmarker = true;
                e.marker = trimmed(l.substr(0, 60));
            } else if (lab == "APPROX POSITION XYZ") {
                e.newpos = xyzline(l, e.pos);
            } else if (lab == "# / TYPES OF OBSERV" || lab == "SYS / # / OBS TYPES") {
                std::string why = typeline(r.h, tp, l, lab);
                if (!why.empty()) return fail(r, r.t.lineno, why + " in an event record"), -1;
                e.newtypes = true;
                char sys = r.h.version < 3.0 ? 'G' : tp.lastsys;
                if (sys && e.typesys.find(sys) == std::string::npos) e.typesys += sys;
            }
        }
        if (e.newmarker) {
            for (const std::string &x : e.extra)
                if (label(x) == "MARKER NAME") e.sitelines.push_back(x.substr(0, 80));
            for (const std::string &x : e.extra) {
                std::string_view xl = label(x);
                if (xl == "APPROX POSITION XYZ" || xl == "ANTENNA: DELTA H/E/N")
                    e.sitelines.push_back(x.substr(0, 80));
            }
        }
        return 1;
    }
    // the receiver clock offset
    std::string_view clk = v3 ? (l.size() > 41 ? l.substr(41, 15) : std::string_view())
                              : (l.size() > 68 ? l.substr(68, 12) : std::string_view());
    if (!blank(clk)) {
        double x;
        if (!fixfield(clk, x)) return fail(r, e.line, "an unreadable receiver clock offset"), -1;
        e.hasclk = true;
        e.clk = x;
    }
    // the satellites: RINEX 2 lists them on the epoch line and its continuation lines
    std::string ids;
    if (!v3) {
        std::string_view sl = l.size() > 32 ? l.substr(32, 36) : std::string_view();
        for (int j = 0; j < e.count; j++) {
            if (j > 0 && j % 12 == 0) {
                k = next(r, l);
                if (k < 0) return -1;
                if (k == 0) return ended(r, "the file ends inside an epoch line", "epoch", e.line);
                sl = l.size() > 32 ? l.substr(32, 36) : std::string_view();
            }
            size_t at = 3 * static_cast<size_t>(j % 12);
            if (sl.size() < at + 3)
                return fail(r, r.t.lineno, "the epoch line lists fewer satellites than its count"),
                       -1;
            ids.append(sl.substr(at, 3));
        }
    }
    e.sats.reserve(static_cast<size_t>(e.count));
    for (int j = 0; j < e.count; j++) {
        satrec s;
        k = next(r, l);
        if (k < 0) return -1;
        if (k == 0)
            return ended(r,
                         "the file ends inside an epoch (" + std::to_string(j) + " of " +
                             std::to_string(e.count) + " satellites)",
                         "epoch", e.line);
        s.line = r.t.lineno;
        std::string_view id = v3 ? l.substr(0, 3) : std::string_view(ids).substr(3 * j, 3);
        if (!satid(id, s.sys, s.prn)) {
            if (v3 && !l.empty() && l[0] == '>')
                return fail(r, s.line,
                            "an epoch line where satellite " + std::to_string(j + 1) + " of " +
                                std::to_string(e.count) + " was due"),
                       -1;
            return fail(r, v3 ? s.line : e.line, "not a satellite: '" + std::string(id) + "'"), -1;
        }
        const auto &ts = typesof(r.h, s.sys);
        s.ntypes = static_cast<int16_t>(ts.size());
        s.off = static_cast<uint32_t>(e.data.size());
        size_t need = 16 * ts.size();
        if (v3) {
            std::string_view rest = l.size() > 3 ? l.substr(3) : std::string_view();
            if (rest.size() > need) rest = rest.substr(0, need);
            e.data.append(rest);
            e.data.append(need - rest.size(), ' ');
        } else {
            // five fields on each line, as many lines as the types need
            size_t lines = ts.empty() ? 1 : (ts.size() + 4) / 5;
            for (size_t q = 0; q < lines; q++) {
                if (q > 0) {
                    k = next(r, l);
                    if (k < 0) return -1;
                    if (k == 0)
                        return ended(r,
                                     "the file ends inside an epoch (inside the observations "
                                     "of satellite " +
                                         std::to_string(j + 1) + " of " + std::to_string(e.count) +
                                         ")",
                                     "epoch", e.line);
                }
                size_t take = q + 1 == lines ? need - 80 * q : 80;
                std::string_view part = l.size() > take ? l.substr(0, take) : l;
                e.data.append(part);
                e.data.append(take - part.size(), ' ');
            }
        }
        e.sats.push_back(s);
    }
    return 1;
}

} // namespace tv
