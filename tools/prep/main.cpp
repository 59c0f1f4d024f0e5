// tools/prep/main.cpp: talvex-prep, today's receiver files converted into the observation and
// navigation files the program reads
#include "tools/prep/prep.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

using namespace tv;

static const char usage[] =
    "usage: talvex-prep [options] OBS NAV...\n"
    "       talvex-prep --pair [options] STATIONOBS ROVEROBS NAV...\n"
    "       talvex-prep --cat FILE\n"
    "Converts receiver files of today (RINEX 2.10/2.11, 3.00-3.05, 4.00-4.02 observations; RINEX\n"
    "2/3/4 navigation; CRINEX 1.0/3.0; gzip or Unix compress, in any combination) into the\n"
    "observation and navigation files talvex reads: xx.YYo and xx.YYn (yy.YYo, yy.YYn).\n"
    "  -o, --out DIR          folder of the written files (default .)\n"
    "      --name xx          file stem of the (stationary) receiver (default xx)\n"
    "      --rover-name yy    file stem of the roving receiver (default yy)\n"
    "      --garmin           Garmin layout (C1 L1) instead of Leica (C1 L1 L2 P2, clock offset)\n"
    "      --pair             a stationary and a roving receiver, satellites in a common order\n"
    "      --order ORDER      satellites of an epoch, the usable ones first: gdop (default: the\n"
    "                         four of least GDOP, then by elevation), elevation, prn or file\n"
    "      --from TIME        first epoch kept: \"YYYY-MM-DD hh:mm:ss\" or hh:mm[:ss]\n"
    "      --to TIME          epochs from this time on are left out\n"
    "      --every N          keep every N-th epoch (counted from the start of the day)\n"
    "      --alice            with --pair: write the station file alice from the stationary\n"
    "                         header's APPROX POSITION XYZ\n"
    "      --station LAT LON H  with --alice: the station's latitude, longitude (degrees) and\n"
    "                         height (m) instead\n"
    "  -f, --force            replace existing output files\n"
    "  -q, --quiet            no report on standard error\n"
    "      --cat              write FILE's plain RINEX text to standard output, nothing else\n"
    "  -h, --help             this text\n"
    "      --version          the version\n";

static int usageerror(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n%s", progname, what.c_str(), "Try 'talvex-prep --help'.\n");
    return 2;
}

