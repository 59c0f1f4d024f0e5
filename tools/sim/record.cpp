// tools/sim/record.cpp: the simulator's options and the writing of one recording

#include "simlib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>

namespace tvsim {

static constexpr double d2r = std::numbers::pi / 180.0;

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

static bool isnum(const char *s, double &v)
{
    if (!s || !*s) return false;
    char *end = nullptr;
    v = std::strtod(s, &end);
    return *end == '\0' && std::isfinite(v);
}

static std::string upper(std::string s)
{
    for (char &ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

int parseargs(int argc, const char *const *argv, simcfg &c, std::string &err)
{
    bool roverset = false;
    std::string mark[2];
    std::vector<site> changes;
    auto need = [&](int i, int k) {
        if (i + k >= argc) {
            err = std::string(argv[i]) + " needs " + std::to_string(k) + " value(s)";
            return false;
        }
        return true;
    };
    auto num = [&](const char *opt, const char *s, double &v) {
        if (isnum(s, v)) return true;
        err = std::string(opt) + ": not a number: " + (s ? s : "");
        return false;
    };
    // a value for both receivers, optionally followed by one for the roving receiver
    auto twin = [&](int &i, double &a, double &b) {
        if (!need(i, 1) || !num(argv[i], argv[i + 1], a)) return false;
        b = a;
        double v;
        if (i + 2 < argc && std::strncmp(argv[i + 2], "--", 2) != 0 && isnum(argv[i + 2], v)) {
            b = v;
            i++;
        }
        i++;
        return true;
    };
    for (int i = 1; i < argc; i++) {
        std::string o = argv[i];
        double v = 0.0;
        if (o == "--help" || o == "-h") {
            return 2;
        } else if (o == "--start") {
            if (!need(i, 1)) return 1;
            std::vector<double> f;
            if (std::strchr(argv[i + 1], ' ')) {
                f = scannums(argv[i + 1], 6);
                i++;
            } else {
                for (int k = 1; k <= 6 && i + k < argc && isnum(argv[i + k], v); k++)
                    f.push_back(v);
                i += static_cast<int>(f.size());
            }
            if (f.size() != 6) {
                err = "--start needs \"YYYY MM DD hh mm ss\"";
                return 1;
            }
            c.year = static_cast<int>(f[0]), c.month = static_cast<int>(f[1]);
            c.day = static_cast<int>(f[2]), c.hour = static_cast<int>(f[3]);
            c.minute = static_cast<int>(f[4]), c.second = f[5];
            if (c.year < 1980 || c.year > 2079 || c.month < 1 || c.month > 12 || c.day < 1 ||
                c.day > 31 || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 ||
                c.second < 0.0 || c.second >= 60.0) {
                err = "--start: date or time out of range";
                return 1;
            }
        } else if (o == "--week-end") {
            c.weekend = true;
        } else if (o == "--duration" || o == "--interval" || o == "--mask" || o == "--noise" ||
                   o == "--speed" || o == "--heading") {
            if (!need(i, 1) || !num(argv[i], argv[i + 1], v)) return 1;
            i++;
            if (o == "--duration") c.duration = v;
            if (o == "--interval") c.interval = v;
            if (o == "--mask") c.mask = v;
            if (o == "--noise") c.noise = v;
            if (o == "--speed") c.rx[0].speed = c.rx[1].speed = v;
            if (o == "--heading") c.rx[0].heading = c.rx[1].heading = v;
        } else if (o == "--max-sats" || o == "--sats" || o == "--seed" || o == "--decimals") {
            if (!need(i, 1) || !num(argv[i], argv[i + 1], v)) return 1;
            i++;
            if (v != std::floor(v) || v < 0) {
                err = o + ": needs a whole number";
                return 1;
            }
            if (o == "--max-sats") c.maxsats = static_cast<int>(v);
            if (o == "--sats") c.nsats = static_cast<int>(v);
            if (o == "--seed") c.seed = static_cast<uint64_t>(v);
            if (o == "--decimals") c.decimals = static_cast<int>(v);
        } else if (o == "--out" || o == "--name" || o == "--rover-name") {
            if (!need(i, 1)) return 1;
            std::string s = argv[++i];
            if (o == "--out") c.out = s;
            if (o == "--name") c.rx[0].name = s;
            if (o == "--rover-name") c.rx[1].name = s;
        } else if (o == "--marker") {
            if (!need(i, 1)) return 1;
            mark[0] = mark[1] = argv[++i];
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) mark[1] = argv[++i];
        } else if (o == "--pair") {
            c.pair = true;
        } else if (o == "--garmin") {
            c.garmin = true;
        } else if (o == "--crlf") {
            c.crlf = true;
        } else if (o == "--atmosphere") {
            c.atmosphere = true;
        } else if (o == "--rinex3") {
            c.rinex3 = true;
        } else if (o == "--rotation") {
            if (!need(i, 1)) return 1;
            std::string s = argv[++i];
            if (s != "on" && s != "off") {
                err = "--rotation takes on or off";
                return 1;
            }
            c.rotation = s == "on";
        } else if (o == "--station" || o == "--rover") {
            if (!need(i, 3)) return 1;
            llh p;
            if (!num(argv[i], argv[i + 1], p.lat) || !num(argv[i], argv[i + 2], p.lon) ||
                !num(argv[i], argv[i + 3], p.h))
                return 1;
            i += 3;
            if (o == "--station") c.rx[0].sites[0].pos = p;
            if (o == "--rover") c.rx[1].sites[0].pos = p, roverset = true;
        } else if (o == "--site-change") {
            if (!need(i, 5)) return 1;
            site s;
            s.name = argv[i + 2];
            if (!num(argv[i], argv[i + 1], s.from) || !num(argv[i], argv[i + 3], s.pos.lat) ||
                !num(argv[i], argv[i + 4], s.pos.lon) || !num(argv[i], argv[i + 5], s.pos.h))
                return 1;
            i += 5;
            changes.push_back(s);
        } else if (o == "--gap") {
            if (!need(i, 2)) return 1;
            gapspan g = {0.0, 0.0, 0};
            if (!num(argv[i], argv[i + 1], g.from) || !num(argv[i], argv[i + 2], g.to)) return 1;
            i += 2;
            if (i + 1 < argc &&
                (std::string(argv[i + 1]) == "xx" || std::string(argv[i + 1]) == "yy"))
                g.who = argv[++i][0] == 'x' ? 1 : 2;
            c.gaps.push_back(g);
        } else if (o == "--clock-offset") {
            if (!twin(i, c.rx[0].clkoff, c.rx[1].clkoff)) return 1;
        } else if (o == "--clock-drift") {
            if (!twin(i, c.rx[0].clkdrift, c.rx[1].clkdrift)) return 1;
        } else if (o == "--tag-offset") {
            if (!twin(i, c.rx[0].tagoff, c.rx[1].tagoff)) return 1;
        } else {
            err = "unknown option " + o + " (try --help)";
            return 1;
        }
    }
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
    if (!(c.duration > 0.0) || !(c.interval > 0.0)) {
        err = "--duration and --interval must be positive";
        return 1;
    }
    if (c.duration / c.interval > 2e7) {
        err = "too many epochs";
        return 1;
    }
    if (c.maxsats < 1 || c.maxsats > 12) {
        err = "--max-sats takes 1..12";
        return 1;
    }
    if (c.nsats < 4 || c.nsats > 32) {
        err = "--sats takes 4..32";
        return 1;
    }
    if (c.decimals != 3 && c.decimals != 4) {
        err = "--decimals takes 3 or 4";
        return 1;
    }
    for (int r = 0; r < 2; r++) {
        if (c.rx[r].name.empty()) {
            err = "empty file stem";
            return 1;
        }
        if (std::fabs(c.rx[r].tagoff) >= 0.5) {
            err = "--tag-offset must lie within half a second";
            return 1;
        }
        for (const site &s : c.rx[r].sites)
            if (s.name.size() > 60 || std::fabs(s.pos.lat) > 90.0) {
                err = "site " + s.name + ": name longer than 60 characters or latitude beyond 90";
                return 1;
            }
    }
    return 0;
}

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

// ---- output helpers ----

struct outfile {
    std::FILE *f;
    std::string buf;
    const char *le; // line end
};

static void put(outfile &o, const char *s)
{
    o.buf += s;
    o.buf += o.le;
    if (o.buf.size() > (1u << 20)) {
        std::fwrite(o.buf.data(), 1, o.buf.size(), o.f);
        o.buf.clear();
    }
}

static void hline(outfile &o, const std::string &text, const char *label)
{
    char b[128];
    std::snprintf(b, sizeof b, "%-60.60s%s", text.c_str(), label);
    put(o, b);
}

static bool flushclose(outfile &o)
{
    std::fwrite(o.buf.data(), 1, o.buf.size(), o.f);
    o.buf.clear();
    bool ok = std::ferror(o.f) == 0;
    return std::fclose(o.f) == 0 && ok;
}

// a recording time: seconds from the Sunday 00:00 that starts the first GPS week, in units of
// 1e-7 s so the printed seconds and the computed times agree exactly
struct stamp {
    int yy, mo, dd, hh, mi;
    double sec;  // with its fraction, as printed
    double tow;  // s of the GPS week
    double tabs; // s from the first Sunday
};

static stamp mkstamp(int64_t sunday, int64_t ticks)
{
    int64_t whole = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
    int64_t frac = ticks - whole * 10000000;
    int64_t day = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
    int64_t sod = whole - day * 86400;
    stamp s = {};
    int y, m, d;
    dayscivil(sunday + day, y, m, d);
    s.yy = y % 100, s.mo = m, s.dd = d;
    s.hh = static_cast<int>(sod / 3600), s.mi = static_cast<int>(sod % 3600 / 60);
    s.sec = static_cast<double>(sod % 60) + static_cast<double>(frac) / 1e7;
    s.tabs = static_cast<double>(whole) + static_cast<double>(frac) / 1e7;
    int64_t wsec = whole % 604800;
    if (wsec < 0) wsec += 604800;
    s.tow = static_cast<double>(wsec) + static_cast<double>(frac) / 1e7;
    return s;
}

// Gaussian numbers from the standard's fully specified engine, by Box and Muller, so a seed gives
// the same noise with every standard library
struct gauss {
    std::mt19937_64 g;
    bool have;
    double spare;
};

static double normal(gauss &n)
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
static llh where(const rcvcfg &rc, double t, double tnom, double tstart, int &siteno)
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
    outfile obs;
    std::FILE *truth;
    std::string tbuf;
    std::vector<int> tracked;       // satellite indices on the receiver's channels
    std::vector<double> tau;        // last signal travel time per satellite, s
    std::vector<double> amb1, amb2; // phase ambiguities per satellite, cycles
    gauss rng;
    int siteno;
    std::vector<double> sel; // elevations of all satellites at tsel, rad
    double tsel;
    int selsite;
    std::vector<int> list; // satellites of the epoch, in PRN order
};

static std::string datestr(int y, int m, int d, int hh, int mi)
{
    static const char *mon[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char b[40];
    std::snprintf(b, sizeof b, "%02d-%s-%02d %02d:%02d", d, mon[m - 1], y % 100, hh, mi);
    return b;
}

static void navheader(outfile &o, const simcfg &c)
{
    hline(o, "     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE");
    hline(o,
          "talvex-sim          talvex              " +
              datestr(c.year, c.month, c.day, c.hour, c.minute),
          "PGM / RUN BY / DATE");
    hline(o, "simulated broadcast ephemerides: one orbit per satellite", "COMMENT");
    if (c.atmosphere) {
        const double *coef[2] = {ionalpha, ionbeta};
        const char *label[2] = {"ION ALPHA", "ION BETA"};
        for (int k = 0; k < 2; k++) {
            std::string text = "  ";
            for (int j = 0; j < 4; j++) {
                char b[20];
                std::snprintf(b, sizeof b, "%12.4E", coef[k][j]);
                for (char *q = b; *q; q++)
                    if (*q == 'E') *q = 'D';
                text += b;
            }
            hline(o, text, label[k]);
        }
    }
    hline(o, "", "END OF HEADER");
}

static void navrecord(outfile &o, const eph &e, int64_t sunday)
{
    stamp s = mkstamp(sunday, static_cast<int64_t>(std::llround(e.tabs)) * 10000000);
    char b[160];
    std::snprintf(b, sizeof b, "%2d %02d%3d%3d%3d%3d%5.1f%s%s%s", e.prn, s.yy, s.mo, s.dd, s.hh,
                  s.mi, s.sec, fmtd(e.af0).c_str(), fmtd(e.af1).c_str(), fmtd(e.af2).c_str());
    put(o, b);
    double ttm = e.toe - 6000.0;
    if (ttm < 0.0) ttm += week;
    double rows[7][4] = {
        {static_cast<double>(e.iode), e.crs, e.dn, e.m0},
        {e.cuc, e.e, e.cus, e.sqrta},
        {e.toe, e.cic, e.omega0, e.cis},
        {e.i0, e.crc, e.w, e.omegadot},
        {e.idot, 1.0, static_cast<double>(e.week), 0.0},
        {e.ura, 0.0, e.tgd, static_cast<double>(e.iode)},
        {ttm, 0, 0, 0},
    };
    for (int r = 0; r < 7; r++) {
        std::string line = "   ";
        for (int k = 0; k < (r == 6 ? 1 : 4); k++) line += fmtd(rows[r][k]);
        put(o, line.c_str());
    }
}

static void obsheader(outfile &o, const simcfg &c, const rcvcfg &rc, xyz r0, const stamp &first)
{
    char b[128];
    hline(o, "     2.10           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    hline(o,
          "talvex-sim          talvex              " +
              datestr(c.year, c.month, c.day, c.hour, c.minute),
          "PGM / RUN BY / DATE");
    hline(o, "simulated recording; true positions in " + rc.name + ".truth", "COMMENT");
    hline(o, rc.sites[0].name, "MARKER NAME");
    hline(o, "surveyor            talvex", "OBSERVER / AGENCY");
    std::snprintf(b, sizeof b, "%-20s%-20s%s", "1", c.garmin ? "SIM GARMIN" : "SIM LEICA", "1.0");
    hline(o, b, "REC # / TYPE / VERS");
    hline(o, "1                   SIM ANTENNA", "ANT # / TYPE");
    std::snprintf(b, sizeof b, "%14.4f%14.4f%14.4f", r0.x, r0.y, r0.z);
    hline(o, b, "APPROX POSITION XYZ");
    hline(o, "        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N");
    hline(o, "     1     1", "WAVELENGTH FACT L1/2");
    hline(o, c.garmin ? "     2    C1    L1" : "     4    C1    L1    L2    P2",
          "# / TYPES OF OBSERV");
    std::snprintf(b, sizeof b, "%10.3f", c.interval);
    hline(o, b, "INTERVAL");
    std::snprintf(b, sizeof b, "%6d%6d%6d%6d%6d%13.7f     GPS", c.year, first.mo, first.dd,
                  first.hh, first.mi, first.sec);
    hline(o, b, "TIME OF FIRST OBS");
    hline(o, "", "END OF HEADER");
}

// fixed-point text of v with dec decimals, right-aligned in width characters (as %*.*f, apart
// from the rounding of exact halves); printf is the slowest part of a long recording otherwise
static int putfix(char *p, int width, int dec, double v)
{
    static const int64_t pow10[] = {1,           10,           100,          1000,      10000,
                                    100000,      1000000,      10000000,     100000000, 1000000000,
                                    10000000000, 100000000000, 1000000000000};
    if (!(std::fabs(v) < 1e15 / static_cast<double>(pow10[dec])))
        return std::sprintf(p, "%*.*f", width, dec, v);
    int64_t q = std::llround(std::fabs(v) * static_cast<double>(pow10[dec]));
    char t[40];
    int n = 0;
    for (int k = 0; k < dec; k++, q /= 10) t[n++] = static_cast<char>('0' + q % 10);
    if (dec > 0) t[n++] = '.';
    do {
        t[n++] = static_cast<char>('0' + q % 10);
        q /= 10;
    } while (q > 0);
    if (std::signbit(v) && v != 0.0) t[n++] = '-';
    int len = 0;
    for (int k = n; k < width; k++) p[len++] = ' ';
    while (n > 0) p[len++] = t[--n];
    p[len] = '\0';
    return len;
}

static int epochhead(char *b, size_t nb, const stamp &s, int flag, int n)
{
    return std::snprintf(b, nb, " %02d%3d%3d%3d%3d%11.7f%3d%3d", s.yy, s.mo, s.dd, s.hh, s.mi,
                         s.sec, flag, n);
}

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

int simulate(const simcfg &cin, std::string &err)
{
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
    std::vector<rstate> st(static_cast<size_t>(nrx));
    for (int r = 0; r < nrx; r++) {
        std::string stem = c.out + "/" + c.rx[r].name;
        outfile nav = {std::fopen((stem + "." + ext + "n").c_str(), "wb"), "", le};
        if (!nav.f) {
            err = "cannot write " + stem + "." + ext + "n";
            return 1;
        }
        navheader(nav, c);
        for (int k = 0; k < nrec; k++)
            for (const eph &e : recs[k]) navrecord(nav, e, sunday);
        if (!flushclose(nav)) {
            err = "write failed: " + stem + "." + ext + "n";
            return 1;
        }
        rstate &s = st[r];
        s.obs = {std::fopen((stem + "." + ext + "o").c_str(), "wb"), "", le};
        s.truth = std::fopen((stem + ".truth").c_str(), "wb");
        if (!s.obs.f || !s.truth) {
            err = "cannot write " + stem + "." + ext + "o or " + stem + ".truth";
            return 1;
        }
        std::setvbuf(s.truth, nullptr, _IOFBF, 1 << 20);
        s.tau.assign(static_cast<size_t>(c.nsats), 0.075);
        uint64_t h = 0xA5A5ull + static_cast<uint64_t>(r) * 7919ull;
        for (int k = 0; k < c.nsats; k++) {
            h = h * 6364136223846793005ull + 1442695040888963407ull;
            s.amb1.push_back(static_cast<double>(static_cast<int64_t>(h >> 44) - 500000));
            s.amb2.push_back(
                static_cast<double>(static_cast<int64_t>((h >> 20) & 0xFFFFF) - 500000));
        }
        s.rng.g.seed(c.seed * 2654435761ull + static_cast<uint64_t>(r) * 40503ull + 12345ull);
        int dummy;
        llh p0 = where(c.rx[r], tstart, tstart, tstart, dummy);
        stamp first = mkstamp(sunday, std::llround((tstart + c.rx[r].tagoff) * 1e7));
        obsheader(s.obs, c, c.rx[r], geo2xyz(p0), first);
        std::fprintf(s.truth,
                     "# talvex-sim truth of %s.%so: one line per epoch written, 8 fields\n"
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
                hline(s.obs, rc.sites[siteno].name, "MARKER NAME");
                xyz p = geo2xyz(rc.sites[siteno].pos);
                std::snprintf(line, sizeof line, "%14.4f%14.4f%14.4f", p.x, p.y, p.z);
                hline(s.obs, line, "APPROX POSITION XYZ");
            }
            if (skip) continue;

            // channels: satellites stay tracked while above the mask; free channels take the
            // highest new satellites. Elevations change slowly: at a high rate they are taken
            // every 10 s only (and at every change of site).
            if (s.sel.empty() || std::fabs(trx - s.tsel) >= 10.0 || s.selsite != siteno)
                channels(s, c, trx, g, rx, recat);
            const std::vector<int> &list = s.list;

            int n = epochhead(line, sizeof line, tag, 0, static_cast<int>(list.size()));
            for (int k : list) {
                line[n++] = 'G', line[n++] = static_cast<char>('0' + (k + 1) / 10);
                line[n++] = static_cast<char>('0' + (k + 1) % 10);
            }
            line[n] = '\0';
            if (!c.garmin) {
                while (n < 68) line[n++] = ' ';
                putfix(line + n, 12, 9, dt);
            }
            put(s.obs, line);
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
                    if (el > 0.0) iono = ionodelay(g, az, el, trx), trop = tropodelay(g, el);
                    double gamma = (freq1 / freq2) * (freq1 / freq2);
                    double base = rho + clight * (dt - dts) + trop;
                    c1 = base + iono + clight * pe->tgd;
                    p2 = base + gamma * (iono + clight * pe->tgd);
                    l1 = (base - iono) / lam1 + s.amb1[k];
                    l2 = (base - gamma * iono) / lam2 + s.amb2[k];
                }
                if (c.noise > 0.0) {
                    c1 += c.noise * normal(s.rng);
                    p2 += c.noise * normal(s.rng);
                }
                int ssi = std::clamp(5 + static_cast<int>(s.sel[k] / d2r / 20.0), 5, 9);
                // Leica: C1, L1 and its signal strength, L2 and its strength, P2 (six numbers);
                // Garmin: C1, L1
                int m = putfix(line, 14, c.decimals, c1);
                line[m++] = ' ', line[m++] = ' ';
                m += putfix(line + m, 14, 3, l1);
                if (!c.garmin) {
                    line[m++] = ' ', line[m++] = static_cast<char>('0' + ssi);
                    m += putfix(line + m, 14, 3, l2);
                    line[m++] = ' ', line[m++] = static_cast<char>('0' + ssi);
                    putfix(line + m, 14, c.decimals, p2);
                }
                put(s.obs, line);
            }
            double tv[7] = {tag.tow, rx.x, rx.y, rx.z, g.lat, g.lon, g.h};
            int td[7] = {7, 5, 5, 5, 11, 11, 5};
            n = 0;
            for (int k = 0; k < 7; k++) {
                n += putfix(line + n, 0, td[k], tv[k]);
                line[n++] = ' ';
            }
            n += std::snprintf(line + n, sizeof line - n, "%.12e\n", dt);
            std::fwrite(line, 1, static_cast<size_t>(n), s.truth);
        }
    }
    for (int r = 0; r < nrx; r++) {
        bool ok = flushclose(st[r].obs);
        ok = std::fclose(st[r].truth) == 0 && ok;
        if (!ok) {
            err = "write failed in " + c.out;
            return 1;
        }
    }
    return c.rinex3 ? rinex3(c, err) : 0;
}

} // namespace tvsim
