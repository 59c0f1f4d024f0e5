// rinex/nav.cpp: GPS navigation records of RINEX 2, 3 and 4 navigation files
#include "rinex/rinex.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace tv {

// the nearest double of a number's text (a sign, digits, a point, an E exponent), as strtod
// gives it: by from_chars, which is as exact and much faster, and by strtod itself for what
// from_chars declines (out of range)
static double decimal(const char *t, size_t n)
{
    double v;
    const char *b = t[0] == '+' ? t + 1 : t; // from_chars takes no plus sign
    std::from_chars_result r = std::from_chars(b, t + n, v);
    if (r.ec != std::errc() || r.ptr != t + n) v = std::strtod(t, nullptr);
    return v;
}

bool navnumber(std::string_view f, double &v, bool &isblank)
{
    size_t i = 0, e = f.size();
    while (i < e && f[i] == ' ') i++;
    while (e > i && f[e - 1] == ' ') e--;
    isblank = i == e;
    if (isblank) {
        v = 0.0;
        return true;
    }
    char t[40];
    if (e - i >= sizeof t) return false;
    size_t n = 0;
    bool digit = false, expo = false, point = false;
    for (size_t k = i; k < e; k++) {
        char ch = f[k];
        if (ch >= '0' && ch <= '9') {
            digit = true;
        } else if (ch == 'D' || ch == 'd' || ch == 'E' || ch == 'e') {
            if (expo || !digit) return false;
            expo = true;
            ch = 'E';
        } else if (ch == '-' || ch == '+') {
            if (!(k == i || (n > 0 && t[n - 1] == 'E'))) return false;
        } else if (ch == '.') {
            if (point || expo) return false;
            point = true;
        } else {
            return false;
        }
        t[n++] = ch;
    }
    t[n] = 0;
    if (!digit || t[n - 1] == 'E' || t[n - 1] == '-' || t[n - 1] == '+') return false;
    v = decimal(t, n);
    return std::isfinite(v);
}

static bool intat(std::string_view l, size_t at, size_t len, int &v)
{
    if (l.size() < at + 1) return false;
    std::string s(l.substr(at, len));
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') i++;
    if (i == s.size()) return false;
    int x = 0;
    for (; i < s.size(); i++) {
        if (s[i] == ' ') break;
        if (s[i] < '0' || s[i] > '9') return false;
        x = x * 10 + (s[i] - '0');
    }
    for (; i < s.size(); i++)
        if (s[i] != ' ') return false;
    v = x;
    return true;
}

