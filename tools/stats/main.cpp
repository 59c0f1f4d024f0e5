// tools/stats/main.cpp: talvex-stats, per-site statistics of a fix file and its errors against a
// known position or a simulated recording's truth
#include "tools/stats/stats.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace tv;
using namespace tv::stats;

static const char *const name = "talvex-stats";

static const char usage[] =
    "Usage: talvex-stats [options] FIXFILE [MARKERFILE] [FIXFILE [MARKERFILE]]...\n"
    "       talvex-stats [options] SOLUTIONFILE...\n"
    "Statistics of each site of a fix file and of the whole file: fixes, mean and median\n"
    "position, standard deviations east, north and up, CEP50, 95 % radius, 2DRMS, vertical\n"
    "95 %, GDOP, satellites, outliers; with a truth, the errors of the fixes.\n"
    "A solution file of talvex-pos (or of the peer, in its layout: told apart by its %\n"
    "header) gives the same of the whole file and of each quality (fixed, float, dgps,\n"
    "single, ppp), its epochs' own standard deviations beside the spread, the satellites\n"
    "(by system where the file counts them), and a static run's final position.\n"
    "The marker file is FIXFILE with its last letter m, when that file exists, or the file\n"
    "after FIXFILE when that is no fix file. Several fix files are reported one after the\n"
    "other (--json: a list of their documents; --summary: a line each, led by its name).\n"
    "\n"
    "  -t, --truth LAT LON H   errors against a known position (degrees, metres)\n"
    "  -t, --truth X Y Z       the same as Earth-centred co-ordinates (metres)\n"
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

// a number option's check: "" when the text is one in range, else the usage error
static std::string ranged(const char *opt, const std::string &text, double &x, const char *what,
                          bool (*inrange)(double))
{
    if (cli::number(text, x) && inrange(x)) return "";
    return std::string("--") + opt + ": not a " + what + ": " + text;
}

// what the figures of one file mean for the exit status: 0, or 1 (said) when nothing could be
// compared with the truth or a tolerance is exceeded
static int verdict(const statsrun &run, const std::string &fixpath, bool tol, double tolh,
                   double tolv, bool quiet, bool several)
{
    const figures::truthstats &t = run.all.truth;
    std::string who = several ? fixpath + ": " : "";
    if (run.all.hastruth) {
        if (!quiet && t.unmatched > 0)
            cli::say("note: " + who + std::to_string(t.unmatched) +
                     " converged fixes have no truth epoch within 0.5 s");
        if (t.n == 0) {
            cli::say(fixpath + ": no fix could be compared with the truth");
            return 1;
        }
    }
    int status = 0;
    if (tol && (t.unmatched > 0 || run.all.nan > 0)) {
        cli::say(who + "with a tolerance every fix must converge and have a truth epoch: " +
                 std::to_string(run.all.nan) + " did not converge, " + std::to_string(t.unmatched) +
                 " had no truth epoch");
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
            cli::say(who + msg);
            status = 1;
        }
    return status;
}

