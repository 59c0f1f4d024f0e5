// tests/unit/geodesy/calendar_test.cpp: days and weeks from the start of GPS time, the calendar
// of the program and the companions
#include "geodesy/geodesy.h"
#include <gtest/gtest.h>

using namespace tv;

TEST(gpsdays, from_the_gps_epoch)
{
    EXPECT_EQ(gpsdays(1980, 1, 6), 0);
    EXPECT_EQ(gpsdays(1980, 1, 5), -1);
    EXPECT_EQ(gpsdays(2005, 4, 2), 1316 * 7 + 6); // GPS week 1316, a Saturday
    EXPECT_EQ(gpsdays(1999, 8, 22), 1024 * 7);    // the first roll-over of a 10-bit week
    int y, m, d;
    gpsdate(1316 * 7 + 6, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20050402);
}

// every day from 1900 to 2099 and back: the date it gives is the date it came from, and its day
// of the week is the one dayofweek gives
TEST(gpsdays, agrees_with_dayofweek_over_two_centuries)
{
    int64_t first = gpsdays(1900, 1, 1), last = gpsdays(2099, 12, 31);
    ASSERT_EQ(last - first + 1, 200 * 365 + 49); // the leap days of 1904 to 2096, 2000 included
    for (int64_t n = first; n <= last; n++) {
        int y, m, d;
        gpsdate(n, y, m, d);
        ASSERT_EQ(gpsdays(y, m, d), n) << y << "-" << m << "-" << d;
        int64_t dow = ((n % 7) + 7) % 7;
        ASSERT_EQ(
            dayofweek(static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)),
            dow)
            << y << "-" << m << "-" << d;
    }
}

TEST(getweek, full_weeks_of_epoch_dates)
{
    struct {
        double yy, mo, dd;
        int32_t week;
    } cases[] = {
        {80, 1, 6, 0},   {80, 1, 5, -1},  {93, 4, 20, 693}, {99, 8, 21, 1023},  {99, 8, 22, 1024},
        {5, 4, 2, 1316}, {5, 4, 3, 1317}, {21, 1, 1, 2138}, {79, 12, 31, 5217},
    };
    for (auto c : cases) {
        matrix m = {};
        m.a[0][0] = c.yy, m.a[0][1] = c.mo, m.a[0][2] = c.dd;
        EXPECT_EQ(getweek(&m), c.week) << c.yy << "-" << c.mo << "-" << c.dd;
    }
}
