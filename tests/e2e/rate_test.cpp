// tests/e2e/rate_test.cpp: the closing rate counts the processing only, not the time spent on
// the dialogue's answers or in a pause
#include "harness.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

static double rate(const std::string &screen)
{
    std::smatch m;
    static const std::regex r("Average rate, in fixes per second, was: *([0-9.]+)$");
    return std::regex_search(screen, m, r) ? std::strtod(m[1].str().c_str(), nullptr) : -1.0;
}

TEST(rate, leaves_out_the_dialogue_and_the_pause)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 21600 --interval 1"), 0);
    outcome straight = talvex(d, {"", "n", "a", "xx.93n"});
    ASSERT_EQ(straight.status, 0);
    double r0 = rate(straight.screen);
    ASSERT_GT(r0, 0.0) << straight.screen.substr(straight.screen.size() - 200);

    // three seconds before the answers arrive, and a pause at the first epoch that lasts three
    // seconds more: six seconds outside the processing, which itself takes well under that
    std::string cmd = "cd '" + d + "' && (sleep 3; printf '\\nn\\na\\nxx.93n\\np\\n'; sleep 3; " +
                      "printf '\\n') | '" TV_TALVEX "' > .slow 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string slow = get(d + "/.slow");
    EXPECT_NE(slow.find("Total fixes calculated in this session: 21600"), std::string::npos);
    double r1 = rate(slow);
    EXPECT_GT(r1, r0 / 2) << "straight " << r0 << " fixes/s, with the slow answers " << r1;
    EXPECT_LT(r1, r0 * 2) << "straight " << r0 << " fixes/s, with the slow answers " << r1;
}
