// tools/prep/nav.cpp: the navigation files read, merged in time order without duplicates, and
// each record written in the RINEX 2 form the program reads
#include "observations/observations.h"
#include "tools/prep/prep.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tv::prep {

static const char zero[] = " 0.000000000000D+00";

// the lines of a record in RINEX 2 form; blank fields the program needs become zero
static std::string navtext(const navrecord &r, int64_t &blanks)
{
    char b[128];
    std::snprintf(b, sizeof b, "%2d %02d%3d%3d%3d%3d%5.1f", r.prn, r.year % 100, r.month, r.day,
                  r.hour, r.minute, r.sec);
    std::string s = b;
    auto put = [&](int k) {
        bool isblank = r.f[k][0] == ' ' && std::strspn(r.f[k], " ") == 19;
        if (isblank) blanks++;
        s += isblank ? zero : r.f[k];
    };
    for (int k = 0; k < 3; k++) put(k);
    for (int line = 0; line < 7; line++) {
        s += "\n   ";
        int n = line == 6 ? 2 : 4; // the last line: transmission time and fit interval
        for (int j = 0; j < n; j++) put(3 + 4 * line + j);
    }
    s += '\n';
    return s;
}

// the record as the program reads it from those lines
static ephemeris programeph(const std::string &text)
{
    matrix m = {};
    m.n = 8, m.m = 10;
    size_t p = 0;
    for (int row = 0; row < 8; row++) {
        size_t e = text.find('\n', p);
        char line[linecap];
        std::string l = text.substr(p, e - p);
        std::snprintf(line, sizeof line, "%s", l.c_str());
        vector v = {};
        int16_t n = getnums(v, line);
        for (int j = 0; j < n && j < 10; j++) m.a[row][j] = v.a[j];
        p = e + 1;
    }
    ephemeris eph = {};
    puteph(&eph, &m);
    return eph;
}

