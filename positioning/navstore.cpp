// positioning/navstore.cpp: the navigation store of every system, merged from several files
#include "positioning/positioning.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv::pos {

// GPS - UTC (s) on a UTC date given as seconds from 1980-01-06 00:00 of UTC's calendar
static int leapat(double utcs)
{
    int n = 0;
    for (int i = 0; i < nleaps; i++) {
        const leapsec &l = leaps[i];
        if (gpssec(l.y, l.mo, l.d, 0, 0, 0.0) <= utcs) n = l.n;
    }
    return n;
}

// BeiDou time is GPS time less 14 s; its weeks count from 2006-01-01 (GPS week 1356)
constexpr double bdt2gps = 14.0;
constexpr int bdtweek0 = 1356;

// A time of the week (toe, the transmission time) as seconds of the time scale: in the week of
// the clock's epoch near (the same scale), or the one before or after, whichever is nearest.
// The record's week number is not needed (some writers give it modulo 1024).
static double weeksec(double tow, double near)
{
    double t = std::floor(near / 604800.0) * 604800.0 + tow;
    if (t - near > 302400.0) t -= 604800.0;
    if (t - near < -302400.0) t += 604800.0;
    return t;
}

static bool tokeph(const navrec &r, keph &k)
{
    const double *v = r.v;
    k.sys = r.sys;
    k.prn = r.prn;
    k.sat = static_cast<int16_t>(satidx(r.sys, r.prn));
    if (k.sat < 0) return false;
    k.toc = r.tocs + (r.sys == 'C' ? bdt2gps : 0.0);
    k.af0 = v[0], k.af1 = v[1], k.af2 = v[2];
    k.iode = static_cast<int32_t>(v[3]);
    k.crs = v[4], k.deln = v[5], k.m0 = v[6];
    k.cuc = v[7], k.e = v[8], k.cus = v[9], k.sqrta = v[10];
    k.toes = v[11], k.cic = v[12], k.omg0 = v[13], k.cis = v[14];
    k.i0 = v[15], k.crc = v[16], k.omg = v[17], k.omgd = v[18];
    k.idot = v[19];
    k.week = static_cast<int32_t>(v[21]);
    k.sva = v[23];
    k.health = static_cast<int32_t>(v[24]);
    k.tgd[0] = v[25];
    k.fit = 7200.0;
    switch (r.sys) {
    case 'G':
        k.iodc = static_cast<int32_t>(v[26]);
        k.fit = v[28] > 4.0 ? v[28] * 1800.0 : 7200.0;
        break;
    case 'J':
        k.iodc = static_cast<int32_t>(v[26]);
        k.fit = 3600.0;
        break;
    case 'E': {
        k.tgd[1] = v[26];
        int ds = static_cast<int>(v[20]);
        if (r.type[0])
            k.src = r.type[0] == 'F' ? 2 : 1;
        else
            k.src = (ds & 2) || ((ds & 256) && !(ds & 5)) ? 2 : 1;
        k.fit = 10800.0;
        break;
    }
    case 'C':
        k.tgd[1] = v[26];
        k.iodc = static_cast<int32_t>(v[28]);
        k.week += bdtweek0;
        k.src = r.type[0] ? (r.type[1] == '2' ? 2 : 1) : 0;
        k.fit = 7200.0;
        break;
    }
    double off = r.sys == 'C' ? bdt2gps : 0.0;
    k.toe = weeksec(k.toes, k.toc - off) + off;
    k.ttr = r.nf > 27 && v[27] != 0.0 ? weeksec(v[27], k.toc - off) + off : 0.0;
    k.file = r.file;
    k.line = r.line;
    return true;
}

static bool togeph(const navrec &r, int leap, geph &g)
{
    const double *v = r.v;
    g.prn = r.prn;
    g.sat = static_cast<int16_t>(satidx('R', r.prn));
    if (g.sat < 0) return false;
    int n = leap >= 0 ? leap : leapat(r.tocs);
    g.toe = r.tocs + n;
    g.taun = -v[0];
    g.gamn = v[1];
    for (int j = 0; j < 3; j++) {
        g.pos[j] = v[3 + 4 * j] * 1e3;
        g.vel[j] = v[4 + 4 * j] * 1e3;
        g.acc[j] = v[5 + 4 * j] * 1e3;
    }
    g.health = static_cast<int32_t>(v[6]);
    g.frq = static_cast<int16_t>(v[10]);
    g.age = v[14];
    g.file = r.file;
    g.line = r.line;
    return true;
}

