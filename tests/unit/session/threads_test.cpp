// tests of the thread count of a run: the options' and the environment's counts read by one rule,
// and the count decided once
#include "session/session.h"
#include <gtest/gtest.h>
#include <string>

using namespace tv;

TEST(threadcount, a_count_from_1_to_1024_and_nothing_else)
{
    struct {
        const char *w;
        int16_t n;
    } cases[] = {
        {"1", 1},  {"8", 8},   {"1024", 1024}, {"1025", 0}, {"0", 0},  {"-3", 0},
        {"", 0},   {"3x", 0},  {"x3", 0},      {" 4", 4},   {"4 ", 0}, {"99999999999999", 0},
        {"+5", 5}, {"2.5", 0}, {nullptr, 0},
    };
    for (auto c : cases) EXPECT_EQ(threadcount(c.w), c.n) << "\"" << (c.w ? c.w : "(null)") << "\"";
}

TEST(runthreads, the_option_then_the_environment_then_the_processors_never_more_than_those)
{
    struct {
        int16_t given;
        const char *env;
        int16_t cpus, want;
    } cases[] = {
        {0, nullptr, 15, 15},
        {0, nullptr, 1, 1},
        {0, nullptr, 100, threadcap},
        {4, nullptr, 15, 4},
        {4, "2", 15, 4},
        {0, "2", 15, 2},
        {0, "30", 15, 15},
        {30, nullptr, 15, 15},
        {0, "abc", 6, 6},
        {0, "0", 6, 6},
        {0, "", 6, 6},
        {1, "8", 15, 1},
        {64, nullptr, 100, 64},
        {100, nullptr, 200, threadcap},
        {0, "1024", 2, 2},
    };
    for (auto c : cases)
        EXPECT_EQ(runthreads(c.given, c.env, c.cpus), c.want)
            << "given " << c.given << " env " << (c.env ? c.env : "(none)") << " cpus " << c.cpus;
}
