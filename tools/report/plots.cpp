// tools/report/plots.cpp: a site's plots: the horizontal scatter with its circles, east, north and
// up against time, GDOP against time, and the satellites used against time
#include "tools/report/report.h"
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace tv::report {

using figures::point;

namespace {

// a plotting area and the ranges it shows
struct frame {
    double x, y, w, h; // pixels
    ticks tx, ty;
    double sx(double v) const
    {
        return x + (v - tx.lo) / (tx.hi - tx.lo) * w;
    }
    double sy(double v) const
    {
        return y + (ty.hi - v) / (ty.hi - ty.lo) * h;
    }
};

} // namespace

static const double fontsize = 12;

// a decade's label: "0.001", "0.1", "10"
static std::string decade(double e)
{
    int k = static_cast<int>(std::lround(e));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", k < 0 ? -k : 0, std::pow(10.0, k));
    return buf;
}

// the grid, the frame, the ticks and their labels; xtime: the x axis is a time of week; logy:
// the y axis's values are decades (log10 of the values)
static void axes(svg &s, const frame &f, bool xtime, bool xlabels, const std::string &xtitle,
                 const std::string &ytitle, bool logy = false)
{
    for (double v : f.tx.at) svgline(s, f.sx(v), f.y, f.sx(v), f.y + f.h, ink::grid, 1);
    for (double v : f.ty.at) svgline(s, f.x, f.sy(v), f.x + f.w, f.sy(v), ink::grid, 1);
    svgrect(s, f.x, f.y, f.w, f.h, ink::black, "none");
    for (double v : f.tx.at) {
        svgline(s, f.sx(v), f.y + f.h, f.sx(v), f.y + f.h + 4, ink::black, 1);
        if (xlabels)
            svgtext(s, f.sx(v), f.y + f.h + 17,
                    xtime ? timelabel(v, f.tx.step) : ticklabel(v, f.tx.step), fontsize, "middle");
    }
    for (double v : f.ty.at) {
        svgline(s, f.x - 4, f.sy(v), f.x, f.sy(v), ink::black, 1);
        svgtext(s, f.x - 7, f.sy(v) + 4, logy ? decade(v) : ticklabel(v, f.ty.step), fontsize,
                "end");
    }
    if (!xtitle.empty()) svgtext(s, f.x + f.w / 2, f.y + f.h + 35, xtitle, fontsize, "middle");
    if (!ytitle.empty()) svgtext(s, f.x - 46, f.y + f.h / 2, ytitle, fontsize, "middle", -90);
}

namespace {
// a legend entry's sample: a dot, a square, a line or a dashed line
enum sample { dot, square, solid, dashed, cross, plus };
} // namespace

static double legend(svg &s, double x, double y, sample k, const char *colour,
                     const std::string &text)
{
    switch (k) {
    case dot:
        s.body += "<circle cx=\"" + px(x + 6) + "\" cy=\"" + px(y - 4) + "\" r=\"3\" fill=\"" +
                  colour + "\"/>\n";
        break;
    case square:
        s.body += "<rect x=\"" + px(x + 3) + "\" y=\"" + px(y - 7) +
                  "\" width=\"6\" height=\"6\" fill=\"" + colour + "\"/>\n";
        break;
    case solid:
    case dashed:
        svgline(s, x, y - 4, x + 18, y - 4, colour, 2, k == dashed ? "5 3" : nullptr);
        break;
    case cross:
        svgline(s, x + 2, y - 8, x + 10, y, colour, 2);
        svgline(s, x + 2, y, x + 10, y - 8, colour, 2);
        break;
    case plus:
        svgline(s, x + 1, y - 4, x + 11, y - 4, colour, 2);
        svgline(s, x + 6, y - 9, x + 6, y + 1, colour, 2);
        break;
    }
    svgtext(s, x + 24, y, text, fontsize, "start");
    return x + 24 + 7.0 * static_cast<double>(text.size()) + 18;
}

// a quality's legend sample
static sample qsample(int q)
{
    switch (qualitystyle(q).shape) {
    case m_square:
        return square;
    case m_cross:
        return cross;
    case m_plus:
        return plus;
    default:
        return dot;
    }
}

// the points of each quality, drawn loosest first so that the fixed ones lie on top; legend
// entries at (x, y) and on, their counts given: where the legend ended
static double byquality(svg &s, const std::vector<point> &pts,
                        const std::function<std::pair<double, double>(const point &)> &at,
                        double size, double x, double y)
{
    for (int q : qorder) {
        std::vector<std::pair<double, double>> xy;
        for (const point &p : pts)
            if (p.fix->s.q == q) xy.push_back(at(p));
        if (xy.empty()) continue;
        qstyle st = qualitystyle(q);
        double mk = st.shape == m_cross || st.shape == m_plus ? size + 1.5 : size;
        svgmarks(s, xy, st.colour, mk, st.shape, fixfile::qname(q));
    }
    for (int q = 1; q <= 6; q++) {
        long n = 0;
        for (const point &p : pts) n += p.fix->s.q == q;
        if (n > 0)
            x = legend(s, x, y, qsample(q), qualitystyle(q).colour,
                       std::string(fixfile::qname(q)) + " " + std::to_string(n));
    }
    return x;
}

static std::string metres(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f m" : "%.1f m", v);
    return buf;
}

// ---- the horizontal scatter -------------------------------------------------------------------

static svg scatter(const std::vector<point> &pts, const figures::block &b,
                   const figures::config &cfg, const std::string &title)
{
    bool truth = cfg.tr.kind != figures::truth::none;
    // the circles: about the truth the errors' median and 95th percentile, about the mean the
    // CEP50 and 95 % radius
    double r50 = truth ? b.truth.hor.median : b.cep50, r95 = truth ? b.truth.hor.p95 : b.r95;
    double cx = truth ? b.truth.bias.e : 0.0, cy = truth ? b.truth.bias.n : 0.0;
    double reach = 0.0;
    for (const point &p : pts) reach = std::max({reach, std::fabs(p.e), std::fabs(p.n)});
    if (std::isfinite(r95)) reach = std::max(reach, r95);
    if (std::isfinite(cx)) reach = std::max({reach, std::fabs(cx), std::fabs(cy)});
    if (!(reach > 0)) reach = 1.0;
    reach *= 1.05;
    ticks t = roundticks(-reach, reach, 7);
    // equal axes: the same range and the same pixels per metre on both
    frame f = {70, 40, 360, 360, t, t};
    svg s = {460, 478, ""};
    const char *about = cfg.differences ? (truth ? "of the differences about the true ones"
                                                 : "of the differences about their mean")
                                        : (truth ? "about the truth" : "about the mean");
    svgtext(s, 12, 22, title + ": horizontal scatter " + about, 14, "start");
    axes(s, f, false, true, "east (m)", "north (m)");
    std::vector<std::pair<double, double>> xy;
    xy.reserve(pts.size());
    for (const point &p : pts) xy.push_back({f.sx(p.e), f.sy(p.n)});
    // the circles under the fixes, the mean's cross over them: a few fixes stay visible
    double ppm = f.w / (t.hi - t.lo); // pixels per metre
    if (std::isfinite(r50)) svgcircle(s, f.sx(0), f.sy(0), r50 * ppm, ink::vermilion, 2, "6 4");
    if (std::isfinite(r95)) svgcircle(s, f.sx(0), f.sy(0), r95 * ppm, ink::black, 1.5);
    bool sol = !pts.empty() && fixfile::issol(*pts[0].fix);
    double y = 452, x = 20;
    if (sol) // each quality in its own colour and shape
        x = byquality(
            s, pts, [&](const point &p) { return std::make_pair(f.sx(p.e), f.sy(p.n)); },
            dotsize(pts.size(), 3.5), x, y);
    else
        svgdots(s, xy, ink::blue, dotsize(pts.size(), 3.5), false, "fixes");
    if (std::isfinite(cx)) { // the mean, marked as a cross
        double mx = f.sx(cx), my = f.sy(cy);
        svgline(s, mx - 6, my - 6, mx + 6, my + 6, ink::black, 2);
        svgline(s, mx - 6, my + 6, mx + 6, my - 6, ink::black, 2);
    }
    if (!sol) x = legend(s, x, y, dot, ink::blue, std::to_string(pts.size()) + " fixes");
    // a solution file's qualities take the first line of the legend, the circles the second
    double cy2 = sol ? y + 18 : y, cx2 = sol ? 20 : x;
    if (sol) s.height += 18;
    cx2 = legend(s, cx2, cy2, dashed, ink::vermilion,
                 (truth ? "median " : "CEP50 ") + (std::isfinite(r50) ? metres(r50) : "-"));
    legend(s, cx2, cy2, solid, ink::black, "95 % " + (std::isfinite(r95) ? metres(r95) : "-"));
    if (sol) s.height += 18;
    legend(s, 20, sol ? cy2 + 18 : y + 18, cross, ink::black,
           truth ? "mean (the bias), the truth at 0, 0" : "mean at 0, 0");
    return s;
}

// ---- values against time ----------------------------------------------------------------------

// the plots against time: the left margin holds the values' labels, the right one half the
// label of a tick at the frame's end
static const double timeleft = 76, timewidth = 524, timeright = 40;

double dotsize(size_t n, double many)
{
    return n <= 30 ? 7.0 : n <= 300 ? 5.0 : many;
}

// a share of an axis's span left free at either end, so that the extreme points lie inside the
// frame by more than a dot's radius
static const double margin = 0.04;

// the time axis: the frame spans the fixes and a margin either side, the ticks fall on the
// round times within it
static ticks timeaxis(const std::vector<point> &pts)
{
    double lo = pts.empty() ? 0 : pts.front().t, hi = pts.empty() ? 0 : pts.back().t;
    for (const point &p : pts) lo = std::min(lo, p.t), hi = std::max(hi, p.t);
    if (hi - lo < 1) lo -= 30, hi += 30; // one epoch: a minute about it
    double pad = margin * (hi - lo);
    ticks t = timeticks(lo - pad, hi + pad, 8);
    t.lo = lo - pad, t.hi = hi + pad;
    std::vector<double> inside;
    for (double v : t.at)
        if (v >= t.lo && v <= t.hi) inside.push_back(v);
    t.at = inside;
    return t;
}

// a value axis: round ticks over the values and a margin either side (none below zero when it
// starts there)
static ticks valueaxis(const std::vector<double> &v, bool fromzero)
{
    double lo = fromzero ? 0.0 : INFINITY, hi = -INFINITY;
    for (double x : v)
        if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
    if (!std::isfinite(hi)) lo = 0, hi = 1;
    double pad = margin * (hi - lo);
    return roundticks(fromzero ? lo : lo - pad, hi + pad, 5);
}

// the time axis's title: the GPS date when it is known
static std::string timetitle(const std::vector<point> &pts, const std::string &day)
{
    std::string t = "GPS time of day (h:min)";
    if (day.empty() || pts.empty()) return t;
    bool oneday = std::floor(pts.front().t / 86400) == std::floor(pts.back().t / 86400);
    return t + (oneday ? " on " : " from ") + day;
}

static svg enu(const std::vector<point> &pts, const figures::config &cfg, const std::string &title,
               const std::string &day)
{
    bool truth = cfg.tr.kind != figures::truth::none;
    const double panel = 130, gap = 14, top = 56;
    svg s = {timeleft + timewidth + timeright, top + 3 * panel + 2 * gap + 48, ""};
    const char *about = cfg.differences ? (truth ? "differences against time, about the true ones"
                                                 : "differences against time, about their mean")
                                        : (truth ? "against time, about the truth"
                                                 : "against time, about the mean");
    svgtext(s, 12, 22, title + ": east, north and up " + about, 14, "start");
    double size = dotsize(pts.size(), 3);
    ticks tx = timeaxis(pts);
    struct {
        const char *name, *colour;
        bool square;
        double point::*v;
    } comps[3] = {{"east", ink::blue, false, &point::e},
                  {"north", ink::orange, true, &point::n},
                  {"up", ink::black, false, &point::u}};
    double lx = 20;
    for (auto &c : comps) lx = legend(s, lx, 42, c.square ? square : dot, c.colour, c.name);
    for (int k = 0; k < 3; k++) {
        std::vector<double> v;
        for (const point &p : pts) v.push_back(p.*comps[k].v);
        frame f = {timeleft, top + k * (panel + gap), timewidth, panel, tx, valueaxis(v, false)};
        axes(s, f, true, k == 2, k == 2 ? timetitle(pts, day) : "",
             std::string(comps[k].name) + " (m)");
        std::vector<std::pair<double, double>> xy;
        for (const point &p : pts) xy.push_back({f.sx(p.t), f.sy(p.*comps[k].v)});
        svgdots(s, xy, comps[k].colour, size, comps[k].square, comps[k].name);
    }
    return s;
}

static svg gdopplot(const std::vector<point> &pts, const std::string &title, const std::string &day)
{
    svg s = {timeleft + timewidth + timeright, 250, ""};
    svgtext(s, 12, 22, title + ": GDOP against time", 14, "start");
    std::vector<double> g;
    for (const point &p : pts) g.push_back(p.fix->gdop);
    frame f = {timeleft, 40, timewidth, 160, timeaxis(pts), valueaxis(g, true)};
    axes(s, f, true, true, timetitle(pts, day), "GDOP");
    std::vector<std::pair<double, double>> xy;
    for (const point &p : pts)
        if (std::isfinite(p.fix->gdop)) xy.push_back({f.sx(p.t), f.sy(p.fix->gdop)});
    svgdots(s, xy, ink::black, dotsize(pts.size(), 3), false, "gdop");
    return s;
}

static svg satsplot(const std::vector<point> &pts, const std::string &title, const std::string &day)
{
    std::set<int> used;
    for (const point &p : pts) used.insert(p.fix->prn, p.fix->prn + 4);
    std::vector<int> prns(used.begin(), used.end());
    const double row = 16, top = 40;
    double h = std::max<double>(1, static_cast<double>(prns.size())) * row;
    svg s = {timeleft + timewidth + timeright, top + h + 52, ""};
    svgtext(s, 12, 22, title + ": satellites used against time", 14, "start");
    frame f = {timeleft, top, timewidth, h, timeaxis(pts), {0, 1, 1, {}}};
    // the rows by hand: one per PRN, the first at the top
    for (size_t k = 0; k < prns.size(); k++) {
        double y = top + (static_cast<double>(k) + 0.5) * row;
        svgline(s, f.x, y, f.x + f.w, y, ink::grid, 1);
        svgtext(s, f.x - 7, y + 4, "PRN " + std::to_string(prns[k]), fontsize, "end");
    }
    axes(s, f, true, true, timetitle(pts, day), "");
    std::vector<std::pair<double, double>> xy;
    for (const point &p : pts)
        for (int prn : p.fix->prn) {
            size_t k =
                static_cast<size_t>(std::lower_bound(prns.begin(), prns.end(), prn) - prns.begin());
            xy.push_back({f.sx(p.t), top + (static_cast<double>(k) + 0.5) * row});
        }
    svgdots(s, xy, ink::blue, std::min(dotsize(pts.size(), 4), 6.0), true, "satellites");
    return s;
}

// ---- a solution file's plots ------------------------------------------------------------------

// each epoch's quality against time: a row per quality the file holds, fixed at the top
static svg qualityplot(const std::vector<point> &pts, const std::string &title,
                       const std::string &day)
{
    std::vector<int> qs;
    for (int q = 1; q <= 6; q++)
        for (const point &p : pts)
            if (p.fix->s.q == q) {
                qs.push_back(q);
                break;
            }
    const double row = 22, top = 40;
    double h = std::max<double>(1, static_cast<double>(qs.size())) * row;
    svg s = {timeleft + timewidth + timeright, top + h + 52, ""};
    svgtext(s, 12, 22, title + ": quality against time", 14, "start");
    frame f = {timeleft, top, timewidth, h, timeaxis(pts), {0, 1, 1, {}}};
    auto rowof = [&](int q) {
        size_t k = static_cast<size_t>(std::find(qs.begin(), qs.end(), q) - qs.begin());
        return top + (static_cast<double>(k) + 0.5) * row;
    };
    for (int q : qs) {
        svgline(s, f.x, rowof(q), f.x + f.w, rowof(q), ink::grid, 1);
        svgtext(s, f.x - 7, rowof(q) + 4, fixfile::qname(q), fontsize, "end");
    }
    axes(s, f, true, true, timetitle(pts, day), "");
    double size = std::min(dotsize(pts.size(), 4), 6.0);
    for (int q : qorder) {
        std::vector<std::pair<double, double>> xy;
        for (const point &p : pts)
            if (p.fix->s.q == q) xy.push_back({f.sx(p.t), rowof(q)});
        if (xy.empty()) continue;
        qstyle st = qualitystyle(q);
        svgmarks(s, xy, st.colour, st.shape == m_round || st.shape == m_square ? size : size + 1.5,
                 st.shape, fixfile::qname(q));
    }
    return s;
}

// the epochs' own standard deviations north, east and up against time; on a scale of decades
// when they span more than one (a file of fixed and single epochs: millimetres and metres)
static svg sigmaplot(const std::vector<point> &pts, const std::string &title,
                     const std::string &day)
{
    svg s = {timeleft + timewidth + timeright, 290, ""};
    svgtext(s, 12, 22, title + ": the solutions' own standard deviations against time", 14,
            "start");
    struct {
        const char *name, *colour;
        mark shape;
        double fixfile::solpart::*v;
    } comps[3] = {{"north", ink::orange, m_square, &fixfile::solpart::sdn},
                  {"east", ink::blue, m_round, &fixfile::solpart::sde},
                  {"up", ink::black, m_plus, &fixfile::solpart::sdu}};
    double lo = INFINITY, hi = 0;
    for (const point &p : pts)
        for (auto &c : comps) {
            double v = p.fix->s.*c.v;
            if (std::isfinite(v) && v > 0) lo = std::min(lo, v), hi = std::max(hi, v);
        }
    bool logy = std::isfinite(lo) && hi / lo > 20;
    ticks ty;
    if (logy) {
        // the values and a margin of a sixth of a decade beyond them, the ticks on the whole
        // decades within
        double a = std::log10(lo) - 0.17, b = std::log10(hi) + 0.17;
        ty = {a, b, 1, {}};
        for (double e = std::ceil(a); e <= b; e += 1) ty.at.push_back(e);
    } else {
        std::vector<double> v;
        for (const point &p : pts)
            for (auto &c : comps) v.push_back(p.fix->s.*c.v);
        ty = valueaxis(v, true);
    }
    frame f = {timeleft, 56, timewidth, 180, timeaxis(pts), ty};
    axes(s, f, true, true, timetitle(pts, day), logy ? "m (log scale)" : "m", logy);
    double lx = 20, size = dotsize(pts.size(), 3);
    long zeros = 0; // on a log scale: deviations written as 0 (below the file's last digit)
    for (auto &c : comps) {
        std::vector<std::pair<double, double>> xy;
        for (const point &p : pts) {
            double v = p.fix->s.*c.v;
            if (!std::isfinite(v)) continue;
            if (logy && v <= 0) {
                zeros++;
                continue;
            }
            xy.push_back({f.sx(p.t), f.sy(logy ? std::log10(v) : v)});
        }
        svgmarks(s, xy, c.colour, c.shape == m_plus ? size + 1.5 : size, c.shape, c.name);
        lx = legend(s, lx, 42,
                    c.shape == m_plus     ? plus
                    : c.shape == m_square ? square
                                          : dot,
                    c.colour, c.name);
    }
    if (zeros > 0)
        svgtext(s, f.x + f.w, 42, std::to_string(zeros) + " written as 0 not drawn", fontsize,
                "end");
    return s;
}

// the satellites used against time: in all, and by system where the file counts them
static svg solsats(const std::vector<point> &pts, const std::string &title, const std::string &day)
{
    svg s = {timeleft + timewidth + timeright, 270, ""};
    svgtext(s, 12, 22, title + ": satellites used against time", 14, "start");
    std::vector<double> v;
    // the systems the file counts (a count of -1: none), those it counts but never used left out
    bool have[fixfile::nsolsys] = {}, counted = false;
    for (const point &p : pts) {
        v.push_back(p.fix->s.ns);
        for (int k = 0; k < fixfile::nsolsys; k++) {
            have[k] = have[k] || p.fix->s.bysys[k] > 0;
            counted = counted || p.fix->s.bysys[k] >= 0;
        }
    }
    frame f = {timeleft, 56, timewidth, 160, timeaxis(pts), valueaxis(v, true)};
    axes(s, f, true, true, timetitle(pts, day), "satellites");
    static const struct {
        const char *colour;
        mark shape;
        sample smp;
    } looks[fixfile::nsolsys] = {{ink::blue, m_round, dot},
                                 {ink::vermilion, m_cross, cross},
                                 {ink::orange, m_square, square},
                                 {ink::green, m_plus, plus},
                                 {ink::grey, m_round, dot}};
    static const char *const names[fixfile::nsolsys] = {"GPS", "GLONASS", "Galileo", "BeiDou",
                                                        "QZSS"};
    double size = dotsize(pts.size(), 3), lx = 20;
    std::vector<std::pair<double, double>> xy;
    for (const point &p : pts) xy.push_back({f.sx(p.t), f.sy(p.fix->s.ns)});
    svgmarks(s, xy, ink::black, size, m_round, "all");
    lx = legend(s, lx, 42, dot, ink::black, "all");
    for (int k = 0; k < fixfile::nsolsys; k++) {
        if (!have[k]) continue;
        xy.clear();
        for (const point &p : pts)
            if (p.fix->s.bysys[k] >= 0) xy.push_back({f.sx(p.t), f.sy(p.fix->s.bysys[k])});
        const auto &l = looks[k];
        svgmarks(s, xy, l.colour, l.shape == m_cross || l.shape == m_plus ? size + 1.5 : size,
                 l.shape, std::string(1, fixfile::solsys[k]));
        lx = legend(s, lx, 42, l.smp, l.colour, names[k]);
    }
    if (!counted) svgtext(s, f.x + f.w, 42, "(the file gives no count by system)", fontsize, "end");
    return s;
}

siteplots plotsite(const fixfile::fixrec *f, long n, const figures::config &cfg,
                   const figures::block &b, const std::string &title, const std::string &day)
{
    siteplots out;
    std::vector<point> about = figures::points(f, n, cfg, b);
    figures::config plain = cfg;
    plain.tr = figures::truth(); // every converged fix, for the plots that need no reference
    std::vector<point> all = figures::points(f, n, plain, b);
    out.drawn = static_cast<long>(about.size());
    out.scatter = scatter(about, b, cfg, title);
    out.enu = enu(about, cfg, title, day);
    out.sol = n > 0 && fixfile::issol(f[0]);
    if (out.sol) {
        out.quality = qualityplot(all, title, day);
        out.sigma = sigmaplot(all, title, day);
        out.sats = solsats(all, title, day);
    } else {
        out.gdop = gdopplot(all, title, day);
        out.sats = satsplot(all, title, day);
    }
    out.title = title;
    return out;
}

} // namespace tv::report
