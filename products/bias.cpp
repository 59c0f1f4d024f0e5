// products/bias.cpp: Bias-SINEX 1.00 (OSB, DSB and ISB records) and the older DCB files of
// differential code biases, and the look-up of a bias at a time
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "textio/textio.h"
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace tv {

constexpr double mperns = 0.299792458; // metres of range in a nanosecond

static std::string at(const std::string &name, int64_t line)
{
    return name + ":" + std::to_string(line) + ": ";
}

static std::string upper(std::string_view s)
{
    std::string u(s);
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// the index key of a bias: kind, satellite (or station and system) and the two codes
static std::string keyof(const char *kind, char sys, int prn, const std::string &site,
                         const char *obs1, const char *obs2)
{
    char b[64];
    std::snprintf(b, sizeof b, "%s|%c|%d|", kind, sys, prn);
    return b + upper(site) + "|" + obs1 + "|" + obs2;
}

// a Bias-SINEX time "YYYY:DDD:SSSSS" in the file's time system: false when it is none; 0 for
// 0000:000:00000 (open)
static bool sinextime(std::string_view f, const std::string &tsys, double &t)
{
    f = ftrim(f);
    if (f.size() != 14 || f[4] != ':' || f[8] != ':') return false;
    int y, doy, sod;
    if (!fint(f.substr(0, 4), y) || !fint(f.substr(5, 3), doy) || !fint(f.substr(9, 5), sod))
        return false;
    if (y == 0 && doy == 0 && sod == 0) return t = 0.0, true;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1980 || y > 2079 || doy < 1 || doy > (leap ? 366 : 365) || sod < 0 || sod > 86400)
        return false;
    double add = 0.0;
    // the systems by the letters Bias-SINEX names them with, else by name (UTC, TAI)
    std::string sys = tsys == "G" || tsys == "E" || tsys == "J" ? "GPS"
                      : tsys == "C"                             ? "BDT"
                      : tsys == "R"                             ? "GLO"
                                                                : tsys;
    // the month and day of the day of the year, for UTC's leap seconds
    static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int mo = 0, dd = doy;
    while (mo < 11 && dd > mdays[mo] + (mo == 1 && leap)) dd -= mdays[mo] + (mo == 1 && leap), mo++;
    if (!tsysoffset(sys, y, mo + 1, dd, add)) return false;
    t = gpssec(y, 1, 1, 0, 0, 0.0) + (doy - 1) * 86400.0 + sod + add;
    return true;
}

// the Bias-SINEX records of one file
static int readsinex(textstream &t, const std::string &name, biasdata &d,
                     std::vector<biasrec> &recs, std::string &cut, std::string &err)
{
    std::string_view l;
    std::string block, tsys = "G", mode;
    bool ended = false;
    for (;;) {
        int k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) break;
        const int64_t ln = t.lineno;
        if (l.empty() || l[0] == '*') continue;
        if (l.substr(0, 8) == "%=ENDBIA") {
            ended = true;
            break;
        }
        if (l[0] == '+') {
            block = std::string(ftrim(l.substr(1)));
            continue;
        }
        if (l[0] == '-') {
            block.clear();
            continue;
        }
        if (block == "BIAS/DESCRIPTION") {
            std::string_view w = ftrim(fcol(l, 1, 40));
            std::string_view v = ftrim(fcol(l, 41, 40));
            if (w.substr(0, 11) == "TIME_SYSTEM")
                tsys = std::string(ftrim(w.substr(11)).empty() ? v : ftrim(w.substr(11)));
            if (w.substr(0, 9) == "BIAS_MODE")
                mode = std::string(ftrim(w.substr(9)).empty() ? v : ftrim(w.substr(9)));
            continue;
        }
        if (block != "BIAS/SOLUTION") continue;
        biasrec r = {};
        std::string_view kind = ftrim(fcol(l, 1, 4));
        if (!(kind == "OSB" || kind == "DSB" || kind == "ISB"))
            return err = at(name, ln) + "not a bias kind (OSB, DSB, ISB): '" + std::string(kind) +
                         "'",
                   0;
        std::memcpy(r.kind, kind.data(), 3);
        r.svn = std::string(ftrim(fcol(l, 6, 4)));
        std::string_view prn = ftrim(fcol(l, 11, 3));
        r.site = std::string(ftrim(fcol(l, 15, 9)));
        int n = 0;
        char sys = 0;
        if (prn.size() == 3 && fsat(prn, sys, n)) {
            r.sys = sys, r.prn = static_cast<int16_t>(n);
        } else if (prn.size() == 1 && prn[0] >= 'A' && prn[0] <= 'Z') {
            r.sys = prn[0];
        } else if (!prn.empty() || r.site.empty()) {
            return err = at(name, ln) + "no satellite or station: '" + std::string(prn) + "'", 0;
        }
        if (!r.site.empty()) r.prn = 0; // a station's bias (of one satellite's signals at most)
        std::string_view o1 = ftrim(fcol(l, 25, 4)), o2 = ftrim(fcol(l, 30, 4));
        if (o1.size() != 3 || (!o2.empty() && o2.size() != 3) || (kind == "DSB" && o2.empty()))
            return err = at(name, ln) + "unreadable observation codes: '" +
                         std::string(fcol(l, 25, 9)) + "'",
                   0;
        std::memcpy(r.obs1, o1.data(), 3);
        if (!o2.empty()) std::memcpy(r.obs2, o2.data(), o2.size());
        if (!sinextime(fcol(l, 35, 14), tsys, r.start) ||
            (!ftrim(fcol(l, 50, 14)).empty() && !sinextime(fcol(l, 50, 14), tsys, r.end)))
            return err = at(name, ln) + "an unreadable time of validity: '" +
                         std::string(fcol(l, 35, 29)) + "'",
                   0;
        std::string_view unit = ftrim(fcol(l, 65, 4));
        if (unit != "ns" && unit != "cyc")
            return err = at(name, ln) + "a unit that is not ns or cyc: '" + std::string(unit) + "'",
                   0;
        r.cycles = unit == "cyc";
        if (!fnum(fcol(l, 70, 21), r.value))
            return err =
                       at(name, ln) + "an unreadable value: '" + std::string(fcol(l, 70, 21)) + "'",
                   0;
        std::string_view sd = fcol(l, 92, 11);
        if (!ftrim(sd).empty() && !fnum(sd, r.sigma))
            return err =
                       at(name, ln) + "an unreadable standard deviation: '" + std::string(sd) + "'",
                   0;
        if (!r.cycles) r.value *= mperns, r.sigma *= mperns;
        r.line = ln;
        recs.push_back(r);
    }
    if (!ended) {
        std::string c = tcut(t);
        cut = (c.empty() ? name + ":" + std::to_string(t.lineno) : c) +
              ": the file ends without its %=ENDBIA line: every record before it kept";
    }
    if (d.files.empty()) d.timesys = tsys, d.mode = mode;
    return 1;
}

