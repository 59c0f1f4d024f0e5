// tools/prep/convert.cpp: observation epochs converted into the program's layouts, satellites
// ordered for its selection, the navigation copy, the station file and the report
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tools/prep/prep.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

const char *const progname = "talvex-prep";
const char *const ordernames[4] = {"file", "prn", "elevation", "gdop"};

// ---- output files: written under a temporary name, renamed when complete ---------------------

struct outfile {
    std::string final, tmp;
    std::FILE *f;
    bool failed;
};

struct outclose {
    void operator()(outfile *o) const
    {
        if (!o) return;
        if (o->f) std::fclose(o->f);
        if (!o->tmp.empty()) std::remove(o->tmp.c_str()); // never renamed: the run failed
        delete o;
    }
};
using outptr = std::unique_ptr<outfile, outclose>;

static bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// a temporary file in the folder of final: null with the message printed when it cannot be made
static outptr create(const std::string &final, bool force)
{
    if (exists(final) && !force) {
        std::fprintf(stderr, "%s: %s exists (--force replaces it)\n", progname, final.c_str());
        return nullptr;
    }
    size_t slash = final.rfind('/');
    std::string dir = slash == std::string::npos ? "." : final.substr(0, slash);
    std::string name = slash == std::string::npos ? final : final.substr(slash + 1);
    std::string tmpl = dir + "/." + name + ".XXXXXX";
    std::vector<char> b(tmpl.begin(), tmpl.end());
    b.push_back(0);
    int fd = mkstemp(b.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s: cannot write in %s: %s\n", progname, final.c_str(),
                     dir.c_str(), std::strerror(errno));
        return nullptr;
    }
    fchmod(fd, 0644);
    outptr o(new outfile{final, b.data(), fdopen(fd, "wb"), false});
    if (!o->f) {
        close(fd);
        return nullptr;
    }
    std::setvbuf(o->f, nullptr, _IOFBF, 1 << 20);
    return o;
}

static void put(outfile &o, const std::string &s)
{
    if (std::fwrite(s.data(), 1, s.size(), o.f) != s.size()) o.failed = true;
}

// flushes and renames: true when the file is complete under its name
static bool commit(outfile &o)
{
    bool ok = !o.failed && std::fflush(o.f) == 0 && std::ferror(o.f) == 0;
    ok = std::fclose(o.f) == 0 && ok;
    o.f = nullptr;
    if (!ok) {
        std::fprintf(stderr, "%s: %s: write failed (is the disk full?)\n", progname,
                     o.final.c_str());
        return false;
    }
    if (std::rename(o.tmp.c_str(), o.final.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s: cannot rename into place: %s\n", progname, o.final.c_str(),
                     std::strerror(errno));
        return false;
    }
    o.tmp.clear();
    return true;
}

