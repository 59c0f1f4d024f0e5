// session/scripted.cpp: what a scripted run adds to the set-up: a failure fails (status 1, the
// reason on standard error), an earlier run's results are kept unless --force, files the program
// cannot read are named with what to do, and the positions of a differential run are checked
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tv {

// a line on standard error: "talvex: " and the text
static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *fmt, ...)
{
    char buf[1024];
    std::strcpy(buf, "talvex: ");
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf + 8, sizeof buf - 9, fmt, ap);
    va_end(ap);
    std::strcat(buf, "\n");
    eputs(buf);
}

void setupfail(const char *name, const char *why)
{
    if (opts.scripted) {
        say("%s: %s", name, why);
        quit(1);
    }
    quit(0);
}

void keepresults(const char *name)
{
    if (!opts.scripted || opts.force) return;
    if (txsize(name) > 0)
        setupfail(name, "holds the results of an earlier run; --force replaces them");
}

// what to do with files of today: the commands that read them, obs and nav in their places
static void todo(char *out, size_t cap, const char *obs, const char *nav)
{
    std::snprintf(out, cap,
                  "convert it with talvex-prep %s %s (or position from today's files with every "
                  "system: talvex-pos %s %s)",
                  obs, nav, obs, nav);
}

// whether rdhead found the file to be one the program cannot read (packed, another RINEX, or not
// of the kind wanted); what it is then written into why, with what to do (obs and nav: the
// observation and navigation files of the run, as the commands would name them)
static bool unreadable(const rnxhead &h, char want, const char *obs, const char *nav, char *why,
                       size_t cap)
{
    const char *what = want == 'O' ? "observation" : "navigation";
    char cmd[400];
    if (h.packing[0]) {
        todo(cmd, sizeof cmd, obs, nav);
        std::snprintf(why, cap, "%s data: %s", h.packing, cmd);
        return true;
    }
    if (!h.version[0]) return false; // the program's own reading decides
    if (h.filetype != want) {
        // the other kind of file in its place: the commands take it in its own place
        if (h.filetype == 'O' || h.filetype == 'N') {
            bool isobs = h.filetype == 'O';
            const char *self = want == 'O' ? obs : nav;
            todo(cmd, sizeof cmd, isobs ? self : "OBS", isobs ? "NAV..." : self);
            std::snprintf(why, cap, "RINEX %s %s data where the %s file is due%s%s", h.version,
                          isobs ? "observation" : "navigation", what,
                          h.version[0] == '2' ? "" : ": ", h.version[0] == '2' ? "" : cmd);
        } else {
            std::snprintf(why, cap, "a RINEX %s file of type %c, not %s data", h.version,
                          h.filetype ? h.filetype : '?', what);
        }
        return true;
    }
    if (h.version[0] != '2') {
        todo(cmd, sizeof cmd, obs, nav);
        std::snprintf(why, cap, "RINEX %s %s data: %s", h.version, what, cmd);
        return true;
    }
    return false;
}

void readableobs(const char *name, const char *nav, int16_t rtypen, int16_t ntypes)
{
    if (!opts.scripted) return;
    rnxhead h;
    char why[600], cmd[400];
    if (!rdhead(name, h)) setupfail(name, txwhy());
    if (unreadable(h, 'O', name, nav, why, sizeof why)) setupfail(name, why);
    todo(cmd, sizeof cmd, name, nav);
    if (h.ntypes < 0) {
        setupfail(name, "no # / TYPES OF OBSERV line in its header");
    } else if (h.typeline > 20) {
        std::snprintf(why, sizeof why,
                      "its # / TYPES OF OBSERV line is line %d, past the first 20 where the "
                      "program looks: %s",
                      h.typeline, cmd);
        setupfail(name, why);
    } else if (rtypen == 0 || h.ntypes != ntypes) {
        std::snprintf(why, sizeof why,
                      "RINEX %s observation data of %d types (%s), not the 4 of a Leica or the 2 "
                      "of a Garmin file: %s",
                      h.version, h.ntypes, h.types, cmd);
        setupfail(name, why);
    }
}

void readablenav(const char *name, const char *obs)
{
    if (!opts.scripted) return;
    rnxhead h;
    char why[600];
    if (!rdhead(name, h)) setupfail(name, txwhy());
    if (unreadable(h, 'N', obs, name, why, sizeof why)) setupfail(name, why);
}

void warn(const char *fmt, ...)
{
    if (!opts.scripted) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    say("warning: %s", buf);
}