// the eight coefficients of a header's ionosphere text in RINEX 2 form ("  " then four D12.4)
static bool ioncoefs(const std::string &text, double *c)
{
    if (text.size() < 50) return false;
    for (int k = 0; k < 4; k++) {
        bool b;
        if (!navnumber(std::string_view(text).substr(2 + 12 * static_cast<size_t>(k), 12), c[k], b))
            return false;
    }
    return true;
}

// a record into the store: kept, or counted as read again (the same toe and issue from another
// file); a GLONASS record's time from the leap seconds known so far (else the table's)
static void addrec(navstore &nav, const navrec &r)
{
    int s = sysidx(r.sys);
    if (r.sys == 'R') {
        geph g;
        if (!togeph(r, nav.leap, g)) return;
        auto &v = nav.g[static_cast<size_t>(g.prn)];
        bool dup = false;
        for (const geph &q : v)
            if (q.toe == g.toe) dup = true;
        if (dup) {
            nav.count[s].duplicates++;
            return;
        }
        v.push_back(g);
        nav.count[s].kept++;
        if (g.health) nav.count[s].unhealthy++;
        if (g.frq >= -7 && g.frq <= 13) nav.glofrq[static_cast<size_t>(g.prn)] = g.frq;
        nav.first = std::min(nav.first, g.toe), nav.last = std::max(nav.last, g.toe);
    } else {
        keph k;
        if (!tokeph(r, k)) return;
        auto &v = nav.k[static_cast<size_t>(k.sat)];
        bool dup = false;
        for (const keph &q : v)
            if (q.toe == k.toe && q.iode == k.iode && q.src == k.src && q.af0 == k.af0) dup = true;
        if (dup) {
            nav.count[s].duplicates++;
            return;
        }
        v.push_back(k);
        nav.count[s].kept++;
        if (k.health) nav.count[s].unhealthy++;
        nav.first = std::min(nav.first, k.toe), nav.last = std::max(nav.last, k.toe);
    }
}

int navload(navstore &nav, const std::vector<std::string> &paths, std::string &err)
{
    return navload(nav, paths, err, -1e300, 1e300);
}

int navload(navstore &nav, const std::vector<std::string> &paths, std::string &err, double from,
            double to)
{
    nav.glofrq.fill(99);
    nav.from = from, nav.to = to;
    nav.first = 1e300, nav.last = -1e300;
    double tmin = 1e300, tmax = -1e300;
    int64_t outside = 0;
    for (size_t i = 0; i < paths.size(); i++) {
        navfile nf;
        nf.allonly = true;
        nf.from = from, nf.to = to;
        if (!navreadall(paths[i], static_cast<int16_t>(i), nf, err)) return 0;
        nav.files.push_back(paths[i]);
        for (const std::string &n : nf.notes) nav.notes.push_back(tname(paths[i]) + ": " + n);
        for (const navbad &b : nf.bad) {
            int s = sysidx(b.sys);
            if (s >= 0) nav.count[s].read++, nav.count[s].refused++;
            nav.bad.push_back(b);
        }
        for (int k = 0; k < 26; k++) nav.unused[k] += nf.unused[k];
        if (!nav.hasion) {
            double a[4], b[4];
            bool got = false;
            if (!nf.ions.empty())
                got = ioncoefs(nf.ions[0].ion[0], a) && ioncoefs(nf.ions[0].ion[1], b);
            if (!got) got = ioncoefs(nf.ion[0], a) && ioncoefs(nf.ion[1], b);
            if (got) {
                for (int k = 0; k < 4; k++) nav.ion[k] = a[k], nav.ion[4 + k] = b[k];
                nav.hasion = true;
            }
        }
        if (nav.leap < 0 && nf.leapsec >= 0) nav.leap = nf.leapsec;
        if (nav.leap < 0 && !nf.leap.empty()) {
            double x;
            bool b;
            if (navnumber(std::string_view(nf.leap).substr(0, 6), x, b) && !b)
                nav.leap = static_cast<int>(x);
        }
        // each file's records into the store as it is read: memory that of the store and one
        // file's window of records
        for (const navrec &r : nf.all) {
            int s = sysidx(r.sys);
            if (s >= 0) nav.count[s].read++;
            addrec(nav, r);
        }
        for (int s = 0; s < nsys; s++) {
            int64_t d = nf.alldup[syschars[s] - 'A'], o = nf.outside[syschars[s] - 'A'];
            nav.count[s].read += d + o;
            nav.count[s].duplicates += d;
            nav.count[s].outside += o;
            outside += o;
        }
        tmin = std::min(tmin, nf.tmin), tmax = std::max(tmax, nf.tmax);
    }
    int64_t usable = 0;
    for (auto &v : nav.k) {
        std::stable_sort(v.begin(), v.end(),
                         [](const keph &a, const keph &b) { return a.toe < b.toe; });
        for (const keph &k : v) usable += k.health == 0;
    }
    for (auto &v : nav.g) {
        std::stable_sort(v.begin(), v.end(),
                         [](const geph &a, const geph &b) { return a.toe < b.toe; });
        for (const geph &g : v) usable += g.health == 0;
    }
    // the span of every record read (epochs of the first lines: toe's within hours)
    if (tmin < nav.first) nav.first = tmin;
    if (tmax > nav.last) nav.last = tmax;
    if (usable == 0 && outside > 0) return 1; // a window without records: the epochs will say
    if (usable == 0) {
        err = "no usable ephemeris of GPS, GLONASS, Galileo, BeiDou or QZSS in the navigation "
              "file" +
              std::string(paths.size() > 1 ? "s" : "") + " given";
        if (!nav.bad.empty())
            err += " (" + std::to_string(nav.bad.size()) +
                   " refused, the first: " + tname(paths[static_cast<size_t>(nav.bad[0].file)]) +
                   ":" + std::to_string(nav.bad[0].line) + ": " + nav.bad[0].why + ")";
        return 0;
    }
    return 1;
}