static std::string hline(const std::string &text, const char *lab)
{
    char b[128];
    std::snprintf(b, sizeof b, "%-60.60s%-20s", text.c_str(), lab);
    std::string s = b;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + "\n";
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

// ---- the program's ephemeris store, as it will be for the written files ----------------------

// The program keeps one record per satellite, chosen by the store's rule (ephage: the least age
// from the epoch of its last build, full GPS times, the first read on a tie), rebuilt when an
// epoch lies more than ephspan from that build (ephdist). Knowing its choice tells which
// satellites it will be able to use.
struct store {
    const navset *ns;
    const std::vector<std::vector<int>> *byprn; // record indices of each PRN, in written order
    bool built;
    double tlast;  // time of week of the last build, s
    int32_t wlast; // and its GPS week
    std::array<int, 100> pick;
};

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

// the store as the program has it when it reads an epoch of GPS week week, time of week tow
static void advance(store &s, int32_t week, double tow)
{
    if (!s.built || ephdist(week, tow, s.wlast, s.tlast) > ephspan) build(s, week, tow);
}

// ---- one receiver -----------------------------------------------------------------------------

struct stats {
    int64_t epochsin, epochsout, events[7], sitechanges, window, thinned, backwards, nosat;
    int64_t other[26], nopr, badpr, noeph, outfit, unhealthy, repeated, overflow, badpos;
    int64_t zeros, wide, clockzero;
    int64_t maxlisted, over12, under4;
    int64_t gaps;
    double gapfrom, gaplen;      // the longest gap: where it starts, how long, s
    double first, last;          // first and last epoch read, s from the start of GPS time
    std::vector<int64_t> prused; // per pseudorange type, satellites it served
};

struct cand {
    int16_t prn;
    int16_t src; // index in the source epoch
    int eph;     // index of the program's record
    double elev; // degrees (NaN when no reference position is known yet)
    double x[3]; // the satellite's Earth-fixed position the elevation was found from, m
    bool up;     // above the program's 5-degree mask (or not known to be below)
    std::string_view pr;
    int prtype;
    const char *rec;
    int64_t line;
};

// the four of least GDOP last found, kept for 5 minutes while they stay usable
struct gdopcache {
    bool valid;
    double t; // the time of week they were found at, s
    int16_t prn[4];
};

struct receiver {
    std::string path, stem;
    obsreader rd;
    std::vector<int> prlist, l1list, l2list, p2list; // GPS type indices in order of preference
    std::string prnames;
    obsepoch e;
    bool have, ended;
    bool hasref, refheader, fixtried;
    double ref[3];
    std::string refsrc;
    std::string marker;
    std::vector<std::string> sitelines; // MARKER NAME etc. of a pending site change
    double interval;                    // s: the header's, else the first difference met
    double lastt;                       // last data epoch read
    bool anyread;
    stats st;
    outptr out;
    std::string buf; // output of the current epoch
    bool headerdone;
    gdopcache gcache;
    double firstout, lastout;
    int yy;
};

static int typeindex(const std::vector<std::string> &ts, const char *code)
{
    for (size_t i = 0; i < ts.size(); i++)
        if (ts[i] == code) return static_cast<int>(i);
    return -1;
}

static std::vector<int> prefer(const std::vector<std::string> &ts,
                               std::initializer_list<const char *> codes,
                               std::string *names = nullptr)
{
    std::vector<int> v;
    for (const char *cs : codes) {
        int k = typeindex(ts, cs);
        if (k >= 0) {
            v.push_back(k);
            if (names) *names += std::string(names->empty() ? "" : ", ") + cs;
        }
    }
    return v;
}

static bool blankfield(const char *p)
{
    for (int i = 0; i < 14; i++)
        if (p[i] != ' ') return false;
    return true;
}

// a value field as F14.3 text: blanks, a sign, digits and one point; false when it is none
static bool goodvalue(const char *p)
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
// at most five decimals, far coarser than the step between doubles there)
static bool plausible(const char *f)
{
    int i = 0;
    while (i < 14 && f[i] == ' ') i++;
    if (f[i] == '-') return false;
    int64_t whole = 0; // metres
    bool frac = false; // a decimal other than 0
    for (; i < 14 && f[i] != '.'; i++) whole = whole * 10 + (f[i] - '0');
    for (i++; i < 14; i++) frac = frac || f[i] != '0';
    return (whole > 17000000 || (whole == 17000000 && frac)) && whole < 33000000;
}

static int open(receiver &r, const prepopts &o, const std::string &path, const std::string &stem)
{
    r.path = path;
    r.stem = stem;
    if (!obsopen(r.rd, path)) {
        std::fprintf(stderr, "%s: %s\n", progname, r.rd.err.c_str());
        return 0;
    }
    const obsheader &h = r.rd.h;
    const auto &ts = typesof(h, 'G');
    if (h.version < 3.0) {
        r.prlist = prefer(ts, {"C1", "P1"}, &r.prnames);
        r.l1list = prefer(ts, {"L1"});
        r.l2list = prefer(ts, {"L2"});
        r.p2list = prefer(ts, {"P2"});
    } else {
        r.prlist = prefer(ts, {"C1C", "C1W", "C1P", "C1Y", "C1X", "C1L", "C1S", "C1M"}, &r.prnames);
        r.l1list = prefer(ts, {"L1C", "L1W", "L1P", "L1Y", "L1X", "L1L", "L1S"});
        r.l2list = prefer(ts, {"L2W", "L2P", "L2Y", "L2C", "L2X", "L2L", "L2S", "L2D"});
        r.p2list = prefer(ts, {"C2W", "C2P", "C2Y"});
    }
    if (ts.empty() || (h.version >= 3.0 && h.types3['G' - 'A'].empty())) {
        std::fprintf(stderr, "%s: %s: no GPS data: the header declares no GPS observation types\n",
                     progname, path.c_str());
        return 0;
    }
    if (r.prlist.empty()) {
        std::string all;
        for (auto &t : ts) all += " " + t;
        std::fprintf(stderr, "%s: %s: no L1 pseudorange among the GPS observation types (%s)\n",
                     progname, path.c_str(), all.c_str() + (all.empty() ? 0 : 1));
        return 0;
    }
    r.st.prused.assign(r.prlist.size(), 0);
    r.marker = h.marker;
    r.interval = h.interval;
    double rad =
        h.haspos ? std::sqrt(h.pos[0] * h.pos[0] + h.pos[1] * h.pos[1] + h.pos[2] * h.pos[2]) : 0.0;
    if (h.haspos && rad > 6.2e6 && rad < 6.6e6) {
        r.hasref = r.refheader = true;
        std::memcpy(r.ref, h.pos, sizeof r.ref);
        r.refsrc = "the header's APPROX POSITION XYZ";
    }
    (void)o;
    return 1;
}

// the next data epoch into r.e (events handled on the way): 1, 0 the end, -1 bad input
static int fetch(receiver &r, const prepopts &o)
{
    for (;;) {
        int k = obsnext(r.rd, r.e);
        if (k < 0) {
            std::fprintf(stderr, "%s: %s\n", progname, r.rd.err.c_str());
            return -1;
        }
        if (k == 0) return 0;
        obsepoch &e = r.e;
        r.st.epochsin++;
        if (e.flag >= 2 && e.flag <= 5) {
            r.st.events[e.flag]++;
            // a new MARKER NAME is a new site: carried into the output as an event record
            for (const std::string &l : e.extra) {
                std::string_view lab = label(l);
                if (lab == "MARKER NAME") {
                    std::string name(l.substr(0, 60));
                    size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
                    name = a == std::string::npos ? "" : name.substr(a, b - a + 1);
                    if (name != r.marker) {
                        r.marker = name;
                        r.sitelines.clear();
                        r.sitelines.push_back(l.substr(0, 80));
                        for (const std::string &m : e.extra) {
                            std::string_view ml = label(m);
                            if (ml == "APPROX POSITION XYZ" || ml == "ANTENNA: DELTA H/E/N")
                                r.sitelines.push_back(m.substr(0, 80));
                        }
                        r.st.sitechanges++;
                    }
                }
                if (lab == "APPROX POSITION XYZ") {
                    double x[3];
                    bool good = true;
                    for (int j = 0; j < 3; j++) {
                        std::string f = l.substr(14 * static_cast<size_t>(j), 14);
                        char *end = nullptr;
                        x[j] = std::strtod(f.c_str(), &end);
                        good = good && end != f.c_str();
                    }
                    double rad = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
                    if (good && rad > 6.2e6 && rad < 6.6e6) {
                        std::memcpy(r.ref, x, sizeof r.ref);
                        r.hasref = true;
                    }
                }
            }
            continue;
        }
        if (e.flag == 6) {
            r.st.events[6]++;
            continue;
        }
        if (r.anyread && e.t < r.lastt - 1e-3) {
            r.st.backwards++;
            continue;
        }
        if (!r.anyread) r.st.first = e.t;
        r.st.last = e.t;
        if (r.anyread) {
            double d = e.t - r.lastt;
            if (r.interval <= 0 && d > 1e-3) r.interval = d;
            if (r.interval > 0 && d > 2 * r.interval + 1e-3) {
                r.st.gaps++;
                if (d > r.st.gaplen) r.st.gaplen = d, r.st.gapfrom = r.lastt;
            }
        }
        r.anyread = true;
        r.lastt = e.t;
        (void)o;
        return 1;
    }
}

// the GPS week and time of week of an epoch as the program reads them from its epoch line
static double tow(const obsepoch &e, int32_t &week)
{
    matrix m = {};
    m.a[0][0] = e.year % 100, m.a[0][1] = e.month, m.a[0][2] = e.day;
    m.a[0][3] = e.hour, m.a[0][4] = e.minute, m.a[0][5] = e.sec;
    double t = 0.0;
    getime(&t, &m);
    week = getweek(&m);
    return t;
}

// the epoch's usable GPS satellites with their ephemerides: the ones dropped are counted
static void candidates(receiver &r, store &s, std::vector<cand> &out)
{
    out.clear();
    const obsepoch &e = r.e;
    int32_t week = 0;
    tow(e, week);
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
            if (goodvalue(f) && plausible(f)) pt = static_cast<int>(k);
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
static void reference(receiver &r, const std::vector<cand> &cs, const navset &ns, double t)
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
    r.refheader = false;
}

static void elevations(receiver &r, std::vector<cand> &cs, const navset &ns, double t)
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
        k.up = k.elev > elmask; // the program's mask: strictly above
    }
}

