// tools/sim/record.cpp: the writing of one recording: orbits, channels, light time and the
// measurements of every epoch, into files that appear together when all are written
#include "tools/sim/gnss.h"
#include "tools/sim/sim.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>

namespace tv::sim {

static constexpr double d2r = std::numbers::pi / 180.0;

// the Sunday that starts the first GPS week, the GPS week number and the start within that week
static void startof(const simcfg &c, int64_t &sunday, int &week0, double &tstart)
{
    int64_t day0 = civildays(c.year, c.month, c.day);
    sunday = day0 - weekday(day0);
    week0 = static_cast<int>((sunday - civildays(1980, 1, 6)) / 7);
    tstart =
        static_cast<double>(day0 - sunday) * 86400.0 + c.hour * 3600.0 + c.minute * 60.0 + c.second;
    if (c.weekend) tstart = 6 * 86400.0 + 23.5 * 3600.0;
}

std::string yearext(const simcfg &cfg)
{
    int64_t sunday;
    int week0, y, m, d;
    double tstart;
    startof(cfg, sunday, week0, tstart);
    dayscivil(sunday + static_cast<int64_t>(std::floor(tstart / 86400.0)), y, m, d);
    char b[8];
    std::snprintf(b, sizeof b, "%02d", y % 100);
    return b;
}

// Gaussian numbers from the standard's fully specified engine, by Box and Muller, so a seed gives
// the same noise with every standard library
namespace {
struct gauss {
    std::mt19937_64 g;
    bool have;
    double spare;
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
    n.spare = r * std::sin(2.0 * std::numbers::pi * u2);
    n.have = true;
    return r * std::cos(2.0 * std::numbers::pi * u2);
}

// where a receiver stands at absolute time t (site list and straight-track motion); the site is
// that of the nominal epoch time tnom, so a change at a whole second takes the epoch of that second
llh where(const rcvcfg &rc, double t, double tnom, double tstart, int &siteno)
{
    siteno = 0;
    for (int k = 1; k < static_cast<int>(rc.sites.size()); k++)
        if (tnom - tstart >= rc.sites[k].from) siteno = k;
    const site &s = rc.sites[siteno];
    llh p = s.pos;
    if (rc.speed != 0.0) {
        double d = rc.speed * (t - (tstart + s.from));
        double hd = rc.heading * d2r;
        p.lat += d * std::cos(hd) / mradius(s.pos.lat, s.pos.h) / d2r;
        p.lon += d * std::sin(hd) / (nradius(s.pos.lat, s.pos.h) * std::cos(s.pos.lat * d2r)) / d2r;
    }
    return p;
}

struct rstate {
    simout obs, truth;
    std::vector<int> tracked;       // satellite indices on the receiver's channels
    std::vector<double> tau;        // last signal travel time per satellite, s
    std::vector<double> amb1, amb2; // phase ambiguities per satellite, cycles
    gauss rng;
    int siteno;
    std::vector<double> sel; // elevations of all satellites at tsel, rad
    double tsel;
    int selsite;
    std::vector<int> list;          // satellites of the epoch, in PRN order
    std::vector<std::string> types; // the observation types written, in order
    size_t nexttypes;               // the next --types-change to make
};
} // namespace

// the satellites a receiver tracks at trx, its elevations of all satellites, its epoch list
template <class F>
static void channels(rstate &s, const simcfg &c, double trx, llh g, xyz rx, const F &recat)
{
    const double mask = c.mask * d2r;
    s.tsel = trx, s.selsite = s.siteno;
    s.sel.resize(static_cast<size_t>(c.nsats));
    double cl = std::cos(g.lat * d2r), ux = cl * std::cos(g.lon * d2r),
           uy = cl * std::sin(g.lon * d2r), uz = std::sin(g.lat * d2r);
    for (int k = 0; k < c.nsats; k++) {
        const eph &e = recat(k, trx);
        xyz x = satpos(e, trx - e.tabs);
        double dx = x.x - rx.x, dy = x.y - rx.y, dz = x.z - rx.z;
        s.sel[k] =
            std::asin((dx * ux + dy * uy + dz * uz) / std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    std::erase_if(s.tracked, [&](int k) { return !(s.sel[k] > mask); });
    while (static_cast<int>(s.tracked.size()) < c.maxsats) {
        int best = -1;
        for (int k = 0; k < c.nsats; k++) {
            if (!(s.sel[k] > mask)) continue;
            if (std::find(s.tracked.begin(), s.tracked.end(), k) != s.tracked.end()) continue;
            if (best < 0 || s.sel[k] > s.sel[best]) best = k;
        }
        if (best < 0) break;
        s.tracked.push_back(best);
    }
    s.list = s.tracked;
    std::sort(s.list.begin(), s.list.end());
}

// the slowly changing error of a code (multipath): per receiver, satellite and code two waves of
// periods near five and two minutes with phases of their own, M at the zenith and three times M
// at the horizon; fixed by the seed, drawn from no stream the noise uses
static double multipath(const simcfg &c, int r, int k, int code, double el, double t)
{
    uint64_t h = c.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(r * 131 + k * 7 + code);
    double ph[2];
    for (double &p : ph) {
        h ^= h >> 33, h *= 0xff51afd7ed558ccdull, h ^= h >> 33;
        p = static_cast<double>(h >> 11) / 9007199254740992.0 * 2 * 3.141592653589793;
    }
    double g = 1.0 + 2.0 * (1.0 - std::sin(el > 0 ? el : 0.0));
    return c.multipath * g *
           (0.6 * std::sin(2 * 3.141592653589793 * t / 300.0 + ph[0]) +
            0.4 * std::sin(2 * 3.141592653589793 * t / 113.0 + ph[1]));
}

// the record as the navigation file carries it: with the fields --nav-fault sets for its PRN
static eph navfaulted(const simcfg &c, eph e)
{
    for (const navfault &f : c.navfaults)
        if (f.prn == e.prn) *navfield(e, f.field) = f.value;
    return e;
}

// a uniform number in (-1, 1) fixed by the seed, the receiver, the satellite, the epoch and what
// it is for, drawn from no stream the noise uses
static double uniform(const simcfg &c, int r, int k, int64_t epoch, int what)
{
    uint64_t h = c.seed * 0xD1B54A32D192ED03ull +
                 static_cast<uint64_t>(epoch) * 0x9E3779B97F4A7C15ull +
                 static_cast<uint64_t>(r * 977 + k * 31 + what);
    h ^= h >> 33, h *= 0xff51afd7ed558ccdull, h ^= h >> 33, h *= 0xc4ceb9fe1a85ec53ull,
        h ^= h >> 33;
    return static_cast<double>(h >> 11) / 4503599627370496.0 - 1.0;
}

static bool mine(int who, int r)
{
    return who == 0 || who == r + 1;
}

int simulate(const simcfg &cin, std::string &err)
{
    if (!cin.gnss.systems.empty()) return gnsssim(cin, err); // the multi-system recording
    simcfg c = cin;
    int nrx = c.pair ? 2 : 1;
    // the week of the start date, and the start within it
    int64_t sunday;
    int week0;
    double tstart;
    startof(c, sunday, week0, tstart);
    {
        stamp s0 = mkstamp(sunday, std::llround(tstart * 1e7));
        int y, m, d;
        dayscivil(sunday + static_cast<int64_t>(std::floor(tstart / 86400.0)), y, m, d);
        c.year = y, c.month = m, c.day = d, c.hour = s0.hh, c.minute = s0.mi, c.second = s0.sec;
    }
    int64_t nep = static_cast<int64_t>(std::floor((c.duration - 1e-9) / c.interval)) + 1;
    double tend = tstart + static_cast<double>(nep - 1) * c.interval;

    // navigation records: every two hours (even hours of the week) over the whole recording
    double tfirst = std::floor(tstart / ephstep) * ephstep;
    double tlast = std::ceil(tend / ephstep) * ephstep;
    int nrec = static_cast<int>(std::lround((tlast - tfirst) / ephstep)) + 1;
    std::vector<eph> ref = refset(c.nsats, tfirst, week0);
    std::vector<std::vector<eph>> recs(static_cast<size_t>(nrec));
    for (int k = 0; k < nrec; k++)
        for (const eph &e : ref)
            recs[k].push_back(quantise(propagate(e, tfirst + k * ephstep, week0)));
    auto recat = [&](int s, double t) -> const eph & {
        long k = std::lround((t - tfirst) / ephstep);
        k = std::clamp(k, 0L, static_cast<long>(nrec - 1));
        return recs[static_cast<size_t>(k)][static_cast<size_t>(s)];
    };

    std::error_code ec;
    std::filesystem::create_directories(c.out, ec);
    const char *le = c.crlf ? "\r\n" : "\n";
    std::string ext = yearext(c);
    // every file of the recording, put in place together when all are written
    std::vector<std::unique_ptr<simout>> navs(static_cast<size_t>(nrx));
    std::vector<rstate> st(static_cast<size_t>(nrx));
    auto open = [&](simout &o, const std::string &path, const char *lineend) {
        o.le = lineend;
        return o.f.open(path, true, err);
    };
    for (int r = 0; r < nrx; r++) {
        std::string stem = c.out + "/" + c.rx[r].name;
        navs[static_cast<size_t>(r)].reset(new simout());
        simout &nav = *navs[static_cast<size_t>(r)];
        rstate &s = st[r];
        if (!open(nav, stem + "." + ext + "n", le) || !open(s.obs, stem + "." + ext + "o", le) ||
            !open(s.truth, stem + ".truth", "\n"))
            return 1;
        navheader(nav, c);
        for (int k = 0; k < nrec; k++)
            for (const eph &e : recs[k]) navrecord(nav, navfaulted(c, e), sunday);
        s.tau.assign(static_cast<size_t>(c.nsats), 0.075);
        uint64_t h = 0xA5A5ull + static_cast<uint64_t>(r) * 7919ull;
        for (int k = 0; k < c.nsats; k++) {
            h = h * 6364136223846793005ull + 1442695040888963407ull;
            s.amb1.push_back(static_cast<double>(static_cast<int64_t>(h >> 44) - 500000));
            s.amb2.push_back(
                static_cast<double>(static_cast<int64_t>((h >> 20) & 0xFFFFF) - 500000));
        }
        s.rng.g.seed(c.seed * 2654435761ull + static_cast<uint64_t>(r) * 40503ull + 12345ull);
        s.types = c.garmin ? std::vector<std::string>{"C1", "L1"}
                           : std::vector<std::string>{"C1", "L1", "L2", "P2"};
        int dummy;
        llh p0 = where(c.rx[r], tstart, tstart, tstart, dummy);
        stamp first = mkstamp(sunday, std::llround((tstart + c.rx[r].tagoff) * 1e7));
        obsheader(s.obs, c, c.rx[r], geo2xyz(p0), first);
        s.truth.f.printf("# talvex-sim truth of %s.%so: one line per epoch written, 8 fields\n"
                         "# t: epoch time tag, s of the GPS week; x y z: true Earth-centred, "
                         "Earth-fixed position, m (WGS84)\n"
                         "# lat lon: geodetic latitude, longitude, degrees (north, east positive); "
                         "h: ellipsoidal height, m\n"
                         "# dt: receiver clock minus GPS time, s; the position is that of the true "
                         "reception time t - dt\n"
                         "# t x y z lat lon h dt\n",
                         c.rx[r].name.c_str(), ext.c_str());
    }

    const double lam1 = clight / freq1, lam2 = clight / freq2;
    char line[256];
    for (int64_t i = 0; i < nep; i++) {
        double tnom = tstart + static_cast<double>(i) * c.interval;
        double rel = tnom - tstart;
        for (int r = 0; r < nrx; r++) {
            const rcvcfg &rc = c.rx[r];
            rstate &s = st[r];
            bool skip = false;
            for (const gapspan &g : c.gaps)
                if ((g.who == 0 || g.who == r + 1) && rel >= g.from && rel < g.to) skip = true;
            stamp tag = mkstamp(sunday, std::llround((tnom + rc.tagoff) * 1e7));
            double dt = rc.clkoff + rc.clkdrift * (tag.tabs - tstart);
            double trx = tag.tabs - dt;
            int siteno;
            llh g = where(rc, trx, tnom, tstart, siteno);
            xyz rx = geo2xyz(g);
            // a new site is announced by an event record before its first epoch
            if (siteno != s.siteno) {
                s.siteno = siteno;
                epochhead(line, sizeof line, tag, 3, 2);
                put(s.obs, line);
                put(s.obs, cli::hline(rc.sites[siteno].name, "MARKER NAME"));
                xyz p = geo2xyz(rc.sites[siteno].pos);
                std::snprintf(line, sizeof line, "%14.4f%14.4f%14.4f", p.x, p.y, p.z);
                put(s.obs, cli::hline(line, "APPROX POSITION XYZ"));
            }
            if (skip) continue;

            // channels: satellites stay tracked while above the mask; free channels take the
            // highest new satellites. Elevations change slowly: at a high rate they are taken
            // every 10 s only (and at every change of site).
            if (s.sel.empty() || std::fabs(trx - s.tsel) >= 10.0 || s.selsite != siteno)
                channels(s, c, trx, g, rx, recat);
            const std::vector<int> &list = s.list;
            // the observation types from a change on, announced by an event record before it
            while (s.nexttypes < c.typechanges.size() && rel >= c.typechanges[s.nexttypes].from) {
                s.types = c.typechanges[s.nexttypes++].types;
                std::vector<std::string> tl = typelines(s.types);
                epochhead(line, sizeof line, tag, 4, static_cast<int>(tl.size()));
                put(s.obs, line);
                for (const std::string &t : tl) put(s.obs, t);
            }
            // the entries of the epoch in PRN order: each tracked satellite, and the repeats of
            // --duplicate under their second PRN (the satellite index whose data they carry)
            std::vector<std::pair<int, int>> entries;
            for (int k : list) entries.push_back({k + 1, k});
            for (const dupspec &dp : c.dups) {
                bool has = false, as = false;
                for (int k : list) has = has || k + 1 == dp.prn, as = as || k + 1 == dp.as;
                if (mine(dp.who, r) && has && !as) entries.push_back({dp.as, dp.prn - 1});
            }
            std::sort(entries.begin(), entries.end());

            int n = epochhead(line, sizeof line, tag, 0, static_cast<int>(entries.size()));
            for (auto &en : entries) {
                line[n++] = 'G', line[n++] = static_cast<char>('0' + en.first / 10);
                line[n++] = static_cast<char>('0' + en.first % 10);
            }
            line[n] = '\0';
            if (!c.garmin) {
                while (n < 68) line[n++] = ' ';
                putfix(line + n, 12, 9, dt);
            }
            put(s.obs, line);
            std::vector<std::vector<std::string>> lines(static_cast<size_t>(c.nsats));
            for (int k : list) {
                // light time: the satellite position at transmission, seen in the Earth-fixed
                // frame of reception when the Earth turns meanwhile
                double tau = s.tau[k], rho = 0.0, ts = trx;
                const eph *pe = nullptr;
                xyz sat = {}; // the last position, as the range saw it
                for (int it = 0; it < 10; it++) {
                    ts = trx - tau;
                    pe = &recat(k, ts);
                    xyz x = satpos(*pe, ts - pe->tabs);
                    if (c.rotation) {
                        double th = oedt * tau, ct = std::cos(th), sn = std::sin(th);
                        x = {ct * x.x + sn * x.y, -sn * x.x + ct * x.y, x.z};
                    }
                    rho = dist(x, rx);
                    sat = x;
                    double next = rho / clight;
                    bool done = std::fabs(next - tau) < 1e-15;
                    tau = next;
                    if (done) break;
                }
                s.tau[k] = tau;
                double p = rho + clight * (dt - satclk(*pe, ts - pe->tabs));
                double c1 = p, p2 = p;
                double l1 = p / lam1 + s.amb1[k], l2 = p / lam2 + s.amb2[k];
                if (c.atmosphere) {
                    // the clock with its relativistic term; the codes late by the group delay
                    // (L2 by its gamma multiple) and the ionosphere, the phases early by the
                    // ionosphere; both late by the troposphere
                    double dts = satclk(*pe, ts - pe->tabs) + relclock(*pe, ts - pe->tabs);
                    double az, el, iono = 0.0, trop = 0.0;
                    lookangle(g, rx, sat, az, el);
                    if (el > 0.0)
                        iono = c.gnss.ionoscale * ionodelay(g, az, el, trx),
                        trop = tropodelay(g, el);
                    double gamma = (freq1 / freq2) * (freq1 / freq2);
                    double base = rho + clight * (dt - dts) + trop;
                    c1 = base + iono + clight * pe->tgd;
                    p2 = base + gamma * (iono + clight * pe->tgd);
                    l1 = (base - iono) / lam1 + s.amb1[k];
                    l2 = (base - gamma * iono) / lam2 + s.amb2[k];
                }
                for (const faultspec &f : c.faults)
                    if (f.prn == k + 1 && rel >= f.from && rel < f.to) {
                        c1 += f.metres, p2 += f.metres;
                        l1 += f.metres / lam1, l2 += f.metres / lam2;
                    }
                for (const slipspec &sl : c.slips)
                    if (sl.prn == k + 1 && rel >= sl.from) l1 += sl.l1, l2 += sl.l2;
                if (c.multipath > 0.0) {
                    c1 += multipath(c, r, k, 1, s.sel[k], trx);
                    p2 += multipath(c, r, k, 2, s.sel[k], trx);
                }
                if (c.noise > 0.0) {
                    c1 += c.noise * normal(s.rng);
                    p2 += c.noise * normal(s.rng);
                }
                for (const codefault &f : c.codefaults)
                    if (f.prn == k + 1 && mine(f.who, r) && rel >= f.from && rel < f.to)
                        c1 += f.metres, p2 += f.metres;
                for (const l2fault &f : c.l2faults) {
                    if ((f.prn != 0 && f.prn != k + 1) || !mine(f.who, r)) continue;
                    if (!f.random) {
                        p2 += f.metres;
                        continue;
                    }
                    p2 += f.metres * uniform(c, r, k, i, 1);
                    l2 += f.metres * uniform(c, r, k, i, 2) / lam2;
                }
                int ssi = std::clamp(5 + static_cast<int>(s.sel[k] / d2r / 20.0), 5, 9);
                // Leica: C1, L1 and its signal strength, L2 and its strength, P2 (six numbers);
                // Garmin: C1, L1; after a --types-change, in its order
                lines[static_cast<size_t>(k)] =
                    obslines(s.types, c.decimals, c1, l1, l2, p2, c.garmin ? 0 : ssi);
            }
            for (auto &en : entries)
                for (const std::string &l : lines[static_cast<size_t>(en.second)]) put(s.obs, l);
            double tv[7] = {tag.tow, rx.x, rx.y, rx.z, g.lat, g.lon, g.h};
            int td[7] = {7, 5, 5, 5, 11, 11, 5};
            n = 0;
            for (int k = 0; k < 7; k++) {
                n += putfix(line + n, 0, td[k], tv[k]);
                line[n++] = ' ';
            }
            n += std::snprintf(line + n, sizeof line - n, "%.12e\n", dt);
            s.truth.f.write(line, static_cast<size_t>(n));
        }
    }
    std::vector<cli::outfile *> all;
    std::vector<std::unique_ptr<simout>> twins;
    for (int r = 0; r < nrx; r++) {
        simout &nav = *navs[static_cast<size_t>(r)];
        rstate &s = st[r];
        all.insert(all.end(), {&nav.f, &s.obs.f, &s.truth.f});
        if (!c.rinex3) continue;
        // the RINEX 3 twins are made from the text just written
        std::string stem = c.out + "/" + c.rx[r].name;
        twins.emplace_back(new simout());
        twins.emplace_back(new simout());
        simout &o3 = *twins[twins.size() - 2], &n3 = *twins.back();
        if (!open(o3, stem + "_MO.rnx", le) || !open(n3, stem + "_MN.rnx", le) ||
            !rinex3(c, s.obs, nav, o3, n3, err))
            return 1;
        all.insert(all.end(), {&o3.f, &n3.f});
    }
    return cli::commitall(all, err) ? 0 : 1;
}

} // namespace tv::sim
