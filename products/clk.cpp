// products/clk.cpp: RINEX clock files (2.00, 3.00 to 3.04): satellite and receiver clock
// records, joined by time, and their interpolation
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "textio/textio.h"
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace tv {

static std::string satname(char sys, int prn)
{
    char b[16];
    std::snprintf(b, sizeof b, "%c%02d", sys, prn);
    return b;
}

static std::string at(const std::string &name, int64_t line)
{
    return name + ":" + std::to_string(line) + ": ";
}

// the words of a line, up to n of them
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
    return k;
}

// a header line's label: columns 61 to 80, or 66 to 85 (at = 65) as version 3.04 has them
// (its lines are 85 wide), trailing blanks dropped
static std::string_view hlabel(std::string_view l, size_t at)
{
    if (at == 65) {
        std::string_view b = ftrim(fcol(l, 65, 20));
        if (!b.empty()) return b;
    }
    return ftrim(fcol(l, 60, 20));
}

// the commonest spacing of a series' records, s (rounded to a millisecond)
static double commonest(const std::vector<clkpt> &p)
{
    std::map<int64_t, int> n;
    for (size_t i = 1; i < p.size(); i++) n[std::llround((p[i].t - p[i - 1].t) * 1000.0)]++;
    int64_t best = 0;
    int most = 0;
    for (auto &[dt, c] : n)
        if (c > most) most = c, best = dt; // strict: on a tie the shorter spacing stays
    return static_cast<double>(best) / 1000.0;
}

// the records added to a series sorted by time, each epoch once (the first read stays): how
// many were dropped
static int64_t settle(clkseries &s)
{
    std::stable_sort(s.pts.begin(), s.pts.end(),
                     [](const clkpt &a, const clkpt &b) { return a.t < b.t; });
    size_t before = s.pts.size();
    auto e = std::unique(s.pts.begin(), s.pts.end(), [](const clkpt &a, const clkpt &b) {
        return std::fabs(a.t - b.t) < 1e-6;
    });
    s.pts.erase(e, s.pts.end());
    s.interval = commonest(s.pts);
    return static_cast<int64_t>(before - s.pts.size());
}