// the four of least GDOP among the first n (seen from the reference, from the positions the
// elevations were found from): their indices (the first four when none rates)
static void bestfour(const std::vector<cand> &cs, size_t n, const receiver &r, size_t (&best)[4])
{
    std::vector<std::array<double, 3>> pos(n);
    for (size_t i = 0; i < n; i++) pos[i] = {cs[i].x[0], cs[i].x[1], cs[i].x[2]};
    double x0[3] = {r.ref[0], r.ref[1], r.ref[2]};
    if (!leastgdop(pos, x0, best))
        for (size_t j = 0; j < 4; j++) best[j] = j;
}

// the satellites in the order given: usable ones (above the mask) first, then the rest
static void arrange(std::vector<cand> &cs, order ord, receiver &r, double t)
{
    auto byelev = [](const cand &a, const cand &b) {
        bool an = std::isnan(a.elev), bn = std::isnan(b.elev);
        if (an != bn) return bn;
        if (!an && a.elev != b.elev) return a.elev > b.elev;
        return a.src < b.src;
    };
    auto rule = [&](const cand &a, const cand &b) {
        if (a.up != b.up) return a.up;
        switch (ord) {
        case ordprn:
            return a.prn < b.prn;
        case ordelevation:
        case ordgdop:
            return byelev(a, b);
        default:
            return a.src < b.src;
        }
    };
    std::stable_sort(cs.begin(), cs.end(), rule);
    if (ord == ordgdop && r.hasref) {
        size_t up = 0;
        while (up < cs.size() && cs[up].up) up++;
        if (up > 8) {
            // the search is the costly part of the conversion; geometry changes slowly, so the
            // four found stay for up to 5 minutes while all four remain usable
            size_t best[4];
            int found = 0;
            if (r.gcache.valid && std::fabs(wkwrap(t - r.gcache.t)) < 300.0)
                for (int j = 0; j < 4; j++)
                    for (size_t i = 0; i < up; i++)
                        if (cs[i].prn == r.gcache.prn[j]) best[j] = i, found++;
            if (found != 4) {
                bestfour(cs, up, r, best);
                r.gcache.valid = true;
                r.gcache.t = t;
                for (int j = 0; j < 4; j++) r.gcache.prn[j] = cs[best[j]].prn;
            }
            std::vector<cand> front, rest;
            for (size_t i = 0; i < up; i++)
                (std::find(best, best + 4, i) != best + 4 ? front : rest).push_back(cs[i]);
            front.insert(front.end(), rest.begin(), rest.end());
            std::copy(front.begin(), front.end(), cs.begin());
        }
    }
}

