// tools/sim/gnssopts.cpp: the command line of the multi-system recording (--systems and the
// options that only it takes)
#include "tools/cli/cli.h"
#include "tools/sim/gnss.h"

#include <cmath>
#include <numbers>

namespace tv::sim {

const char *const gnssusage =
    "Multi-system recordings (RINEX 3.05 or 4, with --systems):\n"
    "  --systems LETTERS             the systems, of G R E C J: writes xx_MO.rnx, xx_MN.rnx,\n"
    "                                xx.truth, xx_amb.truth, xx_orbits.truth (and yy's with "
    "--pair)\n"
    "  --rinex 3.05|4.00|4.01|4.02   RINEX version of those files (default 3.05)\n"
    "  --nav-files mixed|split|both  one mixed navigation file, one per system, or both\n"
    "  --baseline KM [AZ]            the rover's first site KM km from the station, azimuth AZ\n"
    "                                degrees (default 45)\n"
    "  --circle R                    the rover drives round a circle of R m at --speed\n"
    "  --iono-scale K                the ionosphere's content times the broadcast model's (1;\n"
    "                                also the RINEX 2 recording's, with --atmosphere)\n"
    "  --iono-ppm P                  gradient of its travelling disturbances, mm/km (0.3)\n"
    "  --tropo-ppm P                 gradient of the wet delay's disturbances, mm/km (0.1)\n"
    "  --phase-noise M               Gaussian noise of each phase at the zenith, m (0)\n"
    "  --sys-offset SYS NS           the system's time minus GPS time beyond whole seconds, ns\n"
    "  --cycle-slip S SAT N1 [N2 [N3]] [xx|yy] [silent]  from S s on the phases of SAT's first,\n"
    "                                second and third bands gain N1, N2, N3 cycles (repeatable)\n"
    "  --lock-loss S SAT [xx|yy] [silent]  SAT's phases lose lock at S: new ambiguities\n"
    "  --half-cycle S SAT D [xx|yy]  SAT's phases carry half a cycle more from S for D s\n"
    "  --random-slips R              R slips per satellite and hour at each receiver (0)\n"
    "  --silent-slips                no loss-of-lock indicator at any slip\n"
    "  --products                    also xx.sp3 (SP3-d) and xx.clk (RINEX 3.04 clocks)\n"
    "  --antenna                     antenna phase-centre offsets, receiver's and satellites',\n"
    "                                per frequency, listed in xx.atx (ANTEX 1.4)\n"
    "  --antenna-height M            with --antenna: the marker to the antenna, m (0)\n"
    "  --sp3-interval S              5 or 15 minutes as 300 or 900 (300)\n"
    "  --clk-interval S              s between the clock records (30)\n"
    "  --orbit-interval S            s between the satellite truth's lines (300)\n"
    "  --bad-nav SAT S orbit|clock|health|unusable  SAT's navigation record of S s after the\n"
    "                                start is wrong that way (repeatable)\n"
    "  --clock-jump S MS [xx|yy]     the receiver's clock jumps MS ms at S s\n"
    "  --code-bias SYSCODE M [xx|yy] every code of that system and type (GC2W) M m longer\n"
    "  --repeat S SAT [TO]           SAT's line written twice in each epoch from S (to TO) s\n"
    "  (--code-error and --duplicate take satellites of every system here: G10, E11, C20, ...)\n";

// a satellite's name as the options give it: a system letter and a number
static bool satword(const std::string &w)
{
    return w.size() >= 2 && w.size() <= 3 && sysno(w[0]) >= 0 && w[1] >= '0' && w[1] <= '9' &&
           (w.size() == 2 || (w[2] >= '0' && w[2] <= '9'));
}

static std::string canon(const std::string &w)
{
    return w.size() == 2 ? std::string(1, w[0]) + "0" + w[1] : w;
}

static std::string num(const char *opt, const std::string &w, double &x)
{
    if (!cli::number(w, x)) return std::string("--") + opt + ": not a number: " + w;
    return "";
}

static std::string sat(const char *opt, const std::string &w, std::string &out)
{
    if (!satword(w))
        return std::string("--") + opt + ": not a satellite (a letter of GRECJ and a number): " + w;
    out = canon(w);
    return "";
}

// the trailing words: a receiver (xx, yy) and "silent"
static bool tail(const std::string &w)
{
    return w == "xx" || w == "yy" || w == "silent" || cli::isnumber(w);
}

static void receiver(const std::vector<std::string> &w, size_t from, int &who, bool &silent)
{
    for (size_t k = from; k < w.size(); k++) {
        if (w[k] == "xx") who = 1;
        if (w[k] == "yy") who = 2;
        if (w[k] == "silent") silent = true;
    }
}

void gnssoptions(simcfg &c, std::vector<cli::option> &t)
{
    gnsscfg &g = c.gnss;
    auto value = [](const char *opt, double &x) {
        return [opt, &x](const std::vector<std::string> &w) { return num(opt, w[0], x); };
    };
    t.push_back({.lng = "systems", .n = 1, .take = [&g](auto &w) {
                     std::string s;
                     for (char ch : std::string(gsys))
                         if (w[0].find(ch) != std::string::npos) s += ch;
                     for (char ch : w[0])
                         if (sysno(ch) < 0)
                             return std::string("--systems takes letters of GRECJ: ") + w[0];
                     if (s.empty()) return std::string("--systems takes letters of GRECJ");
                     g.systems = s;
                     return std::string();
                 }});
    t.push_back({.lng = "rinex", .n = 1, .take = [&g](auto &w) {
                     double v = 0;
                     if (!cli::number(w[0], v) ||
                         !(v == 3.05 || v == 4.00 || v == 4.01 || v == 4.02))
                         return std::string("--rinex takes 3.05, 4.00, 4.01 or 4.02");
                     g.version = v;
                     return std::string();
                 }});
    t.push_back({.lng = "nav-files", .n = 1, .take = [&g](auto &w) {
                     if (w[0] == "mixed")
                         g.navfiles = 0;
                     else if (w[0] == "split")
                         g.navfiles = 1;
                     else if (w[0] == "both")
                         g.navfiles = 2;
                     else
                         return std::string("--nav-files takes mixed, split or both");
                     return std::string();
                 }});
    t.push_back({.lng = "baseline", .n = 1, .more = 1, .take = [&g](auto &w) {
                     std::string e = num("baseline", w[0], g.baseline);
                     if (e.empty() && w.size() > 1) e = num("baseline", w[1], g.azimuth);
                     if (e.empty() && !(g.baseline >= 0.0 && g.baseline <= 1000.0))
                         e = "--baseline takes 0 to 1000 km";
                     return e;
                 }});
    t.push_back({.lng = "circle", .n = 1, .take = value("circle", g.circle)});
    t.push_back({.lng = "iono-scale", .n = 1, .take = value("iono-scale", g.ionoscale)});
    t.push_back({.lng = "iono-ppm", .n = 1, .take = value("iono-ppm", g.ionoppm)});
    t.push_back({.lng = "tropo-ppm", .n = 1, .take = value("tropo-ppm", g.tropoppm)});
    t.push_back({.lng = "phase-noise", .n = 1, .take = value("phase-noise", g.phasenoise)});
    t.push_back({.lng = "random-slips", .n = 1, .take = value("random-slips", g.randomslips)});
    t.push_back({.lng = "silent-slips", .on = &g.silent});
    t.push_back({.lng = "products", .on = &g.products});
    t.push_back({.lng = "antenna", .on = &g.antenna});
    t.push_back({.lng = "antenna-height", .n = 1, .take = value("antenna-height", g.antheight)});
    t.push_back({.lng = "sp3-interval", .n = 1, .take = value("sp3-interval", g.sp3interval)});
    t.push_back({.lng = "clk-interval", .n = 1, .take = value("clk-interval", g.clkinterval)});
    t.push_back(
        {.lng = "orbit-interval", .n = 1, .take = value("orbit-interval", g.orbitinterval)});
    t.push_back({.lng = "sys-offset", .n = 2, .fits = nullptr, .take = [&g](auto &w) {
                     double v;
                     if (w[0].size() != 1 || sysno(w[0][0]) < 0)
                         return std::string("--sys-offset: the system is one of G R E C J");
                     std::string e = num("sys-offset", w[1], v);
                     if (e.empty() && std::fabs(v) >= 1e6)
                         e = "--sys-offset: the fraction lies within a millisecond";
                     if (e.empty()) g.sysoff[sysno(w[0][0])] = v * 1e-9;
                     return e;
                 }});
    t.push_back({.lng = "cycle-slip", .n = 3, .more = 4, .fits = tail, .take = [&g](auto &w) {
                     gslip s = {0, 0.0, "", {0, 0, 0}, 0, false};
                     std::string e = num("cycle-slip", w[0], s.from);
                     if (e.empty()) e = sat("cycle-slip", w[1], s.sat);
                     size_t k = 2;
                     for (; e.empty() && k < w.size() && k < 5 && cli::isnumber(w[k]); k++)
                         e = num("cycle-slip", w[k], s.n[k - 2]);
                     for (double n : s.n)
                         if (e.empty() && n != std::floor(n))
                             e = "--cycle-slip: the cycles are whole numbers";
                     receiver(w, k, s.who, s.silent);
                     g.slips.push_back(s);
                     return e;
                 }});
    t.push_back({.lng = "lock-loss", .n = 2, .more = 2, .fits = tail, .take = [&g](auto &w) {
                     gslip s = {1, 0.0, "", {0, 0, 0}, 0, false};
                     std::string e = num("lock-loss", w[0], s.from);
                     if (e.empty()) e = sat("lock-loss", w[1], s.sat);
                     receiver(w, 2, s.who, s.silent);
                     g.slips.push_back(s);
                     return e;
                 }});
    t.push_back({.lng = "half-cycle", .n = 3, .more = 1, .fits = tail, .take = [&g](auto &w) {
                     gslip s = {2, 0.0, "", {0, 0, 0}, 0, false};
                     std::string e = num("half-cycle", w[0], s.from);
                     if (e.empty()) e = sat("half-cycle", w[1], s.sat);
                     if (e.empty()) e = num("half-cycle", w[2], s.n[0]);
                     bool quiet = false;
                     receiver(w, 3, s.who, quiet);
                     g.slips.push_back(s);
                     return e;
                 }});
    t.push_back({.lng = "bad-nav", .n = 3, .take = [&g](auto &w) {
                     gfault f = {0, 0.0, 1e300, "", w[2], 0.0, 0};
                     std::string e = sat("bad-nav", w[0], f.sat);
                     if (e.empty()) e = num("bad-nav", w[1], f.from);
                     if (e.empty() && f.sig != "orbit" && f.sig != "clock" && f.sig != "health" &&
                         f.sig != "unusable")
                         e = "--bad-nav: the record is wrong by orbit, clock, health or "
                             "unusable";
                     g.faults.push_back(f);
                     return e;
                 }});
    t.push_back({.lng = "clock-jump", .n = 2, .more = 1, .fits = tail, .take = [&g](auto &w) {
                     gfault f = {2, 0.0, 1e300, "", "", 0.0, 0};
                     std::string e = num("clock-jump", w[0], f.from);
                     if (e.empty()) e = num("clock-jump", w[1], f.value);
                     bool quiet = false;
                     receiver(w, 2, f.who, quiet);
                     g.faults.push_back(f);
                     return e;
                 }});
    t.push_back({.lng = "code-bias", .n = 2, .more = 1, .fits = tail, .take = [&g](auto &w) {
                     gfault f = {3, -1e300, 1e300, "", w[0], 0.0, 0};
                     std::string e;
                     if (w[0].size() != 4 || sysno(w[0][0]) < 0 || w[0][1] != 'C')
                         e = "--code-bias: a system letter and a code type, as GC2W";
                     if (e.empty()) e = num("code-bias", w[1], f.value);
                     bool quiet = false;
                     receiver(w, 2, f.who, quiet);
                     g.faults.push_back(f);
                     return e;
                 }});
    t.push_back({.lng = "repeat", .n = 2, .more = 1, .take = [&g](auto &w) {
                     gfault f = {4, 0.0, 1e300, "", "", 0.0, 0};
                     std::string e = num("repeat", w[0], f.from);
                     if (e.empty()) e = sat("repeat", w[1], f.sat);
                     if (e.empty() && w.size() > 2) e = num("repeat", w[2], f.to);
                     g.faults.push_back(f);
                     return e;
                 }});
}

std::string gnsssettle(simcfg &c, bool roverset)
{
    gnsscfg &g = c.gnss;
    bool used = g.version != 3.05 || g.navfiles != 0 || g.baseline >= 0.0 || g.circle != 0.0 ||
                g.products || !g.slips.empty() || !g.faults.empty() || g.randomslips != 0.0 ||
                g.silent || g.phasenoise != 0.0 || g.antenna || g.antheight != 0.0;
    if (g.systems.empty()) {
        if (used) return "the multi-system options need --systems";
        return "";
    }
    // the faults the two recordings share, in the multi-system recording's terms
    auto name = [](char sys, int prn) {
        char b[8];
        std::snprintf(b, sizeof b, "%c%02d", sys, prn);
        return std::string(b);
    };
    for (const codefault &f : c.codefaults)
        g.faults.push_back({1, f.from, f.to, name(f.sys, f.prn), "", f.metres, f.who});
    for (const dupspec &d : c.dups)
        g.faults.push_back({4, -1e300, 1e300, name(d.sys, d.prn), name(d.assys, d.as), 0.0, d.who});
    c.codefaults.clear();
    c.dups.clear();
    if (c.rinex3) return "--rinex3 writes the RINEX 2 recording's twins: not with --systems";
    if (c.garmin || c.decimals != 3) return "--garmin and --decimals are the RINEX 2 layouts'";
    if (!c.rotation) return "--rotation off is the RINEX 2 recording's: the Earth always turns";
    for (int r = 0; r < 2; r++)
        if (c.rx[r].sites.size() > 1) return "--site-change is the RINEX 2 recording's";
    if (c.year < 2017) return "--systems: a recording from 2017 on (18 leap seconds)";
    if (g.baseline >= 0.0) {
        if (roverset) return "--baseline and --rover both place the rover";
        // along the azimuth on the ellipsoid, by the radii of curvature at the station
        llh p = c.rx[0].sites[0].pos;
        double d = g.baseline * 1e3, az = g.azimuth * std::numbers::pi / 180.0;
        double lat = p.lat + d * std::cos(az) / mradius(p.lat, p.h) * 180.0 / std::numbers::pi;
        double mid = (p.lat + lat) / 2.0;
        double lon = p.lon + d * std::sin(az) /
                                 (nradius(mid, p.h) * std::cos(mid * std::numbers::pi / 180.0)) *
                                 180.0 / std::numbers::pi;
        c.rx[1].sites[0].pos = {lat, lon, p.h};
    }
    if (g.circle < 0.0) return "--circle takes a radius in metres";
    if (g.antheight != 0.0 && !g.antenna) return "--antenna-height needs --antenna";
    if (!(g.sp3interval > 0.0) || !(g.clkinterval > 0.0) || !(g.orbitinterval > 0.0))
        return "--sp3-interval, --clk-interval and --orbit-interval must be positive";
    if (g.ionoscale < 0.0 || g.ionoppm < 0.0 || g.tropoppm < 0.0 || g.phasenoise < 0.0 ||
        g.randomslips < 0.0)
        return "--iono-scale, --iono-ppm, --tropo-ppm, --phase-noise and --random-slips take no "
               "negative values";
    for (const gslip &s : g.slips)
        if (s.kind == 2 && !(s.n[0] > 0.0)) return "--half-cycle: the span must be positive";
    for (const gfault &f : g.faults) {
        if (f.kind == 3) {
            bool known = false;
            for (const sigdef &s : sigsof(f.sig[0]))
                known = known || f.sig.compare(2, 2, s.code) == 0;
            if (!known) return "--code-bias: " + f.sig + " is no code the recording writes";
        }
    }
    return "";
}

} // namespace tv::sim
