// session/options.cpp: the command line: options that stand for the dialogue's answers
#include "session/session.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv {

runopts opts;

const char usage[] =
    "Usage: talvex                        the dialogue: every answer is asked for at the console\n"
    "       talvex -a NAV [options]       mode a, non-differential: one receiver\n"
    "       talvex -b STATIONNAV ROVERNAV [options]\n"
    "                                     mode b, positional differential\n"
    "       talvex -c STATIONNAV ROVERNAV (--alice | --station LAT LON H) [options]\n"
    "                                     mode c, pseudorange differential\n"
    "       talvex --help | --version\n"
    "Computes GPS position fixes from RINEX 2 navigation and observation files. The names\n"
    "end in n; the observation, fix and marker files are those names ending in o, f and m\n"
    "(modes b and c: the fix and marker files follow the roving unit's name).\n"
    "Options:\n"
    "  --alice               mode c: the station's co-ordinates from the file alice\n"
    "  --station LAT LON H   mode c: the station's latitude and longitude (degrees) and\n"
    "                        height (m), WGS84\n"
    "  --models              correct every fix for the Earth's rotation during the signal's\n"
    "                        travel, the satellite clock's relativistic term and group\n"
    "                        delay, the broadcast ionosphere and a standard troposphere\n"
    "  --mask DEG            the elevation mask, degrees: a satellite must stand above it\n"
    "                        (5 to below 90; default 5)\n"
    "  -C DIR                work in the folder DIR\n"
    "  --force               replace the fix and marker files of an earlier run (without\n"
    "                        it a scripted run refuses to, with status 1)\n"
    "  -q, --quiet           no line of the epochs on the screen: no fix lines, no notes\n"
    "                        (the fix file is written in full; --summary counts the notes)\n"
    "  --summary[=json]      after the totals, what was read, fixed and left out, on\n"
    "                        standard error (as one JSON object with =json)\n"
    "  --threads N           threads of the processing (default TALVEX_THREADS, else the\n"
    "                        processors the program may run on); 1: a single thread\n"
    "  --help                this text\n"
    "  --version             the program's name and version\n";

// the next argument as the value of option opt, or null (why says so)
static const char *value(int argc, const char *const *argv, int &i, const char *opt, char *why,
                         int cap)
{
    if (i + 1 >= argc) {
        std::snprintf(why, static_cast<size_t>(cap), "%s needs a value", opt);
        return nullptr;
    }
    return argv[++i];
}

int16_t parseopts(int argc, const char *const *argv, runopts &o, char *why, int cap)
{
    o = runopts{};
    const size_t wcap = static_cast<size_t>(cap);
    int modes = 0;
    bool station = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0) return 1;
        if (std::strcmp(a, "--version") == 0) return 2;
        if (std::strcmp(a, "-a") == 0 || std::strcmp(a, "-b") == 0 || std::strcmp(a, "-c") == 0) {
            modes++;
            o.mode = static_cast<int16_t>(a[1] - 'a');
            if (!(o.nav1 = value(argc, argv, i, a, why, cap))) return -1;
            if (o.mode > 0) {
                if (i + 1 >= argc) {
                    std::snprintf(why, wcap, "%s needs two navigation files", a);
                    return -1;
                }
                o.nav2 = argv[++i];
            }
        } else if (std::strcmp(a, "--alice") == 0) {
            o.alice = 1;
        } else if (std::strcmp(a, "--station") == 0) {
            station = true;
            for (int k = 0; k < 3; k++) {
                if (i + 1 >= argc) {
                    std::snprintf(why, wcap, "--station needs three numbers: LAT LON H");
                    return -1;
                }
                const char *w = argv[++i];
                if (!decnum(w, o.station[k]) || !std::isfinite(o.station[k])) {
                    std::snprintf(why, wcap, "--station: %s is not a decimal number", w);
                    return -1;
                }
            }
        } else if (std::strcmp(a, "--force") == 0) {
            o.force = 1;
        } else if (std::strcmp(a, "--models") == 0) {
            o.models = 1;
        } else if (std::strcmp(a, "--mask") == 0) {
            const char *w = value(argc, argv, i, a, why, cap);
            if (!w) return -1;
            // the mask may be raised from its default, never lowered
            if (!decnum(w, o.mask) || !(o.mask >= 5.0 && o.mask < 90.0)) {
                std::snprintf(why, wcap, "--mask takes degrees from 5 to below 90: %s", w);
                return -1;
            }
        } else if (std::strcmp(a, "-C") == 0) {
            if (!(o.dir = value(argc, argv, i, a, why, cap))) return -1;
        } else if (std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0) {
            o.quiet = 1;
        } else if (std::strcmp(a, "--threads") == 0) {
            const char *w = value(argc, argv, i, a, why, cap);
            if (!w) return -1;
            char *end = nullptr;
            long n = std::strtol(w, &end, 10);
            if (!*w || *end || n < 1 || n > 1024) {
                std::snprintf(why, wcap, "--threads: %s is not a count from 1 to 1024", w);
                return -1;
            }
            o.threads = static_cast<int16_t>(n);
        } else if (std::strcmp(a, "--summary") == 0) {
            o.summary = 1;
        } else if (std::strcmp(a, "--summary=json") == 0) {
            o.summary = 2;
        } else if (std::strncmp(a, "--summary=", 10) == 0) {
            std::snprintf(why, wcap, "--summary takes no value but json: %s", a);
            return -1;
        } else {
            std::snprintf(why, wcap, "unknown option %s", a);
            return -1;
        }
    }
    if (modes != 1) {
        std::snprintf(why, wcap,
                      modes ? "one mode only: -a, -b or -c" : "a mode is needed: -a, -b or -c");
        return -1;
    }
    if (o.mode == 2 && o.alice == station) {
        std::snprintf(why, wcap, "-c needs either --alice or --station LAT LON H");
        return -1;
    }
    if (o.mode != 2 && (o.alice || station)) {
        std::snprintf(why, wcap, "--alice and --station belong to -c");
        return -1;
    }
    o.scripted = 1;
    return 0;
}

} // namespace tv