// the plain text of a file on standard output: the bytes as they are unless it is CRINEX
static int cat(const std::string &path)
{
    bytestream b = {};
    if (!bopen(b, path)) {
        std::fprintf(stderr, "%s: %s: %s\n", progname, path.c_str(), b.err.c_str());
        return 1;
    }
    std::vector<char> buf(1 << 18);
    size_t got = 0;
    bool ended = false;
    while (got < 160 && !ended) {
        long k = bread(b, buf.data() + got, buf.size() - got);
        if (k < 0) {
            std::fprintf(stderr, "%s: %s: %s\n", progname, path.c_str(), b.err.c_str());
            return 1;
        }
        ended = k == 0;
        got += static_cast<size_t>(k);
    }
    std::string_view head(buf.data(), got);
    size_t nl = head.find('\n');
    std::string_view first = head.substr(0, nl);
    if (first.size() >= 71 && first.substr(60, 11) == "CRINEX VERS") {
        textstream t = {};
        if (!topen(t, path)) {
            std::fprintf(stderr, "%s: %s\n", progname, terror(t).c_str());
            return 1;
        }
        std::string out;
        std::string_view l;
        int r;
        while ((r = tline(t, l)) > 0) {
            out.append(l);
            out += '\n';
            if (out.size() > (1 << 20)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (r < 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", progname, terror(t).c_str());
            return 1;
        }
    } else {
        std::fwrite(buf.data(), 1, got, stdout);
        for (;;) {
            long k = bread(b, buf.data(), buf.size());
            if (k < 0) {
                std::fflush(stdout);
                std::fprintf(stderr, "%s: %s: %s\n", progname, path.c_str(), b.err.c_str());
                return 1;
            }
            if (k == 0) break;
            std::fwrite(buf.data(), 1, static_cast<size_t>(k), stdout);
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: standard output: write failed\n", progname);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    prepopts o = {};
    o.out = ".";
    o.name = "xx";
    o.rover = "yy";
    o.ord = ordgdop;
    o.every = 1;
    bool catmode = false;
    enum {
        oname = 256,
        orover,
        ogarmin,
        opair,
        oorder,
        ofrom,
        oto,
        oevery,
        oalice,
        ostation,
        ocat,
        oversion
    };
    static const option longs[] = {
        {"out", required_argument, nullptr, 'o'},
        {"name", required_argument, nullptr, oname},
        {"rover-name", required_argument, nullptr, orover},
        {"garmin", no_argument, nullptr, ogarmin},
        {"pair", no_argument, nullptr, opair},
        {"order", required_argument, nullptr, oorder},
        {"from", required_argument, nullptr, ofrom},
        {"to", required_argument, nullptr, oto},
        {"every", required_argument, nullptr, oevery},
        {"alice", no_argument, nullptr, oalice},
        {"station", required_argument, nullptr, ostation},
        {"force", no_argument, nullptr, 'f'},
        {"quiet", no_argument, nullptr, 'q'},
        {"cat", no_argument, nullptr, ocat},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, oversion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "+:o:fqh", longs, nullptr)) != -1) {
        std::string arg = optarg ? optarg : "";
        switch (c) {
        case 'o':
            o.out = arg;
            break;
        case oname:
        case orover:
            if (arg.empty() || arg.find('/') != std::string::npos)
                return usageerror("--name and --rover-name take a file stem without a folder");
            (c == oname ? o.name : o.rover) = arg;
            break;
        case ogarmin:
            o.garmin = true;
            break;
        case opair:
            o.pair = true;
            break;
        case oorder: {
            bool found = false;
            for (int k = 0; k < 4; k++)
                if (arg == ordernames[k]) o.ord = static_cast<order>(k), found = true;
            if (!found)
                return usageerror("--order takes gdop, elevation, prn or file, not '" + arg + "'");
            break;
        }
        case ofrom:
        case oto: {
            double t;
            if (!parsetime(arg, 0.0, t))
                return usageerror(std::string(c == ofrom ? "--from" : "--to") + ": not a time: '" +
                                  arg + "' (\"YYYY-MM-DD hh:mm:ss\" or hh:mm[:ss])");
            (c == ofrom ? o.fromtext : o.totext) = arg;
            (c == ofrom ? o.hasfrom : o.hasto) = true;
            break;
        }
        case oevery: {
            char *end = nullptr;
            long v = std::strtol(arg.c_str(), &end, 10);
            if (arg.empty() || *end || v < 1 || v > 1000000)
                return usageerror("--every takes a whole number from 1, not '" + arg + "'");
            o.every = static_cast<int>(v);
            break;
        }
        case oalice:
            o.alice = true;
            break;
        case ostation: {
            // three values: this one and the next two arguments
            if (optind + 1 >= argc) return usageerror("--station takes LAT LON H");
            const char *v[3] = {optarg, argv[optind], argv[optind + 1]};
            for (int k = 0; k < 3; k++) {
                char *end = nullptr;
                o.station[k] = std::strtod(v[k], &end);
                if (end == v[k] || *end || !std::isfinite(o.station[k]))
                    return usageerror(std::string("--station: not a number: '") + v[k] + "'");
            }
            if (std::fabs(o.station[0]) > 90 || std::fabs(o.station[1]) > 360)
                return usageerror("--station: latitude or longitude out of range");
            optind += 2;
            o.hasstation = true;
            break;
        }
        case 'f':
            o.force = true;
            break;
        case 'q':
            o.quiet = true;
            break;
        case ocat:
            catmode = true;
            break;
        case 'h':
            std::fputs(usage, stdout);
            return 0;
        case oversion:
            std::printf("talvex-prep %s\n", TV_VERSION);
            return 0;
        case ':':
            return usageerror(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            return usageerror(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    std::vector<std::string> files(argv + optind, argv + argc);
    if (catmode) {
        if (files.size() != 1) return usageerror("--cat takes one file");
        return cat(files[0]);
    }
    size_t nobs = o.pair ? 2 : 1;
    if (files.size() < nobs + 1)
        return usageerror(o.pair ? "--pair needs STATIONOBS ROVEROBS NAV..." : "needs OBS NAV...");
    if (o.alice && !o.pair) return usageerror("--alice needs --pair");
    if (o.hasstation && !o.alice) return usageerror("--station needs --alice");
    if (o.pair && o.name == o.rover) return usageerror("--name and --rover-name must differ");
    o.obs.assign(files.begin(), files.begin() + static_cast<long>(nobs));
    o.nav.assign(files.begin() + static_cast<long>(nobs), files.end());
    navset ns = {};
    if (!navload(o, ns)) return 1;
    return convert(o, ns);
}
