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
    "  --solver gdop|wls     gdop (the default): the four satellites of least GDOP; wls:\n"
    "                        every satellite above the mask by weighted least squares, with\n"
    "                        the corrections of --models, carrier smoothing, a residual test\n"
    "                        that excludes faulty satellites, and on two frequencies the\n"
    "                        ionosphere-free code\n"
    "  --smooth S            wls: the carrier-smoothing window, seconds (0: none)\n"
    "  --iono auto|model|scaled|free\n"
    "                        wls: the ionosphere: the broadcast model; the model scaled to\n"
    "                        the delays the two frequencies measure (auto: where they are\n"
    "                        measured, else the model); or the ionosphere-free code\n"
    "  --weights model|equal wls: weights by elevation and signal strength, or all equal\n"
    "  --fde on|off          wls: the residual test and the exclusion of faults\n"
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

int16_t threadcount(const char *w)
{
    char *end = nullptr;
    long n = w && *w ? std::strtol(w, &end, 10) : 0;
    return end && *end == 0 && n >= 1 && n <= 1024 ? static_cast<int16_t>(n) : 0;
}

int16_t runthreads(int16_t given, const char *env, int16_t cpus)
{
    int n = given > 0 ? given : threadcount(env);
    if (n <= 0 || n > cpus) n = cpus;
    return static_cast<int16_t>(n < 1 ? 1 : n < threadcap ? n : threadcap);
}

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
    o.smooth = -1.0;
    o.iono = 0;
    o.weights = 1;
    o.fde = 1;
    bool wlsonly = false; // an option of the all-in-view solver was given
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
        } else if (std::strcmp(a, "--solver") == 0) {
            const char *w = value(argc, argv, i, a, why, cap);
            if (!w) return -1;
            if (std::strcmp(w, "gdop") == 0) {
                o.solver = 0;
            } else if (std::strcmp(w, "wls") == 0) {
                o.solver = 1;
            } else {
                std::snprintf(why, wcap, "--solver takes gdop or wls: %s", w);
                return -1;
            }
        } else if (std::strcmp(a, "--smooth") == 0) {
            const char *w = value(argc, argv, i, a, why, cap);
            if (!w) return -1;
            wlsonly = true;
            if (!decnum(w, o.smooth) || !(o.smooth >= 0.0 && o.smooth <= 86400.0)) {
                std::snprintf(why, wcap, "--smooth takes seconds from 0 to 86400: %s", w);
                return -1;
            }
        } else if (std::strcmp(a, "--iono") == 0 || std::strcmp(a, "--weights") == 0 ||
                   std::strcmp(a, "--fde") == 0) {
            const char *w = value(argc, argv, i, a, why, cap);
            if (!w) return -1;
            wlsonly = true;
            // each takes one of its words, its value the word's place in the list
            struct choice {
                const char *opt, *list, *words[4];
                int16_t *into;
            } cs[] = {
                {"--iono",
                 "auto, model, scaled or free",
                 {"auto", "model", "scaled", "free"},
                 &o.iono},
                {"--weights", "equal or model", {"equal", "model", nullptr, nullptr}, &o.weights},
                {"--fde", "off or on", {"off", "on", nullptr, nullptr}, &o.fde}};
            for (const choice &ch : cs) {
                if (std::strcmp(a, ch.opt) != 0) continue;
                int k = 0;
                while (k < 4 && ch.words[k] && std::strcmp(w, ch.words[k]) != 0) k++;
                if (k == 4 || !ch.words[k]) {
                    std::snprintf(why, wcap, "%s takes %s: %s", a, ch.list, w);
                    return -1;
                }
                *ch.into = static_cast<int16_t>(k);
            }
        } else if (std::strcmp(a, "-C") == 0) {
            if (!(o.dir = value(argc, argv, i, a, why, cap))) return -1;
        } else if (std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0) {
            o.quiet = 1;
        } else if (std::strcmp(a, "--threads") == 0) {
            const char *w = value(argc, argv, i, a, why, cap);
            if (!w) return -1;
            o.threads = threadcount(w);
            if (!o.threads) {
                std::snprintf(why, wcap, "--threads: %s is not a count from 1 to 1024", w);
                return -1;
            }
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
    if (wlsonly && !o.solver) {
        std::snprintf(why, wcap, "--smooth, --iono, --weights and --fde belong to --solver wls");
        return -1;
    }
    o.scripted = 1;
    return 0;
}

} // namespace tv