// the observation code of a DCB file's observable for a system (P1 C1W, C1 C1C, P2 C2W, C2 C2L
// for GPS; P1 C1P, C1 C1C, P2 C2P, C2 C2C for GLONASS)
static const char *dcbcode(std::string_view o, char sys)
{
    bool glo = sys == 'R';
    if (o == "P1") return glo ? "C1P" : "C1W";
    if (o == "C1") return "C1C";
    if (o == "P2") return glo ? "C2P" : "C2W";
    if (o == "C2") return glo ? "C2C" : "C2L";
    return nullptr;
}

// the records of one DCB file, whose kind ("P1-P2") its title named
static int readdcb(textstream &t, const std::string &name, const std::string &kind,
                   std::vector<biasrec> &recs, std::string &cut, std::string &err)
{
    std::string_view l;
    bool table = false;
    for (;;) {
        int k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) break;
        const int64_t ln = t.lineno;
        if (!table) {
            if (l.substr(0, 3) == "***") table = true;
            continue;
        }
        if (ftrim(l).empty()) continue;
        // the value and its RMS are the line's last two words, the satellite or the station's
        // system its first three columns, a station's name in columns 7 to 22
        std::string_view s = ftrim(l);
        size_t e2 = s.rfind(' ');
        if (e2 == std::string_view::npos)
            return err = at(name, ln) + "not a bias line: '" + std::string(l) + "'", 0;
        std::string_view rms = s.substr(e2 + 1), rest = ftrim(s.substr(0, e2));
        size_t e1 = rest.rfind(' ');
        if (e1 == std::string_view::npos)
            return err = at(name, ln) + "not a bias line: '" + std::string(l) + "'", 0;
        std::string_view val = rest.substr(e1 + 1);
        biasrec r = {};
        std::memcpy(r.kind, "DSB", 3);
        std::string_view id = ftrim(fcol(l, 0, 3));
        char sys;
        int prn;
        if (id.size() == 3 && fsat(id, sys, prn)) {
            r.sys = sys, r.prn = static_cast<int16_t>(prn);
        } else if (id.size() == 1 && id[0] >= 'A' && id[0] <= 'Z') {
            r.sys = id[0];
            r.site = std::string(ftrim(fcol(l, 6, 16)));
            if (r.site.empty()) return err = at(name, ln) + "a station's bias without its name", 0;
        } else {
            return err = at(name, ln) + "no satellite or station: '" + std::string(fcol(l, 0, 22)) +
                         "'",
                   0;
        }
        const char *c1 = dcbcode(std::string_view(kind).substr(0, 2), r.sys);
        const char *c2 = dcbcode(std::string_view(kind).substr(3, 2), r.sys);
        if (!c1 || !c2) return err = name + ": DCBs of " + kind + " are not known", 0;
        std::memcpy(r.obs1, c1, 3);
        std::memcpy(r.obs2, c2, 3);
        if (!fnum(val, r.value) || !fnum(rms, r.sigma))
            return err = at(name, ln) + "an unreadable value or RMS: '" + std::string(l) + "'", 0;
        r.value *= mperns, r.sigma *= mperns;
        r.line = ln;
        recs.push_back(r);
    }
    if (!table) return err = name + ": no table of biases (a line of ***) in the DCB file", 0;
    if (!t.cut.empty()) cut = tcut(t) + ": every line before it kept";
    return 1;
}

