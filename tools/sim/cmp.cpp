// tools/sim/cmp.cpp: talvex-cmp, compares a fix file with the truth of a simulated recording

#include "simlib.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Measures how far the fixes in one file lie from simulated truth. main collects options and file
// names, reads the fixes and one truth file (two with --diff), and has cmpfixes or cmpdiff turn
// them into a cmpstats, which it prints in full or as one line. The exit status is worked out
// last, so the figures appear even when a tolerance is exceeded.
static const char *const cmpusage =
    "usage: talvex-cmp [options] FIXFILE TRUTH\n"
    "       talvex-cmp [options] --diff TRUTH1 TRUTH2 FIXFILE\n"
    "Matches every fix line to the truth epoch nearest its time (within 0.5 s) and prints the\n"
    "number of fixes compared and the median and worst horizontal and vertical errors, m.\n"
    "With --diff the fix lines hold differences (roving minus stationary) of latitude,\n"
    "longitude and height, compared with TRUTH2 minus TRUTH1 (TRUTH1 the stationary receiver).\n"
    "  --3d          also the 3-D error\n"
    "  --summary     one line: n=.. hmed=.. hmax=.. vmed=.. vmax=.. [dmed=.. dmax=..] "
    "unmatched=..\n"
    "                bad=.. (errors in m)\n"
    "  --tol-h M     exit status 1 when the worst horizontal error exceeds M\n"
    "  --tol-v M     the same for the vertical error\n"
    "Exit status: 0 good, 1 nothing compared, unmatched or bad lines with a tolerance given, or a\n"
    "tolerance exceeded, 2 wrong arguments or unreadable files.\n";

int main(int argc, char **argv)
{
    bool summary = false, three = false, diff = false;
    // -1 means no tolerance was given; 0 is a real one, which any error above zero exceeds.
    double tolh = -1.0, tolv = -1.0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string o = argv[i];
        if (o == "--help" || o == "-h") {
            std::fputs(cmpusage, stdout);
            return 0;
        } else if (o == "--summary") {
            summary = true;
        } else if (o == "--3d") {
            three = true;
        } else if (o == "--diff") {
            diff = true;
        } else if ((o == "--tol-h" || o == "--tol-v") && i + 1 < argc) {
            // The number must fill the whole word: 2.5 is taken, 2.5m is refused. An option that
            // ends the line has no value to read and falls through to the unknown option message.
            char *end = nullptr;
            double v = std::strtod(argv[++i], &end);
            if (*end != '\0' || v < 0.0) {
                std::fprintf(stderr, "talvex-cmp: %s needs a distance in m\n", o.c_str());
                return 2;
            }
            (o == "--tol-h" ? tolh : tolv) = v;
        } else if (o.size() > 1 && o[0] == '-' && o[1] == '-') {
            std::fprintf(stderr, "talvex-cmp: unknown option %s (try --help)\n", o.c_str());
            return 2;
        } else {
            files.push_back(o);
        }
    }
    if (files.size() != (diff ? 3u : 2u)) {
        std::fputs(cmpusage, stderr);
        return 2;
    }
    std::string err;
    std::vector<tvsim::fixrec> fx;
    std::vector<tvsim::truthrec> t1, t2;
    int bad = 0;
    const std::string &fixname = diff ? files[2] : files[0];
    // Each read runs only if those before it succeeded, so err holds the message of the first
    // failure.
    bool ok = tvsim::readfixes(fixname, fx, bad, err);
    ok = ok && tvsim::readtruth(diff ? files[0] : files[1], t1, err);
    ok = ok && (!diff || tvsim::readtruth(files[1], t2, err));
    if (!ok) {
        std::fprintf(stderr, "talvex-cmp: %s\n", err.c_str());
        return 2;
    }
    tvsim::cmpstats s = diff ? tvsim::cmpdiff(fx, t1, t2) : tvsim::cmpfixes(fx, t1);
    // The comparison is given only the parsed fixes, so the count of lines that were none is
    // carried over from the reading.
    s.bad = bad;
    if (summary) {
        std::printf("n=%d hmed=%.6f hmax=%.6f vmed=%.6f vmax=%.6f", s.n, s.hmed, s.hmax, s.vmed,
                    s.vmax);
        if (three) std::printf(" dmed=%.6f dmax=%.6f", s.dmed, s.dmax);
        std::printf(" unmatched=%d bad=%d\n", s.unmatched, s.bad);
    } else {
        std::printf("fixes compared: %d (%d without a truth epoch, %d lines not fixes)\n", s.n,
                    s.unmatched, s.bad);
        std::printf("horizontal error: median %.4f m, worst %.4f m\n", s.hmed, s.hmax);
        std::printf("vertical error:   median %.4f m, worst %.4f m\n", s.vmed, s.vmax);
        if (three) std::printf("3-D error:        median %.4f m, worst %.4f m\n", s.dmed, s.dmax);
    }
    bool tol = tolh >= 0.0 || tolv >= 0.0;
    // Having compared nothing is a failure even without a tolerance.
    if (s.n == 0) return 1;
    if (tol && (s.unmatched > 0 || s.bad > 0)) return 1;
    // The worst errors decide, not the medians, and the limit itself still passes: --tol-h 2
    // accepts an hmax of 2.0 and fails 2.1.
    if ((tolh >= 0.0 && s.hmax > tolh) || (tolv >= 0.0 && s.vmax > tolv)) return 1;
    return 0;
}
