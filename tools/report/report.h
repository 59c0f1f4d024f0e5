// tools/report/report.h: talvex-report's parts: a small SVG writer, round axis ticks, the plots
// of a site, and the HTML page
#pragma once
#include "tools/cli/cli.h"
#include "tools/figures/figures.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tv::report {

// ---- SVG --------------------------------------------------------------------------------------

// An SVG drawing built as text: user units are pixels, y downwards
struct svg {
    double width, height;
    std::string body;
};

// the colours: a palette that colour-blind readers tell apart, of distinct lightness so that a
// grey-scale print keeps them apart too (luma: black 0, blue 34 %, vermilion 47 %, orange 64 %);
// the plots also tell them apart by shape (round and square dots, solid and dashed lines)
namespace ink {
inline constexpr const char *black = "#000000";
inline constexpr const char *blue = "#0072b2";
inline constexpr const char *vermilion = "#d55e00";
inline constexpr const char *orange = "#e69f00";
inline constexpr const char *grid = "#d9d9d9";
inline constexpr const char *grey = "#7f7f7f";  // luma 50 %
inline constexpr const char *green = "#009e73"; // bluish green, luma 45 %
} // namespace ink

// a coordinate to 0.1 pixel ("12.3", "-4", never "-0"), or appended to out
std::string px(double v);
void pxto(std::string &out, double v);
void svgline(svg &s, double x1, double y1, double x2, double y2, const char *colour, double width,
             const char *dash = nullptr);
void svgrect(svg &s, double x, double y, double w, double h, const char *stroke, const char *fill);
void svgcircle(svg &s, double cx, double cy, double r, const char *colour, double width,
               const char *dash = nullptr);
// anchor: "start", "middle" or "end"; rotate: degrees about (x, y)
void svgtext(svg &s, double x, double y, const std::string &text, double size, const char *anchor,
             double rotate = 0, const char *colour = ink::black);
// one dot per point as a zero-length stroke (round or square caps) in one path of class "data":
// the path's moves are the points drawn
void svgdots(svg &s, const std::vector<std::pair<double, double>> &pts, const char *colour,
             double size, bool square, const std::string &series);
// the shapes of a plot's marks: round and square dots, crosses and plus signs
enum mark { m_round, m_square, m_cross, m_plus };
// one mark per point, as svgdots for the dots, crosses and plus signs of strokes size wide
// (one move each: the path's moves are the points drawn)
void svgmarks(svg &s, const std::vector<std::pair<double, double>> &pts, const char *colour,
              double size, mark shape, const std::string &series);
// a solution quality's look in the plots (1 fixed ... 6 ppp), told apart in grey as well by
// its shape: fixed blue dots, float orange squares, sbas grey plus signs, dgps vermilion
// crosses, single black plus signs, ppp green dots
struct qstyle {
    const char *colour;
    mark shape;
};
qstyle qualitystyle(int q);
// the order the qualities are drawn in: the loosest first, fixed last (on top)
inline constexpr int qorder[6] = {5, 3, 4, 6, 2, 1};

// the drawing as a stand-alone document (XML declaration included when standalone), or as the
// svg element to put inside an HTML page
std::string svgdoc(const svg &s, const std::string &title, bool standalone);

// ---- axes -------------------------------------------------------------------------------------

struct ticks {
    double lo, hi; // the axis's range, widened to whole steps
    double step;   // 1, 2 or 5 times a power of ten (time: whole seconds, minutes, hours)
    std::vector<double> at;
};

// round ticks covering [lo, hi], at most about maxticks of them
ticks roundticks(double lo, double hi, int maxticks);
// the same for a time axis in seconds: steps of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min,
// 1, 2, 3, 6, 12 h, then whole days
ticks timeticks(double lo, double hi, int maxticks);
// a tick's label: as few decimals as the step needs
std::string ticklabel(double v, double step);
// a time tick's label: the time of day of a time of week, "08:30" or "08:30:15"
std::string timelabel(double t, double step);

// ---- the plots of a site ----------------------------------------------------------------------

struct siteplots {
    svg scatter, enu, gdop, sats;
    svg quality, sigma; // a solution file's: its qualities and own standard deviations against
                        // time (it has no GDOP; sats then counts the satellites, by system
                        // where the file does)
    bool sol = false;
    std::string title; // the site's, for the plots' titles
    long drawn;        // fixes in the scatter and the east, north and up panels
};

// the four plots of one site's fixes f[0..n) with their figures b; day is the GPS date of its
// first fix ("" when not known), for the time axes
siteplots plotsite(const fixfile::fixrec *f, long n, const figures::config &cfg,
                   const figures::block &b, const std::string &title, const std::string &day = "");
// the dot size of a plot of n points, px: larger for a few, so that they stay visible
double dotsize(size_t n, double many);

// ---- the page ---------------------------------------------------------------------------------

// at most this many sites have a column each in the figures' table; more have a row each
constexpr size_t fewsites = 6;
// the whole file's figures are left out when a site's mean lies farther from the first site's,
// m: the spread of fixes kilometres apart means nothing
constexpr double farsites = 1000.0;

struct reportin {
    const fixfile::fixset *set = nullptr;
    const figures::config *cfg = nullptr;
    figures::block all = {};                      // the whole file's figures
    std::function<figures::block(size_t k)> site; // site k's, formed when the page reaches it
    bool dated = false;                           // clock dates the fix lines
    fixfile::weekclock clock;                     // as it stands before the first fix line
    std::string datedby;                          // what dates them ("xx.93o", "--date ...")
    std::string undated;                          // else why nothing does
    std::vector<figures::block> quals;            // a solution file's figures per quality
    const fixfile::fixrec *final = nullptr;       // a static run's final position (its last
                                                  // epoch)
};

// a site's title: its marker name, or (no marker file, a blank name) the fix file's name, with
// the site's number when the file has several
std::string sitetitle(const fixfile::fixset &set, size_t k);
// the GPS date of an instant in ms from the start of GPS time, "2005-04-02"
std::string gpsday(int64_t ms);
// Writes the page into page (none: only the plots), site by site: the figures' table, then a
// section per site that has fix lines, with the plots of those whose fixes converged; each
// site's plots, once drawn, go to plotted as well (the SVG files). false when plotted failed.
bool writepage(cli::outfile *page, const reportin &in,
               const std::function<bool(size_t k, const siteplots &)> &plotted);

} // namespace tv::report
