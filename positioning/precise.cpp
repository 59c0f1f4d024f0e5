// positioning/precise.cpp: the precise products of a run: the satellites' orbits and clocks at
// the time of transmission, their antennas, the code biases against the precise clocks' datum,
// and single-point positioning on them
#include "gpstime/gpstime.h"
#include "positioning/positioning.h"
#include "textio/textio.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv::pos {

constexpr double ome = 7.2921151467e-5; // the Earth's rotation, rad/s

static char satsys(int sat)
{
    return syschars[sat / maxprn];
}

static int satprn(int sat)
{
    return sat % maxprn + 1;
}

// the span of a clock file's satellite series: the earliest first and the latest last record
static void clkspan(const clkdata &d, double &first, double &last)
{
    first = 1e300, last = -1e300;
    for (const clkseries &s : d.sats) {
        if (s.pts.empty()) continue;
        first = std::min(first, s.pts.front().t);
        last = std::max(last, s.pts.back().t);
    }
}

// the names of a list of files, joined
static std::string names(const std::vector<std::string> &f)
{
    std::string s;
    for (const std::string &n : f) s += (s.empty() ? "" : ", ") + tname(n);
    return s;
}

// Each satellite's clock as a random walk of intensity q (s^2/s), from its own records: a record
// less the mean of its neighbours d apart has the variance q d / 2 (plus the records' noise), the
// median of the squares over 0.455 giving it robustly (a jump or a manoeuvre does not count).
// The shared day's 5-minute clocks: Galileo and BeiDou-3 0.01 ns at the middle of 10 minutes,
// GPS IIF and III 0.01 to 0.04, GPS IIR 0.12 to 0.23, GLONASS 0.09 to 0.34: one walk for all
// trusted the noisy clocks' phases too much and the steady ones' too little.
static void clkwalks(precise &p)
{
    for (int sat = 0; sat < nsatmax; sat++) {
        auto i = static_cast<size_t>(sat);
        std::vector<double> t, c;
        const char sys = satsys(sat);
        const int prn = satprn(sat);
        p.clkser[i] = -1;
        if (p.hasclk) {
            for (size_t k = 0; k < p.clk.sats.size(); k++) {
                const clkseries &cs = p.clk.sats[k];
                if (cs.sys != sys || cs.prn != prn) continue;
                p.clkser[i] = static_cast<int16_t>(k);
                for (const clkpt &q : cs.pts) t.push_back(q.t), c.push_back(q.bias);
            }
        } else {
            int col = sp3col(p.sp3, sys, prn);
            if (col >= 0)
                for (size_t e = 0; e < p.sp3.t.size(); e++) {
                    const sp3point &q = p.sp3.pts[e * p.sp3.sats.size() + static_cast<size_t>(col)];
                    if (q.flags & sp3okclk) t.push_back(p.sp3.t[e]), c.push_back(q.clk);
                }
        }
        std::vector<double> e2;
        double d = 0.0;
        for (size_t k = 1; k + 1 < t.size(); k++) {
            double d1 = t[k] - t[k - 1], d2 = t[k + 1] - t[k];
            if (std::fabs(d1 - d2) > 1e-3 || d1 <= 0.0) continue;
            double e = c[k] - 0.5 * (c[k - 1] + c[k + 1]);
            e2.push_back(e * e);
            d = d1;
        }
        if (e2.size() < 5) {
            p.clkq[i] = 2.0 * clkwalk; // the readers' walk
            continue;
        }
        std::nth_element(e2.begin(), e2.begin() + static_cast<long>(e2.size() / 2), e2.end());
        p.clkq[i] = 2.0 * (e2[e2.size() / 2] / 0.455) / d;
    }
}

