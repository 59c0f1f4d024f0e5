// tests/unit/observations/satlist_test.cpp: the satellite list of an epoch line
#include "observations/observations.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace tv;

TEST(satstr2v, lists)
{
    struct {
        const char *text;
        int16_t r, n, err;
        std::vector<double> want;
    } cases[] = {
        {"3G05G12G30", 1, 4, 0, {3, 5, 12, 30}},
        {"3G05G12", 0, 3, 1, {3, 5, 12}},
        {"", 0, 0, 1, {}},
        {"      ", 0, 0, 1, {}},
        {"GGG", 0, 0, 1, {}},
        {"x3", 0, 0, 1, {}},
        {" 0\n", 1, 1, 0, {0}},
        {" 6 12 5 24 20 21 1", 1, 7, 0, {6, 12, 5, 24, 20, 21, 1}},
        {" 8G01G03G05G07G09G11G13G15G17", 0, 10, 1, {8, 1, 3, 5, 7, 9, 11, 13, 15, 17}},
        {" 9G01G03G05G07G09G11G13G15G17", 1, 10, 0, {9, 1, 3, 5, 7, 9, 11, 13, 15, 17}},
        // a count and 12 entries: all 13 are read, the first ten kept
        {"12G01G02G03G04G05G06G07G08G09G10G11G12", 1, 10, 0, {12, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // reading stops after 13 integers, so a 14th cannot make the count match
        {"13 1 2 3 4 5 6 7 8 9 10 11 12 13", 0, 10, 1, {13, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"2G05.3", 0, 2, 1, {2, 5}},
        {"1-5", 1, 2, 0, {1, -5}},
        {"-1", 0, 1, 1, {-1}},
    };
    for (auto &c : cases) {
        char text[linecap];
        std::snprintf(text, sizeof text, "%s", c.text);
        vector v = {};
        EXPECT_EQ(satstr2v(v, text), c.r) << "text=\"" << c.text << "\"";
        EXPECT_EQ(v.n, c.n) << "text=\"" << c.text << "\"";
        EXPECT_EQ(v.err, c.err) << "text=\"" << c.text << "\"";
        for (size_t i = 0; i < c.want.size() && i < static_cast<size_t>(v.n); i++)
            EXPECT_EQ(v.a[i], c.want[i]) << "text=\"" << c.text << "\" integer " << i;
    }
}

TEST(satstr2v, replaces_g_by_blank_in_place)
{
    char text[] = "2G05G12";
    vector v = {};
    EXPECT_EQ(satstr2v(v, text), 1);
    EXPECT_STREQ(text, "2 05 12");
}
