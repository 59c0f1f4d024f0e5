// tools/prep/sky.cpp: the program's view of an epoch: the record its store holds for each
// satellite, the satellites it can use, the reference position and their elevations
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tools/prep/prep.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::prep {

static void build(store &s, int32_t week, double tow)
{
    for (int p = 0; p < 100; p++) {
        int best = -1;
        int32_t bestage = 0;
        for (int k : (*s.byprn)[static_cast<size_t>(p)]) {
            const ephemeris &e = s.ns->eph[static_cast<size_t>(k)];
            int32_t a = ephage(e.wntoe, e.toe, week, tow);
            if (best < 0 || a < bestage) best = k, bestage = a;
        }
        s.pick[static_cast<size_t>(p)] = best;
    }
    s.built = true;
    s.tlast = tow;
    s.wlast = week;
}

void advance(store &s, gpstime t)
{
    if (!s.built || ephdist(t.week, t.tow, s.wlast, s.tlast) > ephspan) build(s, t.week, t.tow);
}

gpstime programtime(const obsepoch &e)
{
    matrix m = {};
    m.a[0][0] = e.year % 100, m.a[0][1] = e.month, m.a[0][2] = e.day;
    m.a[0][3] = e.hour, m.a[0][4] = e.minute, m.a[0][5] = e.sec;
    gpstime t = {getweek(&m), 0.0};
    getime(&t.tow, &m);
    return t;
}

bool blankfield(const char *p)
{
    for (int i = 0; i < 14; i++)
        if (p[i] != ' ') return false;
    return true;
}

// a value field as F14.3 text: blanks, a sign, digits and one point; false when it is none
bool goodvalue(const char *p)
{
    int i = 0;
    while (i < 14 && p[i] == ' ') i++;
    if (i < 14 && p[i] == '-') i++;
    bool digit = false, point = false;
    for (; i < 14; i++) {
        if (p[i] >= '0' && p[i] <= '9')
            digit = true;
        else if (p[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// whether the value of a field goodvalue accepts lies strictly between 17000 and 33000 km:
// decided on its digits, as comparing its nearest double would decide (a field of that size has
// at most five decimals, far coarser than the step between doubles there). With a receiver clock
// offset given on the epoch line the range moves with it (clk seconds of light): a clock tens of
// milliseconds off puts every code thousands of kilometres out, and the fix estimates it.
static bool plausible(const char *f, double clk)
{
    if (clk != 0.0) {
        double v = std::strtod(std::string(f, 14).c_str(), nullptr) - c * clk;
        return v > 17000000.0 && v < 33000000.0;
    }
    int i = 0;
    while (i < 14 && f[i] == ' ') i++;
    if (f[i] == '-') return false;
    int64_t whole = 0; // metres
    bool frac = false; // a decimal other than 0
    for (; i < 14 && f[i] != '.'; i++) whole = whole * 10 + (f[i] - '0');
    for (i++; i < 14; i++) frac = frac || f[i] != '0';
    return (whole > 17000000 || (whole == 17000000 && frac)) && whole < 33000000;
}

// the epoch's usable GPS satellites with their ephemerides: the ones dropped are counted
void candidates(receiver &r, const store &s, std::vector<cand> &out)
{
    out.clear();
    const obsepoch &e = r.e;
    int32_t week = programtime(e).week;
    bool seen[100] = {};
    for (size_t i = 0; i < e.sats.size(); i++) {
        const satrec &sr = e.sats[i];
        if (sr.sys != 'G') {
            r.st.other[sr.sys - 'A']++;
            continue;
        }
        if (seen[sr.prn]) {
            r.st.repeated++;
            continue;
        }
        seen[sr.prn] = true;
        const char *rec = e.data.data() + sr.off;
        // the first pseudorange of the preferred types that is there and could be one (a
        // receiver clock within a few milliseconds of GPS time)
        int pt = -1;
        bool any = false;
        for (size_t k = 0; k < r.prlist.size() && pt < 0; k++) {
            const char *f = rec + 16 * r.prlist[k];
            if (blankfield(f)) continue;
            any = true;
            if (goodvalue(f) && plausible(f, e.hasclk ? e.clk : 0.0)) pt = static_cast<int>(k);
        }
        if (pt < 0) {
            (any ? r.st.badpr : r.st.nopr)++;
            continue;
        }
        int ph = s.pick[static_cast<size_t>(sr.prn)];
        if (ph < 0) {
            r.st.noeph++;
            continue;
        }
        const navrecord &nr = s.ns->recs[static_cast<size_t>(ph)];
        double wk = fullweek(static_cast<int32_t>(nr.v[nweek]), week); // written modulo 1024?
        double fit = nr.v[nfit] > 0 && nr.v[nfit] < 1000 ? nr.v[nfit] : 4.0;
        if (std::fabs(e.t - (wk * 604800.0 + nr.v[ntoe])) > fit * 1800.0 + 1e-6) {
            r.st.outfit++;
            continue;
        }
        if (nr.v[nhealth] != 0.0) {
            r.st.unhealthy++;
            continue;
        }
        cand cs;
        cs.prn = sr.prn;
        cs.src = static_cast<int16_t>(i);
        cs.eph = ph;
        cs.elev = NAN;
        cs.up = true;
        cs.rec = rec;
        cs.prtype = pt;
        cs.pr = std::string_view(rec + 16 * r.prlist[static_cast<size_t>(pt)], 14);
        cs.line = sr.line;
        out.push_back(cs);
    }
}

// checks the copied fields of the candidates: a field that is no number is bad input
bool checkfields(const receiver &r, const std::vector<cand> &cs)
{
    for (const cand &k : cs) {
        const std::vector<int> *lists[] = {&r.prlist, &r.l1list, &r.l2list, &r.p2list};
        for (auto *l : lists)
            for (int f : *l) {
                const char *p = k.rec + 16 * f;
                if (!blankfield(p) && !goodvalue(p)) {
                    char prn[8];
                    std::snprintf(prn, sizeof prn, "G%02d", k.prn);
                    cli::say(r.path + ":" + std::to_string(k.line) +
                             ": not a number in an observation of " + prn + ": '" +
                             std::string(p, 14) + "'");
                    return false;
                }
            }
    }
    return true;
}

// a first fix of the receiver's own from the candidates: true when one converged on the Earth
static bool ownfix(const std::vector<cand> &cs, const navset &ns, double t, double (&x)[3])
{
    size_t n = cs.size() < 8 ? cs.size() : 8;
    if (n < 4) return false;
    double best = 1e30;
    bool found = false;
    for (size_t a = 0; a < n; a++)
        for (size_t b = a + 1; b < n; b++)
            for (size_t d = b + 1; d < n; d++)
                for (size_t f = d + 1; f < n; f++) {
                    size_t q[4] = {a, b, d, f};
                    rinex obs = {};
                    obs.t = t;
                    ephemeris eph[4];
                    for (int j = 0; j < 4; j++) {
                        std::string txt(cs[q[j]].pr);
                        obs.prs[j] = std::strtod(txt.c_str(), nullptr);
                        eph[j] = ns.eph[static_cast<size_t>(cs[q[j]].eph)];
                    }
                    vector xx = {};
                    xx.n = 4;
                    double g = 0.0;
                    if (!findrec(obs, eph, xx, &g)) continue;
                    double rad =
                        std::sqrt(xx.a[0] * xx.a[0] + xx.a[1] * xx.a[1] + xx.a[2] * xx.a[2]);
                    if (!(rad > 6.2e6 && rad < 6.6e6) || !(g < best)) continue;
                    best = g;
                    found = true;
                    for (int j = 0; j < 3; j++) x[j] = xx.a[j];
                }
    return found;
}

// the reference position for the elevations: the header's, checked against a first fix
void reference(receiver &r, const std::vector<cand> &cs, const navset &ns, double t)
{
    if (r.fixtried || cs.size() < 4) return;
    double x[3];
    if (!ownfix(cs, ns, t, x)) return;
    r.fixtried = true;
    if (r.hasref) {
        double d = std::sqrt((x[0] - r.ref[0]) * (x[0] - r.ref[0]) +
                             (x[1] - r.ref[1]) * (x[1] - r.ref[1]) +
                             (x[2] - r.ref[2]) * (x[2] - r.ref[2]));
        if (d < 100e3) return;
        char b[120];
        std::snprintf(b, sizeof b,
                      "a first fix of its own (the header's APPROX POSITION XYZ "
                      "lies %.0f km from it)",
                      d / 1000.0);
        r.refsrc = b;
    } else {
        r.refsrc = "a first fix of its own";
    }
    std::memcpy(r.ref, x, sizeof r.ref);
    r.hasref = true;
}

void elevations(receiver &r, std::vector<cand> &cs, const navset &ns, double t, double mask)
{
    if (!r.hasref) return;
    vector p = {};
    p.n = 3;
    for (int j = 0; j < 3; j++) p.a[j] = r.ref[j];
    for (cand &k : cs) {
        vector s = eph2uvw(ns.eph[static_cast<size_t>(k.eph)], t);
        for (int j = 0; j < 3; j++) k.x[j] = s.a[j];
        vector q = p;
        k.elev = elevation(s, q);
        k.up = k.elev > mask; // the program's rule: strictly above
    }
}

} // namespace tv::prep