int precload(precise &p, const std::vector<std::string> &sp3, const std::vector<std::string> &clk,
             const std::vector<std::string> &atx, const std::vector<std::string> &bias,
             const std::vector<std::string> &blq, std::string &err)
{
    p = precise{};
    for (const std::string &f : sp3)
        if (!sp3read(f, p.sp3, err)) return 0;
    for (const std::string &f : clk)
        if (!clkread(f, p.clk, err)) return 0;
    for (const std::string &f : atx)
        if (!antexread(f, p.atx, err)) return 0;
    for (const std::string &f : bias)
        if (!biasread(f, p.bias, err)) return 0;
    for (const std::string &f : blq)
        if (!blqread(f, p.blq, err)) return 0;
    p.hasclk = !clk.empty(), p.hasatx = !atx.empty(), p.hasbias = !bias.empty();
    p.hasblq = !blq.empty();
    if (p.sp3.t.empty()) {
        err = names(sp3) + ": no epoch of orbits";
        return 0;
    }
    p.first = p.sp3.t.front(), p.last = p.sp3.t.back();
    p.firstof = p.lastof = names(sp3) + " (orbits)";
    if (p.hasclk) {
        double a, b;
        clkspan(p.clk, a, b);
        if (a > b) {
            err = names(clk) + ": no satellite clock";
            return 0;
        }
        if (a > p.first) p.first = a, p.firstof = names(clk) + " (clocks)";
        if (b < p.last) p.last = b, p.lastof = names(clk) + " (clocks)";
        if (p.first > p.last) {
            err = names(clk) + ": the clocks (" + timestr(a) + " to " + timestr(b) +
                  ") and the orbits (" + timestr(p.sp3.t.front()) + " to " +
                  timestr(p.sp3.t.back()) + ") have no time in common";
            return 0;
        }
    }
    clkwalks(p);
    // a signal received at the first epoch left its satellite up to 0.2 s before (GEO, a clock
    // of a millisecond): the orbits and clocks must cover its time of transmission
    p.first += 0.2;
    return 1;
}

bool precspan(const precise &p, double t)
{
    return t >= p.first - 1e-6 && t <= p.last + 1e-6;
}

// the satellite's precise clock at t (s) and its variance (s^2): 1, or 0 with why
static int precclk(const precise &p, char sys, int prn, double t, double &clk, double &var,
                   std::string &why)
{
    if (p.hasclk) return clkat(p.clk, sys, prn, t, clk, var, why);
    return sp3clock(p.sp3, sys, prn, t, clk, var, why);
}

// The variance of an interpolated precise clock, s^2: (20 ps)^2 at a record (a final product's
// clocks; the readers take 0.1 ns where a record gives none, which as a common error of every
// phase of the satellite drowned the phases' own noise and slowed convergence by half) and, away
// from the records, a Brownian bridge of the satellite's own random walk, q s (d - s) / d at s
// from the record before in an interval d (the walk measured from its product by clkq)
static double clkvar(const precise &p, int sat, double t)
{
    const double sd0 = 0.02e-9;
    auto i = static_cast<size_t>(sat);
    double v = sd0 * sd0, a = 0.0, b = 0.0;
    if (p.hasclk) {
        if (p.clkser[i] < 0) return v;
        const std::vector<clkpt> &q = p.clk.sats[static_cast<size_t>(p.clkser[i])].pts;
        auto it = std::lower_bound(q.begin(), q.end(), t,
                                   [](const clkpt &x, double y) { return x.t < y; });
        if (it == q.end() || it == q.begin()) return v;
        a = (it - 1)->t, b = it->t;
    } else {
        auto it = std::lower_bound(p.sp3.t.begin(), p.sp3.t.end(), t);
        if (it == p.sp3.t.end() || it == p.sp3.t.begin()) return v;
        a = *(it - 1), b = *it;
    }
    if (b > a) v += p.clkq[i] * (t - a) * (b - t) / (b - a);
    return v;
}

static int16_t prectx1(const precise &p, int sat, double t, double P, satstate &s,
                       std::string &why);

int16_t prectx(const precise &p, precsats &c, int sat, double t, double P, satstate &s,
               std::string &why)
{
    auto i = static_cast<size_t>(sat);
    if (c.txt[i] == t && c.txP[i] == P) {
        s = c.txs[i];
        if (c.txr[i] != prec_ok) why = "as before";
        return c.txr[i];
    }
    c.txt[i] = t, c.txP[i] = P;
    c.txr[i] = prectx1(p, sat, t, P, c.txs[i], why);
    s = c.txs[i];
    return c.txr[i];
}

