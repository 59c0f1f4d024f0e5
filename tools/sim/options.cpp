// tools/sim/options.cpp: the simulator's command line and the recording it describes
#include "tools/cli/cli.h"
#include "tools/sim/gnss.h"
#include "tools/sim/sim.h"
#include <algorithm>
#include <cmath>

namespace tv::sim {

const char *const usage =
    "usage: talvex-sim [options]\n"
    "Writes a simulated GPS recording with known truth: xx.YYn, xx.YYo, xx.truth\n"
    "(and yy.YYn, yy.YYo, yy.truth with --pair).\n"
    "  --start \"YYYY MM DD hh mm ss\"  first epoch, GPS time (default 1993 04 20 00 00 00)\n"
    "  --week-end                    start on the Saturday 23:30:00 of that GPS week\n"
    "  --duration S                  length of the recording, s (default 3600)\n"
    "  --interval S                  epoch interval, s (default 30)\n"
    "  --out DIR                     folder for the files (default .; created if missing)\n"
    "  --name xx                     file stem of the (stationary) receiver (default xx)\n"
    "  --pair                        also a roving receiver, stem yy\n"
    "  --rover-name yy               file stem of the roving receiver (default yy)\n"
    "  --marker NAME [NAME2]         MARKER NAME of the first site(s) (default the stem in "
    "capitals)\n"
    "  --station LAT LON H           (stationary) receiver, degrees and m (default -26.2 28.0 "
    "1750)\n"
    "  --rover LAT LON H             roving receiver (default 0.01 degrees north-east of the "
    "station)\n"
    "  --speed M/S --heading DEG     the roving receiver (the only one without --pair) moves on a\n"
    "                                straight track from each of its sites (default 0, 0)\n"
    "  --site-change S NAME LAT LON H  S seconds after the start the roving receiver stands at a "
    "new\n"
    "                                site: an event record with the new MARKER NAME (repeatable)\n"
    "  --max-sats N                  satellites listed per epoch, 1..12 (default 8)\n"
    "  --mask DEG                    elevation cut-off (default 10)\n"
    "  --sats N                      satellites in the navigation file, 4..32 (default 31)\n"
    "  --clock-offset S [S2]         receiver clock minus GPS time at the start (default 0)\n"
    "  --clock-drift R [R2]          receiver clock rate, s/s (default 0)\n"
    "  --tag-offset S [S2]           epoch time tags S off the whole second (default 0)\n"
    "  --noise M                     Gaussian noise on each pseudorange, m (default 0)\n"
    "  --multipath M                 a slowly changing error on each code, M m at the zenith,\n"
    "                                three times that at the horizon (default 0)\n"
    "  --slip S PRN N1 [N2]          from S s after the start the phases of PRN gain N1 (L1) and\n"
    "                                N2 (L2, default 0) cycles (repeatable)\n"
    "  --fault S PRN M [TO]          from S s after the start (up to TO s) the ranges of PRN are M "
    "m\n"
    "                                longer, codes and phases alike (repeatable)\n"
    "  --nav-fault PRN FIELD V       every navigation record of PRN written with FIELD (e, sqrta,\n"
    "                                idot, af0, af1, af2, dn, omegadot, i0, m0, omega0, w, crs,\n"
    "                                crc, cuc, cus, cic, cis, tgd, toe) set to V; the "
    "observations\n"
    "                                still follow the true orbit (repeatable)\n"
    "  --code-error S SAT M [TO] [xx|yy]\n"
    "                                from S s after the start (up to TO s) the codes of SAT (a\n"
    "                                PRN, or G10), not its phases, are M m longer (repeatable)\n"
    "  --l2-bias PRN M [xx|yy]       the P2 code of PRN M m longer throughout (repeatable)\n"
    "  --l2-random PRN M [xx|yy]     the P2 code and L2 phase of PRN (0: of every satellite) off\n"
    "                                by a uniform random amount within M m at every epoch\n"
    "  --duplicate SAT AS [xx|yy]    the observations of SAT written again under the number AS\n"
    "                                (PRNs, or G10 G12), wherever AS is not tracked (repeatable)\n"
    "  --types-change S \"TYPES\"      from S s after the start the observation types in that\n"
    "                                order (an event record with the new # / TYPES OF OBSERV;\n"
    "                                types not simulated left blank; repeatable)\n"
    "  --seed N                      seed of the noise (default 1)\n"
    "  --rotation on|off             Earth rotation during the signal travel (default on)\n"
    "  --atmosphere                  ionospheric and tropospheric delays, the satellite clock's\n"
    "                                relativistic term and group delay in the pseudoranges\n"
    "  --gap FROM TO [xx|yy]         no epochs from FROM to TO seconds after the start\n"
    "  --decimals 3|4                decimals of the pseudoranges (default 3)\n"
    "  --garmin                      Garmin layout (C1 L1) instead of Leica (C1 L1 L2 P2)\n"
    "  --crlf                        CR LF line ends in the navigation and observation files\n"
    "  --rinex3                      also xx_MO.rnx, xx_MN.rnx: RINEX 3.04 with GLONASS, Galileo\n"
    "  --help                        this text\n"
    "  --version                     the program's name and version\n"
    "A second value (S2, R2) applies to the roving receiver; without it both take the first.\n";

simcfg defaults()
{
    simcfg c = {};
    c.year = 1993, c.month = 4, c.day = 20, c.hour = 0, c.minute = 0, c.second = 0.0;
    c.duration = 3600.0, c.interval = 30.0;
    c.out = ".";
    c.rotation = true;
    c.maxsats = 8, c.nsats = 31, c.decimals = 3;
    c.mask = 10.0;
    c.seed = 1;
    c.rx[0].name = "xx";
    c.rx[1].name = "yy";
    c.rx[0].sites.push_back({0.0, "", {-26.2, 28.0, 1750.0}});
    c.rx[1].sites.push_back({0.0, "", {-26.19, 28.01, 1750.0}});
    return c;
}

static std::string upper(std::string s)
{
    for (char &ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

// the words of an option, from..from+n, as numbers: "" or the message naming the first that is
// none
static std::string numbers(const char *opt, const std::vector<std::string> &w, size_t from,
                           size_t n, double *out)
{
    for (size_t k = 0; k < n; k++)
        if (!cli::number(w[from + k], out[k]))
            return std::string("--") + opt + ": not a number: " + w[from + k];
    return "";
}

// three words from from on as a latitude, longitude and height
static std::string place(const char *opt, const std::vector<std::string> &w, size_t from, llh &p)
{
    double v[3];
    std::string e = numbers(opt, w, from, 3, v);
    if (e.empty()) p = {v[0], v[1], v[2]};
    return e;
}

// a value for both receivers, optionally followed by one for the roving receiver
static std::string twin(const char *opt, const std::vector<std::string> &w, double &a, double &b)
{
    double v[2];
    std::string e = numbers(opt, w, 0, w.size(), v);
    if (!e.empty()) return e;
    a = v[0];
    b = w.size() > 1 ? v[1] : v[0];
    return "";
}

// the numbers of an option "S PRN ..." into v, its second a PRN of the constellation
// a satellite word: a PRN ("10", GPS) or a system letter and a number ("G10", "E11")
static std::string satword(const char *opt, const std::string &w, char &sys, int &prn)
{
    std::string num = w;
    sys = 'G';
    if (!w.empty() && std::isupper(static_cast<unsigned char>(w[0]))) sys = w[0], num = w.substr(1);
    double v;
    if (!cli::number(num, v) || v != std::floor(v) || v < 1 || v > 63)
        return std::string("--") + opt + ": not a satellite: " + w + " (a PRN, or G10, E11, ...)";
    prn = static_cast<int>(v);
    return "";
}

static std::string satnums(const char *opt, const std::vector<std::string> &w, double *v)
{
    std::string e = numbers(opt, w, 0, w.size(), v);
    if (e.empty() && (v[1] != std::floor(v[1]) || v[1] < 1 || v[1] > 32))
        e = std::string("--") + opt + ": the satellite is a PRN from 1 to 32";
    return e;
}

// the receiver a fault belongs to from a trailing word xx or yy (0: both)
static int whoof(const std::vector<std::string> &w, size_t &n)
{
    n = w.size();
    if (n == 0 || (w.back() != "xx" && w.back() != "yy")) return 0;
    n--;
    return w.back() == "xx" ? 1 : 2;
}

static bool numberorwho(const std::string &w)
{
    double v;
    return w == "xx" || w == "yy" || cli::number(w, v);
}

// the observation types a recording may name: two characters, a letter and a digit
static bool typeok(const std::string &t)
{
    return t.size() == 2 && t[0] >= 'A' && t[0] <= 'Z' && t[1] >= '1' && t[1] <= '9';
}

static bool noption(const std::string &w)
{
    return w.compare(0, 2, "--") != 0;
}

static bool whichreceiver(const std::string &w)
{
    return w == "xx" || w == "yy";
}

// the checks and defaults that need the whole command line: "" or the usage error
static std::string settle(simcfg &c, bool roverset, const std::string (&mark)[2],
                          std::vector<site> changes)
{
    if (!roverset) {
        llh p = c.rx[0].sites[0].pos;
        c.rx[1].sites[0].pos = {p.lat + 0.01, p.lon + 0.01, p.h};
    }
    for (int r = 0; r < 2; r++)
        c.rx[r].sites[0].name = mark[r].empty() ? upper(c.rx[r].name) : mark[r];
    // site changes and motion belong to the roving receiver: the second of a pair, else the only
    int mover = c.pair ? 1 : 0;
    std::stable_sort(changes.begin(), changes.end(),
                     [](const site &a, const site &b) { return a.from < b.from; });
    for (const site &s : changes) c.rx[mover].sites.push_back(s);
    if (!c.pair)
        c.rx[1].speed = 0.0;
    else
        c.rx[0].speed = 0.0;
    if (!(c.duration > 0.0) || !(c.interval > 0.0))
        return "--duration and --interval must be positive";
    if (c.duration / c.interval > 2e7) return "too many epochs";
    if (c.maxsats < 1 || c.maxsats > 12) return "--max-sats takes 1..12";
    if (c.nsats < 4 || c.nsats > 32) return "--sats takes 4..32";
    if (c.decimals != 3 && c.decimals != 4) return "--decimals takes 3 or 4";
    for (const navfault &f : c.navfaults) {
        eph probe = {};
        if (!navfield(probe, f.field)) return "--nav-fault: no navigation field " + f.field;
    }
    for (const dupspec &d : c.dups)
        if (d.as == d.prn && d.assys == d.sys)
            return "--duplicate: the second satellite must differ from the first";
    // the RINEX 2 recording's satellites are GPS PRNs 1 to 32; the multi-system recording
    // (gnsssettle) takes every system's
    bool multi = !c.gnss.systems.empty();
    for (const dupspec &d : c.dups)
        if (!multi && (d.sys != 'G' || d.assys != 'G' || d.prn > 32 || d.as > 32))
            return "--duplicate: the satellites are GPS PRNs from 1 to 32 (other systems' need "
                   "--systems)";
    for (const codefault &f : c.codefaults)
        if (!multi && (f.sys != 'G' || f.prn > 32))
            return "--code-error: the satellite is a GPS PRN from 1 to 32 (other systems' need "
                   "--systems)";
    // an epoch line of the Leica layout holds 11 satellites (a twelfth reaches the clock's
    // columns), of the Garmin layout 12: room for the repeat
    if (!multi && !c.dups.empty() && c.maxsats > (c.garmin ? 11 : 10))
        return c.garmin ? "--duplicate needs --max-sats 11 or fewer (room for the repeat)"
                        : "--duplicate needs --max-sats 10 or fewer (room for the repeat in the "
                          "11 places of an epoch line)";
    std::stable_sort(c.typechanges.begin(), c.typechanges.end(),
                     [](const typechange &a, const typechange &b) { return a.from < b.from; });
    for (const typechange &t : c.typechanges) {
        if (t.types.empty() || t.types.size() > 99)
            return "--types-change takes 1 to 99 observation types";
        for (const std::string &ty : t.types)
            if (!typeok(ty)) return "--types-change: not an observation type: " + ty;
    }
    for (int r = 0; r < 2; r++) {
        if (c.rx[r].name.empty()) return "empty file stem";
        if (std::fabs(c.rx[r].tagoff) >= 0.5) return "--tag-offset must lie within half a second";
        for (const site &s : c.rx[r].sites)
            if (s.name.size() > 60 || std::fabs(s.pos.lat) > 90.0)
                return "site " + s.name + ": name longer than 60 characters or latitude beyond 90";
    }
    return "";
}

int readargs(int argc, const char *const *argv, simcfg &c)
{
    bool roverset = false;
    std::string mark[2];
    std::vector<site> changes;
    // an option of one number into x
    auto value = [](const char *opt, double &x) {
        return [opt, &x](const std::vector<std::string> &w) { return numbers(opt, w, 0, 1, &x); };
    };
    // an option of one whole number from 0 into x
    auto whole = [](const char *opt, int &x) {
        return [opt, &x](const std::vector<std::string> &w) {
            double v;
            std::string e = numbers(opt, w, 0, 1, &v);
            if (!e.empty()) return e;
            if (v != std::floor(v) || v < 0 || v > 2e9)
                return std::string("--") + opt + ": needs a whole number";
            x = static_cast<int>(v);
            return std::string();
        };
    };
    // a value for both receivers, or (where a second may follow) one for the roving receiver
    auto both = [](const char *opt, double &a, double &b) {
        return [opt, &a, &b](const std::vector<std::string> &w) { return twin(opt, w, a, b); };
    };
    // a fault of the second frequency: PRN M [xx|yy]; random ones may name every satellite (0)
    auto l2 = [&c](const char *opt, bool random) {
        return [&c, opt, random](const std::vector<std::string> &w) {
            size_t n;
            int who = whoof(w, n);
            double v[2] = {0, 0};
            std::string e = numbers(opt, w, 0, 2, v);
            if (e.empty() && (v[0] != std::floor(v[0]) || v[0] < (random ? 0 : 1) || v[0] > 32))
                e = std::string("--") + opt + ": the satellite is a PRN from 1 to 32" +
                    (random ? ", or 0 for all" : "");
            c.l2faults.push_back({static_cast<int>(v[0]), random, v[1], who});
            return e;
        };
    };
    double seed = 1.0;
    std::vector<cli::option> table = {
        {.lng = "start",
         .n = 1,
         .alt = 6,
         .take =
             [&](const std::vector<std::string> &w) {
                 std::vector<double> f;
                 if (w.size() == 6) {
                     f.resize(6);
                     numbers("start", w, 0, 6, f.data());
                 } else {
                     f = scannums(w[0], 6);
                 }
                 if (f.size() != 6) return std::string("--start needs \"YYYY MM DD hh mm ss\"");
                 c.year = static_cast<int>(f[0]), c.month = static_cast<int>(f[1]);
                 c.day = static_cast<int>(f[2]), c.hour = static_cast<int>(f[3]);
                 c.minute = static_cast<int>(f[4]), c.second = f[5];
                 if (c.year < 1980 || c.year > 2079 || c.month < 1 || c.month > 12 || c.day < 1 ||
                     c.day > 31 || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 ||
                     c.second < 0.0 || c.second >= 60.0)
                     return std::string("--start: date or time out of range");
                 return std::string();
             }},
        {.lng = "week-end", .on = &c.weekend},
        {.lng = "duration", .n = 1, .take = value("duration", c.duration)},
        {.lng = "interval", .n = 1, .take = value("interval", c.interval)},
        {.lng = "mask", .n = 1, .take = value("mask", c.mask)},
        {.lng = "noise", .n = 1, .take = value("noise", c.noise)},
        {.lng = "multipath", .n = 1, .take = value("multipath", c.multipath)},
        {.lng = "slip",
         .n = 3,
         .more = 1,
         .take =
             [&](auto &w) {
                 double v[4] = {0, 0, 0, 0};
                 std::string e = satnums("slip", w, v);
                 c.slips.push_back({v[0], static_cast<int>(v[1]), v[2], v[3]});
                 return e;
             }},
        {.lng = "fault",
         .n = 3,
         .more = 1,
         .take =
             [&](auto &w) {
                 double v[4] = {0, 0, 0, 1e300};
                 std::string e = satnums("fault", w, v);
                 c.faults.push_back({v[0], v[3], static_cast<int>(v[1]), v[2]});
                 return e;
             }},
        {.lng = "nav-fault",
         .n = 3,
         .take =
             [&](auto &w) {
                 double v[3] = {0, 0, 0};
                 std::string e = numbers("nav-fault", w, 0, 1, v);
                 if (e.empty()) e = numbers("nav-fault", w, 2, 1, v + 2);
                 if (e.empty() && (v[0] != std::floor(v[0]) || v[0] < 1 || v[0] > 32))
                     e = "--nav-fault: the satellite is a PRN from 1 to 32";
                 c.navfaults.push_back({static_cast<int>(v[0]), w[1], v[2]});
                 return e;
             }},
        {.lng = "code-error",
         .n = 3,
         .more = 2,
         .fits = numberorwho,
         .take =
             [&](auto &w) {
                 size_t n;
                 int who = whoof(w, n);
                 codefault f = {0, 1e300, 0, 0, who, 'G'};
                 if (n < 3 || n > 4) return std::string("--code-error needs S SAT M [TO]");
                 std::string e = numbers("code-error", w, 0, 1, &f.from);
                 if (e.empty()) e = satword("code-error", w[1], f.sys, f.prn);
                 if (e.empty()) e = numbers("code-error", w, 2, 1, &f.metres);
                 if (e.empty() && n > 3) e = numbers("code-error", w, 3, 1, &f.to);
                 c.codefaults.push_back(f);
                 return e;
             }},
        {.lng = "l2-bias", .n = 2, .more = 1, .fits = whichreceiver, .take = l2("l2-bias", false)},
        {.lng = "l2-random",
         .n = 2,
         .more = 1,
         .fits = whichreceiver,
         .take = l2("l2-random", true)},
        {.lng = "duplicate",
         .n = 2,
         .more = 1,
         .fits = whichreceiver,
         .take =
             [&](auto &w) {
                 size_t n;
                 int who = whoof(w, n);
                 dupspec d = {0, 0, who, 'G', 'G'};
                 std::string e = satword("duplicate", w[0], d.sys, d.prn);
                 if (e.empty()) e = satword("duplicate", w[1], d.assys, d.as);
                 c.dups.push_back(d);
                 return e;
             }},
        {.lng = "types-change",
         .n = 2,
         .take =
             [&](auto &w) {
                 typechange t = {};
                 std::string e = numbers("types-change", w, 0, 1, &t.from);
                 std::string word;
                 for (char ch : w[1] + " ") {
                     if (ch != ' ' && ch != ',') {
                         word += ch;
                     } else if (!word.empty()) {
                         t.types.push_back(word);
                         word.clear();
                     }
                 }
                 c.typechanges.push_back(t);
                 return e;
             }},
        {.lng = "speed", .n = 1, .take = both("speed", c.rx[0].speed, c.rx[1].speed)},
        {.lng = "heading", .n = 1, .take = both("heading", c.rx[0].heading, c.rx[1].heading)},
        {.lng = "max-sats", .n = 1, .take = whole("max-sats", c.maxsats)},
        {.lng = "sats", .n = 1, .take = whole("sats", c.nsats)},
        {.lng = "decimals", .n = 1, .take = whole("decimals", c.decimals)},
        {.lng = "seed",
         .n = 1,
         .take =
             [&](auto &w) {
                 std::string e = numbers("seed", w, 0, 1, &seed);
                 if (e.empty() && (seed != std::floor(seed) || seed < 0 || seed > 1.8e19))
                     e = "--seed: needs a whole number";
                 c.seed = e.empty() ? static_cast<uint64_t>(seed) : c.seed;
                 return e;
             }},
        {.lng = "out", .n = 1, .text = &c.out},
        {.lng = "name", .n = 1, .text = &c.rx[0].name},
        {.lng = "rover-name", .n = 1, .text = &c.rx[1].name},
        {.lng = "marker",
         .n = 1,
         .more = 1,
         .fits = noption,
         .take =
             [&](auto &w) {
                 mark[0] = w[0];
                 mark[1] = w.back();
                 return std::string();
             }},
        {.lng = "pair", .on = &c.pair},
        {.lng = "garmin", .on = &c.garmin},
        {.lng = "crlf", .on = &c.crlf},
        {.lng = "atmosphere", .on = &c.atmosphere},
        {.lng = "rinex3", .on = &c.rinex3},
        {.lng = "rotation",
         .n = 1,
         .take =
             [&](auto &w) {
                 if (w[0] != "on" && w[0] != "off")
                     return std::string("--rotation takes on or off");
                 c.rotation = w[0] == "on";
                 return std::string();
             }},
        {.lng = "station",
         .n = 3,
         .take = [&](auto &w) { return place("station", w, 0, c.rx[0].sites[0].pos); }},
        {.lng = "rover",
         .n = 3,
         .take =
             [&](auto &w) {
                 roverset = true;
                 return place("rover", w, 0, c.rx[1].sites[0].pos);
             }},
        {.lng = "site-change",
         .n = 5,
         .take =
             [&](auto &w) {
                 site s;
                 s.name = w[1];
                 std::string e = numbers("site-change", w, 0, 1, &s.from);
                 if (e.empty()) e = place("site-change", w, 2, s.pos);
                 changes.push_back(s);
                 return e;
             }},
        {.lng = "gap",
         .n = 2,
         .more = 1,
         .fits = whichreceiver,
         .take =
             [&](auto &w) {
                 gapspan g = {0.0, 0.0, 0};
                 std::string e = numbers("gap", w, 0, 1, &g.from);
                 if (e.empty()) e = numbers("gap", w, 1, 1, &g.to);
                 if (w.size() == 3) g.who = w[2] == "xx" ? 1 : 2;
                 c.gaps.push_back(g);
                 return e;
             }},
        {.lng = "clock-offset",
         .n = 1,
         .more = 1,
         .take = both("clock-offset", c.rx[0].clkoff, c.rx[1].clkoff)},
        {.lng = "clock-drift",
         .n = 1,
         .more = 1,
         .take = both("clock-drift", c.rx[0].clkdrift, c.rx[1].clkdrift)},
        {.lng = "tag-offset",
         .n = 1,
         .more = 1,
         .take = both("tag-offset", c.rx[0].tagoff, c.rx[1].tagoff)},
    };
    gnssoptions(c, table); // the multi-system recording's (gnssopts.cpp)
    static const std::string help = std::string(usage) + gnssusage;
    std::vector<std::string> words;
    int done = cli::parse({"talvex-sim", help.c_str(), TV_VERSION}, table, argc, argv, words);
    if (done >= 0) return done;
    if (!words.empty()) return cli::wrong("takes no file names: '" + words[0] + "'");
    std::string e = settle(c, roverset, mark, changes);
    if (e.empty()) e = gnsssettle(c, roverset);
    if (!e.empty()) return cli::wrong(e);
    return -1;
}

} // namespace tv::sim