int biasread(const std::string &path, biasdata &d, std::string &err)
{
    const std::string name = tname(path);
    textstream t;
    if (!topen(t, path)) return err = terror(t), 0;
    std::string_view l;
    int k = tline(t, l);
    if (k < 0) return err = terror(t), 0;
    std::vector<biasrec> recs;
    std::string cut;
    std::string first(k > 0 ? l : std::string_view());
    if (first.substr(0, 5) == "%=BIA") {
        double v;
        if (!fnum(fcol(first, 6, 4), v) || v < 0.005 || v >= 2.0)
            return err = name + ":1: Bias-SINEX '" + std::string(ftrim(fcol(first, 6, 4))) +
                         "' is not supported (1.00 is)",
                   0;
        if (!readsinex(t, name, d, recs, cut, err)) return 0;
    } else {
        // a DCB file: "CODE'S MONTHLY GPS P1-C1 DCB SOLUTION, ..." then "DIFFERENTIAL (P1-C1)
        // CODE BIASES ..."
        std::string kind;
        size_t p = first.find(" DCB ");
        for (const char *x : {"P1-P2", "P1-C1", "P2-C2"})
            if (first.find(x) != std::string::npos && p != std::string::npos) kind = x;
        if (kind.empty())
            return err = name +
                         ":1: neither a Bias-SINEX file (%=BIA) nor a DCB file (P1-P2, P1-C1 or "
                         "P2-C2 DCB on its first line)",
                   0;
        if (!readdcb(t, name, kind, recs, cut, err)) return 0;
    }
    d.files.push_back(name);
    for (auto &r : recs) {
        d.index[keyof(r.kind, r.sys, r.prn, r.site, r.obs1, r.obs2)].push_back(
            static_cast<int32_t>(d.recs.size()));
        d.recs.push_back(r);
    }
    for (auto &[key, v] : d.index)
        std::stable_sort(v.begin(), v.end(),
                         [&](int32_t a, int32_t b) { return d.recs[a].start < d.recs[b].start; });
    if (d.cut.empty()) d.cut = cut;
    return 1;
}

static std::string filelist(const biasdata &d)
{
    std::string s;
    for (const auto &f : d.files) s += (s.empty() ? "" : ", ") + f;
    return s.empty() ? "no bias file" : s;
}

// a bias of one key at t: the record whose window holds t (the latest starting), or linear
// between the time stamps around t
static int keyat(const biasdata &d, const std::string &key, const std::string &who, double t,
                 double &value, double &sigma, bool &cycles, std::string &why)
{
    auto it = d.index.find(key);
    if (it == d.index.end()) return why = who + ": no bias in " + filelist(d), 0;
    const biasrec *best = nullptr, *before = nullptr, *after = nullptr;
    for (int32_t i : it->second) {
        const biasrec &r = d.recs[i];
        bool stamp = r.start != 0.0 && r.end == 0.0;
        if (stamp) {
            if (r.start <= t)
                before = &r;
            else if (!after)
                after = &r;
            continue;
        }
        if ((r.start == 0.0 || r.start <= t) && (r.end == 0.0 || t < r.end)) best = &r;
    }
    if (best) {
        value = best->value, sigma = best->sigma, cycles = best->cycles;
        return 1;
    }
    if (before && after && before->cycles == after->cycles) {
        double w = (t - before->start) / (after->start - before->start);
        value = before->value + w * (after->value - before->value);
        sigma = std::max(before->sigma, after->sigma);
        cycles = before->cycles;
        return 1;
    }
    if (before && std::fabs(before->start - t) < 1e-6) {
        value = before->value, sigma = before->sigma, cycles = before->cycles;
        return 1;
    }
    return why = who + ": no bias valid at " + timestr(t) + " in " + filelist(d), 0;
}

static std::string biasname(const char *kind, const char *obs1, const char *obs2)
{
    std::string s = std::string(kind) + " " + obs1;
    if (obs2 && *obs2) s += "-" + std::string(obs2);
    return s;
}

int biasat(const biasdata &d, const char *kind, char sys, int prn, const char *obs1,
           const char *obs2, double t, double &value, double &sigma, bool &cycles, std::string &why)
{
    char s[16];
    std::snprintf(s, sizeof s, "%c%02d", sys, prn);
    return keyat(d, keyof(kind, sys, prn, "", obs1, obs2 ? obs2 : ""),
                 std::string(s) + " " + biasname(kind, obs1, obs2), t, value, sigma, cycles, why);
}

int sitebiasat(const biasdata &d, const char *kind, const std::string &site, char sys,
               const char *obs1, const char *obs2, double t, double &value, double &sigma,
               bool &cycles, std::string &why)
{
    return keyat(d, keyof(kind, sys, 0, site, obs1, obs2 ? obs2 : ""),
                 site + " " + biasname(kind, obs1, obs2), t, value, sigma, cycles, why);
}

} // namespace tv
