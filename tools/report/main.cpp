// tools/report/main.cpp: talvex-report, one self-contained HTML page of a fix file's figures and
// plots, and the plots alone as SVG files
#include "tools/cli/cli.h"
#include "tools/report/report.h"
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

using namespace tv;

static const char *const name = "talvex-report";

static const char usage[] =
    "Usage: talvex-report [options] --out REPORT.html FIXFILE [MARKERFILE]\n"
    "       talvex-report [options] --svg DIR FIXFILE [MARKERFILE]\n"
    "One self-contained HTML page (no scripts, nothing fetched) with the figures of\n"
    "talvex-stats as tables and, per site, SVG plots: the horizontal scatter about the mean\n"
    "(or the truth) with the CEP50 and 95 % circles; east, north and up against time; GDOP\n"
    "against time; the satellites used against time.\n"
    "\n"
    "  -o, --out FILE          the page (written whole, then renamed)\n"
    "      --svg DIR           also (or only) the plots as SVG files in DIR: siteN-scatter.svg,\n"
    "                          siteN-enu.svg, siteN-gdop.svg, siteN-sats.svg\n"
    "  -t, --truth LAT LON H   errors against a known position (degrees, metres)\n"
    "  -t, --truth FILE        errors against a talvex-sim truth file, matched by epoch\n"
    "  -d, --differences       the fix lines hold roving minus stationary differences; with\n"
    "                          two --truth files, the stationary unit's and the roving unit's\n"
    "      --lat DEG           with --differences: the latitude that scales degrees to\n"
    "                          metres (default: the alice file beside FIXFILE)\n"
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

int main(int argc, char **argv)
{
    fixstat::config cfg;
    std::vector<std::vector<std::string>> truths;
    std::string out, svgdir;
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
    };
    fix::fixargs a;
    int done = fix::readargs({name, usage, TV_VERSION}, table, argc, argv, a);
    if (done >= 0) return done;
    std::string err;
    if (out.empty() && svgdir.empty())
        return cli::wrong("--out REPORT.html or --svg DIR is needed");
    if (out == "-") return cli::wrong("--out: the page goes to a file");
    fix::fixset set;
    fix::obsinfo obs;
    std::string note;
    int loaded = fixstat::loadrun(truths, lat, a.fixpath, a.markpath, "", cfg, set, obs, note, err);
    if (loaded == 2) return cli::wrong(err);
    if (loaded) return cli::failed(err);
    if (!a.quiet && !note.empty()) cli::say("note: " + note);

    reportin in = {&set, &cfg, {}, {}, {}};
    for (size_t k = 0; k < set.sites.size(); k++) {
        const fix::site &s = set.sites[k];
        in.sites.push_back(
            fixstat::summarise(s.name, s.named, set.fixes.data() + s.first, s.count, cfg));
        std::string title = s.named ? s.name : set.fixpath;
        in.plots.push_back(
            plotsite(set.fixes.data() + s.first, s.count, cfg, in.sites.back(), title));
    }
    in.all =
        fixstat::summarise("", false, set.fixes.data(), static_cast<long>(set.fixes.size()), cfg);

    // the files to write, each checked before any is written
    struct outdoc {
        std::string path, text;
    };
    std::vector<outdoc> docs;
    if (!out.empty()) docs.push_back({out, htmlpage(in)});
    if (!svgdir.empty()) {
        for (size_t k = 0; k < in.plots.size(); k++) {
            const siteplots &p = in.plots[k];
            if (in.sites[k].fixes - in.sites[k].nan == 0) continue; // nothing to plot
            std::string stem = svgdir + "/site" + std::to_string(k + 1) + "-";
            docs.push_back({stem + "scatter.svg", svgdoc(p.scatter, p.title, true)});
            docs.push_back({stem + "enu.svg", svgdoc(p.enu, p.title, true)});
            docs.push_back({stem + "gdop.svg", svgdoc(p.gdop, p.title, true)});
            docs.push_back({stem + "sats.svg", svgdoc(p.sats, p.title, true)});
        }
    }
    // every file opened before any is written, and all of them put in place together: a refusal
    // leaves nothing behind (the folder of the plots is made only when it is needed, and taken
    // away again when it stays empty)
    std::vector<std::string> inputs = {set.fixpath};
    if (!set.markpath.empty()) inputs.push_back(set.markpath);
    std::vector<std::unique_ptr<cli::outfile>> outs;
    bool made = false;
    for (const outdoc &d : docs) {
        if (!made && !svgdir.empty() && d.path.rfind(svgdir + "/", 0) == 0) {
            std::error_code ec;
            made = std::filesystem::create_directories(svgdir, ec);
            if (!std::filesystem::is_directory(svgdir, ec))
                return cli::failed(svgdir + ": cannot be made a folder");
        }
        outs.emplace_back(new cli::outfile());
        if (!outs.back()->open(d.path, a.force, err, inputs)) {
            outs.clear();
            std::error_code ec;
            if (made) std::filesystem::remove(svgdir, ec);
            return cli::failed(err);
        }
        outs.back()->write(d.text);
    }
    std::vector<cli::outfile *> all;
    for (auto &o : outs) all.push_back(o.get());
    if (!cli::commitall(all, err)) return cli::failed(err);
    if (!a.quiet && in.all.hastruth && in.all.truth.unmatched > 0)
        cli::say("note: " + std::to_string(in.all.truth.unmatched) +
                 " converged fixes have no truth epoch within 0.5 s: not drawn");
    return 0;
}
