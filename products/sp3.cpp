// products/sp3.cpp: SP3-c and SP3-d orbit and clock files, joined by time, and the
// interpolation of their positions and clocks
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "textio/textio.h"
#include <algorithm>
#include <cmath>

namespace tv {

constexpr int nkeys = 26 * 100; // satellite keys: (letter - 'A') * 100 + prn

static int satkey(char sys, int prn)
{
    if (sys < 'A' || sys > 'Z' || prn < 1 || prn > 99) return -1;
    return (sys - 'A') * 100 + prn;
}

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

// one file as read, before it is joined to the others
struct sp3file {
    std::vector<sp3sat> sats;
    std::vector<double> t;
    std::vector<sp3point> pts; // t.size() x sats.size()
};

// an epoch line "*  2022  1  1  0  0  0.00000000" (the first line's date is in the same
// columns, one to the right of '#c'/'#d' and the flag): false when it holds no real time
static bool epochof(std::string_view l, size_t off, const std::string &tsys, double &t)
{
    int y, mo, d, h, mi;
    double s;
    if (!fint(fcol(l, off, 4), y) || !fint(fcol(l, off + 5, 2), mo) ||
        !fint(fcol(l, off + 8, 2), d) || !fint(fcol(l, off + 11, 2), h) ||
        !fint(fcol(l, off + 14, 2), mi) || !fnum(fcol(l, off + 17, 11), s))
        return false;
    if (!realtime(y, mo, d, h, mi, s)) return false;
    double add = 0.0;
    if (!tsysoffset(tsys, y, mo, d, add)) return false;
    t = gpssec(y, mo, d, h, mi, s) + add;
    return true;
}

// why a file ended early, and where: "FILE:LINE: why"
static std::string cutwhere(const textstream &t, const std::string &name)
{
    std::string c = tcut(t);
    if (!c.empty()) return c;
    return name + ":" + std::to_string(t.lineno);
}

int sp3read(const std::string &path, sp3data &d, std::string &err)
{
    const std::string name = tname(path);
    textstream t;
    if (!topen(t, path)) return err = terror(t), 0;
    std::string_view l;
    int k = tline(t, l);
    if (k < 0) return err = terror(t), 0;
    if (k == 0 || l.size() < 3 || l[0] != '#' ||
        !(l[1] == 'a' || l[1] == 'b' || l[1] == 'c' || l[1] == 'd'))
        return err = name + ":1: not an SP3 file: its first line does not start with #c or #d", 0;
    char version = l[1] == 'd' ? 'd' : 'c';
    std::string coord(ftrim(fcol(l, 46, 5))), agency(ftrim(fcol(l, 56, 4)));
    std::string line1(l);
    sp3file f;
    std::string tsys = "GPS";
    double interval = 0.0, pbase = 0.0, cbase = 0.0;
    int nsat = -1, nacc = 0, npc = 0, npf = 0;
    bool body = false, eof = false;
    // the header: every line up to the first epoch line
    for (;;) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) {
            std::string c = tcut(t);
            return err = (c.empty() ? name + ":" + std::to_string(t.lineno) : c) +
                         ": the file ends inside its header",
                   0;
        }
        if (l.size() >= 1 && l[0] == '*') {
            body = true;
            break;
        }
        if (l.substr(0, 2) == "##") {
            if (!fnum(fcol(l, 24, 14), interval) || !(interval > 0.0 && interval < 86400.0))
                return err = at(name, t.lineno) + "no epoch interval in the ## line", 0;
        } else if (l.substr(0, 2) == "++") {
            for (int j = 0; j < 17; j++) {
                std::string_view a = fcol(l, 9 + 3 * j, 3);
                int e = 0;
                if (nacc < static_cast<int>(f.sats.size()) && fint(a, e))
                    f.sats[nacc].acc = static_cast<int16_t>(e);
                nacc++;
            }
        } else if (l[0] == '+') {
            if (nsat < 0) {
                // SP3-c writes the count in columns 5-6, SP3-d in 4-6
                if (!fint(fcol(l, 3, 3), nsat) || nsat < 0 || nsat > 999)
                    return err = at(name, t.lineno) + "no satellite count on the first + line", 0;
            }
            for (int j = 0; j < 17; j++) {
                std::string_view id = fcol(l, 9 + 3 * j, 3);
                if (ftrim(id).empty() || ftrim(id) == "0" || ftrim(id) == "00") continue;
                if (static_cast<int>(f.sats.size()) >= nsat) continue; // padding past the count
                char s;
                int prn;
                if (id.size() < 3 || !fsat(id, s, prn) || satkey(s, prn) < 0)
                    return err = at(name, t.lineno) + "not a satellite: '" + std::string(id) + "'",
                           0;
                f.sats.push_back({s, static_cast<int16_t>(prn), 0});
            }
        } else if (l.substr(0, 2) == "%c") {
            if (npc++ == 0) {
                std::string s(ftrim(fcol(l, 9, 3)));
                if (s != "ccc" && !s.empty()) tsys = s;
                double add;
                if (!tsysoffset(tsys, 2000, 1, 1, add))
                    return err = at(name, t.lineno) + "a time system not known: '" + s + "'", 0;
            }
        } else if (l.substr(0, 2) == "%f") {
            if (npf++ == 0) {
                double pb = 0.0, cb = 0.0;
                if (fnum(fcol(l, 3, 10), pb) && pb > 0.0) pbase = pb;
                if (fnum(fcol(l, 14, 12), cb) && cb > 0.0) cbase = cb;
            }
        }
        // %i lines and /* comments carry nothing the interpolation needs
    }
    if (nsat < 0) return err = name + ": no satellite list (+ lines) in its header", 0;
    if (static_cast<int>(f.sats.size()) != nsat)
        return err = name + ": the header lists " + std::to_string(f.sats.size()) +
                     " satellites where its count says " + std::to_string(nsat),
               0;
    if (interval <= 0.0) return err = name + ": no ## line with the epoch interval", 0;
    std::vector<int16_t> colof(nkeys, -1);
    for (size_t j = 0; j < f.sats.size(); j++) {
        int key = satkey(f.sats[j].sys, f.sats[j].prn);
        if (colof[key] >= 0)
            return err = name + ": satellite " + satname(f.sats[j].sys, f.sats[j].prn) +
                         " listed twice in the header",
                   0;
        colof[key] = static_cast<int16_t>(j);
    }
    const size_t ns = f.sats.size();
    // the records, epoch by epoch; an epoch is whole when its next epoch line or EOF follows
    int64_t epline = 0;
    std::string cut;
    while (body) {
        double te;
        if (!epochof(l, 3, tsys, te))
            return err = at(name, t.lineno) + "an unreadable epoch line: '" + std::string(l) + "'",
                   0;
        if (!f.t.empty() && te <= f.t.back())
            return err = at(name, t.lineno) + "an epoch not after the one before it (" +
                         timestr(te) + ")",
                   0;
        epline = t.lineno;
        f.t.push_back(te);
        f.pts.resize(f.t.size() * ns, sp3point{});
        sp3point *row = f.pts.data() + (f.t.size() - 1) * ns;
        std::vector<bool> seen(ns, false);
        body = false;
        for (;;) {
            k = tline(t, l);
            if (k < 0) return err = terror(t), 0;
            if (k == 0) {
                // no EOF line: the last epoch may have lost satellites, so it is left out
                cut = cutwhere(t, name) + ": the file ends without its EOF line" +
                      ": the epoch of line " + std::to_string(epline) + " (" + timestr(te) +
                      ") is left out, every one before it kept";
                f.t.pop_back();
                f.pts.resize(f.t.size() * ns);
                break;
            }
            if (l.substr(0, 3) == "EOF") {
                eof = true;
                break;
            }
            if (l[0] == '*') {
                body = true;
                break;
            }
            if (l[0] != 'P') continue; // EP, V and EV records: correlations and velocities
            char s;
            int prn;
            if (!fsat(fcol(l, 1, 3), s, prn) || satkey(s, prn) < 0)
                return err = at(name, t.lineno) + "not a satellite: '" +
                             std::string(fcol(l, 1, 3)) + "'",
                       0;
            int c = colof[satkey(s, prn)];
            if (c < 0)
                return err = at(name, t.lineno) + "satellite " + satname(s, prn) +
                             " is not in the header's list",
                       0;
            if (seen[c])
                return err = at(name, t.lineno) + "satellite " + satname(s, prn) +
                             " twice in one epoch",
                       0;
            seen[c] = true;
            double x[3], clk = sp3badclk;
            for (int j = 0; j < 3; j++)
                if (!fnum(fcol(l, 4 + 14 * static_cast<size_t>(j), 14), x[j]))
                    return err = at(name, t.lineno) + "an unreadable position of " +
                                 satname(s, prn) + ": '" +
                                 std::string(fcol(l, 4 + 14 * static_cast<size_t>(j), 14)) + "'",
                           0;
            std::string_view cf = fcol(l, 46, 14);
            if (!ftrim(cf).empty() && !fnum(cf, clk))
                return err = at(name, t.lineno) + "an unreadable clock of " + satname(s, prn) +
                             ": '" + std::string(cf) + "'",
                       0;
            sp3point &p = row[c];
            p = {};
            if (!(x[0] == 0.0 && x[1] == 0.0 && x[2] == 0.0)) {
                for (int j = 0; j < 3; j++) p.pos[j] = x[j] * 1000.0;
                p.flags |= sp3okpos;
            }
            if (clk < sp3badclk) {
                p.clk = clk * 1e-6;
                p.flags |= sp3okclk;
            }
            int e;
            if (pbase > 0.0 && fint(fcol(l, 61, 2), e) && e >= 0)
                p.sdpos = static_cast<float>(std::pow(pbase, e) * 1e-3);
            if (cbase > 0.0 && fint(fcol(l, 70, 3), e) && e >= 0)
                p.sdclk = static_cast<float>(std::pow(cbase, e) * 1e-12);
            if (fcol(l, 74, 1) == "E") p.events |= sp3event;
            if (fcol(l, 75, 1) == "P") p.events |= sp3predclk;
            if (fcol(l, 78, 1) == "M") p.events |= sp3manoeuvre;
            if (fcol(l, 79, 1) == "P") p.events |= sp3predorb;
        }
    }
    if (eof && !t.cut.empty()) cut = tcut(t) + ": after its EOF line, nothing left out";
    (void)line1;

    // join: the union of the satellites and of the epochs; a record of an epoch both have is
    // the one read first, unless that one lacks what the later one has
    std::vector<sp3sat> sats = d.sats;
    if (d.col.empty()) d.col.assign(nkeys, -1);
    std::vector<int16_t> col = d.col;
    std::vector<int> fmap(ns);
    for (size_t j = 0; j < ns; j++) {
        int key = satkey(f.sats[j].sys, f.sats[j].prn);
        if (col[key] < 0) {
            col[key] = static_cast<int16_t>(sats.size());
            sats.push_back(f.sats[j]);
        } else if (sats[col[key]].acc == 0) {
            sats[col[key]].acc = f.sats[j].acc;
        }
        fmap[j] = col[key];
    }
    std::vector<double> tt;
    std::merge(d.t.begin(), d.t.end(), f.t.begin(), f.t.end(), std::back_inserter(tt));
    tt.erase(std::unique(tt.begin(), tt.end()), tt.end());
    const size_t nn = sats.size(), ons = d.sats.size();
    std::vector<sp3point> pts(tt.size() * nn, sp3point{});
    size_t oi = 0, fi = 0;
    int64_t dups = 0;
    for (size_t e = 0; e < tt.size(); e++) {
        sp3point *row = pts.data() + e * nn;
        if (oi < d.t.size() && d.t[oi] == tt[e]) {
            for (size_t j = 0; j < ons; j++) row[j] = d.pts[oi * ons + j];
            oi++;
        }
        if (fi < f.t.size() && f.t[fi] == tt[e]) {
            for (size_t j = 0; j < ns; j++) {
                const sp3point &p = f.pts[fi * ns + j];
                sp3point &q = row[fmap[j]];
                if (q.flags == 0) {
                    q = p;
                } else if (p.flags) {
                    dups++;
                    if (!(q.flags & sp3okpos) && (p.flags & sp3okpos)) {
                        for (int x = 0; x < 3; x++) q.pos[x] = p.pos[x];
                        q.sdpos = p.sdpos, q.flags |= sp3okpos;
                    }
                    if (!(q.flags & sp3okclk) && (p.flags & sp3okclk)) {
                        q.clk = p.clk, q.sdclk = p.sdclk, q.flags |= sp3okclk;
                    }
                }
            }
            fi++;
        }
    }
    if (d.files.empty()) {
        d.version = version;
        d.timesys = tsys;
        d.frame = coord;
        d.agency = agency;
        d.pbase = pbase;
        d.cbase = cbase;
        d.interval = interval;
    } else if (interval < d.interval) {
        d.interval = interval;
    }
    d.files.push_back(name);
    d.sats = std::move(sats);
    d.col = std::move(col);
    d.t = std::move(tt);
    d.pts = std::move(pts);
    d.duplicates += dups;
    d.nopos = d.noclk = 0;
    d.firstp.assign(nn, -1);
    d.lastp.assign(nn, -1);
    for (size_t e = 0; e < d.t.size(); e++)
        for (size_t j = 0; j < nn; j++) {
            const sp3point &p = d.pts[e * nn + j];
            if (p.flags == 0) continue; // no record at all
            if (p.flags & sp3okpos) {
                if (d.firstp[j] < 0) d.firstp[j] = static_cast<int32_t>(e);
                d.lastp[j] = static_cast<int32_t>(e);
            } else {
                d.nopos++;
            }
            if (!(p.flags & sp3okclk)) d.noclk++;
        }
    if (!cut.empty() && d.cut.empty()) d.cut = cut;
    return 1;
}

