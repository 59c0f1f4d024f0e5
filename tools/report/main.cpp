// tools/report/main.cpp: talvex-report, one self-contained HTML page of a fix file's figures and
// plots, and the plots alone as SVG files
#include "tools/cli/cli.h"
#include "tools/report/report.h"
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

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

enum { oout, osvg, otruth, odiff, olat, ooutk, onomark, oforce, oquiet, ohelp, oversion };

int main(int argc, char **argv)
{
    const std::vector<tvcli::optdef> defs = {
        {"out", 'o', tvcli::one},        {"svg", 0, tvcli::one},
        {"truth", 't', tvcli::onethree}, {"differences", 'd', tvcli::none},
        {"lat", 0, tvcli::one},          {"outlier-factor", 0, tvcli::one},
        {"no-marker", 0, tvcli::none},   {"force", 0, tvcli::none},
        {"quiet", 'q', tvcli::none},     {"help", 'h', tvcli::none},
        {"version", 'V', tvcli::none}};
    std::vector<tvcli::optval> opts;
    std::vector<std::string> files;
    std::string err;
    if (!tvcli::parseopts(argc, argv, defs, opts, files, err)) return tvcli::wrong(name, err);
    tvstat::config cfg;
    std::vector<std::vector<std::string>> truths;
    std::string out, svgdir;
    bool nomark = false, force = false, quiet = false;
    double lat = std::numeric_limits<double>::quiet_NaN();
    for (const auto &o : opts) {
        double v = 0;
        switch (o.id) {
        case ohelp:
            std::fputs(usage, stdout);
            return 0;
        case oversion:
            std::printf("%s %s\n", name, TV_VERSION);
            return 0;
        case oout:
            out = o.args[0];
            break;
        case osvg:
            svgdir = o.args[0];
            break;
        case otruth:
            truths.push_back(o.args);
            break;
        case odiff:
            cfg.differences = true;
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
        case olat:
        case ooutk:
            if (!tvcli::number(o.args[0], v) || (o.id == olat && std::fabs(v) > 90.0) ||
                (o.id == ooutk && v < 0))
                return tvcli::wrong(
                    name, "--" + std::string(defs[o.id].lng) + ": not " +
                              (o.id == olat ? "a latitude in degrees" : "a factor from 0") + ": " +
                              o.args[0]);
            (o.id == olat ? lat : cfg.outlierk) = v;
            break;
        }
    }
    if (out.empty() && svgdir.empty())
        return tvcli::wrong(name, "--out REPORT.html or --svg DIR is needed");
    if (out == "-") return tvcli::wrong(name, "--out: the page goes to a file");
    std::string markpath;
    if (!tvfix::filesargs(files, nomark, markpath, err)) return tvcli::wrong(name, err);
    tvfix::fixset set;
    const std::string &fixpath = files[0];
    int loaded = tvstat::loadrun(truths, lat, fixpath, markpath, cfg, set, err);
    if (loaded == 2) return tvcli::wrong(name, err);
    if (loaded) return tvcli::failed(name, err);

    reportin in = {&set, &cfg, {}, {}, {}};
    for (size_t k = 0; k < set.sites.size(); k++) {
        const tvfix::site &s = set.sites[k];
        in.sites.push_back(
            tvstat::summarise(s.name, s.named, set.fixes.data() + s.first, s.count, cfg));
        std::string title = s.named ? s.name : set.fixpath;
        in.plots.push_back(
            plotsite(set.fixes.data() + s.first, s.count, cfg, in.sites.back(), title));
    }
    in.all =
        tvstat::summarise("", false, set.fixes.data(), static_cast<long>(set.fixes.size()), cfg);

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
    for (const outdoc &d : docs) {
        std::error_code ec;
        if (!force && std::filesystem::exists(d.path, ec))
            return tvcli::failed(name, d.path + ": exists already (--force replaces it)");
    }
    if (!svgdir.empty()) { // made only now, so that a refusal above leaves nothing behind
        std::error_code ec;
        std::filesystem::create_directories(svgdir, ec);
        if (!std::filesystem::is_directory(svgdir, ec))
            return tvcli::failed(name, svgdir + ": cannot be made a folder");
    }
    for (const outdoc &d : docs) {
        tvcli::outfile o;
        if (!o.open(d.path, true, err)) return tvcli::failed(name, err);
        o.write(d.text);
        if (!o.commit(err)) return tvcli::failed(name, err);
    }
    if (!quiet && in.all.hastruth && in.all.truth.unmatched > 0)
        tvcli::say(name, "note: " + std::to_string(in.all.truth.unmatched) +
                             " converged fixes have no truth epoch within 0.5 s: not drawn");
    return 0;
}
