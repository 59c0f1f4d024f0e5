// tools/report/main.cpp: talvex-report, one self-contained HTML page of a fix file's figures and
// plots, and the plots alone as SVG files
#include "geodesy/geodesy.h"
#include "tools/cli/cli.h"
#include "tools/report/report.h"
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

using namespace tv;
using namespace tv::report;

static const char *const name = "talvex-report";

static const char usage[] =
    "Usage: talvex-report [options] --out REPORT.html FIXFILE [MARKERFILE]\n"
    "       talvex-report [options] --svg DIR FIXFILE [MARKERFILE]\n"
    "       talvex-report [options] --out REPORT.html SOLUTIONFILE\n"
    "One self-contained HTML page (no scripts, nothing fetched) with the figures of\n"
    "talvex-stats as a table (a column per site, or a row per site when there are more\n"
    "than 6) and, per site with converged fixes, SVG plots: the horizontal scatter about the\n"
    "mean (or the truth) with the CEP50 and 95 % circles; east, north and up against time;\n"
    "GDOP against time; the satellites used against time. The epochs are dated by the\n"
    "observation file beside the fix file (its last letter o); fixes that lie far from its\n"
    "APPROX POSITION XYZ (mode b's differences, another receiver's file) are refused.\n"
    "A solution file of talvex-pos (or of the peer; told apart by its % header) gives its\n"
    "figures per quality beside the whole file's, its header, and the plots: the scatter\n"
    "with each quality in its own colour and shape, the quality, east, north and up, the\n"
    "epochs' own standard deviations and the satellites used (by system where the file\n"
    "counts them) against time (siteN-quality.svg, siteN-sigma.svg for the GDOP's).\n"
    "\n"
    "  -o, --out FILE          the page (written whole, then renamed)\n"
    "      --svg DIR           also (or only) the plots as SVG files in DIR: siteN-scatter.svg,\n"
    "                          siteN-enu.svg, siteN-gdop.svg, siteN-sats.svg\n"
    "  -t, --truth LAT LON H   errors against a known position (degrees, metres)\n"
    "  -t, --truth X Y Z       the same as Earth-centred co-ordinates (metres)\n"
    "  -t, --truth FILE        errors against a talvex-sim truth file, matched by epoch\n"
    "  -d, --differences       the fix lines hold roving minus stationary differences; with\n"
    "                          two --truth files, the stationary unit's and the roving unit's\n"
    "      --lat DEG           with --differences: the latitude that scales degrees to\n"
    "                          metres (default: the alice file beside FIXFILE)\n"
    "      --obs FILE          the observation file that dates the fixes\n"
    "      --date DATE         the GPS date of the first fix, YYYY-MM-DD, instead\n"
    "      --outlier-factor K  outliers: farther from the site median than K times the median\n"
    "                          distance (5), and than 1 m\n"
    "      --no-marker         read no marker file: the whole file is one site\n"
    "      --force             replace existing output files\n"
    "  -q, --quiet             no notes on standard error, only errors\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n"
    "\n"
    "Exit status: 0 done, 1 the job could not be done (unreadable or bad input, no fix),\n"
    "2 a wrong command line.\n";

// the plot files of a run: each written whole and closed at once (a report of thousands of
// sites holds one open at a time); the folder is made when the first is written
namespace {
struct svgfiles {
    std::string dir;
    bool force = false;
    std::vector<std::string> inputs;
    std::vector<std::unique_ptr<cli::outfile>> outs;
    bool made = false; // the folder was made by this run
    std::string err;
};
} // namespace

// the four plots of site k as files: false with fs.err set
static bool putplots(svgfiles &fs, size_t k, const siteplots &p)
{
    if (fs.outs.empty()) {
        std::error_code ec;
        fs.made = std::filesystem::create_directories(fs.dir, ec);
        if (!std::filesystem::is_directory(fs.dir, ec)) {
            fs.err = fs.dir + ": cannot be made a folder";
            return false;
        }
    }
    std::string stem = fs.dir + "/site" + std::to_string(k + 1) + "-";
    struct doc {
        const char *name;
        const svg &s;
    };
    const std::vector<doc> docs = p.sol ? std::vector<doc>{{"scatter.svg", p.scatter},
                                                           {"quality.svg", p.quality},
                                                           {"enu.svg", p.enu},
                                                           {"sigma.svg", p.sigma},
                                                           {"sats.svg", p.sats}}
                                        : std::vector<doc>{{"scatter.svg", p.scatter},
                                                           {"enu.svg", p.enu},
                                                           {"gdop.svg", p.gdop},
                                                           {"sats.svg", p.sats}};
    for (auto &d : docs) {
        fs.outs.emplace_back(new cli::outfile());
        cli::outfile &o = *fs.outs.back();
        if (!o.open(stem + d.name, fs.force, fs.err, fs.inputs)) return false;
        o.write(svgdoc(d.s, p.title, true));
        if (!o.close(fs.err)) return false;
    }
    return true;
}

// after a failure: nothing left of the run's plot files, the folder taken away when the run
// made it
static void dropplots(svgfiles &fs)
{
    fs.outs.clear();
    std::error_code ec;
    if (fs.made) std::filesystem::remove(fs.dir, ec);
}

