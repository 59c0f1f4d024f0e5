// tests/e2e/stress_test.cpp: many short recordings through the processing ahead with many
// threads, each against the plain loop (run under the thread sanitizer by the tsan preset, where
// a race ends the program with a status of its own)
#include "harness.h"
#include <gtest/gtest.h>

TEST(threads, many_short_recordings_with_many_threads)
{
    const char *const sims[] = {
        "--duration 300 --interval 1",
        "--duration 600 --interval 5 --garmin --noise 2 --seed 2",
        "--duration 900 --interval 3 --crlf --max-sats 12 --seed 3 --noise 1",
        "--week-end --duration 3600 --interval 10 --noise 3 --seed 4",
        "--duration 1200 --interval 2 --site-change 400 \"B\" -26.3 28.1 1500 "
        "--site-change 800 \"C\" -26.31 28.11 1510 --noise 2 --seed 5",
        "--duration 200 --interval 1 --max-sats 5 --seed 6",
        "--duration 60 --interval 1",
        "--duration 2000 --interval 1 --gap 100 900 --noise 4 --seed 8",
        "--duration 7300 --interval 30 --max-sats 10 --seed 9",
    };
    for (const char *sim : sims) {
        for (const char *pair : {"", " --pair --clock-offset 2e-4 -1e-4"}) {
            std::string d = scratch();
            ASSERT_EQ(simulate(d, std::string(sim) + pair), 0) << sim << pair;
            put(d + "/alice", "-26.2\n28.0\n1750\n");
            std::vector<std::string> modes = {"-a xx.93n"};
            if (*pair) modes = {"-a yy.93n", "-b xx.93n yy.93n", "-c xx.93n yy.93n --alice"};
            for (auto &m : modes) {
                std::string fix = d + (*pair ? "/yy.93f" : "/xx.93f");
                scripted plain = talvexargs(d, m + " --threads 1 --force");
                ASSERT_EQ(plain.status, 0) << sim << pair << " " << m;
                std::string want = get(fix);
                for (const char *t : {"2", "4", "9", "16", "40"}) {
                    std::string what = std::string(sim) + pair + " " + m + " --threads " + t;
                    scripted s = talvexargs(d, m + " --threads " + t + " --force");
                    EXPECT_EQ(s.status, 0) << what << "\n" << s.err;
                    EXPECT_EQ(s.err, "") << what;
                    EXPECT_TRUE(get(fix) == want) << what;
                    EXPECT_TRUE(masked(s.out) == masked(plain.out)) << what;
                }
            }
        }
    }
}
