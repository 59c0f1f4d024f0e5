// tools/stats/main.cpp: talvex-stats, per-site statistics of a fix file and its errors against a
// known position or a simulated recording's truth
#include "tools/stats/stats.h"
#include <cmath>
#include <cstdio>
#include <limits>

static const char *const name = "talvex-stats";

static const char usage[] =
    "Usage: talvex-stats [options] FIXFILE [MARKERFILE]\n"
    "Statistics of each site of a fix file and of the whole file: fixes, mean and median\n"
    "position, standard deviations east, north and up, CEP50, 95 % radius, 2DRMS, vertical\n"
    "95 %, GDOP, satellites, outliers; with a truth, the errors of the fixes.\n"
    "The marker file is FIXFILE with its last letter m, when that file exists.\n"
    "\n"
    "  -t, --truth LAT LON H   errors against a known position (degrees, metres)\n"
    "  -t, --truth FILE        errors against a talvex-sim truth file, matched by epoch\n"
    "  -d, --differences       the fix lines hold roving minus stationary differences\n"
    "                          (positional differential); with two --truth files, the\n"
    "                          stationary unit's and the roving unit's, they are compared\n"
    "                          with the differences of the two\n"
    "      --lat DEG           with --differences: the latitude that scales degrees to\n"
    "                          metres (default: the alice file beside FIXFILE)\n"
    "  -j, --json              one JSON document instead of the text\n"
    "      --summary           one line against the truth: n= hmed= hmax= vmed= vmax= dmed=\n"
    "                          dmax= unmatched= bad= (metres)\n"
    "      --tol-h M           exit status 1 when the largest horizontal error exceeds M\n"
    "      --tol-v M           the same for the vertical error (with either, also when a fix\n"
    "                          has no truth epoch or did not converge)\n"
    "      --outlier-factor K  outliers: farther from the site median than K times the median\n"
    "                          distance (5), and than 1 m\n"
    "      --no-marker         read no marker file: the whole file is one site\n"
    "  -o, --out FILE          write to FILE (written whole, then renamed) instead of the\n"
    "                          standard output\n"
    "      --force             replace an existing --out file\n"
    "  -q, --quiet             no notes on standard error, only errors\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n"
    "\n"
    "Exit status: 0 done, 1 the job could not be done (unreadable or bad input, no fix, a\n"
    "tolerance exceeded), 2 a wrong command line.\n";

enum {
    otruth,
    odiff,
    olat,
    ojson,
    osummary,
    otolh,
    otolv,
    ooutk,
    onomark,
    oout,
    oforce,
    oquiet,
    ohelp,
    oversion
};