void navfreqs(navstore &nav, const obsheader &h)
{
    for (int s = 1; s <= 32 && s < maxprn; s++) {
        int8_t f = h.glofrq[static_cast<size_t>(s - 1)];
        if (nav.glofrq[static_cast<size_t>(s)] == 99 && f != 99)
            nav.glofrq[static_cast<size_t>(s)] = f;
    }
}

// the largest distance from toe a system's record is used at, s
static double maxdt(const keph &k)
{
    switch (k.sys) {
    case 'G':
        return k.fit > 7200.0 ? k.fit : 7200.0;
    case 'J':
        return 7200.0;
    case 'E':
        return 10800.0;
    default:
        return 7200.0;
    }
}

const keph *selkeph(const navstore &nav, int sat, double t)
{
    if (sat < 0 || sat >= nsatmax) return nullptr;
    const auto &v = nav.k[static_cast<size_t>(sat)];
    auto it =
        std::lower_bound(v.begin(), v.end(), t, [](const keph &k, double x) { return k.toe < x; });
    const keph *after = nullptr, *before = nullptr;
    for (auto j = it; j != v.end() && !after; ++j)
        if (!j->health) after = &*j;
    for (auto j = it; j != v.begin() && !before;) {
        --j;
        if (!j->health) before = &*j;
    }
    // GPS and QZSS fit their records around toe: the nearest; Galileo and BeiDou fit theirs
    // from toe on: the latest before, a later one only when none is
    const keph *best;
    char sys = syschars[sat / maxprn];
    if (sys == 'E' || sys == 'C')
        best = before && t - before->toe <= maxdt(*before) ? before : after;
    else if (before && after)
        best = after->toe - t < t - before->toe ? after : before;
    else
        best = before ? before : after;
    if (!best || std::fabs(t - best->toe) > maxdt(*best)) return nullptr;
    // and those of Galileo and BeiDou not long before their toe (20 m off after two hours)
    if ((sys == 'E' || sys == 'C') && best->toe - t > 1800.0) return nullptr;
    return best;
}

const geph *selgeph(const navstore &nav, int prn, double t)
{
    if (prn < 1 || prn >= maxprn) return nullptr;
    const auto &v = nav.g[static_cast<size_t>(prn)];
    const geph *best = nullptr;
    double bd = 1e300;
    for (const geph &g : v) {
        if (g.health) continue;
        double d = std::fabs(g.toe - t);
        if (d < bd) bd = d, best = &g;
    }
    if (!best || bd > 1800.0) return nullptr;
    return best;
}

} // namespace tv::pos
