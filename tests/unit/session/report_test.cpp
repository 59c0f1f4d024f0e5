// tests/unit/session/report_test.cpp: the fix line
#include "session/session.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace tv;

// The struct holds g before the time of day, but the line prints it after the seconds, so the two
// orders must not be confused. The third case fixes the text of a negative NaN as plain nan.
TEST(fixline, format)
{
    struct {
        double r[3], t, g;
        int16_t h, mi, s;
        int16_t prn[4];
        const char *line;
    } cases[] = {
        {{-26.2, 28.0, 1750.0},
         388830.0,
         2.5,
         12,
         0,
         30,
         {2, 14, 16, 25},
         "\n-26.200000 28.000000 1750.000000 3.888300e+05 12 0 30 2.500000 2 14 16 25"},
        {{0.0, 0.0, 0.0},
         0.0,
         3.0,
         0,
         0,
         59,
         {1, 2, 3, 4},
         "\n0.000000 0.000000 0.000000 0.000000e+00 0 0 59 3.000000 1 2 3 4"},
        {{NAN, -NAN, -NAN},
         604799.5,
         1.25,
         23,
         59,
         59,
         {5, 6, 7, 8},
         "\nnan nan nan 6.047995e+05 23 59 59 1.250000 5 6 7 8"},
    };
    for (auto &c : cases) {
        char buf[2048];
        int n = fixline(buf, c.r, c.t, c.h, c.mi, c.s, c.g, c.prn);
        // The string is cut at n, so the returned count must match the text exactly.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.line);
    }
}

TEST(fixline, huge_values_are_written_in_full)
{
    char buf[2048];
    const double r[3] = {1e300, -1e300, 1e300};
    const int16_t prn[4] = {1, 2, 3, 4};
    int n = fixline(buf, r, 1e300, 1, 2, 3, 1e300, prn);
    std::string s(buf, static_cast<size_t>(n));
    // Each 1e300 takes 301 digits, a point and six decimals; four of them make 1232 characters,
    // while t stays in exponent form.
    EXPECT_GT(n, 1200);
    EXPECT_EQ(s.substr(s.size() - 8), " 1 2 3 4");
}
