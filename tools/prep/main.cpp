// tools/prep/main.cpp: talvex-prep, today's receiver files converted into the observation and
// navigation files the program reads
#include "solution/solution.h"
#include "tools/prep/prep.h"
#include <algorithm>
#include <cmath>
#include <string>

using namespace tv;
using namespace tv::prep;

static const char usage[] =
    "usage: talvex-prep [options] OBS NAV...\n"
    "       talvex-prep --pair [options] STATIONOBS ROVEROBS NAV...\n"
    "       talvex-prep --cat FILE\n"
    "Converts receiver files of today (RINEX 2.10/2.11, 3.00-3.05, 4.00-4.02 observations; RINEX\n"
    "2/3/4 navigation; CRINEX 1.0/3.0; gzip, bzip2, Unix compress or a zip archive of one\n"
    "file, in any combination) into the observation and navigation files talvex reads:\n"
    "NAME.YYo and NAME.YYn, NAME the receiver's marker name (pdel.21o, pdel.21n).\n"
    "OBS may be - (standard input), a FIFO or a pipe; NAV files of any system are merged (their\n"
    "GPS records taken). A file cut short keeps its whole epochs (the cut said, status 0).\n"
    "  -o, --out DIR          folder of the written files, made when missing (default .)\n"
    "      --name xx          file stem of the (stationary) receiver (default: its MARKER NAME\n"
    "                         lower-cased, else its file's station part, else xx)\n"
    "      --rover-name yy    file stem of the roving receiver (default the same way, else yy)\n"
    "      --garmin           Garmin layout (C1 L1) instead of Leica (C1 L1 L2 P2, clock offset)\n"
    "      --pair             a stationary and a roving receiver, satellites in a common order\n"
    "      --order ORDER      satellites of an epoch, the usable ones first: gdop (default: the\n"
    "                         four of least GDOP, then by elevation), elevation, prn or file\n"
    "      --from TIME        first epoch kept: \"YYYY-MM-DD hh:mm:ss\" or hh:mm[:ss]\n"
    "      --to TIME          epochs from this time on are left out\n"
    "      --every N          keep every N-th epoch (counted from the start of the day)\n"
    "      --mask DEG         the elevation mask talvex will run with (--mask; default 5): the\n"
    "                         satellites at or below it go after the usable ones\n"
    "      --alice            with --pair: write the station file alice from the stationary\n"
    "                         header's APPROX POSITION XYZ\n"
    "      --station LAT LON H  with --alice: the station's latitude, longitude (degrees) and\n"
    "                         height (m) instead\n"
    "  -f, --force            replace existing output files\n"
    "  -q, --quiet            no report on standard error\n"
    "      --cat              write FILE's plain RINEX text to standard output, nothing else\n"
    "  -h, --help             this text\n"
    "      --version          the version\n";

int main(int argc, char **argv)
{
    prepopts o = {};
    o.out = ".";

    o.ord = ordgdop;
    o.every = 1;
    o.mask = elmask; // the program's default
    bool catmode = false;
    auto stem = [](std::string &to) {
        return [&to](const std::vector<std::string> &w) {
            if (w[0].empty() || w[0].find('/') != std::string::npos)
                return std::string("--name and --rover-name take a file stem without a folder");
            to = w[0];
            return std::string();
        };
    };
    auto time = [](const char *opt, when &to) {
        return [opt, &to](const std::vector<std::string> &w) {
            if (parsetime(w[0], to)) return std::string();
            return std::string(opt) + ": not a time: '" + w[0] +
                   "' (\"YYYY-MM-DD hh:mm:ss\" or hh:mm[:ss])";
        };
    };
    const std::vector<cli::option> table = {
        {.lng = "out", .shrt = 'o', .n = 1, .text = &o.out},
        {.lng = "name", .n = 1, .take = stem(o.name)},
        {.lng = "rover-name", .n = 1, .take = stem(o.rover)},
        {.lng = "garmin", .on = &o.garmin},
        {.lng = "pair", .on = &o.pair},
        {.lng = "order",
         .n = 1,
         .take =
             [&](auto &w) {
                 for (int k = 0; k < 4; k++)
                     if (w[0] == ordernames[k]) {
                         o.ord = static_cast<order>(k);
                         return std::string();
                     }
                 return "--order takes gdop, elevation, prn or file, not '" + w[0] + "'";
             }},
        {.lng = "from", .n = 1, .take = time("--from", o.from)},
        {.lng = "to", .n = 1, .take = time("--to", o.to)},
        {.lng = "every",
         .n = 1,
         .take =
             [&](auto &w) {
                 long v;
                 if (!cli::integer(w[0], v) || v < 1 || v > 1000000)
                     return "--every takes a whole number from 1, not '" + w[0] + "'";
                 o.every = static_cast<int>(v);
                 return std::string();
             }},
        {.lng = "mask",
         .n = 1,
         .take =
             [&](auto &w) {
                 // as talvex takes it: raised from its default, never lowered
                 double v;
                 if (!cli::number(w[0], v) || !maskok(v))
                     return "--mask takes degrees from 5 to below 90: " + w[0];
                 o.mask = v;
                 return std::string();
             }},
        {.lng = "alice", .on = &o.alice},
        {.lng = "station",
         .n = 3,
         .take =
             [&](auto &w) {
                 for (int k = 0; k < 3; k++)
                     if (!cli::number(w[static_cast<size_t>(k)], o.station[k]))
                         return "--station: not a number: '" + w[static_cast<size_t>(k)] + "'";
                 if (std::fabs(o.station[0]) > 90 || std::fabs(o.station[1]) > 360)
                     return std::string("--station: latitude or longitude out of range");
                 o.hasstation = true;
                 return std::string();
             }},
        {.lng = "force", .shrt = 'f', .on = &o.force},
        {.lng = "quiet", .shrt = 'q', .on = &o.quiet},
        {.lng = "cat", .on = &catmode},
    };
    std::vector<std::string> files;
    int done = cli::parse({"talvex-prep", usage, TV_VERSION}, table, argc, argv, files);
    if (done >= 0) return done;
    if (catmode) {
        if (files.size() != 1) return cli::wrong("--cat takes one file");
        return cat(files[0]);
    }
    if (std::count(files.begin(), files.end(), "-") > 1)
        return cli::wrong("standard input (-) can be read once only");
    size_t nobs = o.pair ? 2 : 1;
    if (files.size() < nobs + 1)
        return cli::wrong(o.pair ? "--pair needs STATIONOBS ROVEROBS NAV..." : "needs OBS NAV...");
    if (o.alice && !o.pair) return cli::wrong("--alice needs --pair");
    if (o.hasstation && !o.alice) return cli::wrong("--station needs --alice");
    if (o.pair && !o.name.empty() && o.name == o.rover)
        return cli::wrong("--name and --rover-name must differ");
    o.obs.assign(files.begin(), files.begin() + static_cast<long>(nobs));
    o.nav.assign(files.begin() + static_cast<long>(nobs), files.end());
    navset ns = {};
    if (!navload(o, ns)) return 1;
    return convert(o, ns);
}