int clkread(const std::string &path, clkdata &d, std::string &err)
{
    const std::string name = tname(path);
    textstream t;
    if (!topen(t, path)) return err = terror(t), 0;
    std::string_view l;
    int k = tline(t, l);
    if (k < 0) return err = terror(t), 0;
    std::string_view w[12];
    double version = 0.0;
    // where the labels are: the first line's tells (3.04 writers differ)
    const size_t lcol = ftrim(fcol(l, 65, 20)) == "RINEX VERSION / TYPE" ? 65 : 60;
    if (k == 0 || words(l, w, 2) < 2 || !fnum(w[0], version) ||
        hlabel(l, lcol) != "RINEX VERSION / TYPE")
        return err = name + ":1: not a RINEX file: no RINEX VERSION / TYPE on its first line", 0;
    // the file type: the first letter after the version's field ('C', or "CLOCK DATA")
    std::string_view rest = ftrim(fcol(l, 9, 31));
    if (rest.empty() || rest[0] != 'C')
        return err = name + ":1: not a clock file (type '" +
                     std::string(rest.empty() ? "" : rest.substr(0, 1)) + "')",
               0;
    if (!(version >= 2.0 && version < 3.055))
        return err = name + ":1: clock RINEX " + std::string(w[0]) +
                     " is not supported (2.00 and 3.00 to 3.04 are)",
               0;
    std::string tsys = "GPS", agency;
    for (;;) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) {
            std::string c = tcut(t);
            return err = (c.empty() ? name + ":" + std::to_string(t.lineno) : c) +
                         ": the file ends inside its header",
                   0;
        }
        std::string_view lab = hlabel(l, lcol);
        if (lab == "END OF HEADER") break;
        if (lab == "TIME SYSTEM ID") {
            std::string s(ftrim(fcol(l, 0, 60)));
            double add;
            if (!s.empty() && !tsysoffset(s, 2000, 1, 1, add))
                return err = at(name, t.lineno) + "a time system not known: '" + s + "'", 0;
            if (!s.empty()) tsys = s;
        } else if (lab == "ANALYSIS CENTER") {
            agency = std::string(ftrim(fcol(l, 0, 3)));
        }
    }
    // the records: "AS G01  2022 01 01 00 00  0.000000  2   -1.2E-04  1.0E-11", values beyond
    // the line's on the lines after it
    std::vector<clkseries> sats = d.sats, rcvs = d.rcvs;
    std::map<int, size_t> satof;
    std::map<std::string, size_t> rcvof;
    for (size_t j = 0; j < sats.size(); j++) satof[sats[j].sys * 100 + sats[j].prn] = j;
    for (size_t j = 0; j < rcvs.size(); j++) rcvof[rcvs[j].name] = j;
    int64_t other = 0;
    std::string cut;
    bool pending = false; // l holds a record's first line already read
    for (;;) {
        if (!pending) {
            k = tline(t, l);
            if (k < 0) return err = terror(t), 0;
            if (k == 0) break;
        }
        pending = false;
        if (ftrim(l).empty()) continue;
        int64_t line = t.lineno;
        size_t nw = words(l, w, 12);
        std::string_view type = w[0];
        if (nw < 9 || type.size() != 2 ||
            !(type == "AS" || type == "AR" || type == "CR" || type == "DR" || type == "MS"))
            return err = at(name, line) + "not a clock record: '" + std::string(l) + "'", 0;
        int y, mo, dd, h, mi, n;
        double s;
        if (!fint(w[2], y) || !fint(w[3], mo) || !fint(w[4], dd) || !fint(w[5], h) ||
            !fint(w[6], mi) || !fnum(w[7], s) || !realtime(y, mo, dd, h, mi, s))
            return err = at(name, line) + "an unreadable epoch in '" + std::string(l) + "'", 0;
        if (!fint(w[8], n) || n < 1 || n > 6)
            return err = at(name, line) + "a count of values that is not 1 to 6: '" +
                         std::string(w[8]) + "'",
                   0;
        double v[6];
        int got = 0;
        for (size_t j = 9; j < nw && got < n; j++) {
            if (!fnum(w[j], v[got]))
                return err = at(name, line) + "not a number: '" + std::string(w[j]) + "'", 0;
            got++;
        }
        // the continuation lines: those that are no record's first line
        bool ended = false;
        while (got < n) {
            k = tline(t, l);
            if (k < 0) return err = terror(t), 0;
            if (k == 0) {
                ended = true;
                break;
            }
            std::string_view cw[6];
            size_t nc = words(l, cw, 6);
            if (nc > 0 && cw[0].size() == 2 && cw[0][0] >= 'A' && cw[0][0] <= 'Z' &&
                cw[0][1] >= 'A' && cw[0][1] <= 'Z') {
                return err = at(name, t.lineno) + "a record where " + std::to_string(n - got) +
                             " more values of line " + std::to_string(line) + " were due",
                       0;
            }
            for (size_t j = 0; j < nc && got < n; j++) {
                if (!fnum(cw[j], v[got]))
                    return err = at(name, t.lineno) + "not a number: '" + std::string(cw[j]) + "'",
                           0;
                got++;
            }
        }
        if (ended) {
            std::string c = tcut(t);
            cut = (c.empty() ? name + ":" + std::to_string(t.lineno) : c) +
                  ": the file ends inside a clock record: that record (line " +
                  std::to_string(line) + ") is left out, every one before it kept";
            break;
        }
        double add;
        tsysoffset(tsys, y, mo, dd, add);
        clkpt p = {gpssec(y, mo, dd, h, mi, s) + add, v[0], n >= 2 ? v[1] : 0.0};
        if (type == "AS") {
            char sys;
            int prn;
            if (!fsat(w[1], sys, prn) || prn > 99)
                return err = at(name, line) + "not a satellite: '" + std::string(w[1]) + "'", 0;
            auto [it, fresh] = satof.try_emplace(sys * 100 + prn, sats.size());
            if (fresh) sats.push_back({sys, static_cast<int16_t>(prn), "", 0.0, {}});
            sats[it->second].pts.push_back(p);
        } else if (type == "AR") {
            std::string rn(w[1]);
            auto [it, fresh] = rcvof.try_emplace(rn, rcvs.size());
            if (fresh) rcvs.push_back({0, 0, rn, 0.0, {}});
            rcvs[it->second].pts.push_back(p);
        } else {
            other++;
        }
    }
    if (cut.empty() && !t.cut.empty()) cut = tcut(t) + ": every record before it kept";
    int64_t dups = 0;
    for (auto &s : sats) dups += settle(s);
    for (auto &s : rcvs) dups += settle(s);
    if (d.files.empty()) {
        d.version = version;
        d.timesys = tsys;
        d.agency = agency;
    }
    d.files.push_back(name);
    d.sats = std::move(sats);
    d.rcvs = std::move(rcvs);
    d.other += other;
    d.duplicates += dups;
    if (d.cut.empty()) d.cut = cut;
    return 1;
}

