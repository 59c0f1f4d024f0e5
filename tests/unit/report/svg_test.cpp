// tests/unit/report/svg_test.cpp: the report's round ticks and its SVG writer
#include "tools/report/report.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::report;

// a step is 1, 2 or 5 times a power of ten
static bool roundstep(double step)
{
    double p = std::pow(10.0, std::floor(std::log10(step)));
    double m = step / p;
    return std::fabs(m - 1) < 1e-9 || std::fabs(m - 2) < 1e-9 || std::fabs(m - 5) < 1e-9 ||
           std::fabs(m - 10) < 1e-9;
}

TEST(roundticks, round_values_covering_the_data)
{
    struct {
        double lo, hi;
        int max;
        double step, first, last;
    } cases[] = {
        {0, 9.3, 6, 2, 0, 10},
        {-3.7, 3.7, 7, 2, -4, 4},
        {-0.031, 0.047, 5, 0.02, -0.04, 0.06},
        {1748.2, 1751.9, 5, 1, 1748, 1752},
        {5, 5, 5, 0.5, 4.5, 5.5}, // one value: a unit about it,        {0, 6.1, 5, 2, 0, 8},
    };
    for (auto c : cases) {
        ticks t = roundticks(c.lo, c.hi, c.max);
        EXPECT_NEAR(t.step, c.step, 1e-12) << c.lo << " " << c.hi;
        ASSERT_FALSE(t.at.empty());
        EXPECT_NEAR(t.at.front(), c.first, 1e-9) << c.lo << " " << c.hi;
        EXPECT_NEAR(t.at.back(), c.last, 1e-9) << c.lo << " " << c.hi;
        EXPECT_LE(t.lo, c.lo);
        EXPECT_GE(t.hi, c.hi);
        EXPECT_LE(static_cast<int>(t.at.size()), c.max + 1) << c.lo << " " << c.hi;
        EXPECT_TRUE(roundstep(t.step)) << t.step;
    }
    EXPECT_EQ(ticklabel(-0.04, 0.02), "-0.04");
    EXPECT_EQ(ticklabel(1e-17, 0.02), "0.00");
    EXPECT_EQ(ticklabel(1750, 1), "1750");
    EXPECT_EQ(ticklabel(2.5, 0.5), "2.5");
}

TEST(timeticks, clock_steps)
{
    struct {
        double lo, hi, step;
        const char *first, *last;
    } cases[] = {
        {201600, 206970, 900, "08:00", "09:30"},           // 1.5 h: quarter hours
        {518400, 521970, 600, "00:00", "01:00"},           // 1 h
        {0, 86399, 21600, "00:00", "00:00"},               // a day: every 6 hours, round the clock
        {604770, 604800 + 45, 15, "23:59:30", "00:00:45"}, // across the week end
        {100, 100, 10, "00:01:10", "00:02:10"},            // one fix
    };
    for (auto c : cases) {
        ticks t = timeticks(c.lo, c.hi, 8);
        EXPECT_EQ(t.step, c.step) << c.lo;
        ASSERT_FALSE(t.at.empty());
        EXPECT_EQ(timelabel(t.at.front(), t.step), c.first) << c.lo;
        EXPECT_EQ(timelabel(t.at.back(), t.step), c.last) << c.lo;
        for (double v : t.at) EXPECT_EQ(std::fmod(v, t.step), 0.0) << v;
    }
}

TEST(svgdots, one_point_per_move)
{
    svg s = {100, 100, ""};
    svgdots(s, {{1, 2}, {3.25, 4}, {-0.01, 99.96}}, ink::blue, 3, false, "fixes");
    EXPECT_EQ(s.body,
              "<path class=\"data\" data-series=\"fixes\" fill=\"none\" stroke=\"#0072b2\" "
              "stroke-width=\"3\" stroke-linecap=\"round\" d=\"M1 2h0M3.2 4h0M0 100h0\"/>\n");
    svgtext(s, 0, 0, "a < b & \"c\"", 12, "start");
    EXPECT_NE(s.body.find(">a &lt; b &amp; &quot;c&quot;</text>"), std::string::npos);
    std::string doc = svgdoc(s, "t & t", true);
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=", 0), 0u);
    EXPECT_NE(doc.find("<title>t &amp; t</title>"), std::string::npos);
}