int main(int argc, char **argv)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    figures::config cfg;
    std::vector<std::vector<std::string>> truths;
    bool json = false, summary = false;
    double lat = none, tolh = none, tolv = none;
    std::string out = "-";
    auto latitude = [](double v) { return std::fabs(v) <= 90.0; };
    auto positive = [](double v) { return v >= 0.0; };
    auto distance = [&](const char *opt, double &x) {
        return [opt, &x, positive](const std::vector<std::string> &a) {
            return ranged(opt, a[0], x, "distance or factor from 0", positive);
        };
    };
    const std::vector<cli::option> table = {
        {.lng = "truth", .shrt = 't', .n = 1, .alt = 3, .each = &truths},
        {.lng = "differences", .shrt = 'd', .on = &cfg.differences},
        {.lng = "lat",
         .n = 1,
         .take =
             [&](auto &a) { return ranged("lat", a[0], lat, "latitude in degrees", latitude); }},
        {.lng = "json", .shrt = 'j', .on = &json},
        {.lng = "summary", .on = &summary},
        {.lng = "tol-h", .n = 1, .take = distance("tol-h", tolh)},
        {.lng = "tol-v", .n = 1, .take = distance("tol-v", tolv)},
        {.lng = "outlier-factor", .n = 1, .take = distance("outlier-factor", cfg.outlierk)},
        {.lng = "out", .shrt = 'o', .n = 1, .text = &out},
    };
    fixfile::fixargs a;
    int done = fixfile::readargs({name, usage, TV_VERSION}, table, argc, argv, a, true);
    if (done >= 0) return done;
    std::string err;
    if (json && summary) return cli::wrong("--json and --summary");
    bool tol = std::isfinite(tolh) || std::isfinite(tolv);
    if ((summary || tol) && truths.empty())
        return cli::wrong("--summary and --tol-h/--tol-v need --truth");
    const bool several = a.each.size() > 1;

    // every file is read and checked before anything is written; each is read again to write,
    // so that one file's fixes are held at a time
    std::vector<std::string> inputs;
    for (auto &t : truths)
        if (t.size() == 1) inputs.push_back(t[0]);
    figures::config c1;
    fixfile::fixset set1; // one file alone is read once
    std::string note1;
    for (const fixfile::fixpair &p : a.each) {
        figures::config c = cfg;
        fixfile::fixset set;
        fixfile::obsinfo obs;
        std::string note;
        int loaded = figures::loadrun(truths, lat, p.fix, p.mark, "", c, set, obs, note, err);
        if (loaded == 2) return cli::wrong(err);
        if (loaded) return cli::failed(err);
        inputs.push_back(set.fixpath);
        if (!set.markpath.empty()) inputs.push_back(set.markpath);
        if (!several) c1 = c, set1 = std::move(set), note1 = note;
    }
    cli::outfile o;
    if (!o.open(out, a.force, err, inputs)) return cli::failed(err);
    if (json && several) o.write("[\n");
    int status = 0;
    for (size_t k = 0; k < a.each.size(); k++) {
        const std::string &fixpath = a.each[k].fix;
        figures::config c = c1;
        fixfile::fixset set = std::move(set1);
        fixfile::obsinfo obs;
        std::string note = note1;
        if (several) {
            c = cfg;
            if (figures::loadrun(truths, lat, fixpath, a.each[k].mark, "", c, set, obs, note, err))
                return cli::failed(err); // the file changed since it was checked
        }
        if (!a.quiet && !note.empty()) cli::say("note: " + note);
        if (!set.solcut.empty()) cli::say(set.solcut); // with -q too: epochs were left out
        statsrun run = {&set, &c, {}, {}, {}, nullptr};
        run.site = [&](size_t i) {
            const fixfile::site &st = set.sites[i];
            return figures::summarise(st.name, st.named, set.fixes.data() + st.first, st.count, c);
        };
        run.all =
            figures::summarise("", false, set.fixes.data(), static_cast<long>(set.fixes.size()), c);
        if (set.sol) {
            run.quals =
                figures::byquality(set.fixes.data(), static_cast<long>(set.fixes.size()), c);
            if (set.head.stat) run.final = &set.fixes.back();
        }
        // several files: each one's figures after its name (the summary line), a blank line
        // between the texts, the JSON documents in a list
        if (k > 0 && !summary) o.write(json ? ",\n" : "\n");
        if (summary && several) o.write(fixpath + ": ");
        if (summary)
            writesummary(o, run);
        else if (json)
            writejson(o, run);
        else
            writetext(o, run);
        status = std::max(status, verdict(run, fixpath, tol, tolh, tolv, a.quiet, several));
    }
    if (json && several) o.write("]\n");
    if (!o.commit(err)) return cli::failed(err);
    return status;
}
