// tests/e2e/talvexsim_test.cpp: the built simulator's multi-system recordings end to end: its
// files, messages and exit statuses, and its GPS records through the house's converter and the
// dialogue program back to the truth
#include "harness.h"
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

// the simulator run in dir with the options: its messages, and its exit status in status
static std::string simrun(const std::string &dir, const std::string &options, int &status)
{
    std::string cmd = "cd '" + dir + "' && '" TV_SIM "' " + options +
                      " > .sim 2>&1 < /dev/null; echo $? > .status";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    status = std::atoi(get(dir + "/.status").c_str());
    std::filesystem::remove(dir + "/.status");
    std::string m = get(dir + "/.sim");
    std::filesystem::remove(dir + "/.sim");
    return m;
}

static void run(const std::string &dir, const std::string &cmd)
{
    EXPECT_EQ(std::system(("cd '" + dir + "' && " + cmd).c_str()), 0) << cmd;
}

TEST(talvexsim, multi_system_recording_through_the_converter_to_the_truth)
{
    // a five-system pair with products and antennas: every file there; the station's GPS
    // records converted by talvex-prep and solved by talvex land within decimetres of the truth
    std::string d = scratch();
    int st;
    std::string msg =
        simrun(d,
               "--out . --systems GRECJ --start '2024 05 01 00 00 00' --duration 1800 "
               "--pair --baseline 10 --atmosphere --products --antenna",
               st);
    ASSERT_EQ(st, 0) << msg;
    EXPECT_EQ(msg, "");
    for (const char *f : {"xx_MO.rnx", "xx_MN.rnx", "xx.truth", "xx_amb.truth", "xx_orbits.truth",
                          "xx.sp3", "xx.clk", "xx.atx", "yy_MO.rnx", "yy.truth", "yy_amb.truth"})
        EXPECT_TRUE(exists(d + "/" + f)) << f;
    EXPECT_FALSE(exists(d + "/yy_MN.rnx")) << "one navigation file for the pair";
    run(d, "'" TV_PREP "' xx_MO.rnx xx_MN.rnx > .prep 2>&1");
    ASSERT_TRUE(exists(d + "/xx.24o")) << get(d + "/.prep");
    scripted s = talvexargs(d, "-a xx.24n -q --models --solver wls");
    ASSERT_EQ(s.status, 0) << s.err;
    errors e = compare(d, "xx.24f xx.truth");
    EXPECT_EQ(e.n, 60);
    EXPECT_LT(e.hmax, 0.5);
    EXPECT_LT(e.vmax, 0.6);
}

TEST(talvexsim, usage_errors_and_unwritable_folders)
{
    struct {
        const char *options, *message;
        int status;
    } cases[] = {
        {"--systems GX", "talvex-sim: --systems takes letters of GRECJ: GX (try --help)\n", 2},
        {"--products", "talvex-sim: the multi-system options need --systems (try --help)\n", 2},
        {"--systems G --garmin",
         "talvex-sim: --garmin and --decimals are the RINEX 2 layouts' (try --help)\n", 2},
        {"--systems E --cycle-slip 10 E05",
         "talvex-sim: option --cycle-slip needs an argument (try --help)\n", 2},
    };
    for (auto &k : cases) {
        std::string d = scratch();
        int st;
        std::string msg = simrun(d, k.options, st);
        EXPECT_EQ(st, k.status) << k.options;
        EXPECT_EQ(msg, k.message) << k.options;
        EXPECT_FALSE(exists(d + "/xx_MO.rnx")) << k.options;
    }
    // a folder that cannot be made: status 1, the reason, nothing of the recording left
    std::string d = scratch();
    put(d + "/blocked", "a file, not a folder\n");
    int st;
    std::string msg = simrun(d, "--systems GE --start '2024 05 01 00 00 00' --out blocked/rec", st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(msg.find("talvex-sim: "), std::string::npos) << msg;
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(d))
        files += e.path().filename() != "blocked";
    EXPECT_EQ(files, 0);
}