// one GPS record from its lines (the first with the satellite and the clock time): "" good, or
// why it cannot be used
static std::string record(const std::vector<std::string> &ls, bool v2, navrecord &n)
{
    if (ls.size() < 8)
        return "the record is cut short (" + std::to_string(ls.size()) + " of 8 lines)";
    const std::string &l = ls[0];
    int prn, y, mo, d, h, mi;
    double s;
    bool b;
    size_t f0;
    if (v2) {
        if (!intat(l, 0, 2, prn) || !intat(l, 2, 3, y) || !intat(l, 5, 3, mo) ||
            !intat(l, 8, 3, d) || !intat(l, 11, 3, h) || !intat(l, 14, 3, mi) ||
            !navnumber(l.size() > 17 ? std::string_view(l).substr(17, 5) : "", s, b) || b)
            return "an unreadable first line";
        y += y < 80 ? 2000 : 1900;
        f0 = 22;
    } else {
        if (!intat(l, 1, 2, prn) || !intat(l, 3, 5, y) || !intat(l, 8, 3, mo) ||
            !intat(l, 11, 3, d) || !intat(l, 14, 3, h) || !intat(l, 17, 3, mi) ||
            !navnumber(l.size() > 20 ? std::string_view(l).substr(20, 3) : "", s, b) || b)
            return "an unreadable first line";
        f0 = 23;
    }
    if (prn < 1 || prn > 99) return "satellite number " + std::to_string(prn);
    if (!realtime(y, mo, d, h, mi, s)) return "an impossible clock reference time";
    n.prn = static_cast<int16_t>(prn);
    n.year = y, n.month = mo, n.day = d, n.hour = h, n.minute = mi, n.sec = s;
    n.tabs = gpssec(y, mo, d, h, mi, s);
    n.blanks = 0;
    for (int k = 0; k < navfields; k++) {
        size_t line = k < 3 ? 0 : 1 + static_cast<size_t>(k - 3) / 4;
        size_t at = k < 3 ? f0 + 19 * static_cast<size_t>(k)
                          : (v2 ? 3 : 4) + 19 * static_cast<size_t>((k - 3) % 4);
        std::string_view src = ls[line];
        std::string_view f = src.size() > at ? src.substr(at, 19) : std::string_view();
        if (!navnumber(f, n.v[k], b))
            return "field " + std::to_string(k + 1) + " is not a number: '" + std::string(f) + "'";
        if (b) {
            // the spares of the last line may be blank; the transmission time must not be
            n.blanks++;
            std::memset(n.f[k], ' ', 19);
        } else {
            // right-aligned, as the fixed columns of the writer need
            size_t e = f.find_last_not_of(' ');
            std::memset(n.f[k], ' ', 18 - e);
            std::memcpy(n.f[k] + 18 - e, f.data(), e + 1);
            if (n.f[k][0] != ' ' && n.f[k][0] != '-') {
                // a field that fills its columns would run into the one before: printed anew
                char num[32];
                std::snprintf(num, sizeof num, "%19.12E", n.v[k]);
                std::string t = num;
                if (t.size() != 19) t.resize(19, ' ');
                size_t x = t.find('E');
                if (x != std::string::npos) t[x] = 'D';
                std::memcpy(n.f[k], t.data(), 19);
            }
        }
        n.f[k][19] = 0;
    }
    double sqrta = n.v[nsqrta], e = n.v[necc], toe = n.v[ntoe], week = n.v[nweek];
    if (!(sqrta > 1000.0 && sqrta < 10000.0))
        return "an orbit size (square root of A) out of range";
    if (!(e >= 0.0 && e < 0.5)) return "an eccentricity out of range";
    if (!(toe >= 0.0 && toe < 604800.0)) return "a time of ephemeris out of range";
    if (!(week >= 0.0 && week < 10000.0 && week == std::floor(week))) return "a week out of range";
    return "";
}

// whether a navigation record's last line, left without its line end, is whole: blanks to
// column pre, then one to four fields of 19 columns each, the last one ending at its column
// (no column short, none over), each a number, the first not blank (a line cut anywhere else
// has lost columns of its last field, and with them its exponent)
static bool fieldsthere(std::string_view l, size_t pre)
{
    if (l.size() <= pre || (l.size() - pre) % 19 != 0 || (l.size() - pre) / 19 > 4) return false;
    if (l.substr(0, pre).find_first_not_of(' ') != std::string_view::npos) return false;
    for (size_t k = 0; pre + 19 * k < l.size(); k++) {
        double v;
        bool blank;
        if (!navnumber(l.substr(pre + 19 * k, 19), v, blank) || (k == 0 && blank)) return false;
    }
    return l.back() != ' ';
}

// the words of a line (up to n of them, blanks between) into w: how many
static size_t words(std::string_view l, std::string_view *w, size_t n)
{
    size_t k = 0;
    for (size_t p = 0; p < l.size() && k < n;) {
        while (p < l.size() && l[p] == ' ') p++;
        size_t e = p;
        while (e < l.size() && l[e] != ' ') e++;
        if (e > p) w[k++] = l.substr(p, e - p);
        p = e;
    }
    for (size_t j = k; j < n; j++) w[j] = {};
    return k;
}