// prectx without the cache
static int16_t prectx1(const precise &p, int sat, double t, double P, satstate &s, std::string &why)
{
    const char sys = satsys(sat);
    const int prn = satprn(sat);
    double clk, cvar;
    // the clock at the time of transmission by the satellite's clock, then the orbit at the
    // true time of transmission (a clock of 1 ms moves the satellite 4 m; the clock itself
    // changes by 1e-14 s in that millisecond)
    double tx = t - P / clight;
    if (!precclk(p, sys, prn, tx, clk, cvar, why)) return prec_noclock;
    tx -= clk;
    orbitpt o;
    if (!sp3orbit(p.sp3, sys, prn, tx, o, why)) return prec_noorbit;
    s = satstate{};
    double rv = 0.0;
    for (int j = 0; j < 3; j++) {
        s.pos[j] = o.pos[j], s.vel[j] = o.vel[j];
        rv += o.pos[j] * o.vel[j];
    }
    // the relativistic clock term of the orbit's eccentricity, as a precise clock leaves it out
    // (r.v is the same in the Earth-fixed frame: the rotation adds a velocity normal to r)
    s.rel_s = -2.0 * rv / (clight * clight);
    s.clk_s = clk + s.rel_s;
    (void)cvar;
    s.var = o.var + clkvar(p, sat, tx) * clight * clight;
    return prec_ok;
}

void clkdatum(char sys, char ref[2][3])
{
    const char *a = "1W", *b = "2W";
    switch (sys) {
    case 'R':
        a = "1P", b = "2P";
        break;
    case 'E':
        a = "1C", b = "5Q";
        break;
    case 'C':
        a = "2I", b = "6I";
        break;
    case 'J':
        a = "1C", b = "2L";
        break;
    }
    std::snprintf(ref[0], 3, "%s", a);
    std::snprintf(ref[1], 3, "%s", b);
}

// a satellite's bias of one kind and two codes ("C1C", "C1W") in metres: false when the files
// have none (or give it in cycles)
static bool biasm(const precise &p, const char *kind, char sys, int prn, const char *o1,
                  const char *o2, double t, double &v)
{
    double sd;
    bool cyc;
    std::string why;
    if (!biasat(p.bias, kind, sys, prn, o1, o2, t, v, sd, cyc, why)) return false;
    return !cyc;
}

// the DSB of two codes (either order in the file), m
static bool dsb(const precise &p, char sys, int prn, const char *a, const char *b, double t,
                double &v)
{
    if (biasm(p, "DSB", sys, prn, a, b, t, v)) return true;
    if (biasm(p, "DSB", sys, prn, b, a, t, v)) return v = -v, true;
    return false;
}

// the frequency of a satellite's band (GLONASS by its frequency number in the store)
static double freqof(const navstore &nav, int sat, char band)
{
    const char sys = satsys(sat);
    int k = sys == 'R' ? nav.glofrq[static_cast<size_t>(satprn(sat))] : 0;
    return sigfreq(sys, band, k);
}

