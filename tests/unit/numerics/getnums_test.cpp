// tests/unit/numerics/getnums_test.cpp: the numbers of a text line, as the readers take them
#include "numerics/numerics.h"
#include "platform/platform.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace tv;

TEST(getnums, counts_and_values)
{
    struct {
        const char *text;
        int16_t n, err;
        std::vector<double> want;
    } cases[] = {
        {"23619095.486 -1234.5D+02 word 7", 2, 0, {23619095.486, -123450.0}},
        {"", 0, 1, {}},
        {"   \t \n", 0, 1, {}},
        {"abc 12", 0, 0, {}},
        {"1.5-2.3", 2, 0, {1.5, -2.3}},
        {"-0.123-4.5e-3+7", 3, 0, {-0.123, -0.0045, 7.0}},
        {"0.123456789012D+05 -.5D-1 1.E2", 3, 0, {12345.6789012, -0.05, 100.0}},
        {"  .5 +.25 5.", 3, 0, {0.5, 0.25, 5.0}},
        {"1.5.3", 2, 0, {1.5, 0.3}},
        {"1e 5", 1, 0, {1.0}},
        {"2e+x", 1, 0, {2.0}},
        {"3E-", 1, 0, {3.0}},
        {"1.0d3", 1, 0, {1.0}},
        {"- 5", 0, 0, {}},
        {". 5", 0, 0, {}},
        {"0x1A", 1, 0, {0.0}},
        {"inf 1", 0, 0, {}},
        {"nan", 0, 0, {}},
        // a loss-of-lock digit glued to the value becomes part of its fraction
        {"  55923622.1607  43647388.242 0", 3, 0, {55923622.1607, 43647388.242, 0.0}},
        {"1 2 3 4 5 6 7 8 9 10 11 12", 10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {" 05  4  2  0  0  0.0000000  0  8G03G07", 8, 0, {5, 4, 2, 0, 0, 0, 0, 8}},
        {"1e400 -1e-400", 2, 0, {HUGE_VAL, -0.0}},
    };
    for (auto &c : cases) {
        char text[linecap];
        std::snprintf(text, sizeof text, "%s", c.text);
        vector v = {};
        int16_t r = getnums(v, text);
        EXPECT_EQ(r, c.n) << "text=\"" << c.text << "\"";
        EXPECT_EQ(v.n, c.n) << "text=\"" << c.text << "\"";
        EXPECT_EQ(v.err, c.err) << "text=\"" << c.text << "\"";
        for (size_t i = 0; i < c.want.size() && i < static_cast<size_t>(v.n); i++)
            EXPECT_EQ(v.a[i], c.want[i]) << "text=\"" << c.text << "\" number " << i;
    }
}

TEST(getnums, replaces_d_by_e_in_place)
{
    char text[] = "-1234.5D+02 word 1D3 DD";
    vector v = {};
    EXPECT_EQ(getnums(v, text), 1);
    EXPECT_STREQ(text, "-1234.5E+02 word 1E3 EE");
}

TEST(getnums, negative_zero_keeps_its_sign)
{
    char text[] = "-0.0 0";
    vector v = {};
    ASSERT_EQ(getnums(v, text), 2);
    EXPECT_TRUE(std::signbit(v.a[0]));
    EXPECT_FALSE(std::signbit(v.a[1]));
}

// every value must be the correctly rounded double of its decimal text, as the library gives
TEST(getnums, rounds_as_strtod)
{
    std::mt19937_64 rng(20050402);
    const char *fixed[] = {
        "9007199254740993",
        "9007199254740992.5",
        "0.1",
        "2.2250738585072011e-308",
        "4.9e-324",
        "1.7976931348623157e308",
        "123456789012345678901234567890",
        "0.000000000000000000000000123",
        "1e23",
        "8.98846567431158e307",
        "24767686.375",
        "-0.6911778980000000000000000001e6",
    };
    std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
    for (int i = 0; i < 20000; i++) {
        std::string s;
        if (rng() & 1) s += '-';
        int nd = 1 + static_cast<int>(rng() % 24);
        int point = static_cast<int>(rng() % (nd + 1));
        for (int k = 0; k < nd; k++) {
            if (k == point && k > 0) s += '.';
            s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 3 == 0) {
            s += (rng() & 1) ? 'e' : 'D';
            s += (rng() & 1) ? '-' : '+';
            s += std::to_string(rng() % 40);
        }
        texts.push_back(s);
    }
    for (auto &s : texts) {
        std::string e = s;
        for (auto &ch : e)
            if (ch == 'D') ch = 'E';
        double want = std::strtod(e.c_str(), nullptr);
        char text[linecap];
        std::snprintf(text, sizeof text, "%s", s.c_str());
        vector v = {};
        ASSERT_EQ(getnums(v, text), 1) << s;
        EXPECT_EQ(std::memcmp(&v.a[0], &want, sizeof want), 0)
            << s << ": got " << v.a[0] << " want " << want;
    }
}