int main(int argc, char **argv)
{
    const std::vector<tvcli::optdef> defs = {
        {"truth", 't', tvcli::onethree}, {"differences", 'd', tvcli::none},
        {"lat", 0, tvcli::one},          {"json", 'j', tvcli::none},
        {"summary", 0, tvcli::none},     {"tol-h", 0, tvcli::one},
        {"tol-v", 0, tvcli::one},        {"outlier-factor", 0, tvcli::one},
        {"no-marker", 0, tvcli::none},   {"out", 'o', tvcli::one},
        {"force", 0, tvcli::none},       {"quiet", 'q', tvcli::none},
        {"help", 'h', tvcli::none},      {"version", 'V', tvcli::none}};
    std::vector<tvcli::optval> opts;
    std::vector<std::string> files;
    std::string err;
    if (!tvcli::parseopts(argc, argv, defs, opts, files, err)) return tvcli::wrong(name, err);

    const double none = std::numeric_limits<double>::quiet_NaN();
    tvstat::config cfg;
    std::vector<std::vector<std::string>> truths;
    bool json = false, summary = false, nomark = false, force = false, quiet = false;
    double lat = none, tolh = none, tolv = none;
    std::string out = "-";
    for (const auto &o : opts) {
        double v = 0.0;
        switch (o.id) {
        case ohelp:
            std::fputs(usage, stdout);
            return 0;
        case oversion:
            std::printf("%s %s\n", name, TV_VERSION);
            return 0;
        case otruth:
            truths.push_back(o.args);
            break;
        case odiff:
            cfg.differences = true;
            break;
        case ojson:
            json = true;
            break;
        case osummary:
            summary = true;
            break;
        case onomark:
            nomark = true;
            break;
        case oforce:
            force = true;
            break;
        case oquiet:
            quiet = true;
            break;
        case oout:
            out = o.args[0];
            break;
        case olat:
        case otolh:
        case otolv:
        case ooutk:
            if (!tvcli::number(o.args[0], v) || (o.id == olat && std::fabs(v) > 90.0) ||
                (o.id != olat && v < 0.0))
                return tvcli::wrong(
                    name, "--" + std::string(defs[o.id].lng) + ": not a " +
                              (o.id == olat ? "latitude in degrees" : "distance or factor from 0") +
                              ": " + o.args[0]);
            (o.id == olat ? lat : o.id == otolh ? tolh : o.id == otolv ? tolv : cfg.outlierk) = v;
            break;
        }
    }
    std::string markpath;
    if (!tvfix::filesargs(files, nomark, markpath, err)) return tvcli::wrong(name, err);
    if (json && summary) return tvcli::wrong(name, "--json and --summary");
    bool tol = std::isfinite(tolh) || std::isfinite(tolv);
    if ((summary || tol) && truths.empty())
        return tvcli::wrong(name, "--summary and --tol-h/--tol-v need --truth");
    tvfix::fixset set;
    const std::string &fixpath = files[0];
    int loaded = tvstat::loadrun(truths, lat, fixpath, markpath, cfg, set, err);
    if (loaded == 2) return tvcli::wrong(name, err);
    if (loaded) return tvcli::failed(name, err);

    statsrun run = {&set, &cfg, {}, {}};
    for (const tvfix::site &s : set.sites)
        run.sites.push_back(
            tvstat::summarise(s.name, s.named, set.fixes.data() + s.first, s.count, cfg));
    run.all =
        tvstat::summarise("", false, set.fixes.data(), static_cast<long>(set.fixes.size()), cfg);

    tvcli::outfile o;
    if (!o.open(out, force, err)) return tvcli::failed(name, err);
    if (summary)
        writesummary(o, run);
    else if (json)
        writejson(o, run);
    else
        writetext(o, run);
    if (!o.commit(err)) return tvcli::failed(name, err);

    // what the figures mean for the exit status
    const tvstat::truthstats &t = run.all.truth;
    if (run.all.hastruth) {
        if (!quiet && t.unmatched > 0)
            tvcli::say(name, "note: " + std::to_string(t.unmatched) +
                                 " converged fixes have no truth epoch within 0.5 s");
        if (t.n == 0)
            return tvcli::failed(name, fixpath + ": no fix could be compared with the truth");
    }
    int status = 0;
    if (tol && (t.unmatched > 0 || run.all.nan > 0)) {
        tvcli::say(name, "with a tolerance every fix must converge and have a truth epoch: " +
                             std::to_string(run.all.nan) + " did not converge, " +
                             std::to_string(t.unmatched) + " had no truth epoch");
        status = 1;
    }
    struct {
        double tol, worst;
        const char *what, *opt;
    } checks[2] = {{tolh, t.hor.max, "horizontal", "--tol-h"},
                   {tolv, t.ver.max, "vertical", "--tol-v"}};
    for (auto &c : checks)
        if (std::isfinite(c.tol) && c.worst > c.tol) {
            char msg[160];
            std::snprintf(msg, sizeof msg, "the largest %s error, %.3f m, exceeds %s %g m", c.what,
                          c.worst, c.opt, c.tol);
            tvcli::say(name, msg);
            status = 1;
        }
    return status;
}