double codebias(const precise &p, const navstore &nav, int sat, const char *code, double t,
                int16_t &src)
{
    const char sys = satsys(sat);
    const int prn = satprn(sat);
    src = 0;
    char obs[4] = {'C', code[0], code[1], 0};
    char ref[2][3];
    clkdatum(sys, ref);
    double v;
    if (p.hasbias) {
        if (biasm(p, "OSB", sys, prn, obs, "", t, v)) return src = 1, v;
        // the DSB of the datum's pair puts each of its codes against the ionosphere-free datum
        // (its codes' biases b1, b2 with f1^2 b1 - f2^2 b2 = 0 and b1 - b2 the DSB)
        char r1[4] = {'C', ref[0][0], ref[0][1], 0}, r2[4] = {'C', ref[1][0], ref[1][1], 0};
        double d12;
        double f1 = freqof(nav, sat, ref[0][0]), f2 = freqof(nav, sat, ref[1][0]);
        if (f1 > 0.0 && f2 > 0.0 && dsb(p, sys, prn, r1, r2, t, d12)) {
            double b1 = -f2 * f2 / (f1 * f1 - f2 * f2) * d12, b2 = b1 - d12;
            if (std::strcmp(obs, r1) == 0) return src = 2, b1;
            if (std::strcmp(obs, r2) == 0) return src = 2, b2;
            // another code of a band of the pair, by its DSB to that band's code
            double dx;
            if (code[0] == ref[0][0] && dsb(p, sys, prn, obs, r1, t, dx)) return src = 2, b1 + dx;
            if (code[0] == ref[1][0] && dsb(p, sys, prn, obs, r2, t, dx)) return src = 2, b2 + dx;
        }
    }
    // the broadcast group delays, taken from the broadcast clock's datum to the precise one's
    // (the same shift for every band: the difference of the two clocks)
    if (sys == 'R') return 0.0;
    const keph *k = selkeph(nav, sat, t);
    if (!k) return 0.0;
    satstate s;
    s.k = k;
    double f1 = freqof(nav, sat, ref[0][0]), f2 = freqof(nav, sat, ref[1][0]);
    double d = satdelay(s, sys, code[0]) -
               ifcomb(satdelay(s, sys, ref[0][0]), satdelay(s, sys, ref[1][0]), f1, f2);
    src = 3;
    return clight * d;
}

void antcode(char sys, char band, char code[4])
{
    code[0] = sys, code[1] = '0', code[2] = band, code[3] = 0;
}

const antfreq *rcvfreq(const antenna &a, char sys, char band, int k, bool &fell)
{
    char c[4];
    antcode(sys, band, c);
    fell = false;
    if (const antfreq *f = antfreqof(a, c)) return f;
    double fr = sigfreq(sys, band, k);
    if (fr == 0.0) return nullptr;
    fell = true;
    return antfreqof(a, fr > 1.5e9 ? "G01" : "G02");
}

rcvantenna hdrantenna(const obsheader &h)
{
    rcvantenna r;
    for (const std::string &l : h.keep) {
        std::string_view lab = ftrim(fcol(l, 60, 20));
        if (lab == "ANT # / TYPE") {
            r.serial = std::string(ftrim(fcol(l, 0, 20)));
            r.type = std::string(ftrim(fcol(l, 20, 16)));
            r.radome = std::string(ftrim(fcol(l, 36, 4)));
        } else if (lab == "ANTENNA: DELTA H/E/N") {
            double v[3];
            if (fnum(fcol(l, 0, 14), v[0]) && fnum(fcol(l, 14, 14), v[1]) &&
                fnum(fcol(l, 28, 14), v[2]))
                r.enu[0] = v[1], r.enu[1] = v[2], r.enu[2] = v[0];
        }
    }
    return r;
}

const antenna *precsatant(const precise &p, precsats &c, int sat, double t)
{
    auto i = static_cast<size_t>(sat);
    if (c.looked[i] && t >= c.from[i] && (c.until[i] == 0.0 || t <= c.until[i])) return c.ant[i];
    std::string why;
    c.ant[i] = p.hasatx ? satant(p.atx, satsys(sat), satprn(sat), t, why) : nullptr;
    c.looked[i] = true;
    // looked up again outside the entry's validity (none found: again after an hour)
    c.from[i] = c.ant[i] ? c.ant[i]->from : t;
    c.until[i] = c.ant[i] ? c.ant[i]->until : t + 3600.0;
    return c.ant[i];
}

