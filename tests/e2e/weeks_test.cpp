// tests/e2e/weeks_test.cpp: a recording longer than a week, fixed by the program straight from
// the simulator's files and through talvex-prep: every week's epochs with that week's orbits
#include "harness.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

static int run(const std::string &cmd)
{
    int r = std::system(cmd.c_str());
    return r != -1 && WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

static bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

// Sixteen days at 30 s from a Tuesday: three weeks' records of the same satellites at the same
// times of week. A store that took a time of week for the whole time kept the first week's
// record whenever a later week's had the same time of week, and fixed nothing after the first
// week (20,331 of the 46,080 epochs, "fewer than four usable satellites" for the rest).
TEST(talvex, every_week_of_a_sixteen_day_recording_is_fixed)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 1382400 --rotation off --rinex3"), 0);
    scripted r = talvexargs(d, "-a xx.93n -q --summary");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "\nfixes: 46080, of which 0 did not converge\n")) << r.err;
    EXPECT_TRUE(has(r.err, "\nepochs with fewer than four usable satellites: 0\n")) << r.err;
    errors e = compare(d, "xx.93f xx.truth");
    EXPECT_EQ(e.n, 46080);
    EXPECT_LT(e.hmax, 0.05) << "every fix with its own week's orbits";
    EXPECT_LT(e.vmax, 0.05);
}

// talvex-prep's choice of the satellites the program will use follows the same store: with the
// first week's records taken for the later weeks, their satellites fell outside the records'
// fit intervals and the epochs were dropped (26,113 of them)
TEST(talvexprep, every_week_of_a_sixteen_day_recording_is_converted)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 1382400 --rotation off --rinex3"), 0);
    ASSERT_EQ(run("cd '" + d +
                  "' && mkdir p && '" TV_PREP "' --out p xx_MO.rnx xx_MN.rnx > .out 2> .err"),
              0)
        << get(d + "/.err");
    std::string err = get(d + "/.err");
    EXPECT_TRUE(has(err, "  epochs: 46080 read, 46080 written;")) << err;
    EXPECT_TRUE(has(err, "  epochs dropped: none\n")) << err;
    scripted r = talvexargs(d + "/p", "-a xx.93n -q --summary");
    EXPECT_TRUE(has(r.err, "\nfixes: 46080, of which 0 did not converge\n")) << r.err;
}
