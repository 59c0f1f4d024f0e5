// tests/e2e/threads_test.cpp: the processing ahead on threads gives the plain loop's screen and
// files, byte for byte, whatever the threads
#include "harness.h"
#include <gtest/gtest.h>
#include <sstream>

// Three hours at 2 s (several store builds, many worker blocks), a receiver that moves through
// three sites, a gap, a noisy pair with clock offsets; in the roving file a damaged observation
// line and a run of 300 comment lines naming sites (more marker lines than are kept ahead).
TEST(threads, everyCountGivesThePlainLoopsBytes)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 10800 --interval 2 --noise 3 --seed 3 "
                          "--clock-offset 1e-4 -3e-4 --gap 3000 3100 yy "
                          "--site-change 4000 \"SITE TWO\" -26.21 28.03 1620 "
                          "--site-change 8000 \"SITE THREE\" -26.22 28.02 1610"),
              0);
    auto obs = linesof(d + "/yy.93o");
    std::vector<std::string> spoilt;
    int epochs = 0;
    for (size_t i = 0; i < obs.size(); i++) {
        spoilt.push_back(obs[i]);
        if (obs[i].rfind(" 93  4 20", 0) != 0) continue;
        epochs++;
        if (epochs == 1500) {
            for (int k = 0; k < 300; k++)
                spoilt.push_back("COMMENT SITE " + std::to_string(k) +
                                 "                                      MARKER NAME");
        }
        if (epochs == 2500) {
            spoilt.push_back("  garbled");
            i++;
        }
    }
    putlines(d + "/yy.93o", spoilt);
    put(d + "/alice", "-26.2\n28.0\n1750\n");

    struct {
        const char *mode, *fix;
    } modes[] = {{"-a yy.93n", "yy.93f"},
                 {"-b xx.93n yy.93n", "yy.93f"},
                 {"-c xx.93n yy.93n --alice", "yy.93f"}};
    for (auto m : modes) {
        scripted plain = talvexargs(d, std::string(m.mode) + " --threads 1 --summary --force");
        ASSERT_EQ(plain.status, 0) << m.mode;
        std::string fix = get(d + "/" + m.fix), mark = get(d + "/yy.93m");
        ASSERT_GT(fix.size(), 100000u) << m.mode;
        for (const char *t : {"2", "3", "4", "8", "16", "33"}) {
            std::string what = std::string(m.mode) + " --threads " + t;
            scripted s =
                talvexargs(d, std::string(m.mode) + " --threads " + t + " --summary --force");
            EXPECT_EQ(s.status, 0) << what;
            EXPECT_TRUE(get(d + "/" + m.fix) == fix) << what;
            EXPECT_TRUE(get(d + "/yy.93m") == mark) << what;
            EXPECT_TRUE(masked(s.out) == masked(plain.out)) << what;
            // the summary but for its times
            auto body = [](const std::string &e) { return e.substr(0, e.find("processing: ")); };
            EXPECT_EQ(body(s.err), body(plain.err)) << what;
        }
    }
}
