// tools/rinex/nav.cpp: GPS navigation records of RINEX 2, 3 and 4 navigation files
#include "tools/rinex/rinex.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
            !navnumber(l.substr(17, 5), s, b) || b)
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
    if (!cli::realtime(y, mo, d, h, mi, s)) return "an impossible clock reference time";
    n.prn = static_cast<int16_t>(prn);
    n.year = y, n.month = mo, n.day = d, n.hour = h, n.minute = mi, n.sec = s;
    n.tabs = cli::gpssec(y, mo, d, h, mi, s);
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

int navread(const std::string &path, int16_t fileno, navfile &nf, std::string &err)
{
    nf.path = path;
    textstream t;
    if (!topen(t, path)) {
        err = terror(t);
        return 0;
    }
    if (t.crinex) {
        err = path + ": a compact RINEX observation file, not a navigation file";
        return 0;
    }
    nf.packing = tpacking(t);
    std::string_view l;
    int k = tline(t, l);
    if (k < 0) return err = terror(t), 0;
    char type, sys;
    if (!rinexkind(l, nf.version, type, sys)) {
        err = path + ":1: not a RINEX file: no RINEX VERSION / TYPE on its first line";
        return 0;
    }
    nf.sys = sys;
    std::string kind = kindtext(nf.version, type, sys);
    if (type == 'O') {
        err = path + ":1: an observation file (" + kind + "), not a navigation file";
        return 0;
    }
    if (type == 'G' || type == 'H' ||
        (type == 'N' && nf.version >= 3.0 && sys != 'G' && sys != 'M')) {
        err = path + ":1: no GPS data: " + kind;
        return 0;
    }
    if (type != 'N') {
        err = path + ":1: not a navigation file (" + kind + ")";
        return 0;
    }
    double v = nf.version;
    bool ok = (v >= 2.0 && v < 2.115) || (v >= 3.0 && v < 3.055) || (v >= 4.0 && v < 4.025);
    if (!ok) {
        err = path + ":1: " + kind + ": " +
              (v < 2.0 ? "RINEX 1 is not supported" : "this version is not supported") +
              " (2.10, 2.11, 3.00 to 3.05 and 4.00 to 4.02 are)";
        return 0;
    }
    const bool v2 = v < 3.0, v4 = v >= 4.0;
    // the header: the ionospheric and leap-second lines are kept for the written file
    for (;;) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0)
            return err =
                       path + ":" + std::to_string(t.lineno) + ": the file ends inside the header",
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
    }
    // the records: a line that does not start with blanks starts one
    std::vector<std::string> ls;
    int64_t start = 0;
    bool gps = false, ended = false;
    auto finish = [&]() {
        if (ls.empty()) return;
        if (gps) {
            navrecord n = {};
            std::string why = record(ls, v2, n);
            if (why.empty()) {
                n.line = start;
                n.file = fileno;
                nf.recs.push_back(n);
            } else {
                nf.rejected++;
                if (nf.rejectwhy.empty()) nf.rejectwhy = std::to_string(start) + ": " + why;
            }
        }
        ls.clear();
    };
    while (!ended) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) break;
        if (l.find_first_not_of(' ') == std::string_view::npos) continue;
        bool first = v4   ? l[0] == '>'
                     : v2 ? !(l.size() >= 3 && l.substr(0, 3) == "   ")
                          : l[0] != ' ';
        if (first) {
            finish();
            start = t.lineno;
            if (v4) {
                // "> EPH G01 LNAV": the record's lines follow
                gps = l.size() >= 14 && l.substr(0, 6) == "> EPH " && l[6] == 'G' &&
                      l.substr(10, 4) == "LNAV";
                if (!gps) {
                    if (l.substr(0, 6) == "> EPH " && l[6] != 'G')
                        nf.other++;
                    else
                        nf.otherkinds++;
                }
                ls.clear(); // the record's first line comes next
                continue;
            }
            gps = v2 || l[0] == 'G';
            if (!gps) nf.other++;
            ls.emplace_back(l);
        } else {
            if (v4 && ls.empty() && gps) {
                ls.emplace_back(l); // the record's first line (G01 yyyy ...)
                continue;
            }
            if (ls.empty() && !v4) continue; // stray continuation: counted with its record
            ls.emplace_back(l);
        }
    }
    finish();
    return 1;
}

} // namespace tv