// a coefficient in the RINEX 2 form of ION ALPHA and ION BETA (D12.4)
static std::string ioncoef(double x)
{
    char b[32];
    std::snprintf(b, sizeof b, "%12.4E", x);
    std::string s = b;
    if (s.size() != 12) return "";
    for (char &ch : s)
        if (ch == 'E') ch = 'D';
    return s;
}

// The RINEX 4 Klobuchar record of GPS ("> ION G01 LNAV"): its transmission time and four alpha
// and four beta coefficients on three lines (4X, the epoch in 19 columns, alpha 0 to 2; 4X,
// alpha 3, beta 0 to 2; 4X, beta 3, the region). false when it cannot be read.
static bool ionrecord(const std::vector<std::string> &ls, ionrec &r)
{
    if (ls.size() < 3) return false;
    const std::string &l = ls[0];
    int y, mo, d, h, mi, sec;
    if (!intat(l, 4, 4, y) || !intat(l, 9, 2, mo) || !intat(l, 12, 2, d) || !intat(l, 15, 2, h) ||
        !intat(l, 18, 2, mi) || !intat(l, 21, 2, sec) || !realtime(y, mo, d, h, mi, sec))
        return false;
    r.t = gpssec(y, mo, d, h, mi, sec);
    double c[8];
    const size_t at[8][2] = {{0, 23}, {0, 42}, {0, 61}, {1, 4}, {1, 23}, {1, 42}, {1, 61}, {2, 4}};
    for (int k = 0; k < 8; k++) {
        std::string_view src = ls[at[k][0]];
        std::string_view f = src.size() > at[k][1] ? src.substr(at[k][1], 19) : std::string_view();
        bool blank;
        if (!navnumber(f, c[k], blank) || blank) return false;
    }
    for (int j = 0; j < 2; j++) {
        std::string s = "  ";
        for (int k = 0; k < 4; k++) {
            std::string f = ioncoef(c[4 * j + k]);
            if (f.empty()) return false;
            s += f;
        }
        s.resize(60, ' ');
        r.ion[j] = s;
    }
    return true;
}

// the lines of a whole record of a system read by navreadall
static size_t wantall(char sys)
{
    return sys == 'R' ? 4 : 8;
}

// every: the header lines of other systems (BeiDou's and QZSS's ionosphere, the time offsets,
// the leap seconds)
static void allheader(navfile &nf, std::string_view lab, const std::string &body)
{
    if (lab == "IONOSPHERIC CORR") {
        const char *names[4] = {"BDSA", "BDSB", "QZSA", "QZSB"};
        for (int k = 0; k < 4; k++)
            if (body.compare(0, 4, names[k]) == 0) nf.allion[k] = body.substr(5, 48);
    } else if (lab == "TIME SYSTEM CORR") {
        // A4,1X,D17.10,D16.9,I7,I5: the code, a0, a1, the reference time and week
        timecorr c;
        c.code = body.substr(0, 4);
        bool b;
        int tref = 0, week = 0;
        if (navnumber(std::string_view(body).substr(5, 17), c.a0, b) &&
            navnumber(std::string_view(body).substr(22, 16), c.a1, b)) {
            double x;
            if (navnumber(std::string_view(body).substr(38, 7), x, b)) tref = int(x);
            if (navnumber(std::string_view(body).substr(45, 5), x, b)) week = int(x);
            c.tref = week > 0 ? week * 604800.0 + tref : 0.0;
            nf.corr.push_back(c);
        }
    } else if (lab == "LEAP SECONDS") {
        double x;
        bool b;
        if (navnumber(std::string_view(body).substr(0, 6), x, b) && !b) nf.leapsec = int(x);
    }
}