int sp3col(const sp3data &d, char sys, int prn)
{
    int key = satkey(sys, prn);
    if (key < 0 || d.col.empty()) return -1;
    return d.col[key];
}

bool sp3span(const sp3data &d, char sys, int prn, double &first, double &last)
{
    int c = sp3col(d, sys, prn);
    if (c < 0 || d.firstp[c] < 0) return false;
    first = d.t[d.firstp[c]];
    last = d.t[d.lastp[c]];
    return true;
}

static std::string filelist(const sp3data &d)
{
    std::string s;
    for (const auto &f : d.files) s += (s.empty() ? "" : ", ") + f;
    return s.empty() ? "no SP3 file" : s;
}

// Lagrange interpolation of the nodes' positions at x = 0 (node abscissae in intervals from t),
// over the first n nodes: the position and its derivative per interval
static void lagrange(const double *x, const double (*p)[3], int n, double pos[3], double der[3])
{
    for (int c = 0; c < 3; c++) pos[c] = der[c] = 0.0;
    for (int j = 0; j < n; j++) {
        // L_j(0) = prod over m != j of a_m, a_m = (0 - x_m) / (x_j - x_m), and L_j'(0) = sum over
        // m != j of the product without a_m over (x_j - x_m): the products without one factor
        // from prefix and suffix products (n^2 in all, no division by an a_m that may be 0)
        double a[sp3nodes + 1], pre[sp3nodes + 2], suf[sp3nodes + 2];
        for (int m = 0; m < n; m++) a[m] = m == j ? 1.0 : (0.0 - x[m]) / (x[j] - x[m]);
        pre[0] = 1.0;
        for (int m = 0; m < n; m++) pre[m + 1] = pre[m] * a[m];
        suf[n] = 1.0;
        for (int m = n - 1; m >= 0; m--) suf[m] = suf[m + 1] * a[m];
        double w = pre[n], dw = 0.0;
        for (int m = 0; m < n; m++)
            if (m != j) dw += pre[m] * suf[m + 1] / (x[j] - x[m]);
        for (int c = 0; c < 3; c++) {
            pos[c] += w * p[j][c];
            der[c] += dw * p[j][c];
        }
    }
}

