// tests/e2e/rate_test.cpp: the closing rate counts the processing only, not the time spent on
// the dialogue's answers or in a pause
#include "harness.h"
#include <chrono>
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
    // the same threads in both runs (while paused, the threads working ahead wait too)
    std::string run = "cd '" + d +
                      "' && printf '\\nn\\na\\nxx.93n\\n' | TALVEX_THREADS=4 '" TV_TALVEX
                      "' > .straight 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::string straight = get(d + "/.straight");
    double r0 = rate(straight);
    ASSERT_GT(r0, 0.0) << straight.substr(straight.size() - 200);

    // three seconds before the answers arrive, and a pause at the first epoch that lasts three
    // seconds more: six seconds outside the processing by the clock, whatever the machine's load.
    // The rate's own figure of the processing (fixes over rate) must leave them out: the run's
    // wall time less that figure is at least the waits (less the few milliseconds between the
    // pausing key and the pause), however long the processing itself took
    std::string cmd = "cd '" + d + "' && (sleep 3; printf '\\nn\\na\\nxx.93n\\np\\n'; sleep 3; " +
                      "printf '\\n') | TALVEX_THREADS=4 '" TV_TALVEX "' > .slow 2>&1";
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string slow = get(d + "/.slow");
    EXPECT_NE(slow.find("Total fixes calculated in this session: 21600"), std::string::npos);
    double r1 = rate(slow);
    ASSERT_GT(r1, 0.0);
    double processing = 21600 / r1;
    EXPECT_GE(wall - processing, 5.5) << "wall " << wall << " s, processing by the rate "
                                      << processing << " s (" << r1 << " fixes/s)";
}