// ---- writing ----------------------------------------------------------------------------------

static void writeheader(receiver &r, const prepopts &o)
{
    const obsheader &h = r.rd.h;
    std::string s;
    s += hline("     2.10           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    char b[128];
    std::snprintf(b, sizeof b, "%-20s%-20s%s", "talvex-prep " TV_VERSION, "", now().c_str());
    s += hline(b, "PGM / RUN BY / DATE");
    std::string base =
        r.path.substr(r.path.rfind('/') == std::string::npos ? 0 : r.path.rfind('/') + 1);
    s += hline("converted from " + base, "COMMENT");
    char v[16];
    std::snprintf(v, sizeof v, "%.2f", h.version);
    s += hline("from RINEX " + std::string(v) + " (" + tpacking(r.rd.t) + ")", "COMMENT");
    s += hline("GPS only, pseudorange " +
                   std::string(typesof(h, 'G')[static_cast<size_t>(r.prlist[0])]) +
                   ", satellites by " + ordernames[o.ord],
               "COMMENT");
    for (const std::string &l : h.keep) {
        std::string k = l;
        while (!k.empty() && k.back() == ' ') k.pop_back();
        s += k + "\n";
    }
    s += hline("     1     1", "WAVELENGTH FACT L1/2");
    s += hline(o.garmin ? "     2    C1    L1" : "     4    C1    L1    L2    P2",
               "# / TYPES OF OBSERV");
    if (r.interval > 0) {
        std::snprintf(b, sizeof b, "%10.3f", r.interval * o.every);
        s += hline(b, "INTERVAL");
    }
    const obsepoch &e = r.e;
    std::snprintf(b, sizeof b, "%6d%6d%6d%6d%6d%13.7f     GPS", e.year, e.month, e.day, e.hour,
                  e.minute, e.sec);
    s += hline(b, "TIME OF FIRST OBS");
    s += hline("", "END OF HEADER");
    put(*r.out, s);
    r.headerdone = true;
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

// the value of field k of a record at p (14 characters), or 0.000 when blank or too wide for
// the layout's columns (checkfields has made sure that every field that is there is a number)
static void value(receiver &r, char *p, const char *rec, const std::vector<int> &list,
                  bool needblank, char &ss)
{
    for (int k : list) {
        const char *f = rec + 16 * k;
        if (blankfield(f)) continue;
        if (needblank && f[0] != ' ') {
            r.st.wide++;
            break;
        }
        std::memcpy(p, f, 14);
        if (f[15] >= '0' && f[15] <= '9') ss = f[15];
        return;
    }
    r.st.zeros++;
    std::memcpy(p, "         0.000", 14);
}

static int writeepoch(receiver &r, const prepopts &o, const std::vector<cand> &cs)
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
    size_t cap = o.garmin ? 12 : 11;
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
        r.st.prused[static_cast<size_t>(k.prtype)]++;
        std::memcpy(b, k.pr.data(), 14);
        b[14] = b[15] = ' ';
        char ss1 = '0', ss2 = '0';
        value(r, b + 16, k.rec, r.l1list, false, ss1);
        size_t len = 30;
        if (!o.garmin) {
            b[30] = ' ';
            value(r, b + 32, k.rec, r.l2list, true, ss2);
            b[46] = ' ';
            char dummy;
            value(r, b + 48, k.rec, r.p2list, true, dummy);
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
        r.out = create(o.out + "/" + r.stem + ext, o.force);
        if (!r.out) return 0;
        r.firstout = e.t;
    }
    if (!r.headerdone) writeheader(r, o);
    put(*r.out, r.buf);
    r.lastout = e.t;
    r.st.epochsout++;
    int64_t listed = static_cast<int64_t>(cs.size()), up = 0;
    for (const cand &k : cs) up += k.up;
    if (listed > r.st.maxlisted) r.st.maxlisted = listed;
    if (up > 12) r.st.over12++;
    if (up < 4) r.st.under4++;
    return 1;
}

// checks the copied fields of the candidates: a field that is no number is bad input
static bool checkfields(const receiver &r, const std::vector<cand> &cs)
{
    for (const cand &k : cs) {
        const std::vector<int> *lists[] = {&r.prlist, &r.l1list, &r.l2list, &r.p2list};
        for (auto *l : lists)
            for (int f : *l) {
                const char *p = k.rec + 16 * f;
                if (!blankfield(p) && !goodvalue(p)) {
                    std::fprintf(
                        stderr, "%s: %s:%lld: not a number in an observation of G%02d: '%.14s'\n",
                        progname, r.path.c_str(), static_cast<long long>(k.line), k.prn, p);
                    return false;
                }
            }
    }
    return true;
}

// ---- windows ----------------------------------------------------------------------------------

// what follows hh:mm in a time: nothing, or ":" and the seconds
static bool seconds(const char *rest, double &sec)
{
    if (*rest == ':') {
        char *end = nullptr;
        sec = std::strtod(rest + 1, &end);
        if (end == rest + 1) return false;
        rest = end;
    }
    return *rest == 0;
}

bool parsetime(const std::string &s, double day0, double &t)
{
    int y, mo, d, h, mi;
    double sec = 0.0;
    char sep;
    int used = 0;
    // a date and a time
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &used) == 6 &&
        (sep == ' ' || sep == 'T')) {
        if (!seconds(s.c_str() + used, sec)) return false;
    } else if (std::sscanf(s.c_str(), "%d %d %d %d %d%n", &y, &mo, &d, &h, &mi, &used) == 5 &&
               y > 999) {
        const char *rest = s.c_str() + used;
        char *end = nullptr;
        double v = std::strtod(rest, &end);
        if (end != rest) sec = v, rest = end;
        while (*rest == ' ') rest++;
        if (*rest) return false;
    } else if (std::sscanf(s.c_str(), "%2d:%2d%n", &h, &mi, &used) == 2) {
        if (!seconds(s.c_str() + used, sec)) return false;
        if (h < 0 || h > 24 || mi < 0 || mi > 59 || !(sec >= 0 && sec < 60)) return false;
        t = day0 + h * 3600.0 + mi * 60.0 + sec;
        return true;
    } else {
        return false;
    }
    if (!cli::realtime(y, mo, d, h, mi, sec)) return false;
    t = cli::gpssec(y, mo, d, h, mi, sec);
    return true;
}

