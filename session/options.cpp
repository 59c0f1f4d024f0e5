// session/options.cpp: the command line: options that stand for the dialogue's answers
#include "geodesy/geodesy.h"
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
    "A scripted run opens a name as given, or lower-cased when only that file exists.\n"
    "Today's files (RINEX 3 and 4, packed): convert them with talvex-prep OBS NAV...,\n"
    "or position from them with every system: talvex-pos OBS NAV...\n"
    "An option's value follows it after a blank or an = (--mask 10, --mask=10).\n"
    "Options:\n"
    "  --alice               mode c: the station's co-ordinates from the file alice\n"
    "  --station LAT LON H   mode c: the station's latitude and longitude (degrees) and\n"
    "                        height (m), WGS84; or its Earth-centred X Y Z (m)\n"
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
    "  -q, --quiet           the result lines alone on the screen: the fixes made and the\n"
    "                        rate (the fix file is written in full; failures and warnings\n"
    "                        go to standard error; --summary counts what was left out)\n"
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

// the value of option opt: the text after its "=" (inline), else the next argument; null when
// there is none (why says so)
static const char *value(int argc, const char *const *argv, int &i, const char *opt,
                         const char *inline_, char *why, int cap)
{
    if (inline_) return inline_;
    if (i + 1 >= argc) {
        std::snprintf(why, static_cast<size_t>(cap), "%s needs a value", opt);
        return nullptr;
    }
    return argv[++i];
}

// the station's three numbers into o: latitude, longitude and height as they can be one (within
// 100 km of the ground), else Earth-centred X, Y and Z near the ground, as positions are
// published; false (why) when they are neither
static bool stationat(runopts &o, char *why, size_t cap)
{
    const double *v = o.station;
    const double near = 100e3; // m: the ground and what stands on it
    if (std::fabs(v[0]) <= 90.0 && std::fabs(v[1]) <= 180.0 && std::fabs(v[2]) <= near) {
        o.stationxyz = 0;
        return true;
    }
    double lat = 0.0, lon = 0.0, h = 0.0;
    uvw3geo(v[0], v[1], v[2], lat, lon, h);
    if (std::isfinite(h) && std::fabs(h) <= near) {
        o.stationxyz = 1;
        return true;
    }
    std::snprintf(why, cap,
                  "--station %g %g %g: a position is a latitude and a longitude (degrees, -90 to "
                  "90 and -180 to 180) and a height (m), or Earth-centred X Y Z (m) within 100 km "
                  "of the ground",
                  v[0], v[1], v[2]);
    return false;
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
        // a long option may carry its value after "=" (--mask=10, as --mask 10)
        char name[64];
        const char *a = argv[i], *eq = nullptr;
        if (std::strncmp(a, "--", 2) == 0 && (eq = std::strchr(a, '=')) != nullptr) {
            size_t n = static_cast<size_t>(eq - a);
            if (n >= sizeof name) n = sizeof name - 1;
            std::memcpy(name, a, n);
            name[n] = 0;
            a = name;
            eq++;
        }
        auto is = [&a](const char *opt) { return std::strcmp(a, opt) == 0; };
        // a switch given a value
        auto noval = [&]() {
            if (!eq) return false;
            std::snprintf(why, wcap, "%s takes no value: %s", a, argv[i]);
            return true;
        };
        if (is("--help") && !eq) return 1;
        if (is("--version") && !eq) return 2;
        if (is("-a") || is("-b") || is("-c")) {
            modes++;
            o.mode = static_cast<int16_t>(a[1] - 'a');
            if (!(o.nav1 = value(argc, argv, i, a, nullptr, why, cap))) return -1;
            if (o.mode > 0) {
                if (i + 1 >= argc) {
                    std::snprintf(why, wcap, "%s needs two navigation files", a);
                    return -1;
                }
                o.nav2 = argv[++i];
            }
        } else if (is("--alice")) {
            if (noval()) return -1;
            o.alice = 1;
        } else if (is("--station")) {
            station = true;
            for (int k = 0; k < 3; k++) {
                const char *w = k == 0 && eq ? eq : i + 1 < argc ? argv[++i] : nullptr;
                if (!w) {
                    std::snprintf(why, wcap, "--station needs three numbers: LAT LON H or X Y Z");
                    return -1;
                }
                if (!decnum(w, o.station[k]) || !std::isfinite(o.station[k])) {
                    std::snprintf(why, wcap, "--station: %s is not a decimal number", w);
                    return -1;
                }
            }
            if (!stationat(o, why, wcap)) return -1;
        } else if (is("--force")) {
            if (noval()) return -1;
            o.force = 1;
        } else if (is("--models")) {
            if (noval()) return -1;
            o.models = 1;
        } else if (is("--mask")) {
            const char *w = value(argc, argv, i, a, eq, why, cap);
            if (!w) return -1;
            // the mask may be raised from its default, never lowered
            if (!decnum(w, o.mask) || !maskok(o.mask)) {
                std::snprintf(why, wcap, "--mask takes degrees from 5 to below 90: %s", w);
                return -1;
            }
        } else if (is("--solver")) {
            const char *w = value(argc, argv, i, a, eq, why, cap);
            if (!w) return -1;
            if (std::strcmp(w, "gdop") == 0) {
                o.solver = 0;
            } else if (std::strcmp(w, "wls") == 0) {
                o.solver = 1;
            } else {
                std::snprintf(why, wcap, "--solver takes gdop or wls: %s", w);
                return -1;
            }
        } else if (is("--smooth")) {
            const char *w = value(argc, argv, i, a, eq, why, cap);
            if (!w) return -1;
            wlsonly = true;
            if (!decnum(w, o.smooth) || !(o.smooth >= 0.0 && o.smooth <= 86400.0)) {
                std::snprintf(why, wcap, "--smooth takes seconds from 0 to 86400: %s", w);
                return -1;
            }
        } else if (is("--iono") || is("--weights") || is("--fde")) {
            const char *w = value(argc, argv, i, a, eq, why, cap);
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
        } else if (is("-C")) {
            if (!(o.dir = value(argc, argv, i, a, nullptr, why, cap))) return -1;
        } else if (is("-q") || is("--quiet")) {
            if (noval()) return -1;
            o.quiet = 1;
        } else if (is("--threads")) {
            const char *w = value(argc, argv, i, a, eq, why, cap);
            if (!w) return -1;
            o.threads = threadcount(w);
            if (!o.threads) {
                std::snprintf(why, wcap, "--threads: %s is not a count from 1 to 1024", w);
                return -1;
            }
        } else if (is("--summary")) {
            // its value only after "=": a word after it is the next argument
            if (!eq) {
                o.summary = 1;
            } else if (std::strcmp(eq, "json") == 0) {
                o.summary = 2;
            } else {
                std::snprintf(why, wcap, "--summary takes no value but json: %s", argv[i]);
                return -1;
            }
        } else if (a[0] == '-' && a[1]) {
            std::snprintf(why, wcap, "unknown option %s", argv[i]);
            return -1;
        } else {
            std::snprintf(why, wcap,
                          "%s: a word of no option (the navigation files follow -a, -b or -c)",
                          argv[i]);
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