void sunmoonat(precsats &st, double t, double sun[3], double moon[3])
{
    const double span = 300.0;
    if (st.smt < 0.0 || t < st.smt || t > st.smt + span) {
        double t0 = std::floor(t / span) * span;
        if (st.smt >= 0.0 && t0 == st.smt + span) {
            // the next window: its start is the last one's end
            std::memcpy(st.sm[0], st.sm[1], sizeof st.sm[0]);
        } else {
            sunmoon(t0, st.sm[0][0], st.sm[0][1]);
        }
        st.smt = t0;
        sunmoon(st.smt + span, st.sm[1][0], st.sm[1][1]);
    }
    const double w = (t - st.smt) / span;
    for (int b = 0; b < 2; b++) {
        double *out = b ? moon : sun;
        for (int j = 0; j < 3; j++) out[j] = 0.0;
        for (int e = 0; e < 2; e++) {
            const double *r = st.sm[e][b];
            double th = -ome * (t - (st.smt + e * span)), c = std::cos(th), s = std::sin(th);
            double f = e ? w : 1.0 - w;
            out[0] += f * (c * r[0] - s * r[1]);
            out[1] += f * (s * r[0] + c * r[1]);
            out[2] += f * r[2];
        }
    }
}

bool satpco(const antenna &a, char sys, char ba, char bb, double fa, double fb, const satframe &f,
            double off[3])
{
    char ca[4], cb[4];
    antcode(sys, ba, ca);
    const antfreq *qa = antfreqof(a, ca), *qb = nullptr;
    if (!qa) return false;
    double body[3] = {qa->off[0], qa->off[1], qa->off[2]};
    if (fb > 0.0) {
        antcode(sys, bb, cb);
        if (!(qb = antfreqof(a, cb))) return false;
        for (int j = 0; j < 3; j++) body[j] = ifcomb(qa->off[j], qb->off[j], fa, fb);
    }
    for (int j = 0; j < 3; j++) off[j] = body[0] * f.ex[j] + body[1] * f.ey[j] + body[2] * f.ez[j];
    return true;
}

// the index of a satellite's signal on a band with its phase: the code's own signal where it has
// one, else the first of the band with a phase
static int bandphase(const satobs &o, int sig)
{
    if (o.sig[sig].L != 0.0) return sig;
    for (int j = 0; j < o.nsig; j++)
        if (o.sig[j].code[0] == o.sig[sig].code[0] && o.sig[j].L != 0.0) return j;
    return -1;
}