struct window {
    bool hasfrom, hasto, resolved;
    double from, to;
    int every;
    double day0; // start of the day the --every steps count from
};

// 1 keep, 0 out of the window, -1 thinned
static int inwindow(window &w, const prepopts &o, double t, double interval)
{
    if (!w.resolved) {
        double day0 = std::floor(t / 86400.0) * 86400.0;
        if (o.hasfrom && !parsetime(o.fromtext, day0, w.from)) return 0;
        if (o.hasto && !parsetime(o.totext, day0, w.to)) return 0;
        w.day0 = day0;
        w.resolved = true;
    }
    if (w.hasfrom && t < w.from - 1e-6) return 0;
    if (w.hasto && t >= w.to - 1e-6) return 0;
    if (w.every > 1 && interval > 0) {
        long long k = std::llround((t - w.day0) / interval);
        if (k % w.every != 0) return -1;
    }
    return 1;
}

// ---- the report -------------------------------------------------------------------------------

static void report(const receiver &r, const prepopts &o)
{
    if (o.quiet) return;
    const obsheader &h = r.rd.h;
    const stats &s = r.st;
    std::FILE *f = stderr;
    std::fprintf(f, "%s: %s: %s, %s\n", progname, r.path.c_str(),
                 kindtext(h.version, 'O', h.sys).c_str(), tpacking(r.rd.t).c_str());
    std::fprintf(f, "  station %s",
                 h.marker.empty() ? "(no MARKER NAME)" : ("'" + h.marker + "'").c_str());
    if (s.epochsin > 0 && r.anyread)
        std::fprintf(f, ", epochs %s to %s", cli::timestr(s.first).c_str(),
                     cli::timestr(s.last).c_str());
    if (r.interval > 0) std::fprintf(f, ", interval %g s", r.interval);
    std::fputc('\n', f);
    const auto &ts = typesof(h, 'G');
    std::fprintf(f, "  pseudorange %s", ts[static_cast<size_t>(r.prlist[0])].c_str());
    for (size_t k = 1; k < r.prlist.size(); k++)
        if (s.prused[k])
            std::fprintf(f, ", %s where it was blank (%lld)",
                         ts[static_cast<size_t>(r.prlist[k])].c_str(),
                         static_cast<long long>(s.prused[k]));
    std::fprintf(f, "; elevations from %s\n",
                 r.hasref ? r.refsrc.c_str() : "nothing (no position known)");
    std::fprintf(f,
                 "  epochs: %lld read, %lld written; satellites per epoch written: at most %lld; "
                 "%lld epochs "
                 "with more than 12 usable, %lld with fewer than 4\n",
                 static_cast<long long>(s.epochsin), static_cast<long long>(s.epochsout),
                 static_cast<long long>(s.maxlisted), static_cast<long long>(s.over12),
                 static_cast<long long>(s.under4));
    std::string d;
    auto add = [&](int64_t n, const std::string &what) {
        if (n) d += (d.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    std::string sys;
    int64_t other = 0;
    for (int k = 0; k < 26; k++)
        if (s.other[k]) {
            other += s.other[k];
            sys += std::string(sys.empty() ? "" : " ") + static_cast<char>('A' + k) + " " +
                   std::to_string(s.other[k]);
        }
    add(other, "of other systems (" + sys + ")");
    add(s.nopr, "without an L1 pseudorange");
    add(s.badpr, "with a pseudorange no receiver measures (outside 17000 to 33000 km)");
    add(s.noeph, "without an ephemeris");
    add(s.outfit, "without an ephemeris within its fit interval");
    add(s.unhealthy, "marked unhealthy");
    add(s.repeated, "listed twice");
    add(s.overflow,
        o.garmin ? "beyond the 12 places of an epoch" : "beyond the 11 places of an epoch");
    std::fprintf(f, "  satellites dropped: %s\n", d.empty() ? "none" : d.c_str());
    d.clear();
    add(s.events[2] + s.events[3] + s.events[4] + s.events[5], "event records (flags 2 to 5)");
    add(s.events[6], "cycle-slip records (flag 6)");
    add(s.window, "outside --from/--to");
    add(s.thinned, "thinned by --every");
    add(s.backwards, "going back in time");
    add(s.nosat, "without a usable GPS satellite");
    std::fprintf(f, "  epochs dropped: %s\n", d.empty() ? "none" : d.c_str());
    if (s.sitechanges)
        std::fprintf(f, "  site changes carried (event records with a new MARKER NAME): %lld\n",
                     static_cast<long long>(s.sitechanges));
    d.clear();
    add(s.zeros, "blank observations written as 0.000 (the layout needs every number)");
    add(s.wide, "of them too wide for the layout's columns");
    add(s.clockzero, "receiver clock offsets beyond 99 s written as 0");
    if (!d.empty()) std::fprintf(f, "  changed: %s\n", d.c_str());
    if (s.gaps)
        std::fprintf(f, "  gaps longer than twice the interval: %lld, the longest %g s from %s\n",
                     static_cast<long long>(s.gaps), s.gaplen, cli::timestr(s.gapfrom).c_str());
    else
        std::fprintf(f, "  gaps longer than twice the interval: none\n");
}

// ---- progress ---------------------------------------------------------------------------------

struct progress {
    bool on;
    double start, last;
    bool shown;
};

static double mono()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

static void tick(progress &p, const receiver &r)
{
    if (!p.on || (r.st.epochsin & 255) != 0) return;
    double t = mono();
    if (t - p.start < 0.5 || t - p.last < 0.2) return;
    p.last = t;
    p.shown = true;
    std::fprintf(stderr, "\r%s: %s: %3.0f%% read, %lld epochs\033[K", progname, r.path.c_str(),
                 100.0 * tshare(r.rd.t), static_cast<long long>(r.st.epochsin));
    std::fflush(stderr);
}

static void untick(progress &p)
{
    if (p.shown) std::fputs("\r\033[K", stderr);
    p.shown = false;
}

// ---- the conversion ---------------------------------------------------------------------------

static std::string navheader(const navset &ns, size_t files)
{
    std::string s;
    s += hline("     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE");
    char b[128];
    std::snprintf(b, sizeof b, "%-20s%-20s%s", "talvex-prep " TV_VERSION, "", now().c_str());
    s += hline(b, "PGM / RUN BY / DATE");
    s += hline("merged from " + std::to_string(files) + " file" + (files > 1 ? "s" : "") +
                   ", GPS records in time order",
               "COMMENT");
    if (!ns.ion[0].empty()) s += hline(ns.ion[0], "ION ALPHA");
    if (!ns.ion[1].empty()) s += hline(ns.ion[1], "ION BETA");
    if (!ns.leap.empty()) s += hline(ns.leap, "LEAP SECONDS");
    s += hline("", "END OF HEADER");
    return s;
}

static outptr writenav(const navset &ns, const prepopts &o, const std::string &stem, int yy)
{
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%02dn", yy);
    outptr f = create(o.out + "/" + stem + ext, o.force);
    if (!f) return nullptr;
    put(*f, navheader(ns, o.nav.size()));
    for (const std::string &t : ns.text) put(*f, t);
    return f;
}

int convert(const prepopts &o, navset &ns)
{
    std::vector<std::vector<int>> byprn(100);
    for (size_t k = 0; k < ns.recs.size(); k++)
        if (ns.recs[k].prn < 100)
            byprn[static_cast<size_t>(ns.recs[k].prn)].push_back(static_cast<int>(k));
    store s = {};
    s.ns = &ns;
    s.byprn = &byprn;
    size_t nr = o.pair ? 2 : 1;
    std::vector<std::unique_ptr<receiver>> rx;
    for (size_t i = 0; i < nr; i++) {
        rx.emplace_back(new receiver());
        if (!open(*rx[i], o, o.obs[i], i == 0 ? o.name : o.rover)) return 1;
    }
    window w = {};
    w.hasfrom = o.hasfrom, w.hasto = o.hasto, w.every = o.every;
    progress pg = {};
    pg.on = !o.quiet && isatty(2);
    pg.start = pg.last = mono();
    for (auto &r : rx) {
        int k = fetch(*r, o);
        if (k < 0) return 1;
        r->have = k == 1;
    }
    if (o.hasfrom || o.hasto) {
        double day0 = std::floor((rx[0]->have ? rx[0]->e.t : 0.0) / 86400.0) * 86400.0, t;
        if ((o.hasfrom && !parsetime(o.fromtext, day0, t)) ||
            (o.hasto && !parsetime(o.totext, day0, t))) {
            std::fprintf(
                stderr, "%s: --from/--to: not a time: %s\n", progname,
                (o.hasfrom && !parsetime(o.fromtext, day0, t) ? o.fromtext : o.totext).c_str());
            return 1;
        }
    }
    std::vector<cand> cs[2];
    for (;;) {
        // the next epoch: the earlier of the two receivers, both when their seconds agree
        bool use[2] = {false, false};
        if (nr == 1) {
            use[0] = rx[0]->have;
        } else {
            receiver &a = *rx[0], &b = *rx[1];
            if (a.have && b.have) {
                double ta = std::round(a.e.t), tb = std::round(b.e.t);
                use[0] = ta <= tb;
                use[1] = tb <= ta;
            } else {
                use[0] = a.have, use[1] = b.have;
            }
        }
        if (!use[0] && !use[1]) break;
        bool both = use[0] && use[1];
        // the program's store at this epoch: rebuilt by the stationary (or only) receiver's times
        size_t lead = use[0] ? 0 : 1;
        int32_t leadweek = 0;
        double leadtow = tow(rx[lead]->e, leadweek);
        // in a pair the program reads the store's epochs from the paired ones only
        bool moves = nr == 1 || both;
        store saved = s;
        if (moves || !s.built) advance(s, leadweek, leadtow);
        bool wrote = false;
        for (size_t i = 0; i < nr; i++) {
            if (!use[i]) continue;
            receiver &r = *rx[i];
            int kw = inwindow(w, o, r.e.t, r.interval);
            if (kw <= 0) {
                (kw == 0 ? r.st.window : r.st.thinned)++;
                continue;
            }
            candidates(r, s, cs[i]);
            if (!checkfields(r, cs[i])) return 1;
            int32_t week = 0;
            double t = tow(r.e, week);
            reference(r, cs[i], ns, t);
            elevations(r, cs[i], ns, t);
            arrange(cs[i], o.ord, r, t);
        }
        if (both && !cs[0].empty() && !cs[1].empty()) {
            // the satellites both can use first, in the stationary receiver's order
            auto common = [&](const std::vector<cand> &x, const std::vector<cand> &y, int16_t prn) {
                (void)x;
                for (const cand &k : y)
                    if (k.prn == prn) return k.up;
                return false;
            };
            std::vector<cand> a0, a1, r0, r1;
            for (const cand &k : cs[0])
                (k.up && common(cs[0], cs[1], k.prn) ? a0 : r0).push_back(k);
            for (const cand &k : a0)
                for (const cand &q : cs[1])
                    if (q.prn == k.prn) a1.push_back(q);
            for (const cand &q : cs[1])
                if (!(q.up && common(cs[1], cs[0], q.prn))) r1.push_back(q);
            a0.insert(a0.end(), r0.begin(), r0.end());
            a1.insert(a1.end(), r1.begin(), r1.end());
            cs[0] = a0, cs[1] = a1;
        }
        for (size_t i = 0; i < nr; i++) {
            if (!use[i]) continue;
            receiver &r = *rx[i];
            int kw = inwindow(w, o, r.e.t, r.interval);
            if (kw > 0) {
                if (cs[i].empty()) {
                    r.st.nosat++;
                } else {
                    if (!writeepoch(r, o, cs[i])) return 1;
                    wrote = true;
                }
            }
            tick(pg, r);
            int k = fetch(r, o);
            if (k < 0) return 1;
            r.have = k == 1;
        }
        if (!wrote || !moves) s = saved; // the program's store did not move for this epoch
    }
    untick(pg);
    for (auto &r : rx) {
        if (r->st.epochsout == 0) {
            report(*r, o);
            std::fprintf(stderr, "%s: %s: no epoch to write: ", progname, r->path.c_str());
            const stats &st = r->st;
            int64_t gps = st.nopr + st.noeph + st.outfit + st.unhealthy;
            int64_t other = 0;
            for (int k = 0; k < 26; k++) other += st.other[k];
            if (st.epochsin == 0)
                std::fprintf(stderr, "the file holds no epoch\n");
            else if (gps == 0 && other > 0)
                std::fprintf(stderr, "no GPS data (only other systems' satellites)\n");
            else if (st.noeph + st.outfit > 0 && st.noeph + st.outfit >= gps)
                std::fprintf(stderr,
                             "no navigation record covers its GPS satellites (epochs %s to %s)\n",
                             cli::timestr(st.first).c_str(), cli::timestr(st.last).c_str());
            else if (st.window + st.thinned > 0)
                std::fprintf(stderr, "every epoch lies outside the window\n");
            else
                std::fprintf(stderr, "no usable GPS satellite in any epoch\n");
            return 1;
        }
    }
    // the navigation copies and the station file, then everything renamed into place
    std::vector<outptr> navs;
    for (auto &r : rx) {
        navs.push_back(writenav(ns, o, r->stem, r->yy));
        if (!navs.back()) return 1;
    }
    outptr alice;
    if (o.alice) {
        double lat, lon, h;
        if (o.hasstation) {
            lat = o.station[0], lon = o.station[1], h = o.station[2];
        } else {
            const obsheader &hd = rx[0]->rd.h;
            if (!hd.haspos) {
                std::fprintf(stderr,
                             "%s: %s: no APPROX POSITION XYZ for the station file alice "
                             "(give --station LAT LON H)\n",
                             progname, rx[0]->path.c_str());
                return 1;
            }
            uvw3geo(hd.pos[0], hd.pos[1], hd.pos[2], lat, lon, h);
        }
        alice = create(o.out + "/alice", o.force);
        if (!alice) return 1;
        char b[128];
        std::snprintf(b, sizeof b, "%.9f\n%.9f\n%.4f\n", lat, lon, h);
        put(*alice, b);
    }
    for (auto &r : rx) report(*r, o);
    if (!o.quiet)
        std::fprintf(
            stderr,
            "%s: navigation: %lld GPS records read, %lld duplicates removed, %lld "
            "rejected, %zu written%s\n",
            progname, static_cast<long long>(ns.read), static_cast<long long>(ns.duplicates),
            static_cast<long long>(ns.rejected), ns.recs.size(),
            ns.blanks ? (" (" + std::to_string(ns.blanks) + " blank fields written as 0)").c_str()
                      : "");
    for (auto &r : rx)
        if (!commit(*r->out)) return 1;
    for (auto &n : navs)
        if (!commit(*n)) return 1;
    if (alice && !commit(*alice)) return 1;
    if (!o.quiet) {
        for (size_t i = 0; i < rx.size(); i++)
            std::fprintf(stderr, "%s: wrote %s (%lld epochs, %s layout) and %s\n", progname,
                         rx[i]->out->final.c_str(), static_cast<long long>(rx[i]->st.epochsout),
                         o.garmin ? "Garmin" : "Leica", navs[i]->final.c_str());
        if (alice) std::fprintf(stderr, "%s: wrote %s\n", progname, alice->final.c_str());
    }
    return 0;
}

} // namespace tv