int navload(const prepopts &o, navset &ns)
{
    std::vector<navrecord> all;
    std::vector<std::string> nogps;
    for (size_t i = 0; i < o.nav.size(); i++) {
        navfile nf;
        std::string err;
        if (!navread(o.nav[i], static_cast<int16_t>(i), nf, err)) {
            cli::say(err);
            return 0;
        }
        if (!nf.nogps.empty()) {
            nogps.push_back(o.nav[i]);
            if (!o.quiet) cli::say(o.nav[i] + ": " + nf.nogps + ": no GPS record (skipped)");
            continue;
        }
        if (!o.quiet) {
            std::fprintf(stderr, "%s: %s: %s%s%s: %zu GPS records", cli::progname, o.nav[i].c_str(),
                         kindtext(nf.version, 'N', nf.sys).c_str(),
                         nf.packing == "plain" ? "" : " in ",
                         nf.packing == "plain" ? "" : nf.packing.c_str(), nf.recs.size());
            if (nf.duplicates)
                std::fprintf(stderr, ", %lld read again (dropped)",
                             static_cast<long long>(nf.duplicates));
            if (nf.other)
                std::fprintf(stderr, ", %lld of other systems skipped",
                             static_cast<long long>(nf.other));
            if (!nf.ions.empty())
                std::fprintf(stderr, ", %zu GPS ionosphere record%s", nf.ions.size(),
                             nf.ions.size() > 1 ? "s" : "");
            if (nf.otherkinds)
                std::fprintf(stderr,
                             ", %lld other records (not GPS LNAV ephemerides or ionosphere) "
                             "skipped",
                             static_cast<long long>(nf.otherkinds));
            if (nf.rejected)
                std::fprintf(stderr, ", %lld rejected (first at line %s)",
                             static_cast<long long>(nf.rejected), nf.rejectwhy.c_str());
            if (nf.ionbad)
                std::fprintf(stderr, ", %lld unreadable ionosphere records",
                             static_cast<long long>(nf.ionbad));
            std::fputc('\n', stderr);
        }
        if (!nf.cut.empty()) cli::say(nf.cut);
        ns.read += static_cast<int64_t>(nf.recs.size()) + nf.duplicates + nf.rejected;
        ns.duplicates += nf.duplicates;
        ns.rejected += nf.rejected;
        ns.other += nf.other;
        ns.otherkinds += nf.otherkinds;
        if (ns.ion[0].empty() && ns.ion[1].empty() && (!nf.ion[0].empty() || !nf.ion[1].empty())) {
            for (int k = 0; k < 2; k++) ns.ion[k] = nf.ion[k];
            ns.ionfile = o.nav[i];
        }
        ns.ions.insert(ns.ions.end(), nf.ions.begin(), nf.ions.end());
        if (ns.leap.empty()) ns.leap = nf.leap;
        all.insert(all.end(), nf.recs.begin(), nf.recs.end());
    }
    if (all.empty()) {
        std::string none = std::string("no usable GPS ephemeris in the navigation file") +
                           (o.nav.size() > 1 ? "s" : "") + " given";
        if (nogps.size() == o.nav.size()) {
            none += " (";
            for (size_t k = 0; k < nogps.size(); k++) none += (k ? ", " : "") + nogps[k];
            none += nogps.size() > 1 ? " hold other systems only)" : " holds other systems only)";
        }
        cli::say(none);
        return 0;
    }
    // time order, then satellite; the first of two records of the same issue stays (the
    // records are large: their indices are sorted)
    std::vector<size_t> order(all.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&all](size_t i, size_t j) {
        const navrecord &a = all[i], &b = all[j];
        if (a.tabs != b.tabs) return a.tabs < b.tabs;
        return a.prn < b.prn;
    });
    ns.recs.reserve(all.size());
    // the same record in two files: the first stays
    for (size_t i : order) {
        const navrecord &r = all[i];
        bool dup = false;
        for (size_t k = ns.recs.size(); k-- > 0;) {
            const navrecord &q = ns.recs[k];
            if (q.tabs != r.tabs) break;
            if (q.prn == r.prn && q.v[ntoe] == r.v[ntoe] && q.v[nweek] == r.v[nweek] &&
                q.v[niode] == r.v[niode])
                dup = true;
        }
        if (dup) {
            ns.duplicates++;
            continue;
        }
        ns.recs.push_back(r);
    }
    // a record no GPS satellite can broadcast (a field beyond what the message carries) is refused:
    // the program would take it as it is, and the satellite's fixes with it
    std::vector<navrecord> kept;
    kept.reserve(ns.recs.size());
    for (const navrecord &r : ns.recs) {
        int64_t blanks = 0;
        std::string text = navtext(r, blanks);
        ephemeris e = programeph(text);
        int16_t why = ephsane(e);
        if (why) {
            if (ns.impossible++ == 0) {
                char b[48];
                std::snprintf(b, sizeof b, "G%02d of %s", r.prn, timestr(r.tabs).c_str());
                ns.impossiblewhy = std::string(b) + " at " + o.nav[static_cast<size_t>(r.file)] +
                                   ":" + std::to_string(r.line) + ": " + ephwhy[why];
            }
            continue;
        }
        ns.blanks += blanks;
        kept.push_back(r);
        ns.text.push_back(text);
        ns.eph.push_back(e);
    }
    ns.recs.swap(kept);
    if (ns.impossible && !o.quiet)
        cli::say(
            std::to_string(ns.impossible) + " navigation record" + (ns.impossible > 1 ? "s" : "") +
            " refused: no GPS satellite can broadcast them (the first: " + ns.impossiblewhy + ")");
    if (ns.recs.empty()) {
        cli::say("no usable GPS ephemeris in the navigation files given: every record refused");
        return 0;
    }
    return 1;
}

void pickion(navset &ns, const prepopts &o, double t0)
{
    if (!ns.ionfile.empty()) {
        ns.ionfrom = "the header of " + ns.ionfile;
        return;
    }
    if (ns.ions.empty()) {
        ns.ionfrom = "";
        return;
    }
    const ionrec *pick = nullptr;
    for (const ionrec &r : ns.ions)
        if (r.t <= t0 + 1e-6 && (!pick || r.t >= pick->t)) pick = &r;
    bool first = !pick;
    if (first) pick = &ns.ions[0];
    for (int k = 0; k < 2; k++) ns.ion[k] = pick->ion[k];
    ns.ionfrom =
        std::string(first ? "the first" : "the last") + " GPS ionosphere record" +
        (first ? " (none was sent before the first epoch)" : " sent before the first epoch") +
        ", of " + timestr(pick->t) + " at " + o.nav[static_cast<size_t>(pick->file)] + ":" +
        std::to_string(pick->line);
}

} // namespace tv::prep