void singlep(const epoch &e, const navstore &nav, const precise &p, precsats &c,
             const rcvantenna &ra, const settings &set, const double *prior, solution &sol,
             std::vector<satuse> &use, smoother *sm)
{
    sol = solution{};
    sol.t = e.t;
    use.assign(e.sats.size(), satuse{});
    std::vector<coderow> rows;
    rows.reserve(e.sats.size());
    double sun[3] = {}, moon[3];
    bool hassun = false;
    for (size_t i = 0; i < e.sats.size(); i++) {
        const satobs &o = e.sats[i];
        satuse &u = use[i];
        u.sat = o.sat;
        if (duplicate(e, i)) {
            u.why = 5;
            sol.duplicates++;
            continue;
        }
        int s0 = sysidx(o.sys);
        if (s0 < 0 || !set.use[s0]) {
            u.why = 7;
            continue;
        }
        sigpick pk = picksig(o);
        bool pair = pk.pair[0] >= 0 && set.iono != iono_model;
        double fa = 0.0, fb = 0.0;
        if (pair) {
            fa = freqof(nav, o.sat, o.sig[pk.pair[0]].code[0]);
            fb = freqof(nav, o.sat, o.sig[pk.pair[1]].code[0]);
            pair = fa > 0.0 && fb > 0.0 && o.sig[pk.pair[1]].P > 1e6 && o.sig[pk.pair[1]].P < 1e8;
        }
        if (!pair && (set.iono == iono_free || pk.single < 0)) {
            u.why = 3;
            continue;
        }
        const sigobs &a = o.sig[pair ? pk.pair[0] : pk.single];
        if (!pair) fa = freqof(nav, o.sat, a.code[0]);
        if (!(a.P > 1e6 && a.P < 1e8) || fa == 0.0) {
            u.why = 3;
            continue;
        }
        satstate s;
        std::string why;
        if (prectx(p, c, o.sat, e.t, a.P, s, why) != prec_ok) {
            u.why = 1;
            continue;
        }
        coderow r;
        r.sat = o.sat;
        r.use = static_cast<int16_t>(i);
        r.t = e.t;
        r.var0 = s.var;
        r.base = 0.0;
        r.clk = static_cast<int16_t>(2 * s0);
        r.snr = a.S;
        // the phase centre: the centre of mass and the antenna's offset in the nominal attitude
        for (int j = 0; j < 3; j++) r.spos[j] = s.pos[j];
        const antenna *an = precsatant(p, c, o.sat, e.t);
        if (an && (set.ppp.models & pm_satant)) {
            if (!hassun) sunmoonat(c, e.t, sun, moon), hassun = true;
            satframe f;
            double off[3];
            if (satattitude(s.pos, s.vel, sun, yawratemax(an->type), f) &&
                satpco(*an, o.sys, a.code[0], pair ? o.sig[pk.pair[1]].code[0] : 0, fa,
                       pair ? fb : 0.0, f, off))
                for (int j = 0; j < 3; j++) r.spos[j] += off[j];
        }
        const bool bias = set.ppp.models & pm_biases;
        int16_t src;
        double Pa = a.P - (bias ? codebias(p, nav, o.sat, a.code, e.t, src) : 0.0);
        if (pair) {
            const sigobs &b = o.sig[pk.pair[1]];
            double Pb = b.P - (bias ? codebias(p, nav, o.sat, b.code, e.t, src) : 0.0);
            double ca = fa * fa / (fa * fa - fb * fb), cb = -fb * fb / (fa * fa - fb * fb);
            double P = ca * Pa + cb * Pb;
            r.fact = std::sqrt(ca * ca + cb * cb);
            if (sm) {
                int ia = bandphase(o, pk.pair[0]), ib = bandphase(o, pk.pair[1]);
                double phi = ia >= 0 && ib >= 0
                                 ? ca * o.sig[ia].L * clight / fa + cb * o.sig[ib].L * clight / fb
                                 : 0.0;
                int lli = (ia >= 0 ? o.sig[ia].lli : 0) | (ib >= 0 ? o.sig[ib].lli : 0);
                char key[5] = {a.code[0], a.code[1], b.code[0], b.code[1], 0};
                double n;
                P = smoothed(*sm, o.sat, 0, key, e.t, P, phi, lli, n);
                r.fact *= std::sqrt(std::max(0.25, 1.0 / n));
            }
            r.y = P + clight * s.clk_s;
            r.iono = 0.0;
            u.sig[0] = pk.pair[0], u.sig[1] = pk.pair[1];
        } else {
            double P = Pa;
            r.fact = 1.0;
            if (sm) {
                int ia = bandphase(o, pk.single);
                double n;
                P = smoothed(*sm, o.sat, 1, a.code, e.t, P,
                             ia >= 0 ? o.sig[ia].L * clight / fa : 0.0, ia >= 0 ? o.sig[ia].lli : 0,
                             n);
                r.fact *= std::sqrt(std::max(0.25, 1.0 / n));
            }
            r.y = P + clight * s.clk_s;
            r.iono = set.iono == iono_off ? 0.0 : (1575.42e6 / fa) * (1575.42e6 / fa);
            u.sig[0] = pk.single;
        }
        if (o.sys == 'R') r.fact *= 1.5;
        rows.push_back(r);
    }
    // the prior and the answer are the marker's; the estimator's the antenna's reference point
    double pa[3], *pp = nullptr;
    if (prior) {
        double llh[3], E[9];
        ecef2llh(prior, llh);
        enumat(llh, E);
        for (int j = 0; j < 3; j++)
            pa[j] = prior[j] + E[j] * ra.enu[0] + E[3 + j] * ra.enu[1] + E[6 + j] * ra.enu[2];
        pp = pa;
    }
    codefix(rows, nav, set, pp, q_single, sol, use);
    if (sol.q == q_none) return;
    double llh[3], E[9];
    ecef2llh(sol.pos, llh);
    enumat(llh, E);
    for (int j = 0; j < 3; j++)
        sol.pos[j] -= E[j] * ra.enu[0] + E[3 + j] * ra.enu[1] + E[6 + j] * ra.enu[2];
}

} // namespace tv::pos