static std::string filelist(const clkdata &d)
{
    std::string s;
    for (const auto &f : d.files) s += (s.empty() ? "" : ", ") + f;
    return s.empty() ? "no clock file" : s;
}

// a series' value at t: linear between its two records around t
static int seriesat(const clkseries &s, const std::string &who, const std::string &files, double t,
                    double &bias, double &var, std::string &why)
{
    const double eps = 1e-6;
    if (s.pts.empty()) return why = who + ": no clock in " + files, 0;
    if (t < s.pts.front().t - eps)
        return why = who + ": " + timestr(t) + " is before the start of its clocks (" +
                     timestr(s.pts.front().t) + ", " + files + ")",
               0;
    if (t > s.pts.back().t + eps)
        return why = who + ": " + timestr(t) + " is after the end of its clocks (" +
                     timestr(s.pts.back().t) + ", " + files + ")",
               0;
    auto it = std::upper_bound(s.pts.begin(), s.pts.end(), t + eps,
                               [](double x, const clkpt &p) { return x < p.t; });
    const clkpt &a = *(it - 1);
    double sd;
    if (std::fabs(a.t - t) < eps) {
        bias = a.bias;
        sd = a.sigma;
        var = 0.0;
    } else {
        const clkpt &b = *it;
        if (b.t - a.t > 1.5 * s.interval + eps)
            return why = who + ": a gap in its clocks around " + timestr(t) + " (" + timestr(a.t) +
                         " to " + timestr(b.t) + ")",
                   0;
        double w = (t - a.t) / (b.t - a.t);
        bias = a.bias + w * (b.bias - a.bias);
        sd = std::max(a.sigma, b.sigma);
        var = clkwalk * std::min(t - a.t, b.t - t);
    }
    if (sd == 0.0) sd = clksd;
    var += sd * sd;
    return 1;
}

int clkat(const clkdata &d, char sys, int prn, double t, double &bias, double &var,
          std::string &why)
{
    for (const auto &s : d.sats)
        if (s.sys == sys && s.prn == prn)
            return seriesat(s, satname(sys, prn), filelist(d), t, bias, var, why);
    return why = satname(sys, prn) + ": no clock in " + filelist(d), 0;
}

// names equal with case ignored, over four characters where either has only four
static bool samesite(const std::string &a, const std::string &b)
{
    size_t n = a.size() == 4 || b.size() == 4 ? 4 : std::max(a.size(), b.size());
    if (a.size() < n || b.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int rclkat(const clkdata &d, const std::string &name, double t, double &bias, double &var,
           std::string &why)
{
    for (const auto &s : d.rcvs)
        if (samesite(s.name, name)) return seriesat(s, s.name, filelist(d), t, bias, var, why);
    return why = name + ": no receiver clock in " + filelist(d), 0;
}

} // namespace tv