int main(int argc, char **argv)
{
    figures::config cfg;
    std::vector<std::vector<std::string>> truths;
    std::string out, svgdir, obs, date;
    double lat = std::numeric_limits<double>::quiet_NaN();
    const std::vector<cli::option> table = {
        {.lng = "out", .shrt = 'o', .n = 1, .text = &out},
        {.lng = "svg", .n = 1, .text = &svgdir},
        {.lng = "truth", .shrt = 't', .n = 1, .alt = 3, .each = &truths},
        {.lng = "differences", .shrt = 'd', .on = &cfg.differences},
        {.lng = "lat",
         .n = 1,
         .take =
             [&](auto &a) {
                 return cli::number(a[0], lat) && std::fabs(lat) <= 90.0
                            ? ""
                            : "--lat: not a latitude in degrees: " + a[0];
             }},
        {.lng = "outlier-factor",
         .n = 1,
         .take =
             [&](auto &a) {
                 return cli::number(a[0], cfg.outlierk) && cfg.outlierk >= 0
                            ? ""
                            : "--outlier-factor: not a factor from 0: " + a[0];
             }},
        {.lng = "obs", .n = 1, .text = &obs},
        {.lng = "date", .n = 1, .text = &date},
    };
    fixfile::fixargs a;
    int done = fixfile::readargs({name, usage, TV_VERSION}, table, argc, argv, a);
    if (done >= 0) return done;
    std::string err;
    if (out.empty() && svgdir.empty())
        return cli::wrong("--out REPORT.html or --svg DIR is needed");
    if (out == "-") return cli::wrong("--out: the page goes to a file");
    if (!obs.empty() && !date.empty()) return cli::wrong("--obs or --date, not both");
    caltime day = {};
    if (!date.empty() && !parsedate(date, day))
        return cli::wrong("--date " + date + ": not YYYY-MM-DD");
    fixfile::fixset set;
    fixfile::obsinfo info;
    std::string note;
    int loaded =
        figures::loadrun(truths, lat, a.fixpath, a.markpath, obs, cfg, set, info, note, err);
    if (loaded == 2) return cli::wrong(err);
    if (loaded) return cli::failed(err);
    if (!a.quiet && !note.empty()) cli::say("note: " + note);
    if (!set.solcut.empty()) cli::say(set.solcut); // with -q too: an epoch was left out
    if (set.sol && !date.empty())
        return cli::wrong("--date: " + set.fixpath +
                          " is a solution file, whose epochs carry "
                          "their dates");

    reportin in;
    in.set = &set, in.cfg = &cfg;
    in.site = [&](size_t k) {
        const fixfile::site &s = set.sites[k];
        return figures::summarise(s.name, s.named, set.fixes.data() + s.first, s.count, cfg);
    };
    in.all =
        figures::summarise("", false, set.fixes.data(), static_cast<long>(set.fixes.size()), cfg);

    if (set.sol) {
        in.quals = figures::byquality(set.fixes.data(), static_cast<long>(set.fixes.size()), cfg);
        if (set.head.stat) in.final = &set.fixes.back();
    }

    // the dates: a solution file's own, by --date, or by the observation file's first epoch;
    // without any the page gives the times of the GPS week and says why
    if (set.sol) {
        in.datedby = "the solution file's own epochs";
    } else if (!date.empty()) {
        if (gpsdays(day.y, day.mo, day.d) < 0)
            return cli::failed("--date " + date + ": before the GPS epoch, 1980-01-06");
        in.clock.t0ms = gpsdays(day.y, day.mo, day.d) * 86400000;
        in.datedby = "--date " + date;
    } else if (info.dated) {
        in.clock.t0ms = info.t0ms, in.clock.fromobs = true;
        in.datedby = "the first epoch of " + info.path;
    } else if (!obs.empty()) {
        return cli::failed(info.why);
    } else {
        in.undated = info.read ? info.why
                               : "no observation file beside the fix file to date them: name one "
                                 "with --obs, or give --date YYYY-MM-DD";
    }
    if (in.undated.empty()) {
        fixfile::weekclock ck = in.clock;
        int64_t ms;
        if (!fixfile::placefix(ck, set.fixpath, set.fixes[0], ms, err)) return cli::failed(err);
        in.dated = true;
    }

    // the page opened first (an existing one refused before anything is drawn), the plots'
    // files as their sites are reached, and all of them put in place together: a refusal
    // leaves nothing behind
    std::vector<std::string> inputs = {set.fixpath};
    if (!set.markpath.empty()) inputs.push_back(set.markpath);
    if (info.read) inputs.push_back(info.path);
    cli::outfile page;
    if (!out.empty() && !page.open(out, a.force, err, inputs)) return cli::failed(err);
    svgfiles files;
    files.dir = svgdir, files.force = a.force, files.inputs = inputs;
    std::function<bool(size_t, const siteplots &)> plotted;
    if (!svgdir.empty())
        plotted = [&](size_t k, const siteplots &p) { return putplots(files, k, p); };
    if (!writepage(out.empty() ? nullptr : &page, in, plotted)) {
        page.discard();
        dropplots(files);
        return cli::failed(files.err);
    }
    std::vector<cli::outfile *> all;
    if (!out.empty()) all.push_back(&page);
    for (auto &o : files.outs) all.push_back(o.get());
    if (!cli::commitall(all, err)) {
        dropplots(files);
        return cli::failed(err);
    }
    if (!a.quiet && in.all.hastruth && in.all.truth.unmatched > 0)
        cli::say("note: " + std::to_string(in.all.truth.unmatched) +
                 " converged fixes have no truth epoch within 0.5 s: not drawn");
    return 0;
}