static double apart(const double (&a)[3], const double (&b)[3])
{
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void sanity()
{
    if (!opts.scripted || mm == 0) return;
    rnxhead h1, h2;
    bool p1 = rdhead(oname1, h1) && h1.hasxyz, p2 = rdhead(oname2, h2) && h2.hasxyz;
    if (mm == 2 && p1) {
        const double st[3] = {rcr.a[0], rcr.a[1], rcr.a[2]};
        double d = apart(st, h1.xyz);
        if (d > stationgap)
            warn("the station's position (%s) lies %.1f km from the APPROX POSITION XYZ of %s: "
                 "are its co-ordinates right (latitude first, then longitude) and the files in "
                 "their order (the stationary unit's first)?",
                 opts.alice ? "alice" : "--station", d / 1000, oname1);
    }
    if (p1 && p2) {
        double d = apart(h1.xyz, h2.xyz);
        if (d > pairgap)
            warn("the APPROX POSITION XYZ of %s and %s lie %.0f km apart: are they the files of "
                 "two receivers of one survey?",
                 oname1, oname2, d / 1000);
    }
}

void notnav(const char *name, char *why, size_t cap)
{
    rnxhead h;
    const char *ends = "a navigation file's name ends in n (xx.93n)";
    if (!txexists(name) || !rdhead(name, h)) {
        std::snprintf(why, cap, "%s", ends);
        return;
    }
    char what[64];
    if (h.packing[0])
        std::snprintf(what, sizeof what, "%s data", h.packing);
    else if (h.version[0])
        std::snprintf(what, sizeof what, "RINEX %s %s data", h.version,
                      h.filetype == 'O'   ? "observation"
                      : h.filetype == 'N' ? "navigation"
                                          : "other");
    else
        what[0] = 0;
    if (h.packing[0] || (h.version[0] && h.version[0] != '2')) {
        // today's files: the commands that read them, this one in its place
        const char *obs = h.filetype == 'O' ? name : "OBS";
        const char *nav = h.filetype == 'O' ? "NAV..." : name;
        std::snprintf(why, cap,
                      "%s, not the RINEX 2 navigation file named like xx.93n that the program "
                      "reads: convert today's files with talvex-prep %s %s (it writes the .YYo "
                      "and .YYn files for talvex -a), or position from them with every system: "
                      "talvex-pos %s %s",
                      what, obs, nav, obs, nav);
    } else if (h.filetype == 'O') {
        std::snprintf(why, cap,
                      "%s: give its navigation file, the name ending in n (for xx.93o, xx.93n)",
                      what);
    } else if (h.filetype == 'N') {
        std::snprintf(why, cap,
                      "%s, but the program finds the observation, fix and marker files by the "
                      "name's last letter: give it a name ending in n (xx.93n) beside its "
                      "observation file (xx.93o)",
                      what);
    } else {
        std::snprintf(why, cap, "%s", ends);
    }
}

void noobs(const char *obs, const char *nav)
{
    char why[600];
    std::snprintf(why, sizeof why,
                  "%s (the observation file's name is the navigation file's, %s, with its last "
                  "letter o; for a navigation file of another name, such as a day's merged brdc "
                  "file, convert the two with talvex-prep OBS %s)",
                  txwhy(), nav, nav);
    setupfail(obs, why);
}

// "YYYY-MM-DD hh:mm:ss" of a time in s from the start of GPS time
static void datetime(double t, char (&out)[32])
{
    double nd = std::floor(t / 86400.0);
    int y, mo, d;
    gpsdate(static_cast<int64_t>(nd), y, mo, d);
    double s = t - nd * 86400.0;
    int is = static_cast<int>(s);
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, is / 3600,
                  is / 60 % 60, is % 60);
}

void navcovers(const char *nav, const char *obs)
{
    if (!opts.scripted) return;
    rnxhead h;
    if (!rdhead(obs, h) || !h.hasfirst) return; // nothing dates the observations
    static txfile f;
    static matrix blk;
    if (!txopen(f, nav, 'r')) return;
    // the records' clock times (their first lines) against the first observation
    int32_t n = 0, saved = rephrej, savedline = rephline;
    double lo = 0.0, hi = 0.0;
    bool near = false;
    while (!near && reph(f, &blk)) {
        double yy = blk.a[0][1];
        int16_t y = yy < 100 ? fullyear(trunc16(yy)) : trunc16(yy);
        double t =
            static_cast<double>(gpsdays(y, trunc16(blk.a[0][2]), trunc16(blk.a[0][3]))) * 86400.0 +
            blk.a[0][4] * 3600.0 + blk.a[0][5] * 60.0 + blk.a[0][6];
        if (!std::isfinite(t)) continue;
        if (n == 0 || t < lo) lo = t;
        if (n == 0 || t > hi) hi = t;
        n++;
        near = std::fabs(t - h.first) <= 86400.0;
    }
    txclose(f);
    rephrej = saved, rephline = savedline; // the store's own reading counts its drops
    if (near || n == 0) return;
    char a[32], b[32], f0[32], why[600];
    datetime(lo, a), datetime(hi, b), datetime(h.first, f0);
    std::snprintf(why, sizeof why,
                  "none of its %d navigation records lies within a day of the first observation: "
                  "they run from %s to %s, the observations of %s begin %s (GPS time): give the "
                  "navigation file of the observations' day",
                  n, a, b, obs, f0);
    setupfail(nav, why);
}

void oldwarn()
{
    if (!opts.scripted || rtally.oldfixes == 0) return;
    warn("%d of %d fixes rest on ephemerides more than 2.5 hours from their epoch: is %s the "
         "navigation file of the observations' day?",
         rtally.oldfixes, totalfixes, ename);
}

} // namespace tv
