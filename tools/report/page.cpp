// tools/report/page.cpp: the report as one self-contained HTML page (well-formed XML: no
// scripts, nothing fetched): the figures as a table, then each site's plots inline, written site
// by site so that one site's figures and plots are held at a time
#include "geodesy/geodesy.h"
#include "tools/cli/cli.h"
#include "tools/report/report.h"
#include <cmath>
#include <cstdio>

namespace tv::report {

using figures::block;

static std::string num(double x, int decimals, const char *unit = "")
{
    if (!std::isfinite(x)) return "&#8211;";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return std::string(buf) + (*unit ? std::string("&#160;") + unit : "");
}

std::string sitetitle(const fixfile::fixset &set, size_t k)
{
    const fixfile::site &s = set.sites[k];
    if (s.named && !s.name.empty()) return s.name;
    if (set.sites.size() == 1) return set.fixpath;
    return set.fixpath + ", site " + std::to_string(k + 1);
}

std::string gpsday(int64_t ms)
{
    int y, mo, d;
    gpsdate(ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000), y, mo, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    return buf;
}

// the GPS date and time of an instant, ms from the start of GPS time: "2005-04-02 00:00:30"
static std::string calendar(int64_t ms)
{
    // the time of day as the week's time gives it (fractions of a second when there are any),
    // without the day's name
    double tow = static_cast<double>(((ms % 604800000) + 604800000) % 604800000) / 1000.0;
    return gpsday(ms) + " " + figures::weektime(tow).substr(4);
}

namespace {

// a site's figures as the page shows them, with the time of its first and last fix line
struct figs {
    block b;
    std::string title, first, last; // title as XML text
    bool dated;                     // first and last are calendar dates (else days of the week)
    int64_t firstms;                // the first fix line's GPS time, when dated
};

// The sites' figures in order: each pass over them on the page runs a clock of its own through
// their fix lines, so that the dates need nothing kept per site.
struct walker {
    const reportin *in;
    fixfile::weekclock ck;
};

} // namespace

// the times of the first and last of the fix lines f[0..n) of g: calendar dates when the page
// has them (the walker's clock run through the lines), else the days of the week
static void dates(walker &w, const fixfile::fixrec *f, long n, figs &g)
{
    g.dated = w.in->dated && n > 0;
    if (!g.dated) {
        g.first = figures::weektime(g.b.first), g.last = figures::weektime(g.b.last);
        return;
    }
    int64_t ms = 0;
    std::string err; // the first fix of the file was placed before the page began
    for (long k = 0; k < n; k++) {
        fixfile::placefix(w.ck, w.in->set->fixpath, f[k], ms, err);
        if (k == 0) g.firstms = ms, g.first = calendar(ms);
    }
    g.last = calendar(ms);
}

// site k's figures, the sites reached in order
static figs next(walker &w, size_t k)
{
    const fixfile::fixset &set = *w.in->set;
    const fixfile::site &s = set.sites[k];
    figs g = {w.in->site(k), tv::cli::xmltext(sitetitle(set, k)), "", "", false, 0};
    dates(w, set.fixes.data() + s.first, s.count, g);
    return g;
}

// the figures of the whole file, dated by a clock of their own
static figs wholefile(const reportin &in)
{
    walker w = {&in, in.clock};
    figs g = {in.all, "whole file", "", "", false, 0};
    dates(w, in.set->fixes.data(), static_cast<long>(in.set->fixes.size()), g);
    return g;
}

// how far a site's mean lies from another's, m (NaN when either has none)
static double apart(const block &a, const block &b, const figures::config &cfg)
{
    if (!std::isfinite(a.meanlat) || !std::isfinite(b.meanlat)) return NAN;
    if (cfg.differences)
        return std::sqrt((a.meanm.e - b.meanm.e) * (a.meanm.e - b.meanm.e) +
                         (a.meanm.n - b.meanm.n) * (a.meanm.n - b.meanm.n) +
                         (a.meanm.u - b.meanm.u) * (a.meanm.u - b.meanm.u));
    figures::enu d =
        figures::local({a.meanlat, a.meanlon, a.meanh}, {b.meanlat, b.meanlon, b.meanh});
    return std::sqrt(d.e * d.e + d.n * d.n + d.u * d.u);
}

// ---- the figures as columns: a few sites ------------------------------------------------------

// one table row: a figure's name and its value in each block
template <class F>
static std::string row(const std::string &what, const std::vector<const figs *> &gs, F value)
{
    std::string r = "<tr><th scope=\"row\">" + what + "</th>";
    for (const figs *g : gs) r += "<td>" + value(*g) + "</td>";
    return r + "</tr>\n";
}

static std::string three(double x, double y, double z, int decimals, const char *unit)
{
    return num(x, decimals, unit) + "<br/>" + num(y, decimals, unit) + "<br/>" +
           num(z, decimals, unit);
}

// a solution file's rows: what its epochs say of themselves
static std::string solrows(const std::vector<const figs *> &gs)
{
    std::string t;
    t += row("quality (epochs)", gs, [](const figs &g) {
        std::string q;
        for (int k = 1; k <= 6; k++)
            if (g.b.sf.byq[k] > 0)
                q += std::string(q.empty() ? "" : "<br/>") + fixfile::qname(k) + "&#160;" +
                     std::to_string(g.b.sf.byq[k]);
        return q;
    });
    t += row("own standard deviation east, north, up (root mean square)", gs, [](const figs &g) {
        return three(g.b.sf.sigrms.e, g.b.sf.sigrms.n, g.b.sf.sigrms.u, 3, "m");
    });
    t += row("satellites median, fewest, most", gs, [](const figs &g) {
        return num(g.b.sf.nsmed, 0) + "<br/>" + std::to_string(g.b.sf.nsmin) + "<br/>" +
               std::to_string(g.b.sf.nsmax);
    });
    t += row("satellites by system (median)", gs, [](const figs &g) {
        if (!g.b.sf.bysys) return std::string("not in the file");
        std::string q;
        for (int k = 0; k < fixfile::nsolsys; k++)
            if (std::isfinite(g.b.sf.sysmed[k]) && g.b.sf.sysmax[k] > 0)
                q += std::string(q.empty() ? "" : "<br/>") + fixfile::solsys[k] + "&#160;" +
                     num(g.b.sf.sysmed[k], 0);
        return q;
    });
    t += row("age of differential median, largest", gs, [](const figs &g) {
        return num(g.b.sf.agemed, 2, "s") + "<br/>" + num(g.b.sf.agemax, 2, "s");
    });
    t += row("ratio median, lowest (fixed)", gs, [](const figs &g) {
        return num(g.b.sf.ratiomed, 1) + "<br/>" + num(g.b.sf.ratiomin, 1);
    });
    return t;
}

static std::string columns(const std::vector<const figs *> &gs, const figures::config &cfg,
                           bool dated)
{
    std::string t = "<table>\n<thead><tr><th></th>";
    for (const figs *g : gs) t += "<th scope=\"col\">" + g->title + "</th>";
    t += "</tr></thead>\n<tbody>\n";
    const bool sol = !gs.empty() && gs[0]->b.sf.sol;
    if (sol)
        t += row("epochs", gs, [](const figs &g) { return std::to_string(g.b.fixes); });
    else
        t += row("fixes (not converged)", gs, [](const figs &g) {
            return std::to_string(g.b.fixes) + " (" + std::to_string(g.b.nan) + ")";
        });
    t += row(dated ? "first, last epoch (GPS time)" : "first, last epoch (GPS week)", gs,
             [](const figs &g) { return g.first + "<br/>" + g.last; });
    if (cfg.differences) {
        t += row("mean north, east, up", gs, [](const figs &g) {
            return three(g.b.meanm.n, g.b.meanm.e, g.b.meanm.u, 3, "m");
        });
        t += row("median north, east, up", gs,
                 [](const figs &g) { return three(g.b.medm.n, g.b.medm.e, g.b.medm.u, 3, "m"); });
    } else {
        t += row("mean latitude, longitude, height", gs, [](const figs &g) {
            return num(g.b.meanlat, 8, "&#176;") + "<br/>" + num(g.b.meanlon, 8, "&#176;") +
                   "<br/>" + num(g.b.meanh, 3, "m");
        });
        t += row("median latitude, longitude, height", gs, [](const figs &g) {
            return num(g.b.medlat, 8, "&#176;") + "<br/>" + num(g.b.medlon, 8, "&#176;") + "<br/>" +
                   num(g.b.medh, 3, "m");
        });
    }
    t += row("standard deviation east, north, up", gs,
             [](const figs &g) { return three(g.b.sd.e, g.b.sd.n, g.b.sd.u, 3, "m"); });
    t += row("CEP50, 95&#160;% radius, 2DRMS", gs,
             [](const figs &g) { return three(g.b.cep50, g.b.r95, g.b.drms2, 3, "m"); });
    t += row("vertical 95&#160;%", gs, [](const figs &g) { return num(g.b.v95, 3, "m"); });
    if (sol) t += solrows(gs);
    if (!sol)
        t += row("GDOP median, largest", gs,
                 [](const figs &g) { return num(g.b.gdopmed, 2) + "<br/>" + num(g.b.gdopmax, 2); });
    t += row("outliers (limit from the median)", gs, [](const figs &g) {
        return std::to_string(g.b.outliertimes.size()) + " (" + num(g.b.outlimit, 2, "m") + ")";
    });
    if (!sol)
        t += row("satellites (fixes)", gs, [](const figs &g) {
            std::string s;
            for (size_t k = 0; k < g.b.sats.size(); k++)
                s += (k ? ", " : "") + std::to_string(g.b.sats[k].first) + "&#160;(" +
                     std::to_string(g.b.sats[k].second) + ")";
            return "<span class=\"sats\">" + s + "</span>";
        });
    if (cfg.tr.kind != figures::truth::none) {
        t += "<tr class=\"part\"><th scope=\"rowgroup\" colspan=\"" +
             std::to_string(gs.size() + 1) + "\">against the truth</th></tr>\n";
        t += row("compared (no truth epoch)", gs, [](const figs &g) {
            return std::to_string(g.b.truth.n) + " (" + std::to_string(g.b.truth.unmatched) + ")";
        });
        t += row("bias east, north, up", gs, [](const figs &g) {
            return three(g.b.truth.bias.e, g.b.truth.bias.n, g.b.truth.bias.u, 3, "m");
        });
        struct {
            const char *what;
            figures::trio figures::truthstats::*v;
        } errs[3] = {{"horizontal error", &figures::truthstats::hor},
                     {"vertical error", &figures::truthstats::ver},
                     {"3-D error", &figures::truthstats::d3}};
        for (auto &e : errs)
            t += row(std::string(e.what) + ": median, 95&#160;%, largest", gs, [&](const figs &g) {
                const figures::trio &x = g.b.truth.*e.v;
                return three(x.median, x.p95, x.max, 3, "m");
            });
    }
    return t + "</tbody>\n</table>\n";
}

// ---- the figures as rows: many sites ----------------------------------------------------------

static std::string rowshead(const figures::config &cfg, bool dated)
{
    std::string h = "<table class=\"sites\">\n<thead><tr><th scope=\"col\">site</th>"
                    "<th scope=\"col\">fixes (not converged)</th><th scope=\"col\">first epoch";
    h += dated ? " (GPS time)" : " (GPS week)";
    h += "</th><th scope=\"col\">last epoch</th>";
    h += cfg.differences ? "<th scope=\"col\">mean north, east, up</th>"
                         : "<th scope=\"col\">mean latitude, longitude</th>"
                           "<th scope=\"col\">mean height</th>";
    h += "<th scope=\"col\">standard deviation east, north, up</th>"
         "<th scope=\"col\">CEP50</th><th scope=\"col\">95&#160;% radius</th>"
         "<th scope=\"col\">vertical 95&#160;%</th><th scope=\"col\">GDOP median</th>"
         "<th scope=\"col\">outliers</th>";
    if (cfg.tr.kind != figures::truth::none)
        h += "<th scope=\"col\">horizontal error median, 95&#160;%</th>"
             "<th scope=\"col\">vertical error median, 95&#160;%</th>";
    return h + "</tr></thead>\n<tbody>\n";
}

static std::string siterow(const figs &g, const figures::config &cfg)
{
    const block &b = g.b;
    std::string r = "<tr><th scope=\"row\">" + g.title + "</th><td>" + std::to_string(b.fixes) +
                    " (" + std::to_string(b.nan) + ")</td>";
    r += "<td>" + (b.fixes ? g.first : "&#8211;") + "</td><td>" + (b.fixes ? g.last : "&#8211;") +
         "</td>";
    if (cfg.differences)
        r += "<td>" + num(b.meanm.n, 3, "m") + ", " + num(b.meanm.e, 3, "m") + ", " +
             num(b.meanm.u, 3, "m") + "</td>";
    else
        r += "<td>" + num(b.meanlat, 8, "&#176;") + ", " + num(b.meanlon, 8, "&#176;") +
             "</td><td>" + num(b.meanh, 3, "m") + "</td>";
    r += "<td>" + num(b.sd.e, 3) + ", " + num(b.sd.n, 3) + ", " + num(b.sd.u, 3, "m") + "</td>";
    r += "<td>" + num(b.cep50, 3, "m") + "</td><td>" + num(b.r95, 3, "m") + "</td><td>" +
         num(b.v95, 3, "m") + "</td><td>" + num(b.gdopmed, 2) + "</td><td>" +
         (b.fixes > b.nan ? std::to_string(b.outliertimes.size()) : "&#8211;") + "</td>";
    if (cfg.tr.kind != figures::truth::none)
        r += "<td>" + num(b.truth.hor.median, 3) + ", " + num(b.truth.hor.p95, 3, "m") +
             "</td><td>" + num(b.truth.ver.median, 3) + ", " + num(b.truth.ver.p95, 3, "m") +
             "</td>";
    return r + "</tr>\n";
}

// ---- the page ---------------------------------------------------------------------------------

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
table.sites thead th { font-weight: normal; }
table.head td { text-align: left; }
table.head caption { text-align: left; font-weight: bold; font-size: 14px; margin: 4px 0; }
tr.part th { text-align: left; background: #e6e6e6; }
span.sats { display: inline-block; max-width: 260px; text-align: left; }
div.plots { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
div.plots svg { border: 1px solid #ccc; max-width: 100%; height: auto; }
p.outliers { font-size: 13px; }
)";

// a solution file's opening paragraphs: what it is, what wrote it from what, its header
static std::string solopening(const reportin &in)
{
    const fixfile::fixset &set = *in.set;
    const fixfile::solhead &hd = set.head;
    std::string h =
        "<p class=\"what\">" + std::to_string(set.fixes.size()) + " epochs, a solution file";
    if (!hd.program.empty()) h += " of " + tv::cli::xmltext(hd.program);
    if (!hd.mode.empty()) h += ", mode " + tv::cli::xmltext(hd.mode);
    h += "; dated by its own epochs (" + std::string(hd.timesys == 'U' ? "UTC" : "GPS time") +
         (hd.timesys == 'U' ? ", given here in GPS time" : "") + ").</p>\n";
    if (!set.solcut.empty()) h += "<p class=\"what\">" + tv::cli::xmltext(set.solcut) + ".</p>\n";
    if (!hd.lines.empty()) {
        h += "<table class=\"head\">\n<caption>The solution file's header</caption>\n<tbody>\n";
        for (auto &l : hd.lines)
            h += "<tr><th scope=\"row\">" + tv::cli::xmltext(l.first) + "</th><td>" +
                 tv::cli::xmltext(l.second) + "</td></tr>\n";
        h += "</tbody>\n</table>\n";
    }
    if (in.cfg->tr.kind != figures::truth::none)
        h += "<p class=\"what\">Truth: " + tv::cli::xmltext(in.cfg->tr.what) + ".</p>\n";
    h += "<p class=\"what\">GPS time; lengths in metres in the local horizontal plane (east, "
         "north, up); spread about the mean of the epochs of each column; the own standard "
         "deviations are the file's; written by talvex-report " TV_VERSION
         ".</p>\n<h2>Figures</h2>\n";
    return h;
}

// a static run's final position: the last epoch
static std::string finalpos(const reportin &in)
{
    const fixfile::fixrec &f = *in.final;
    double ms = std::round(f.s.gps * 1000.0);
    std::string h = "<p class=\"what\">Final position (the last epoch of a static run, " +
                    calendar(static_cast<int64_t>(ms)) + ", " + fixfile::qname(f.s.q) +
                    "): " + num(f.lat, 9, "&#176;") + ", " + num(f.lon, 9, "&#176;") + ", " +
                    num(f.h, 4, "m") + "; its standard deviations east, north, up " +
                    num(f.s.sde, 4, "m") + ", " + num(f.s.sdn, 4, "m") + ", " +
                    num(f.s.sdu, 4, "m");
    figures::enu e;
    if (figures::errorof(f, *in.cfg, e))
        h += "; against the truth east, north, up " + num(e.e, 4, "m") + ", " + num(e.n, 4, "m") +
             ", " + num(e.u, 4, "m");
    return h + ".</p>\n";
}

// the page's head and its opening paragraphs
static std::string opening(const reportin &in, long empty)
{
    const fixfile::fixset &set = *in.set;
    const figures::config &cfg = *in.cfg;
    std::string name = tv::cli::xmltext(set.fixpath);
    std::string h = "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n"
                    "<head>\n<meta charset=\"utf-8\"/>\n<title>Talvex report: " +
                    name + "</title>\n<style>" + style +
                    "</style>\n</head>\n<body>\n<h1>Talvex report: " + name + "</h1>\n";
    size_t n = set.sites.size();
    if (set.sol) return h + solopening(in);
    h += "<p class=\"what\">" + std::to_string(set.fixes.size()) + " fixes, " +
         std::to_string(set.converged) + " converged, " + std::to_string(n) +
         (n == 1 ? " site" : " sites") +
         (empty > 0 ? " (" + std::to_string(empty) + " without fixes)" : std::string()) +
         (set.markpath.empty() ? ", no marker file"
                               : ", marker file " + tv::cli::xmltext(set.markpath)) +
         ".</p>\n";
    if (in.dated)
        h += "<p class=\"what\">Dated by " + tv::cli::xmltext(in.datedby) + ".</p>\n";
    else
        h += "<p class=\"what\">The dates are not known (" + tv::cli::xmltext(in.undated) +
             "): times are given in the GPS week.</p>\n";
    if (cfg.differences)
        h += "<p class=\"what\">Differences, roving minus stationary unit, in metres at latitude " +
             num(cfg.scalelat, 6, "&#176;") + ".</p>\n";
    if (cfg.tr.kind != figures::truth::none)
        h += "<p class=\"what\">Truth: " + tv::cli::xmltext(cfg.tr.what) + ".</p>\n";
    h += "<p class=\"what\">GPS time; lengths in metres in the local horizontal plane (east, "
         "north, up); spread about each site's mean; written by talvex-report " TV_VERSION
         ".</p>\n<h2>Figures</h2>\n";
    return h;
}

static std::string leftout(double far)
{
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "<p class=\"what\">The whole file's figures are left out: its sites lie up to "
                  "%.1f km from the first one's mean, and their spread together means "
                  "nothing.</p>\n",
                  far / 1000.0);
    return buf;
}

// a site's section: its outliers and its plots
static std::string section(const figs &g, const siteplots *p)
{
    const block &b = g.b;
    std::string h = "<h2>Site " + g.title + "</h2>\n";
    if (!p) return h + "<p>No converged fix at this site: nothing to plot.</p>\n";
    if (b.outliertimes.empty()) {
        h += "<p class=\"outliers\">No outliers (none farther than " + num(b.outlimit, 2, "m") +
             " from the site's median).</p>\n";
    } else {
        h += "<p class=\"outliers\">" + std::to_string(b.outliertimes.size()) +
             " outliers, farther than " + num(b.outlimit, 2, "m") + " from the site's median: ";
        for (size_t j = 0; j < b.outliertimes.size(); j++)
            h += (j ? ", " : "") + figures::weektime(b.outliertimes[j]) + " (line " +
                 std::to_string(b.outlierlines[j]) + ")";
        h += ".</p>\n";
    }
    if (p->sol)
        return h + "<div class=\"plots\">\n" +
               svgdoc(p->scatter, p->title + ": horizontal scatter", false) +
               svgdoc(p->quality, p->title + ": quality", false) +
               svgdoc(p->enu, p->title + ": east, north and up", false) +
               svgdoc(p->sigma, p->title + ": standard deviations", false) +
               svgdoc(p->sats, p->title + ": satellites", false) + "</div>\n";
    return h + "<div class=\"plots\">\n" +
           svgdoc(p->scatter, p->title + ": horizontal scatter", false) +
           svgdoc(p->enu, p->title + ": east, north and up", false) +
           svgdoc(p->gdop, p->title + ": GDOP", false) +
           svgdoc(p->sats, p->title + ": satellites", false) + "</div>\n";
}

bool writepage(cli::outfile *page, const reportin &in,
               const std::function<bool(size_t k, const siteplots &)> &plotted)
{
    const fixfile::fixset &set = *in.set;
    const figures::config &cfg = *in.cfg;
    size_t n = set.sites.size();
    long empty = 0;
    for (const fixfile::site &s : set.sites) empty += s.count == 0;
    auto write = [&](const std::string &text) {
        if (page) page->write(text);
    };
    write(opening(in, empty));

    // the table: a column per site when they are few, else a row per site; the whole file's
    // column or row left out when the sites lie kilometres apart
    double far = 0.0; // the farthest a site's mean lies from the first one's, m
    if (page && set.sol) {
        // the whole file, and each quality beside it when there are several
        std::vector<figs> gs;
        gs.push_back(wholefile(in));
        if (in.quals.size() > 1)
            for (const block &b : in.quals) {
                figs g = {b, tv::cli::xmltext(b.name), "", "", true, 0};
                g.first = calendar(static_cast<int64_t>(std::round(b.sf.firstgps * 1000.0)));
                g.last = calendar(static_cast<int64_t>(std::round(b.sf.lastgps * 1000.0)));
                gs.push_back(g);
            }
        std::vector<const figs *> cols;
        for (const figs &g : gs) cols.push_back(&g);
        write(columns(cols, cfg, true));
        if (in.final) write(finalpos(in));
    } else if (page && n <= fewsites) {
        walker w = {&in, in.clock};
        std::vector<figs> gs;
        for (size_t k = 0; k < n; k++) gs.push_back(next(w, k));
        figs all = wholefile(in);
        const figs *first = nullptr;
        for (const figs &g : gs) {
            if (!first && std::isfinite(g.b.meanlat)) first = &g;
            double d = first ? apart(g.b, first->b, cfg) : NAN;
            if (std::isfinite(d) && d > far) far = d;
        }
        std::vector<const figs *> cols;
        for (const figs &g : gs) cols.push_back(&g);
        if (n > 1 && far <= farsites) cols.push_back(&all);
        write(columns(cols, cfg, in.dated));
    } else if (page) {
        walker w = {&in, in.clock};
        write(rowshead(cfg, in.dated));
        block first = {};
        bool have = false;
        for (size_t k = 0; k < n; k++) {
            figs g = next(w, k);
            if (!have && std::isfinite(g.b.meanlat)) first = g.b, have = true;
            double d = have ? apart(g.b, first, cfg) : NAN;
            if (std::isfinite(d) && d > far) far = d;
            write(siterow(g, cfg));
        }
        if (far <= farsites) write(siterow(wholefile(in), cfg));
        write("</tbody>\n</table>\n");
    }
    if (n > 1 && far > farsites) write(leftout(far));

    // a section per site with fix lines, the plots of those with converged fixes
    walker w = {&in, in.clock};
    for (size_t k = 0; k < n; k++) {
        const fixfile::site &s = set.sites[k];
        figs g = next(w, k);
        if (s.count == 0) continue;
        if (g.b.fixes - g.b.nan == 0) {
            write(section(g, nullptr));
            continue;
        }
        siteplots p = plotsite(set.fixes.data() + s.first, s.count, cfg, g.b, sitetitle(set, k),
                               g.dated ? gpsday(g.firstms) : "");
        write(section(g, &p));
        if (plotted && !plotted(k, p)) return false;
    }
    write("</body>\n</html>\n");
    return true;
}

} // namespace tv::report