int sp3orbit(const sp3data &d, char sys, int prn, double t, orbitpt &o, std::string &why)
{
    const std::string sat = satname(sys, prn);
    int c = sp3col(d, sys, prn);
    if (c < 0 || d.firstp[c] < 0) return why = sat + ": no orbit in " + filelist(d), 0;
    const size_t ns = d.sats.size();
    const double eps = 1e-6;
    double first = d.t[d.firstp[c]], last = d.t[d.lastp[c]];
    if (t < first - eps)
        return why = sat + ": " + timestr(t) + " is before the start of its orbit (" +
                     timestr(first) + ", " + filelist(d) + ")",
               0;
    if (t > last + eps)
        return why = sat + ": " + timestr(t) + " is after the end of its orbit (" + timestr(last) +
                     ", " + filelist(d) + ")",
               0;
    auto ok = [&](int e) { return (d.pts[static_cast<size_t>(e) * ns + c].flags & sp3okpos); };
    // the last epoch at or before t, and the usable records either side of t
    int i = static_cast<int>(std::upper_bound(d.t.begin(), d.t.end(), t + eps) - d.t.begin()) - 1;
    int lo = i, hi = i + 1;
    while (lo >= d.firstp[c] && !ok(lo)) lo--;
    while (hi <= d.lastp[c] && !ok(hi)) hi++;
    const double maxgap = 2.0 * d.interval + eps;
    bool atnode = lo >= 0 && std::fabs(d.t[lo] - t) < eps;
    if (!atnode && (lo < d.firstp[c] || hi > d.lastp[c] || d.t[hi] - d.t[lo] > maxgap))
        return why = sat + ": a gap in its orbit around " + timestr(t) + " (" +
                     (lo >= d.firstp[c] ? timestr(d.t[lo]) : std::string("start")) + " to " +
                     (hi <= d.lastp[c] ? timestr(d.t[hi]) : std::string("end")) + ")",
               0;
    // the nodes: the nearest usable records, taken alternately from either side while no gap
    // of more than two intervals opens between one and the next
    double x[sp3nodes + 1], p[sp3nodes + 1][3];
    int n = 0;
    int l = lo, r = hi;
    double lt = t, rt = t; // the last node taken on each side
    bool lgo = true, rgo = true;
    while (n < sp3nodes + 1 && (lgo || rgo)) {
        if (lgo && (l < d.firstp[c] || lt - d.t[l] > maxgap)) lgo = false;
        if (rgo && (r > d.lastp[c] || d.t[r] - rt > maxgap)) rgo = false;
        if (!lgo && !rgo) break;
        bool left = lgo && (!rgo || t - d.t[l] <= d.t[r] - t);
        int e = left ? l : r;
        const sp3point &q = d.pts[static_cast<size_t>(e) * ns + c];
        x[n] = (d.t[e] - t) / d.interval;
        for (int k = 0; k < 3; k++) p[n][k] = q.pos[k];
        n++;
        if (left) {
            lt = d.t[l];
            do l--;
            while (l >= d.firstp[c] && !ok(l));
        } else {
            rt = d.t[r];
            do r++;
            while (r <= d.lastp[c] && !ok(r));
        }
    }
    if (n < sp3nodes)
        return why = sat + ": only " + std::to_string(n) + " usable records around " + timestr(t) +
                     " (" + std::to_string(sp3nodes) + " are needed)",
               0;
    double der[3], pos2[3], der2[3];
    lagrange(x, p, sp3nodes, o.pos, der);
    for (int k = 0; k < 3; k++) o.vel[k] = der[k] / d.interval;
    // the interpolation's own error, estimated by the change the farthest node makes (the
    // nodes are in order of distance): one node more where there is one, else one fewer
    int m = n > sp3nodes ? sp3nodes + 1 : sp3nodes - 1;
    lagrange(x, p, m, pos2, der2);
    double e2 = 0.0;
    for (int k = 0; k < 3; k++) e2 += (pos2[k] - o.pos[k]) * (pos2[k] - o.pos[k]);
    // the records' accuracy: their own standard deviations, else the header's exponent, else
    // 5 cm, the accuracy of a final product's orbits
    double sd = 0.0;
    int l0 = lo >= d.firstp[c] ? lo : hi, r0 = hi <= d.lastp[c] ? hi : lo;
    for (int e : {l0, r0}) {
        float s = d.pts[static_cast<size_t>(e) * ns + c].sdpos;
        if (s > sd) sd = s;
    }
    if (sd == 0.0 && d.sats[c].acc > 0) sd = std::pow(2.0, d.sats[c].acc) * 1e-3;
    if (sd == 0.0) sd = 0.05;
    o.var = sd * sd + e2 / 3.0;
    return 1;
}