// every: the records read, checked once the file is read (a writer's semicircles turned into
// radians first): the refused ones move to nf.bad
static void checkall(navfile &nf, int16_t fileno)
{
    if (bdssemicircles(nf.all))
        nf.notes.push_back("BeiDou records with angles and rates in semicircles (inclinations "
                           "near 0.3 where RINEX has radians): read as semicircles");
    size_t w = 0;
    for (size_t i = 0; i < nf.all.size(); i++) {
        std::string why = navcheck(nf.all[i]);
        if (why.empty())
            nf.all[w++] = nf.all[i];
        else
            nf.bad.push_back({nf.all[i].sys, nf.all[i].prn, nf.all[i].line, fileno, why});
    }
    nf.all.resize(w);
}

// the RINEX 4 record kinds read by navreadall: ephemerides of the legacy messages
static bool readkind(char sys, std::string_view type)
{
    switch (sys) {
    case 'G':
    case 'J':
        return type == "LNAV";
    case 'E':
        return type == "INAV" || type == "FNAV";
    case 'C':
        return type == "D1" || type == "D2";
    case 'R':
        return type == "FDMA";
    default:
        return false;
    }
}

// every: a RINEX 4 record's kind from its "> EPH G01 LNAV" line: what is read into allsys and
// alltype, the rest counted
static void v4record(navfile &nf, const std::string_view *w, size_t nw, char &allsys,
                     std::string &alltype)
{
    allsys = 0;
    alltype.clear();
    char s = nw >= 3 && !w[2].empty() ? w[2][0] : 0;
    if (w[1] == "EPH" && nw >= 4 && readkind(s, w[3])) {
        allsys = s;
        alltype = std::string(w[3]);
    } else if (w[1] == "EPH" && s >= 'A' && s <= 'Z') {
        nf.unused[s - 'A']++;
    } else if (w[1] != "ION" && w[1] != "STO") {
        nf.unused['Z' - 'A']++; // EOP and anything else: counted under Z
    }
}

// the system of a RINEX 2 file's records by its type letter
static char sys2(char type)
{
    return type == 'G' ? 'R' : type == 'H' ? 'S' : 'G';
}

// A record of any system (every: navreadall) from its lines: kept when readable, sound and not
// read before; refused records named in nf.bad
static void allrecord(navfile &nf, const std::vector<std::string> &ls, bool v2, char sys,
                      const std::string &type, int64_t start, int16_t fileno,
                      std::set<std::array<double, 5>> &seen)
{
    navrec r = {};
    std::string why = navparse(ls, v2, sys, r);
    std::snprintf(r.type, sizeof r.type, "%s", type.c_str());
    r.line = start;
    r.file = fileno;
    if (!why.empty()) {
        nf.bad.push_back({r.sys ? r.sys : sys, r.prn, start, fileno, why});
        return;
    }
    nf.tmin = std::min(nf.tmin, r.tocs), nf.tmax = std::max(nf.tmax, r.tocs);
    if (r.tocs < nf.from || r.tocs > nf.to) {
        nf.outside[r.sys - 'A']++;
        return;
    }
    // Galileo's I/NAV and F/NAV records of one issue share the epoch, issue and toe (their clocks
    // differ): RINEX 3 tells them apart by the data source alone
    char kind = type.empty() ? 0 : type[0];
    if (!kind && r.sys == 'E' && r.nf > 20) {
        int ds = static_cast<int>(r.v[20]);
        kind = (ds & 2) || ((ds & 256) && !(ds & 5)) ? 'F' : 'I';
    }
    std::array<double, 5> key = {double(r.sys * 100 + r.prn), r.tocs, r.v[3], r.v[11],
                                 double(kind)};
    if (seen.insert(key).second)
        nf.all.push_back(r);
    else
        nf.alldup[r.sys - 'A']++;
}

