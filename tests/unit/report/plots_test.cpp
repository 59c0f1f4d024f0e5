// tests/unit/report/plots_test.cpp: a site's plots as a reader sees them (every fix inside its
// frame, a few fixes large enough to see, no label past the drawing's edge) and the sites' titles
#include "tools/report/report.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::report;

namespace {
struct box {
    double x, y, w, h;
};
struct series {
    std::string name;
    double width; // the dots' size, px
    std::vector<std::pair<double, double>> at;
};
} // namespace

// the number in an attribute of a tag ("x", "width"), NaN when the tag has none
static double attr(const std::string &tag, const std::string &name)
{
    size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return NAN;
    return std::stod(tag.substr(at + name.size() + 3));
}

// every tag of a drawing that begins so
static std::vector<std::string> tags(const std::string &body, const std::string &start)
{
    std::vector<std::string> out;
    for (size_t at = body.find(start); at != std::string::npos; at = body.find(start, at + 1))
        out.push_back(body.substr(at, body.find('>', at) - at));
    return out;
}

// the plotting frames: the unfilled black rectangles
static std::vector<box> frames(const svg &s)
{
    std::vector<box> out;
    for (const std::string &t : tags(s.body, "<rect "))
        if (t.find("stroke=\"#000000\" fill=\"none\"") != std::string::npos)
            out.push_back({attr(t, "x"), attr(t, "y"), attr(t, "width"), attr(t, "height")});
    return out;
}

// the dots of each data series: the moves of its path
static std::vector<series> data(const svg &s)
{
    std::vector<series> out;
    for (const std::string &t : tags(s.body, "<path class=\"data\"")) {
        series d;
        size_t n = t.find("data-series=\"") + 13;
        d.name = t.substr(n, t.find('"', n) - n);
        d.width = attr(t, "stroke-width");
        std::string path = t.substr(t.find(" d=\"") + 4);
        for (size_t m = path.find('M'); m != std::string::npos; m = path.find('M', m + 1)) {
            double x = std::stod(path.substr(m + 1));
            double y = std::stod(path.substr(path.find(' ', m) + 1));
            d.at.push_back({x, y});
        }
        out.push_back(d);
    }
    return out;
}

// fixes at 30 s a step from Tuesday 08:00, each a little off -26.2 28.0 1750 by a pattern
static std::vector<fixfile::fixrec> fixes(int n)
{
    std::vector<fixfile::fixrec> f;
    for (int k = 0; k < n; k++) {
        fixfile::fixrec r = {};
        r.lat = -26.2 + 1e-5 * std::sin(k * 1.3);
        r.lon = 28.0 + 1e-5 * std::cos(k * 0.7);
        r.h = 1750.0 + 3.0 * std::sin(k * 0.4);
        r.t = 201600.0 + 30.0 * k;
        r.gdop = 2.0 + 0.5 * std::sin(k * 0.2);
        for (int j = 0; j < 4; j++) r.prn[j] = 1 + (k / 10 + j * 5) % 31;
        r.line = k + 2;
        f.push_back(r);
    }
    return f;
}

TEST(plotsite, every_fix_inside_its_frame_and_large_enough_to_see)
{
    for (int n : {1, 2, 3, 12, 240}) {
        std::vector<fixfile::fixrec> f = fixes(n);
        figures::config cfg;
        figures::block b = figures::summarise("A", true, f.data(), n, cfg);
        siteplots p = plotsite(f.data(), n, cfg, b, "A", "1993-04-20");
        const svg *plots[4] = {&p.scatter, &p.enu, &p.gdop, &p.sats};
        for (const svg *s : plots) {
            std::vector<box> fr = frames(*s);
            ASSERT_FALSE(fr.empty()) << n;
            for (const series &d : data(*s)) {
                // a few fixes are drawn larger than many
                if (n <= 30) { EXPECT_GE(d.width, 5.0) << d.name << " n=" << n; }
                for (auto [x, y] : d.at) {
                    // the whole dot inside one frame, not cut by its edge
                    double r = d.width / 2;
                    bool inside = false;
                    for (const box &q : fr)
                        inside = inside || (x - r > q.x && x + r < q.x + q.w && y - r > q.y &&
                                            y + r < q.y + q.h);
                    EXPECT_TRUE(inside) << d.name << " n=" << n << " at " << x << ", " << y;
                }
            }
            // the tick labels (centred under the time axis, ended before the values) within
            // the drawing, at about 7 px a character
            for (const std::string &t : tags(s->body, "<text ")) {
                size_t len = s->body.find("</text>", s->body.find(t)) - s->body.find(t) - t.size();
                double x = attr(t, "x"), half = 3.6 * static_cast<double>(len - 1);
                if (t.find("text-anchor=\"middle\"") != std::string::npos &&
                    t.find("rotate") == std::string::npos) {
                    EXPECT_LE(x + half, s->width) << t << " n=" << n;
                    EXPECT_GE(x - half, 0.0) << t << " n=" << n;
                }
            }
        }
        // the time axes say the day
        EXPECT_NE(p.gdop.body.find(">GPS time of day (h:min) on 1993-04-20</text>"),
                  std::string::npos);
    }
}

TEST(sitetitle, a_site_without_a_name_takes_the_fix_files)
{
    fixfile::fixset set;
    set.fixpath = "rec/xx.93f";
    set.sites = {{"", false, 3, 0, 0}};
    EXPECT_EQ(sitetitle(set, 0), "rec/xx.93f"); // no marker file
    set.sites = {{"BASE", true, 3, 0, 1}, {"", true, 2, 3, 2}, {"TOP", true, 1, 5, 3}};
    EXPECT_EQ(sitetitle(set, 0), "BASE");
    EXPECT_EQ(sitetitle(set, 1), "rec/xx.93f, site 2"); // a blank MARKER NAME
    set.sites.resize(2);
    set.sites.erase(set.sites.begin());
    EXPECT_EQ(sitetitle(set, 0), "rec/xx.93f");
}
