// tools/sim/gnssrec.cpp: the multi-system recording: the world of satellites and records, the
// receivers' tracks and clocks, the signals of every epoch (codes, phases with their integer
// ambiguities, Doppler, strength), and the files of the run, put in place together
#include "tools/sim/gnss.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>

namespace tv::sim {

static constexpr double pi = std::numbers::pi;
static constexpr double d2r = pi / 180.0;
static constexpr double earthrate = 7.2921151467e-5; // the Earth's rotation during the travel

std::string satname(const gsat &s)
{
    char b[8];
    std::snprintf(b, sizeof b, "%c%02d", s.sys, s.prn);
    return b;
}

double sysfrac(const simcfg &c, char sys)
{
    int k = sysno(sys);
    return k < 0 ? 0.0 : c.gnss.sysoff[k];
}

double rxclock(const simcfg &c, int r, double tag)
{
    // tag: the epoch's time tag, s from the first Sunday; the start as the options give it
    const rcvcfg &rc = c.rx[r];
    double dt = rc.clkoff + rc.clkdrift * (tag - c.gnss.tstartabs);
    for (const gfault &f : c.gnss.faults)
        if (f.kind == 2 && (f.who == 0 || f.who == r + 1) && tag - c.gnss.tstartabs >= f.from)
            dt += f.value * 1e-3;
    return dt;
}

void bcclock(const gsat &s, double toc, int kind, double out[3])
{
    double d = toc - s.tclk;
    out[0] = s.clk[0] + s.clk[1] * d + s.clk[2] * d * d;
    out[1] = s.clk[1] + 2.0 * s.clk[2] * d;
    out[2] = s.clk[2];
    // Galileo's I/NAV clock is that of the E1-E5b ionosphere-free code: off the E1-E5a one by
    // that combination's group delay
    if (s.sys == 'E' && kind == 1) {
        double g = std::pow(1575.42 / 1207.14, 2);
        out[0] -= (g * s.d[0] - s.d[2]) / (g - 1.0);
    }
}

// ---- the world ----

// the day count of the first GPS Sunday, its week and the start within it (as the RINEX 2
// recording reckons them)
static void startof(const simcfg &c, int64_t &sunday, int &week0, double &tstart)
{
    int64_t day0 = civildays(c.year, c.month, c.day);
    sunday = day0 - weekday(day0);
    week0 = static_cast<int>((sunday - civildays(1980, 1, 6)) / 7);
    tstart =
        static_cast<double>(day0 - sunday) * 86400.0 + c.hour * 3600.0 + c.minute * 60.0 + c.second;
    if (c.weekend) tstart = 6 * 86400.0 + 23.5 * 3600.0;
}

bool mkworld(const simcfg &c, gworld &w, std::string &err)
{
    w.c = &c;
    startof(c, w.sunday, w.week0, w.tstart);
    w.nep = static_cast<int64_t>(std::floor((c.duration - 1e-9) / c.interval)) + 1;
    w.tend = w.tstart + static_cast<double>(w.nep - 1) * c.interval;
    // the products and truths reach an hour either side of the observations
    double t0 = w.tstart - 3600.0, t1 = w.tend + 3600.0;
    for (char sys : c.gnss.systems) {
        const sysconst &sc = consts(sys);
        double s0 = t0 + sc.whole, s1 = t1 + sc.whole;
        double tref = std::floor((s0 - sc.first) / sc.step) * sc.step + sc.first;
        std::vector<gsat> v = constellation(sys, tref, w.week0, s0, s1);
        for (gsat &s : v) {
            std::vector<kep> rs;
            if (sys != 'R')
                for (double t = tref; t <= s1 + sc.step; t += sc.step)
                    rs.push_back(quantkep(keprecord(s, t, w.week0)));
            w.sats.push_back(std::move(s));
            w.recs.push_back(std::move(rs));
        }
    }
    if (w.sats.empty()) {
        err = "no satellites";
        return false;
    }
    w.cached.assign(w.sats.size(), -1);
    w.nodes.resize(w.sats.size());
    return true;
}

// GLONASS: the states of record k every 10 s either side of its time, integrated from the
// record as written
static void glonodes(gworld &w, size_t i, int k)
{
    const gstate &g = w.sats[i].states[static_cast<size_t>(k)];
    std::vector<double> &n = w.nodes[i];
    const int half = 96;
    n.assign(static_cast<size_t>(2 * half + 1) * 9, 0.0);
    for (int dir = -1; dir <= 1; dir += 2) {
        double r[3] = {g.r[0], g.r[1], g.r[2]}, v[3] = {g.v[0], g.v[1], g.v[2]};
        for (int j = 0; j <= half; j++) {
            if (j > 0) glomove(r, v, g.a, dir * 10.0, 10.0);
            double *p = &n[static_cast<size_t>(half + dir * j) * 9];
            double acc[3];
            // the acceleration of the equations of motion, by a step too small to matter
            double r2[3] = {r[0], r[1], r[2]}, v2[3] = {v[0], v[1], v[2]};
            glomove(r2, v2, g.a, 1e-3, 1.0);
            for (int q = 0; q < 3; q++) acc[q] = (v2[q] - v[q]) / 1e-3;
            for (int q = 0; q < 3; q++) p[q] = r[q], p[3 + q] = v[q], p[6 + q] = acc[q];
        }
    }
    w.cached[i] = k;
}

satnow satat(gworld &w, size_t i, double t)
{
    const gsat &s = w.sats[i];
    const sysconst &sc = consts(s.sys);
    double ts = t + sc.whole + sysfrac(*w.c, s.sys);
    satnow o = {};
    double dc = ts - s.tclk;
    double poly = s.clk[0] + s.clk[1] * dc + s.clk[2] * dc * dc;
    if (s.sys != 'R') {
        const std::vector<kep> &rs = w.recs[i];
        long k = std::lround((ts - rs[0].tabs) / sc.step);
        k = std::clamp(k, 0L, static_cast<long>(rs.size()) - 1);
        const kep &e = rs[static_cast<size_t>(k)];
        bool g = s.sys == 'C' && s.kind == geo;
        double tk = ts - e.tabs;
        o.r = keppos(e, tk, s.sys, g);
        xyz a = keppos(e, tk - 0.5, s.sys, g), b = keppos(e, tk + 0.5, s.sys, g);
        o.v = {b.x - a.x, b.y - a.y, b.z - a.z};
        o.rel = kepclockrel(e, tk, s.sys);
        o.clk = poly + o.rel;
        o.rec = static_cast<int>(k);
        return o;
    }
    long k = std::lround((ts - s.states[0].tb) / sc.step);
    k = std::clamp(k, 0L, static_cast<long>(s.states.size()) - 1);
    if (w.cached[i] != k) glonodes(w, i, static_cast<int>(k));
    // cubic Hermite between the two nodes either side, position from position and velocity,
    // velocity from velocity and acceleration
    double x = (ts - s.states[static_cast<size_t>(k)].tb) / 10.0 + 96.0;
    int j = std::clamp(static_cast<int>(std::floor(x)), 0, 191);
    double u = x - j, h = 10.0;
    const double *p0 = &w.nodes[i][static_cast<size_t>(j) * 9], *p1 = p0 + 9;
    double h00 = (1 + 2 * u) * (1 - u) * (1 - u), h10 = u * (1 - u) * (1 - u),
           h01 = u * u * (3 - 2 * u), h11 = u * u * (u - 1);
    double r[3], v[3];
    for (int q = 0; q < 3; q++) {
        r[q] = h00 * p0[q] + h10 * h * p0[3 + q] + h01 * p1[q] + h11 * h * p1[3 + q];
        v[q] = h00 * p0[3 + q] + h10 * h * p0[6 + q] + h01 * p1[3 + q] + h11 * h * p1[6 + q];
    }
    o.r = {r[0], r[1], r[2]};
    o.v = {v[0], v[1], v[2]};
    o.rel = -2.0 * (r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / (clight * clight);
    o.clk = poly + o.rel;
    o.rec = static_cast<int>(k);
    return o;
}

// ---- the receivers ----

namespace {

// Gaussian numbers by Box and Muller from the standard's fully specified engine
struct gauss {
    std::mt19937_64 g;
    bool have = false;
    double spare = 0.0;
};

double normal(gauss &n)
{
    if (n.have) {
        n.have = false;
        return n.spare;
    }
    double u1 = (static_cast<double>(n.g() >> 11) + 0.5) * 0x1.0p-53;
    double u2 = static_cast<double>(n.g() >> 11) * 0x1.0p-53;
    double r = std::sqrt(-2.0 * std::log(u1));
    n.spare = r * std::sin(2.0 * pi * u2);
    n.have = true;
    return r * std::cos(2.0 * pi * u2);
}

double uniform(uint64_t h)
{
    h ^= h >> 33, h *= 0xff51afd7ed558ccdull, h ^= h >> 33, h *= 0xc4ceb9fe1a85ec53ull,
        h ^= h >> 33;
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// one arc of a satellite's signal: a run of epochs over which its written ambiguity holds
struct arc {
    bool on = false;
    double n = 0.0; // the ambiguity written, cycles (a half during a half-cycle span)
    int wfrom = 0;  // GPS week and seconds of its first epoch
    double tfrom = 0.0;
    int wlast = 0; // and of its last epoch written so far
    double tlast = 0.0;
    const char *why = ""; // what started it
    bool lli = false;     // its first epoch carries the loss-of-lock indicator
    bool pending = false; // the indicator is still to be written (the first epoch not yet out)
};

struct track {
    bool up = false;           // in view at the last epoch written
    std::array<arc, maxsig> a; // per signal
    bool half = false;         // inside a half-cycle span
};

struct rxstate {
    simout obs, truth, amb;
    std::vector<track> tr;   // per satellite
    std::vector<double> tau; // last travel time per satellite, s
    gauss rng;
    bool gapped = false; // the last epoch was in a gap
};

} // namespace

// where receiver r is at GPS time t (s after the start), and its velocity (m/s, east, north)
static llh whereat(const simcfg &c, int r, double rel, double &ve, double &vn)
{
    const rcvcfg &rc = c.rx[r];
    llh p = rc.sites[0].pos;
    ve = vn = 0.0;
    if (rc.speed == 0.0) return p;
    double de = 0.0, dn = 0.0;
    if (c.gnss.circle > 0.0) {
        // round a circle whose centre lies the radius west of the site, leaving it northwards
        double rad = c.gnss.circle, ang = rc.speed * rel / rad;
        de = rad * (std::cos(ang) - 1.0), dn = rad * std::sin(ang);
        ve = -rc.speed * std::sin(ang), vn = rc.speed * std::cos(ang);
    } else {
        double d = rc.speed * rel, hd = rc.heading * d2r;
        de = d * std::sin(hd), dn = d * std::cos(hd);
        ve = rc.speed * std::sin(hd), vn = rc.speed * std::cos(hd);
    }
    p.lat += dn / mradius(p.lat, p.h) / d2r;
    p.lon += de / (nradius(rc.sites[0].pos.lat, p.h) * std::cos(rc.sites[0].pos.lat * d2r)) / d2r;
    return p;
}

// the east, north, up unit vectors at a geodetic position
static void enu(llh g, xyz &e, xyz &n, xyz &u)
{
    double la = g.lat * d2r, lo = g.lon * d2r;
    e = {-std::sin(lo), std::cos(lo), 0.0};
    n = {-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)};
    u = {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

// travelling disturbances: a sum of plane waves over the ground (km east and north) and time
// (s), fixed by the seed, with the given gradient (m per m) in the root mean square
static double waves(uint64_t seed, int kind, double x, double y, double t, double grad, int nw,
                    double lmin, double lmax, double pmin, double pmax)
{
    double sum = 0.0;
    for (int k = 0; k < nw; k++) {
        uint64_t h = seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(kind * 1000 + k);
        double lam = lmin * std::pow(lmax / lmin, uniform(h)); // km
        double dir = 2.0 * pi * uniform(h + 1), ph = 2.0 * pi * uniform(h + 2);
        double per = pmin + (pmax - pmin) * uniform(h + 3);
        double amp = grad * lam * 1e3 / (2.0 * pi) * std::sqrt(2.0 / nw); // m
        sum += amp *
               std::sin(2.0 * pi * ((x * std::sin(dir) + y * std::cos(dir)) / lam - t / per) + ph);
    }
    return sum;
}

// the troposphere: zenith hydrostatic and wet delays from a standard atmosphere at the height,
// mapped with continued fractions of constant coefficients; the wet one disturbed over the ground
static double tropo(const simcfg &c, llh g, double el, double t)
{
    double h = g.h;
    double kelvin = 288.15 - 0.0065 * h;
    double hpa = 1013.25 * std::pow(1.0 - 2.2557e-5 * h, 5.2568);
    double vapour = 0.5 * 6.108 * std::exp((17.15 * kelvin - 4684.0) / (kelvin - 38.45));
    double zhd = 0.0022768 * hpa / (1.0 - 0.00266 * std::cos(2.0 * g.lat * d2r) - 2.8e-7 * h);
    double zwd = 0.002277 * (1255.0 / kelvin + 0.05) * vapour;
    double x = g.lon * 111.32 * std::cos(g.lat * d2r), y = g.lat * 110.57;
    zwd += waves(c.seed, 2, x, y, t, c.gnss.tropoppm * 1e-6, 6, 30.0, 400.0, 3600.0, 14400.0);
    if (zwd < 0.0) zwd = 0.0;
    auto map = [](double s, double a, double b, double cc) {
        return (1.0 + a / (1.0 + b / (1.0 + cc))) / (s + a / (s + b / (s + cc)));
    };
    double s = std::sin(el);
    return zhd * map(s, 1.2769934e-3, 2.9153695e-3, 62.610505e-3) +
           zwd * map(s, 5.8021897e-4, 1.4275268e-3, 4.3472961e-2);
}

// the ionosphere's delay on 1575.42 MHz: the broadcast model's, scaled, and travelling
// disturbances at the pierce point, on the model's own slant factor
static double iono(const simcfg &c, llh g, double az, double el, double tow, double t)
{
    double base = c.gnss.ionoscale * ionodelay(g, az, el, tow);
    double e = el / pi;
    double psi = 0.0137 / (e + 0.11) - 0.022; // semicircles
    double plat = g.lat + psi * 180.0 * std::cos(az);
    double plon = g.lon + psi * 180.0 * std::sin(az) / std::cos(plat * d2r);
    double x = plon * 111.32 * std::cos(g.lat * d2r), y = plat * 110.57;
    double slant = 1.0 + 16.0 * std::pow(0.53 - e, 3);
    double d =
        slant * waves(c.seed, 1, x, y, t, c.gnss.ionoppm * 1e-6, 8, 150.0, 1500.0, 900.0, 3600.0);
    return std::max(0.0, base + d);
}

// the slowly changing error of a code (multipath) of receiver r, satellite i, signal j
static double mpath(const simcfg &c, int r, size_t i, int j, double el, double t)
{
    uint64_t h = c.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(r * 100003 + i * 131 + j);
    double p1 = 2 * pi * uniform(h), p2 = 2 * pi * uniform(h + 7);
    double g = 1.0 + 2.0 * (1.0 - std::sin(el > 0 ? el : 0.0));
    return c.multipath * g *
           (0.6 * std::sin(2 * pi * t / 300.0 + p1) + 0.4 * std::sin(2 * pi * t / 113.0 + p2));
}

// a time's GPS week (from the first week's) and seconds of the week
static void weektow(const gworld &w, double t, int &wk, double &tow)
{
    double f = std::floor(t / week);
    wk = w.week0 + static_cast<int>(f);
    tow = t - f * week;
}

static void putamb(simout &o, const gsat &s, const sigdef &sg, const arc &a)
{
    if (sg.nophase) return; // a code without a phase has no ambiguity
    char b[160];
    std::snprintf(b, sizeof b, "%s L%s %d %.7f %d %.7f %.1f %s %d", satname(s).c_str(), sg.code,
                  a.wfrom, a.tfrom, a.wlast, a.tlast, a.n, a.why, a.lli ? 1 : 0);
    put(o, b);
}

// ---- the run ----

int gnsssim(const simcfg &cin, std::string &err)
{
    simcfg c = cin;
    gworld w;
    if (!mkworld(c, w, err)) return 1;
    c.gnss.tstartabs = w.tstart;
    {
        stamp s0 = mkstamp(w.sunday, std::llround(w.tstart * 1e7));
        int y, m, d;
        dayscivil(w.sunday + static_cast<int64_t>(std::floor(w.tstart / 86400.0)), y, m, d);
        c.year = y, c.month = m, c.day = d, c.hour = s0.hh, c.minute = s0.mi, c.second = s0.sec;
    }
    w.c = &c;
    int nrx = c.pair ? 2 : 1;
    std::error_code ec;
    std::filesystem::create_directories(c.out, ec);
    auto open = [&](simout &o, const std::string &path) {
        o.le = c.crlf ? "\r\n" : "\n";
        return o.f.open(path, true, err);
    };
    std::vector<cli::outfile *> all;
    std::string stem0 = c.out + "/" + c.rx[0].name;

    // the navigation files, the satellite truth and the products first: they need no receiver
    std::vector<std::unique_ptr<simout>> navs;
    if (!navfiles(w, stem0, navs, err)) return 1;
    for (auto &n : navs) all.push_back(&n->f);
    simout orbits, sp3, clk;
    if (!open(orbits, stem0 + "_orbits.truth") || !orbittruth(w, orbits, err)) return 1;
    all.push_back(&orbits.f);
    if (c.gnss.products) {
        if (!open(sp3, stem0 + ".sp3") || !open(clk, stem0 + ".clk") || !products(w, sp3, clk, err))
            return 1;
        all.insert(all.end(), {&sp3.f, &clk.f});
    }

    simout atx;
    if (c.gnss.antenna) {
        if (!open(atx, stem0 + ".atx")) return 1;
        antexfile(w, atx);
        all.push_back(&atx.f);
    }

    std::vector<rxstate> st(static_cast<size_t>(nrx));
    for (int r = 0; r < nrx; r++) {
        rxstate &s = st[static_cast<size_t>(r)];
        std::string stem = c.out + "/" + c.rx[r].name;
        if (!open(s.obs, stem + "_MO.rnx") || !open(s.truth, stem + ".truth") ||
            !open(s.amb, stem + "_amb.truth"))
            return 1;
        s.truth.le = s.amb.le = "\n";
        s.tr.resize(w.sats.size());
        s.tau.assign(w.sats.size(), 0.075);
        s.rng.g.seed(c.seed * 2654435761ull + static_cast<uint64_t>(r) * 40503ull + 777ull);
        double ve, vn;
        obsheader3(w, s.obs, r, geo2xyz(whereat(c, r, 0.0, ve, vn)));
        std::string ext = c.rx[r].name + "_MO.rnx";
        s.truth.f.printf("# talvex-sim truth of %s: one line per epoch written, 8 fields\n"
                         "# t: epoch time tag, s of the GPS week; x y z: true Earth-centred, "
                         "Earth-fixed position, m (WGS84)\n"
                         "# lat lon: geodetic latitude, longitude, degrees (north, east positive); "
                         "h: ellipsoidal height, m\n"
                         "# dt: receiver clock minus GPS time, s; the position is that of the true "
                         "reception time t - dt\n"
                         "# t x y z lat lon h dt\n",
                         ext.c_str());
        s.amb.f.printf(
            "# talvex-sim integer ambiguities of %s: one line per arc of a satellite's signal,\n"
            "# written when the arc ends. Over an arc the phase written is\n"
            "#   L = (range + c (dtr - dts - dsys) + troposphere - ionosphere + noise) / lambda + "
            "N\n"
            "# (dsys: the system's time offset; the satellite clock dts as in the satellite "
            "truth;\n"
            "# codes carry + ionosphere + c times the signal's group delay instead). N is an "
            "integer,\n"
            "# or an integer and a half over a half-cycle span (the indicator's bit 1 set).\n"
            "# start: rise, slip, lock (loss of lock), gap, half, resolved, begin (the first "
            "epoch)\n"
            "# lli: 1 when the arc's first epoch carries the loss-of-lock indicator\n"
            "# sat obs week_from tow_from week_to tow_to N start lli\n",
            ext.c_str());
    }

    const double mask = c.mask * d2r;
    // a progress line on a terminal, a few times a second, gone when the run ends
    bool tty = isterm(2), shown = false;
    double begun = clocks(), last = 0.0;
    std::string buf;
    char b[128];
    for (int64_t ep = 0; ep < w.nep; ep++) {
        double tnom = w.tstart + static_cast<double>(ep) * c.interval;
        double rel = tnom - w.tstart;
        if (tty && (ep & 255) == 0) {
            double now = clocks();
            if (now - begun > 0.5 && now - last > 0.2) {
                last = now, shown = true;
                std::fprintf(stderr, "\r%s: %3.0f%% of the epochs written\033[K", cli::progname,
                             100.0 * static_cast<double>(ep) / static_cast<double>(w.nep));
                std::fflush(stderr);
            }
        }
        for (int r = 0; r < nrx; r++) {
            rxstate &s = st[static_cast<size_t>(r)];
            const rcvcfg &rc = c.rx[r];
            bool skip = false;
            for (const gapspan &g : c.gaps)
                if ((g.who == 0 || g.who == r + 1) && rel >= g.from && rel < g.to) skip = true;
            stamp tag = mkstamp(w.sunday, std::llround((tnom + rc.tagoff) * 1e7));
            double dtr = rxclock(c, r, tag.tabs);
            double trx = tag.tabs - dtr;
            int wk;
            double tow;
            weektow(w, tag.tabs, wk, tow);
            if (skip) {
                // the receiver lost every signal: each arc ends at its last epoch
                for (size_t i = 0; i < w.sats.size(); i++) {
                    track &t = s.tr[i];
                    const std::vector<sigdef> &sg = sigsof(w.sats[i].sys);
                    for (size_t j = 0; j < sg.size(); j++)
                        if (t.a[j].on) putamb(s.amb, w.sats[i], sg[j], t.a[j]), t.a[j].on = false;
                    t.up = false;
                }
                s.gapped = true;
                continue;
            }
            double ve, vn;
            llh g = whereat(c, r, trx - w.tstart, ve, vn);
            xyz rx = geo2xyz(g), ee, nn, uu;
            enu(g, ee, nn, uu);
            xyz vrx = {ve * ee.x + vn * nn.x, ve * ee.y + vn * nn.y, ve * ee.z + vn * nn.z};
            double dtrate = rc.clkdrift;
            xyz sun = c.gnss.antenna ? sunpos(trx, w.week0) : xyz{};
            buf.clear();
            int nsat = 0;
            std::vector<std::string> written, again; // this epoch's satellites; lines to repeat
            for (size_t i = 0; i < w.sats.size(); i++) {
                const gsat &sat = w.sats[i];
                track &t = s.tr[i];
                // light time: the position at transmission, turned into the Earth-fixed frame of
                // reception
                double tau = s.tau[i], rho = 0.0;
                satnow sn = {};
                xyz x = {};
                const std::vector<sigdef> &sg = sigsof(sat.sys);
                if (!t.up) {
                    // a satellite out of view: one position tells whether it may have risen
                    satnow q = satat(w, i, trx - tau);
                    double az0, el0;
                    lookangle(g, rx, q.r, az0, el0);
                    if (el0 < mask - 0.01) continue;
                }
                for (int it = 0; it < 6; it++) {
                    sn = satat(w, i, trx - tau);
                    double th = earthrate * tau, ct = std::cos(th), so = std::sin(th);
                    x = {ct * sn.r.x + so * sn.r.y, -so * sn.r.x + ct * sn.r.y, sn.r.z};
                    rho = dist(x, rx);
                    double next = rho / clight;
                    bool done = std::fabs(next - tau) < 1e-13;
                    tau = next;
                    if (done) break;
                }
                s.tau[i] = tau;
                double az, el;
                lookangle(g, rx, x, az, el);
                if (!(el > mask)) {
                    if (t.up)
                        for (size_t j = 0; j < sg.size(); j++)
                            if (t.a[j].on) putamb(s.amb, sat, sg[j], t.a[j]), t.a[j].on = false;
                    t.up = false;
                    continue;
                }
                // the range rate, from the satellite's and the receiver's velocities
                double th = earthrate * tau, ct = std::cos(th), so = std::sin(th);
                xyz vs = {ct * sn.v.x + so * sn.v.y, -so * sn.v.x + ct * sn.v.y, sn.v.z};
                double rr = ((x.x - rx.x) * (vs.x - vrx.x) + (x.y - rx.y) * (vs.y - vrx.y) +
                             (x.z - rx.z) * (vs.z - vrx.z)) /
                            rho;
                // antennas: each signal from its own phase centres, the satellite's turned with
                // its attitude, off the broadcast orbit's (the reference pair's) point
                xyz ax = {}, ay = {}, az3 = {}, pref = {};
                if (c.gnss.antenna) {
                    bodyaxes(sat, sn.r, sn.v, sun, ax, ay, az3);
                    pref = satpcoref(sat);
                }
                double drift = sat.clk[1];
                double dsys = sysfrac(c, sat.sys);
                double base = rho + clight * (dtr - sn.clk - dsys);
                double trop = 0.0, ion1 = 0.0;
                if (c.atmosphere) trop = tropo(c, g, el, trx), ion1 = iono(c, g, az, el, tow, trx);
                double sinel = std::sin(el), grow = std::min(4.0, 1.0 / sinel);
                // events of this satellite at this epoch
                std::string name = satname(sat);
                std::array<double, 3> slipband = {0, 0, 0};
                bool lockloss = false, silent = c.gnss.silent;
                bool halfnow = false;
                for (const gslip &sl : c.gnss.slips) {
                    if (sl.sat != name || !(sl.who == 0 || sl.who == r + 1)) continue;
                    if (sl.kind == 2) {
                        if (rel >= sl.from && rel < sl.from + sl.n[0]) halfnow = true;
                        continue;
                    }
                    if (rel >= sl.from && rel < sl.from + c.interval) {
                        if (sl.kind == 0)
                            for (int k = 0; k < 3; k++) slipband[static_cast<size_t>(k)] += sl.n[k];
                        else
                            lockloss = true;
                        silent = silent || sl.silent;
                    }
                }
                if (c.gnss.randomslips > 0.0 && t.up) {
                    uint64_t h = c.seed * 0x2545F4914F6CDD1Dull +
                                 static_cast<uint64_t>(ep) * 7919ull + i * 104729ull +
                                 static_cast<uint64_t>(r);
                    if (uniform(h) < c.gnss.randomslips * c.interval / 3600.0) {
                        int band = static_cast<int>(uniform(h + 1) * 3.0);
                        double n = 1.0 + std::floor(uniform(h + 2) * 10.0);
                        if (uniform(h + 3) < 0.5) n = -n;
                        slipband[static_cast<size_t>(std::min(band, 2))] += n;
                    }
                }
                // code errors and biases
                double codeerr = 0.0;
                bool dup = false;
                std::string dupas; // the number the line is written again under
                for (const gfault &f : c.gnss.faults) {
                    bool now = rel >= f.from && rel < f.to && (f.who == 0 || f.who == r + 1);
                    if (!now) continue;
                    if (f.kind == 1 && f.sat == name) codeerr += f.value;
                    if (f.kind == 4 && f.sat == name) dup = true, dupas = f.sig;
                }
                std::string satline = name;
                for (size_t j = 0; j < sg.size(); j++) {
                    const sigdef &sd = sg[j];
                    bool has = (sat.sigs >> j) & 1u;
                    if (!has) {
                        // the four fields left blank
                        satline.append(sd.nophase ? 32 : 64, ' ');
                        continue;
                    }
                    double f = sigfreq(sd, sat.fcn), lam = clight / f;
                    double ion = ion1 * std::pow(1575.42e6 / f, 2);
                    double geom = 0.0;
                    if (c.gnss.antenna) {
                        xyz sp = satpco(sat, sd);
                        xyz o = bodyvec({sp.x - pref.x, sp.y - pref.y, sp.z - pref.z}, ax, ay, az3);
                        xyz rp = rxpco(sat.sys, sd);
                        double up = c.gnss.antheight + rp.z;
                        xyz rj = {rx.x + rp.x * nn.x + rp.y * ee.x + up * uu.x,
                                  rx.y + rp.x * nn.y + rp.y * ee.y + up * uu.y,
                                  rx.z + rp.x * nn.z + rp.y * ee.z + up * uu.z};
                        geom = dist({x.x + o.x, x.y + o.y, x.z + o.z}, rj) - rho;
                    }
                    double code = base + geom + trop + ion + clight * sat.d[j] + codeerr;
                    for (const gfault &fl : c.gnss.faults)
                        if (fl.kind == 3 && (fl.who == 0 || fl.who == r + 1) &&
                            fl.sig.size() == 4 && fl.sig[0] == sat.sys &&
                            fl.sig.compare(2, 2, sd.code) == 0 && rel >= fl.from && rel < fl.to)
                            code += fl.value;
                    double ph = base + geom + trop - ion;
                    if (c.multipath > 0.0) {
                        double m = mpath(c, r, i, static_cast<int>(j), el, trx);
                        code += m;
                        ph += 0.01 * mpath(c, r, i, static_cast<int>(j) + 50, el, trx);
                    }
                    if (c.noise > 0.0) code += c.noise * grow * normal(s.rng);
                    if (c.gnss.phasenoise > 0.0) ph += c.gnss.phasenoise * grow * normal(s.rng);
                    double cyc = ph / lam;
                    // the arc: new at a rise, after a gap, at a loss of lock; slips add cycles
                    arc &a = t.a[j];
                    const char *why = nullptr;
                    double n = a.n;
                    bool lli = false;
                    if (!t.up || !a.on) {
                        why = ep == 0 ? "begin" : s.gapped ? "gap" : "rise";
                        lli = true;
                    }
                    if (lockloss && a.on) why = "lock", lli = !silent;
                    if (why) {
                        uint64_t h = c.seed * 31ull + static_cast<uint64_t>(ep) * 131ull +
                                     i * 977ull + j * 13ull + static_cast<uint64_t>(r) * 7ull;
                        n = std::round(code / lam - cyc) + std::floor(uniform(h) * 201.0) - 100.0;
                    } else if (slipband[static_cast<size_t>(sd.band)] != 0.0) {
                        n += slipband[static_cast<size_t>(sd.band)];
                        why = "slip", lli = !silent;
                    }
                    // a half-cycle span: half a cycle more, bit 1; its end a jump back, bit 0
                    bool wholen = n == std::floor(n);
                    if (halfnow && wholen) {
                        n += 0.5;
                        if (!why) why = "half";
                    } else if (!halfnow && !wholen) {
                        n -= 0.5;
                        if (!why) why = "resolved", lli = true;
                    }
                    if (why) {
                        if (a.on) putamb(s.amb, sat, sd, a);
                        a.on = true, a.n = n, a.why = why, a.lli = lli;
                        a.wfrom = wk, a.tfrom = tow;
                    }
                    a.wlast = wk, a.tlast = tow;
                    double snr = 28.0 + 20.0 * sinel - (sd.nophase ? 6.0 : 0.0) - 2.0 * sd.band;
                    int ssi = std::clamp(static_cast<int>(snr / 6.0), 1, 9);
                    char fld[80];
                    int m = putfix(fld, 14, 3, code);
                    fld[m++] = ' ', fld[m++] = static_cast<char>('0' + ssi);
                    if (!sd.nophase) {
                        int lflag = (lli ? 1 : 0) | (halfnow ? 2 : 0);
                        m += putfix(fld + m, 14, 3, cyc + n);
                        fld[m++] = lflag ? static_cast<char>('0' + lflag) : ' ';
                        fld[m++] = static_cast<char>('0' + ssi);
                        double dop = -(rr + clight * (dtrate - drift)) / lam;
                        m += putfix(fld + m, 14, 3, dop);
                        fld[m++] = ' ', fld[m++] = ' ';
                    }
                    m += putfix(fld + m, 14, 3, snr);
                    fld[m++] = ' ', fld[m++] = ' ';
                    satline.append(fld, static_cast<size_t>(m));
                }
                t.up = true;
                while (!satline.empty() && satline.back() == ' ') satline.pop_back();
                written.push_back(name);
                for (int k = 0; k < (dup && dupas.empty() ? 2 : 1); k++) {
                    buf += satline;
                    buf += s.obs.le;
                    nsat++;
                }
                if (!dupas.empty()) again.push_back(dupas + satline.substr(3));
            }
            // the lines written again under another number, where that number is not tracked
            for (const std::string &l : again) {
                if (std::find(written.begin(), written.end(), l.substr(0, 3)) != written.end())
                    continue;
                buf += l;
                buf += s.obs.le;
                nsat++;
            }
            s.gapped = false;
            std::snprintf(b, sizeof b, "> %04d %02d %02d %02d %02d%11.7f  0%3d", tag.yy + 2000,
                          tag.mo, tag.dd, tag.hh, tag.mi, tag.sec, nsat);
            put(s.obs, b);
            s.obs.f.write(buf);
            double tv[7] = {tow, rx.x, rx.y, rx.z, g.lat, g.lon, g.h};
            int td[7] = {7, 5, 5, 5, 11, 11, 5};
            char lb[256];
            int n = 0;
            for (int k = 0; k < 7; k++) {
                n += putfix(lb + n, 0, td[k], tv[k]);
                lb[n++] = ' ';
            }
            n += std::snprintf(lb + n, sizeof lb - static_cast<size_t>(n), "%.12e\n", dtr);
            s.truth.f.write(lb, static_cast<size_t>(n));
        }
    }
    if (shown) std::fputs("\r\033[K", stderr);
    // the arcs still open end with the recording
    for (int r = 0; r < nrx; r++) {
        rxstate &s = st[static_cast<size_t>(r)];
        for (size_t i = 0; i < w.sats.size(); i++) {
            const std::vector<sigdef> &sg = sigsof(w.sats[i].sys);
            for (size_t j = 0; j < sg.size(); j++)
                if (s.tr[i].a[j].on) putamb(s.amb, w.sats[i], sg[j], s.tr[i].a[j]);
        }
        all.insert(all.end(), {&s.obs.f, &s.truth.f, &s.amb.f});
    }
    return cli::commitall(all, err) ? 0 : 1;
}

} // namespace tv::sim
