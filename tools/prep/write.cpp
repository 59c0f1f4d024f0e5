// tools/prep/write.cpp: the written files: the observation file's header and epochs in the
// layout, the merged navigation copy and the station file
#include "geodesy/geodesy.h"
#include "tools/prep/prep.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tv::prep {

// a header line of a written file
static std::string line(const std::string &text, const char *label)
{
    return cli::hline(text, label) + "\n";
}

// the files read: never one of the outputs
static std::vector<std::string> inputs(const prepopts &o)
{
    std::vector<std::string> v = o.obs;
    v.insert(v.end(), o.nav.begin(), o.nav.end());
    return v;
}

static std::string now()
{
    std::time_t t = std::time(nullptr);
    std::tm tm;
    gmtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y%m%d %H%M%S UTC", &tm);
    return b;
}

static void writeheader(receiver &r, const prepopts &o)
{
    const obsheader &h = r.rd.h;
    std::string s;
    s += line("     2.10           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    char b[128];
    std::snprintf(b, sizeof b, "%-20s%-20s%s", "talvex-prep " TV_VERSION, "", now().c_str());
    s += line(b, "PGM / RUN BY / DATE");
    std::string base =
        r.path.substr(r.path.rfind('/') == std::string::npos ? 0 : r.path.rfind('/') + 1);
    s += line("converted from " + base, "COMMENT");
    char v[16];
    std::snprintf(v, sizeof v, "%.2f", h.version);
    s += line("from RINEX " + std::string(v) + " (" + tpacking(r.rd.t) + ")", "COMMENT");
    s += line("GPS only, pseudorange " + r.prfirst + ", satellites by " + ordernames[o.ord],
              "COMMENT");
    for (const std::string &l : h.keep) {
        std::string k = l;
        while (!k.empty() && k.back() == ' ') k.pop_back();
        s += k + "\n";
    }
    s += line("     1     1", "WAVELENGTH FACT L1/2");
    s += line(o.garmin ? "     2    C1    L1" : "     4    C1    L1    L2    P2",
              "# / TYPES OF OBSERV");
    if (r.interval > 0) {
        std::snprintf(b, sizeof b, "%10.3f", r.interval * o.every);
        s += line(b, "INTERVAL");
    }
    const obsepoch &e = r.e;
    std::snprintf(b, sizeof b, "%6d%6d%6d%6d%6d%13.7f     GPS", e.year, e.month, e.day, e.hour,
                  e.minute, e.sec);
    s += line(b, "TIME OF FIRST OBS");
    s += line("", "END OF HEADER");
    r.out->write(s);
}

size_t places(const prepopts &o)
{
    return o.garmin ? 12 : 11;
}

// v (0 to 999) at p as %3d prints it, v (0 to 99) as %02d: the end
static char *put3(char *p, int v)
{
    p[0] = v >= 100 ? static_cast<char>('0' + v / 100) : ' ';
    p[1] = v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ';
    p[2] = static_cast<char>('0' + v % 10);
    return p + 3;
}

static char *put02(char *p, int v)
{
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

// The value of field k of a record at p (14 characters), or 0.000 when blank or too wide for
// the layout's columns (checkfields has made sure that every field that is there is a number).
// A phase whose loss-of-lock indicator says the lock was lost (bit 0 of the digit after it) is
// written as 0.000 too: the layout has no column for the indicator (a digit after the value
// would join its fraction in the program's reader), and the program takes a missing phase for
// what it is, starting that satellite's smoothing again.
static void value(receiver &r, char *p, const char *rec, const std::vector<int> &list,
                  bool needblank, bool phase, char &ss)
{
    for (int k : list) {
        const char *f = rec + 16 * k;
        if (blankfield(f)) continue;
        if (needblank && f[0] != ' ') {
            r.st.wide++;
            break;
        }
        if (f[15] >= '0' && f[15] <= '9') ss = f[15];
        if (phase && f[14] >= '0' && f[14] <= '9' && ((f[14] - '0') & 1)) {
            r.st.lost++;
            std::memcpy(p, "         0.000", 14);
            return;
        }
        std::memcpy(p, f, 14);
        return;
    }
    r.st.zeros++;
    std::memcpy(p, "         0.000", 14);
}

int writeepoch(receiver &r, const prepopts &o, const std::vector<cand> &cs)
{
    const obsepoch &e = r.e;
    r.buf.clear();
    char b[160];
    // a pending site change goes before the epoch, as an event record the program reads
    if (!r.sitelines.empty()) {
        std::snprintf(b, sizeof b, " %02d%3d%3d%3d%3d%s  3%3d\n", e.year % 100, e.month, e.day,
                      e.hour, e.minute, e.sectext, static_cast<int>(r.sitelines.size()));
        r.buf += b;
        for (auto &l : r.sitelines) {
            std::string k = l;
            while (!k.empty() && k.back() == ' ') k.pop_back();
            r.buf += k + "\n";
        }
        r.sitelines.clear();
    }
    size_t cap = places(o);
    size_t n = cs.size() < cap ? cs.size() : cap;
    r.st.overflow += static_cast<int64_t>(cs.size() - n);
    // the epoch line: " yy mm dd hh mm ss.sssssss  f nn" and the satellites (the date is a real
    // one and the seconds 11 characters, as the reader checked them)
    char *p = b;
    *p++ = ' ';
    p = put02(p, e.year % 100);
    p = put3(p, e.month), p = put3(p, e.day), p = put3(p, e.hour), p = put3(p, e.minute);
    std::memcpy(p, e.sectext, 11);
    p += 11;
    *p++ = ' ', *p++ = ' ';
    *p++ = static_cast<char>('0' + e.flag);
    p = put3(p, static_cast<int>(n));
    for (size_t i = 0; i < n; i++) *p++ = 'G', p = put02(p, cs[i].prn);
    if (!o.garmin) {
        while (p < b + 68) *p++ = ' ';
        double clk = e.hasclk ? e.clk : 0.0;
        if (!(std::fabs(clk) < 99.0)) {
            r.st.clockzero++;
            clk = 0.0;
        }
        p += std::snprintf(p, static_cast<size_t>(b + sizeof b - p), "%12.9f", clk);
    }
    *p++ = '\n';
    r.buf.append(b, static_cast<size_t>(p - b));
    // each satellite: C1, L1 and (Leica) L2 and P2 in fields of 16, the signal strengths of L1
    // and L2 after the values they follow
    for (size_t i = 0; i < n; i++) {
        const cand &k = cs[i];
        const std::string &pt =
            typesof(r.rd.h, 'G')[static_cast<size_t>(r.prlist[static_cast<size_t>(k.prtype)])];
        size_t u = 0;
        while (u < r.st.prused.size() && r.st.prused[u].first != pt) u++;
        if (u == r.st.prused.size()) r.st.prused.push_back({pt, 0});
        r.st.prused[u].second++;
        std::memcpy(b, k.pr.data(), 14);
        b[14] = b[15] = ' ';
        char ss1 = '0', ss2 = '0';
        value(r, b + 16, k.rec, r.l1list, false, true, ss1);
        size_t len = 30;
        if (!o.garmin) {
            b[30] = ' ';
            value(r, b + 32, k.rec, r.l2list, true, true, ss2);
            b[46] = ' ';
            char dummy;
            value(r, b + 48, k.rec, r.p2list, true, false, dummy);
            b[31] = ss1;
            b[47] = ss2;
            len = 62;
        }
        b[len] = '\n';
        r.buf.append(b, len + 1);
    }
    if (!r.out) {
        // the first epoch: the names follow from its year
        r.yy = e.year % 100;
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%02do", r.yy);
        r.out.reset(new cli::outfile());
        std::string err;
        if (!r.out->open(o.out + "/" + r.stem + ext, o.force, err, inputs(o))) {
            cli::say(err);
            return 0;
        }
        writeheader(r, o);
    }
    r.out->write(r.buf);
    if (r.st.epochsout == 0) r.st.firstout = e.t;
    r.st.epochsout++;
    // what is written: the usable ones among the first n, and those beyond the places
    int64_t up = 0, all = 0;
    for (size_t i = 0; i < cs.size(); i++) {
        all += cs[i].up;
        if (i < n) up += cs[i].up;
    }
    if (static_cast<int64_t>(n) > r.st.maxlisted) r.st.maxlisted = static_cast<int64_t>(n);
    if (all > static_cast<int64_t>(cap)) r.st.overcap++;
    if (up < 4) r.st.under4++;
    r.st.below += static_cast<int64_t>(n) - up;
    return 1;
}

static std::string navheader(const navset &ns, size_t files)
{
    std::string s;
    s += line("     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE");
    char b[128];
    std::snprintf(b, sizeof b, "%-20s%-20s%s", "talvex-prep " TV_VERSION, "", now().c_str());
    s += line(b, "PGM / RUN BY / DATE");
    s += line("merged from " + std::to_string(files) + " file" + (files > 1 ? "s" : "") +
                  ", GPS records in time order",
              "COMMENT");
    if (!ns.ion[0].empty()) s += line(ns.ion[0], "ION ALPHA");
    if (!ns.ion[1].empty()) s += line(ns.ion[1], "ION BETA");
    if (!ns.leap.empty()) s += line(ns.leap, "LEAP SECONDS");
    s += line("", "END OF HEADER");
    return s;
}

bool writenav(cli::outfile &f, const navset &ns, const prepopts &o, const receiver &r)
{
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%02dn", r.yy);
    std::string err;
    if (!f.open(o.out + "/" + r.stem + ext, o.force, err, inputs(o))) {
        cli::say(err);
        return false;
    }
    f.write(navheader(ns, o.nav.size()));
    for (const std::string &t : ns.text) f.write(t);
    return true;
}

bool writealice(cli::outfile &f, const prepopts &o, const receiver &station)
{
    double lat, lon, h;
    if (o.hasstation) {
        lat = o.station[0], lon = o.station[1], h = o.station[2];
    } else {
        const obsheader &hd = station.rd.h;
        if (!hd.haspos) {
            cli::say(station.path +
                     ": no APPROX POSITION XYZ for the station file alice (give --station LAT "
                     "LON H)");
            return false;
        }
        uvw3geo(hd.pos[0], hd.pos[1], hd.pos[2], lat, lon, h);
    }
    std::string err;
    if (!f.open(o.out + "/alice", o.force, err, inputs(o))) {
        cli::say(err);
        return false;
    }
    f.printf("%.9f\n%.9f\n%.4f\n", lat, lon, h);
    return true;
}

} // namespace tv::prep
