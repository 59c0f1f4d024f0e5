// session/scripted.cpp: what a scripted run adds to the set-up: a failure fails (status 1, the
// reason on standard error), an earlier run's results are kept unless --force, files the program
// cannot read are named with what to do, and the positions of a differential run are checked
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

// whether rdhead found the file to be one the program cannot read (packed, another RINEX, or not
// of the kind wanted); what it is then written into why
static bool unreadable(const rnxhead &h, char want, char *why, size_t cap)
{
    const char *what = want == 'O' ? "observation" : "navigation";
    if (h.packing[0]) {
        std::snprintf(why, cap, "%s data: convert it with talvex-prep", h.packing);
        return true;
    }
    if (!h.version[0]) return false; // the program's own reading decides
    if (h.filetype != want) {
        std::snprintf(why, cap, "a RINEX %s file of type %c, not %s data", h.version,
                      h.filetype ? h.filetype : '?', what);
        return true;
    }
    if (h.version[0] != '2') {
        std::snprintf(why, cap, "RINEX %s %s data: convert it with talvex-prep", h.version, what);
        return true;
    }
    return false;
}

void readableobs(const char *name, int16_t rtypen, int16_t ntypes)
{
    if (!opts.scripted) return;
    rnxhead h;
    char why[200];
    if (!rdhead(name, h)) setupfail(name, txwhy());
    if (unreadable(h, 'O', why, sizeof why)) setupfail(name, why);
    if (h.ntypes < 0) {
        setupfail(name, "no # / TYPES OF OBSERV line in its header");
    } else if (h.typeline > 20) {
        std::snprintf(why, sizeof why,
                      "its # / TYPES OF OBSERV line is line %d, past the first 20 where the "
                      "program looks: convert it with talvex-prep",
                      h.typeline);
        setupfail(name, why);
    } else if (rtypen == 0 || h.ntypes != ntypes) {
        std::snprintf(why, sizeof why,
                      "RINEX %s observation data of %d types (%s), not the 4 of a Leica or the 2 "
                      "of a Garmin file: convert it with talvex-prep",
                      h.version, h.ntypes, h.types);
        setupfail(name, why);
    }
}

void readablenav(const char *name)
{
    if (!opts.scripted) return;
    rnxhead h;
    char why[200];
    if (!rdhead(name, h)) setupfail(name, txwhy());
    if (unreadable(h, 'N', why, sizeof why)) setupfail(name, why);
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

} // namespace tv