static int readnav(const std::string &path, int16_t fileno, navfile &nf, std::string &err,
                   bool every)
{
    nf.path = tname(path);
    const std::string &name = nf.path; // in messages
    textstream t;
    if (!topen(t, path)) {
        err = terror(t);
        return 0;
    }
    if (t.crinex) {
        err = name + ": a compact RINEX observation file, not a navigation file";
        return 0;
    }
    nf.packing = tpacking(t);
    std::string_view l;
    int k = tline(t, l);
    if (k < 0) return err = terror(t), 0;
    char type, sys;
    if (!rinexkind(l, nf.version, type, sys)) {
        err = name + ":1: not a RINEX file: no RINEX VERSION / TYPE on its first line";
        return 0;
    }
    nf.sys = sys;
    std::string kind = kindtext(nf.version, type, sys);
    if (type == 'O') {
        err = name + ":1: an observation file (" + kind + "), not a navigation file";
        return 0;
    }
    if (type == 'G' || type == 'H' ||
        (type == 'N' && nf.version >= 3.0 && sys != 'G' && sys != 'M')) {
        // a file of other systems (archives give each system a file of its own): no GPS
        // record in it, which is no failure while another file has some
        nf.nogps = kind;
        if (!every) return 1;
    }
    if (type != 'N' && type != 'G' && type != 'H') {
        err = name + ":1: not a navigation file (" + kind + ")";
        return 0;
    }
    double v = nf.version;
    bool ok = (v >= 2.0 && v < 2.115) || (v >= 3.0 && v < 3.055) || (v >= 4.0 && v < 4.025);
    if (!ok) {
        err = name + ":1: " + kind + ": " +
              (v < 2.0 ? "RINEX 1 is not supported" : "this version is not supported") +
              " (2.10, 2.11, 3.00 to 3.05 and 4.00 to 4.02 are)";
        return 0;
    }
    const bool v2 = v < 3.0, v4 = v >= 4.0;
    const bool gpsfile = nf.nogps.empty(); // GPS records may be in it
    // the header: the ionospheric and leap-second lines are kept for the written file
    for (;;) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0)
            return err = name + ":" + std::to_string(t.cut.empty() ? t.lineno : t.cutline) +
                         ": the file ends inside the header" +
                         (t.cut.empty() ? "" : " (" + t.cut + ")"),
                   0;
        std::string_view lab = label(l);
        if (lab == "END OF HEADER") break;
        std::string body(l.substr(0, 60));
        body.resize(60, ' ');
        if (v2 && (lab == "ION ALPHA" || lab == "ION BETA"))
            nf.ion[lab == "ION BETA"] = body;
        else if (!v2 && lab == "IONOSPHERIC CORR" &&
                 (body.substr(0, 4) == "GPSA" || body.substr(0, 4) == "GPSB"))
            nf.ion[body[3] == 'B'] = "  " + body.substr(5, 48) + std::string(10, ' ');
        else if (lab == "LEAP SECONDS")
            nf.leap = body.substr(0, 6) + std::string(54, ' ');
        if (every) allheader(nf, lab, body);
    }
    // The records: a line that does not start with blanks starts one. Only the lines of what is
    // read are kept, at most those of one record (8, of 80 characters): memory stays that of
    // the distinct records whatever the file holds.
    enum kinds { other, eph, ion };
    std::vector<std::string> ls;
    int64_t start = 0;
    kinds now = other;
    char allsys = 0;     // every: the system of the record being read (0: not read)
    std::string alltype; // its RINEX 4 message type
    std::set<std::array<double, 5>> allseen;
    std::set<std::array<double, 5>> seen; // the records read: satellite, times and issue
    std::set<std::array<std::string, 2>> ions;
    auto finish = [&](bool atend) {
        size_t want = now == eph ? 8 : now == ion ? 3 : 0;
        if (atend && want > 0 && ls.size() < want) {
            // the file ends inside this record: left out, not rejected
            std::string why = "the file ends inside a navigation record (" +
                              std::to_string(ls.size()) + " of " + std::to_string(want) +
                              " lines)" + (t.cut.empty() ? "" : ", " + t.cut);
            nf.cut = name + ":" + std::to_string(t.cut.empty() ? t.lineno : t.cutline) + ": " +
                     why + ": that record (line " + std::to_string(start) +
                     ") is left out, every one before it kept";
            ls.clear();
            return;
        }
        if (now == eph && !(every && nf.allonly)) {
            navrecord n = {};
            std::string why = record(ls, v2, n);
            if (why.empty()) {
                n.line = start;
                n.file = fileno;
                std::array<double, 5> key = {double(n.prn), n.tabs, n.v[ntoe], n.v[nweek],
                                             n.v[niode]};
                if (seen.insert(key).second)
                    nf.recs.push_back(n);
                else
                    nf.duplicates++; // the same record again: the first read stays
            } else {
                nf.rejected++;
                if (nf.rejectwhy.empty()) nf.rejectwhy = std::to_string(start) + ": " + why;
            }
        } else if (now == ion) {
            ionrec r = {};
            if (ionrecord(ls, r)) {
                r.line = start;
                r.file = fileno;
                if (ions.insert({r.ion[0], r.ion[1]}).second) nf.ions.push_back(r);
            } else {
                nf.ionbad++;
            }
        }
        if (allsys) {
            if (atend && ls.size() < wantall(allsys)) {
                nf.bad.push_back(
                    {allsys, 0, start, fileno,
                     "the file ends inside the record (" + std::to_string(ls.size()) + " lines)"});
            } else {
                allrecord(nf, ls, v2, allsys, alltype, start, fileno, allseen);
            }
            allsys = 0;
        }
        ls.clear();
    };
    for (;;) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) break;
        if (l.find_first_not_of(' ') == std::string_view::npos) continue;
        bool first = v4   ? l[0] == '>'
                     : v2 ? !(l.size() >= 3 && l.substr(0, 3) == "   ")
                          : l[0] != ' ';
        if (first) {
            finish(false);
            start = t.lineno;
            if (v4) {
                // "> EPH G01 LNAV", "> ION G01 LNAV": the record's lines follow
                std::string_view w[4];
                size_t nw = words(l, w, 4);
                bool gps = nw >= 4 && w[2][0] == 'G' && w[3] == "LNAV";
                now = w[1] == "EPH" && gps ? eph : w[1] == "ION" && gps ? ion : other;
                if (every) v4record(nf, w, nw, allsys, alltype);
                if (now == other) {
                    if (w[1] == "EPH" && nw >= 3 && w[2][0] != 'G')
                        nf.other++;
                    else
                        nf.otherkinds++;
                }
                continue;
            }
            now = gpsfile && (v2 || l[0] == 'G') ? eph : other;
            if (now == other && gpsfile) nf.other++;
            if (every) {
                char s = v2 ? sys2(type) : l[0];
                alltype.clear();
                if (std::strchr("GRECJ", s))
                    allsys = s;
                else if (s >= 'A' && s <= 'Z')
                    nf.unused[s - 'A']++;
            }
        }
        // a stray continuation before any record is counted with nothing
        if ((now != other || allsys) && ls.size() < (allsys ? 10u : 8u))
            ls.emplace_back(l.substr(0, l.size() < 80 ? l.size() : 80));
    }
    // a last line without its line end is whole where it is a record's last and every one of
    // its fields is there: the file ended whole
    std::string_view last;
    bool whole = now == eph && ls.size() == 7 && tlast(t, last) && fieldsthere(last, v2 ? 3 : 4);
    if (whole) ls.emplace_back(last.substr(0, last.size() < 80 ? last.size() : 80));
    finish(true);
    if (nf.cut.empty() && !t.cut.empty() && !whole)
        nf.cut = tcut(t) + ": every record before it kept";
    if (every) checkall(nf, fileno);
    return 1;
}

int navread(const std::string &path, int16_t fileno, navfile &nf, std::string &err)
{
    return readnav(path, fileno, nf, err, false);
}

int navreadall(const std::string &path, int16_t fileno, navfile &nf, std::string &err)
{
    return readnav(path, fileno, nf, err, true);
}
} // namespace tv
