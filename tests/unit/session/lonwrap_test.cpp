// tests/unit/session/lonwrap_test.cpp: the mode-b longitude difference brought into (-180, 180]
#include "session/session.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;

// At the two ends of the interval and one unit in the last place either side of them; 180 stays
// 180 and -180 becomes 180, so a difference of half a turn always reads +180.
TEST(lonwrap, ends_of_the_interval_and_their_neighbours)
{
    const double below180 = std::nextafter(180.0, 0.0), above180 = std::nextafter(180.0, 360.0);
    const double belowm180 = std::nextafter(-180.0, -360.0),
                 abovem180 = std::nextafter(-180.0, 0.0);
    struct {
        double d, want;
    } cases[] = {
        {180.0, 180.0},
        {-180.0, 180.0},
        {below180, below180},
        {above180, above180 - 360.0},
        {abovem180, abovem180},
        {belowm180, belowm180 + 360.0},
        {540.0, 180.0},
        {-540.0, 180.0},
        {359.9, 359.9 - 360.0},
        {-359.9, -359.9 + 360.0},
        {0.0, 0.0},
        {-0.004, -0.004},
    };
    for (auto c : cases) EXPECT_EQ(lonwrap(c.d), c.want) << "d=" << c.d;
}