int sp3clock(const sp3data &d, char sys, int prn, double t, double &clk, double &var,
             std::string &why)
{
    const std::string sat = satname(sys, prn);
    int c = sp3col(d, sys, prn);
    if (c < 0 || d.t.empty()) return why = sat + ": no clock in " + filelist(d), 0;
    const size_t ns = d.sats.size();
    const double eps = 1e-6;
    auto pt = [&](size_t e) -> const sp3point & { return d.pts[e * ns + c]; };
    // the clocks' span: where the first and last usable clocks are
    size_t a = 0, b = d.t.size();
    while (a < b && !(pt(a).flags & sp3okclk)) a++;
    while (b > a && !(pt(b - 1).flags & sp3okclk)) b--;
    if (a == b) return why = sat + ": no usable clock in " + filelist(d), 0;
    if (t < d.t[a] - eps)
        return why = sat + ": " + timestr(t) + " is before the start of its clocks (" +
                     timestr(d.t[a]) + ", " + filelist(d) + ")",
               0;
    if (t > d.t[b - 1] + eps)
        return why = sat + ": " + timestr(t) + " is after the end of its clocks (" +
                     timestr(d.t[b - 1]) + ", " + filelist(d) + ")",
               0;
    size_t i =
        static_cast<size_t>(std::upper_bound(d.t.begin(), d.t.end(), t + eps) - d.t.begin()) - 1;
    double sd = 0.0;
    var = 0.0;
    if (std::fabs(d.t[i] - t) < eps && (pt(i).flags & sp3okclk)) {
        clk = pt(i).clk;
        sd = pt(i).sdclk;
    } else {
        size_t j = i + 1;
        if (!(pt(i).flags & sp3okclk) || j >= d.t.size() || !(pt(j).flags & sp3okclk))
            return why = sat + ": a bad or missing clock around " + timestr(t), 0;
        if (d.t[j] - d.t[i] > 1.5 * d.interval + eps)
            return why = sat + ": a gap in its clocks around " + timestr(t) + " (" +
                         timestr(d.t[i]) + " to " + timestr(d.t[j]) + ")",
                   0;
        double w = (t - d.t[i]) / (d.t[j] - d.t[i]);
        clk = pt(i).clk + w * (pt(j).clk - pt(i).clk);
        sd = std::max(pt(i).sdclk, pt(j).sdclk);
        var = clkwalk * std::min(t - d.t[i], d.t[j] - t);
    }
    if (sd == 0.0) sd = clksd;
    var += sd * sd;
    return 1;
}

} // namespace tv
