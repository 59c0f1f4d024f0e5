// tools/report/page.cpp: the report as one self-contained HTML page (well-formed XML: no
// scripts, nothing fetched), the figures as tables and each site's plots inline
#include "tools/cli/cli.h"
#include "tools/report/report.h"
#include <cmath>
#include <cstdio>

namespace tv {

using fixstat::block;

static std::string num(double x, int decimals, const char *unit = "")
{
    if (!std::isfinite(x)) return "&#8211;";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return std::string(buf) + (*unit ? std::string("&#160;") + unit : "");
}

static std::string heading(const block &b)
{
    return b.named ? tv::cli::xmltext(b.name) : "the whole file";
}

// one table row: a figure's name and its value in each block
template <class F>
static std::string row(const std::string &what, const std::vector<const block *> &bs, F value)
{
    std::string r = "<tr><th scope=\"row\">" + what + "</th>";
    for (const block *b : bs) r += "<td>" + value(*b) + "</td>";
    return r + "</tr>\n";
}

static std::string figures(const reportin &in)
{
    std::vector<const block *> bs;
    for (const block &b : in.sites) bs.push_back(&b);
    bool several = in.sites.size() > 1;
    if (several) bs.push_back(&in.all);
    const fixstat::config &cfg = *in.cfg;
    std::string t = "<table>\n<thead><tr><th></th>";
    for (size_t k = 0; k < in.sites.size(); k++)
        t += "<th scope=\"col\">" + heading(in.sites[k]) + "</th>";
    if (several) t += "<th scope=\"col\">whole file</th>";
    t += "</tr></thead>\n<tbody>\n";
    t += row("fixes (not converged)", bs, [](const block &b) {
        return std::to_string(b.fixes) + " (" + std::to_string(b.nan) + ")";
    });
    t += row("first, last epoch (GPS)", bs, [](const block &b) {
        return fixstat::weektime(b.first) + "<br/>" + fixstat::weektime(b.last);
    });
    if (cfg.differences) {
        t += row("mean north, east, up", bs, [](const block &b) {
            return num(b.meanm.n, 3, "m") + "<br/>" + num(b.meanm.e, 3, "m") + "<br/>" +
                   num(b.meanm.u, 3, "m");
        });
        t += row("median north, east, up", bs, [](const block &b) {
            return num(b.medm.n, 3, "m") + "<br/>" + num(b.medm.e, 3, "m") + "<br/>" +
                   num(b.medm.u, 3, "m");
        });
    } else {
        t += row("mean latitude, longitude, height", bs, [](const block &b) {
            return num(b.meanlat, 8, "&#176;") + "<br/>" + num(b.meanlon, 8, "&#176;") + "<br/>" +
                   num(b.meanh, 3, "m");
        });
        t += row("median latitude, longitude, height", bs, [](const block &b) {
            return num(b.medlat, 8, "&#176;") + "<br/>" + num(b.medlon, 8, "&#176;") + "<br/>" +
                   num(b.medh, 3, "m");
        });
    }
    t += row("standard deviation east, north, up", bs, [](const block &b) {
        return num(b.sd.e, 3, "m") + "<br/>" + num(b.sd.n, 3, "m") + "<br/>" + num(b.sd.u, 3, "m");
    });
    t += row("CEP50, 95&#160;% radius, 2DRMS", bs, [](const block &b) {
        return num(b.cep50, 3, "m") + "<br/>" + num(b.r95, 3, "m") + "<br/>" + num(b.drms2, 3, "m");
    });
    t += row("vertical 95&#160;%", bs, [](const block &b) { return num(b.v95, 3, "m"); });
    t += row("GDOP median, largest", bs,
             [](const block &b) { return num(b.gdopmed, 2) + "<br/>" + num(b.gdopmax, 2); });
    t += row("outliers (limit from the median)", bs, [](const block &b) {
        return std::to_string(b.outliertimes.size()) + " (" + num(b.outlimit, 2, "m") + ")";
    });
    t += row("satellites (fixes)", bs, [](const block &b) {
        std::string s;
        for (size_t k = 0; k < b.sats.size(); k++)
            s += (k ? ", " : "") + std::to_string(b.sats[k].first) + "&#160;(" +
                 std::to_string(b.sats[k].second) + ")";
        return "<span class=\"sats\">" + s + "</span>";
    });
    if (cfg.tr.kind != fixstat::truth::none) {
        t += "<tr class=\"part\"><th scope=\"rowgroup\" colspan=\"" +
             std::to_string(bs.size() + 1) + "\">against the truth</th></tr>\n";
        t += row("compared (no truth epoch)", bs, [](const block &b) {
            return std::to_string(b.truth.n) + " (" + std::to_string(b.truth.unmatched) + ")";
        });
        t += row("bias east, north, up", bs, [](const block &b) {
            return num(b.truth.bias.e, 3, "m") + "<br/>" + num(b.truth.bias.n, 3, "m") + "<br/>" +
                   num(b.truth.bias.u, 3, "m");
        });
        struct {
            const char *what;
            fixstat::trio fixstat::truthstats::*v;
        } errs[3] = {{"horizontal error", &fixstat::truthstats::hor},
                     {"vertical error", &fixstat::truthstats::ver},
                     {"3-D error", &fixstat::truthstats::d3}};
        for (auto &e : errs)
            t += row(std::string(e.what) + ": median, 95&#160;%, largest", bs, [&](const block &b) {
                const fixstat::trio &x = b.truth.*e.v;
                return num(x.median, 3, "m") + "<br/>" + num(x.p95, 3, "m") + "<br/>" +
                       num(x.max, 3, "m");
            });
    }
    return t + "</tbody>\n</table>\n";
}

static const char *const style = R"(
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; margin: 24px; color: #000;
       background: #fff; max-width: 1160px; }
h1 { font-size: 22px; margin: 0 0 6px 0; }
h2 { font-size: 18px; margin: 28px 0 8px 0; border-bottom: 1px solid #999; }
p.what { margin: 2px 0; font-size: 14px; }
table { border-collapse: collapse; font-size: 13px; margin: 10px 0; }
th, td { border: 1px solid #999; padding: 3px 8px; vertical-align: top; }
td { text-align: right; font-variant-numeric: tabular-nums; }
th[scope=row] { text-align: left; font-weight: normal; background: #f2f2f2; }
thead th { background: #e6e6e6; }
tr.part th { text-align: left; background: #e6e6e6; }
span.sats { display: inline-block; max-width: 260px; text-align: left; }
div.plots { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
div.plots svg { border: 1px solid #ccc; max-width: 100%; height: auto; }
p.outliers { font-size: 13px; }
)";

std::string htmlpage(const reportin &in)
{
    const fix::fixset &set = *in.set;
    const fixstat::config &cfg = *in.cfg;
    std::string h =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n"
        "<head>\n<meta charset=\"utf-8\"/>\n<title>Talvex report: " +
        tv::cli::xmltext(set.fixpath) + "</title>\n<style>" + style +
        "</style>\n</head>\n<body>\n<h1>Talvex report: " + tv::cli::xmltext(set.fixpath) +
        "</h1>\n";
    h += "<p class=\"what\">" + std::to_string(set.fixes.size()) + " fixes, " +
         std::to_string(set.converged) + " converged, " + std::to_string(set.sites.size()) +
         (set.sites.size() == 1 ? " site" : " sites") +
         (set.markpath.empty() ? " (no marker file)"
                               : " (marker file " + tv::cli::xmltext(set.markpath) + ")") +
         ".</p>\n";
    if (cfg.differences)
        h += "<p class=\"what\">Differences, roving minus stationary unit, in metres at latitude " +
             num(cfg.scalelat, 6, "&#176;") + ".</p>\n";
    if (cfg.tr.kind != fixstat::truth::none)
        h += "<p class=\"what\">Truth: " + tv::cli::xmltext(cfg.tr.what) + ".</p>\n";
    h += "<p class=\"what\">Times of the GPS week; lengths in metres in the local horizontal "
         "plane (east, north, up); spread about each site's mean; written by "
         "talvex-report " TV_VERSION ".</p>\n<h2>Figures</h2>\n" +
         figures(in);
    for (size_t k = 0; k < in.sites.size(); k++) {
        const block &b = in.sites[k];
        const siteplots &p = in.plots[k];
        h += "<h2>Site " + heading(b) + "</h2>\n";
        if (b.outliertimes.empty()) {
            h += "<p class=\"outliers\">No outliers (none farther than " + num(b.outlimit, 2, "m") +
                 " from the site's median).</p>\n";
        } else {
            h += "<p class=\"outliers\">" + std::to_string(b.outliertimes.size()) +
                 " outliers, farther than " + num(b.outlimit, 2, "m") + " from the site's median: ";
            for (size_t j = 0; j < b.outliertimes.size(); j++)
                h += (j ? ", " : "") + fixstat::weektime(b.outliertimes[j]) + " (line " +
                     std::to_string(b.outlierlines[j]) + ")";
            h += ".</p>\n";
        }
        if (b.fixes - b.nan == 0) {
            h += "<p>No converged fix at this site: nothing to plot.</p>\n";
            continue;
        }
        h += "<div class=\"plots\">\n" +
             svgdoc(p.scatter, p.title + ": horizontal scatter", false) +
             svgdoc(p.enu, p.title + ": east, north and up", false) +
             svgdoc(p.gdop, p.title + ": GDOP", false) +
             svgdoc(p.sats, p.title + ": satellites", false) + "</div>\n";
    }
    return h + "</body>\n</html>\n";
}

} // namespace tv
