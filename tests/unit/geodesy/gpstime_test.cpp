#include "geodesy/geodesy.h"
#include <gtest/gtest.h>

using namespace tv;

TEST(dayofweek, known_dates)
{
    struct {
        int16_t y, m, d, dow;
    } cases[] = {
        {1993, 4, 20, 2},  {1993, 1, 1, 5},   {1996, 2, 29, 4}, {1996, 3, 1, 5},
        {1900, 1, 1, 1},   {1980, 1, 6, 0},   {1999, 8, 1, 0},  {2000, 1, 1, 6},
        {2000, 2, 29, 2},  {2005, 4, 2, 6},   {2005, 4, 3, 0},  {2079, 12, 31, 0},
        {2099, 12, 31, 4}, {1999, 12, 31, 5}, {1900, 2, 28, 3}, {1900, 3, 1, 4},
    };
    for (auto c : cases)
        EXPECT_EQ(dayofweek(c.y, c.m, c.d), c.dow) << c.y << "-" << c.m << "-" << c.d;
}

// walks every day from Monday 1 January 1900 to 31 December 2099
TEST(dayofweek, every_day_of_two_centuries)
{
    const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int dow = 1;
    for (int y = 1900; y <= 2099; y++) {
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        for (int m = 1; m <= 12; m++) {
            int nd = mdays[m - 1] + (m == 2 && leap ? 1 : 0);
            for (int d = 1; d <= nd; d++) {
                ASSERT_EQ(dayofweek(static_cast<int16_t>(y), static_cast<int16_t>(m),
                                    static_cast<int16_t>(d)),
                          dow)
                    << y << "-" << m << "-" << d;
                dow = (dow + 1) % 7;
            }
        }
    }
}

TEST(dayofweek, nonsense_dates_stay_in_the_table)
{
    struct {
        int16_t y, m, d;
    } cases[] = {
        {-5, 1, 1}, {0, 0, 0}, {2005, -40, -300}, {32767, 32767, 32767}, {-32768, -32768, -32768},
    };
    for (auto c : cases) {
        int16_t w = dayofweek(c.y, c.m, c.d);
        EXPECT_GE(w, 0) << c.y << " " << c.m << " " << c.d;
        EXPECT_LE(w, 6) << c.y << " " << c.m << " " << c.d;
    }
}

TEST(fullyear, two_digit_fields)
{
    struct {
        int16_t yy, y;
    } cases[] = {
        {0, 2000},  {5, 2005},  {79, 2079},   {80, 1980},   {93, 1993},
        {99, 1999}, {100, 100}, {1993, 1993}, {2005, 2005},
    };
    for (auto c : cases) EXPECT_EQ(fullyear(c.yy), c.y) << "yy=" << c.yy;
}

TEST(getime, time_of_week)
{
    struct {
        double y, mo, d, h, mi, s, t;
    } cases[] = {
        {5, 4, 3, 0, 0, 0, 0.0},           // Sunday
        {5, 4, 2, 23, 59, 59.5, 604799.5}, // Saturday
        {93, 1, 1, 0, 0, 0, 432000.0},     // Friday
        {93, 1, 1, 12, 30, 15.25, 432000.0 + 45015.25},
        {96, 2, 29, 0, 0, 0, 4 * 86400.0},         // Thursday
        {0, 1, 1, 0, 0, 0, 6 * 86400.0},           // 2000, a Saturday (1900 was a Monday)
        {79, 1, 1, 0, 0, 0, 0.0},                  // 2079, a Sunday
        {80, 1, 1, 0, 0, 0, 2 * 86400.0},          // 1980, a Tuesday
        {99, 8, 1, 0, 0, 30, 30.0},                // Sunday
        {93.9, 1.7, 1.2, 0, 0, 0.125, 432000.125}, // fractions of the date are dropped
        {5, 4, 2, 0, 0, 0.0000001, 6 * 86400.0 + 0.0000001},
    };
    for (auto c : cases) {
        matrix m = {};
        m.a[0][0] = c.y, m.a[0][1] = c.mo, m.a[0][2] = c.d;
        m.a[0][3] = c.h, m.a[0][4] = c.mi, m.a[0][5] = c.s;
        double t = -1.0;
        EXPECT_EQ(getime(&t, &m), 1);
        EXPECT_EQ(t, c.t) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":"
                          << c.s;
    }
}

// the exact sum rounded once: epochs where rounding first to an 80-bit intermediate lands one
// unit in the last place away
TEST(getime, one_rounding)
{
    struct {
        double y, mo, d, h, mi, s, t;
    } cases[] = {
        {19, 4, 6, 23, 52, 56.9821505, 0x1.271b1f6dc6e2bp+19}, // 604376.9821505
        {4, 8, 18, 6, 31, 24.0178151, 0x1.140f0123e1f1fp+18},  // 282684.0178151
        {80, 2, 24, 8, 15, 1.9939660, 0x1.d017f9d2391d5p+14},  // 29701.993966
    };
    for (auto c : cases) {
        matrix m = {};
        m.a[0][0] = c.y, m.a[0][1] = c.mo, m.a[0][2] = c.d;
        m.a[0][3] = c.h, m.a[0][4] = c.mi, m.a[0][5] = c.s;
        double t = -1.0;
        getime(&t, &m);
        EXPECT_EQ(t, c.t) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":"
                          << c.s;
    }
}

TEST(wkwrap, strict_tests_in_order)
{
    struct {
        double d, want;
    } cases[] = {
        {302400.5, -302399.5},  {302400.0, 302400.0}, {-302401.0, 302399.0},
        {-302400.0, -302400.0}, {0.0, 0.0},           {604799.0, -1.0},
        {-604799.0, 1.0},
    };
    for (auto c : cases) EXPECT_EQ(wkwrap(c.d), c.want) << "d=" << c.d;
    EXPECT_EQ(wkwrapi(302401), -302399);
    EXPECT_EQ(wkwrapi(302400), 302400);
    EXPECT_EQ(wkwrapi(-302401), 302399);
}
