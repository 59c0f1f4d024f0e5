// tests/e2e/batch_test.cpp: a folder tree of recordings through GNU parallel, as README shows
#include "harness.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

// the batch command of README, over the navigation files under the folder recordings/
static const char *batch = "find recordings -name '*.[0-9][0-9]n' | sort |\n"
                           "    parallel --will-cite -j 4 --joblog batch.joblog \\\n"
                           "        'talvex -C {//} -a {/} -q --summary=json > {.}.log 2>&1'";

TEST(batch, parallelOverATreeOfRecordings)
{
    if (std::system("command -v parallel > /dev/null") != 0)
        GTEST_SKIP() << "no GNU parallel (make test installs it)";
    std::string d = scratch();
    const int n = 20, failing = 13; // recording 13 lacks its observation file
    for (int i = 1; i <= n; i++) {
        std::string rec = d + "/recordings/site" + std::to_string(i);
        std::filesystem::create_directories(rec);
        ASSERT_EQ(simulate(rec, "--duration 1800 --noise 2 --seed " + std::to_string(i)), 0);
        if (i == failing) std::remove((rec + "/xx.93o").c_str());
    }
    std::string bindir = std::string(TV_TALVEX).substr(0, std::string(TV_TALVEX).rfind('/'));
    std::string cmd = "cd '" + d + "' && PATH='" + bindir + "':$PATH && " + batch +
                      " > batch.out 2>&1; echo $? > batch.status";
    std::system(cmd.c_str());
    // parallel's status is the number of recordings that failed; the others all ran
    EXPECT_EQ(get(d + "/batch.status"), "1\n") << get(d + "/batch.out");
    std::istringstream log(get(d + "/batch.joblog"));
    std::string line;
    int jobs = 0, failed = 0;
    std::getline(log, line); // the column names
    while (std::getline(log, line)) {
        jobs++;
        std::istringstream f(line);
        std::string col[8];
        for (auto &c : col) std::getline(f, c, '\t');
        if (col[6] != "0" || col[7] != "0") {
            failed++;
            EXPECT_NE(line.find("site" + std::to_string(failing) + "/"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(jobs, n);
    EXPECT_EQ(failed, 1);
    std::string failedlog = get(d + "/recordings/site13/xx.log");
    EXPECT_NE(failedlog.find("is nowhere to be seen"), std::string::npos) << failedlog;
    EXPECT_NE(failedlog.find("talvex: xx.93o: No such file or directory\n"), std::string::npos)
        << failedlog;
    // every fix file is the one of a single run of the same recording
    for (int i = 1; i <= n; i++) {
        if (i == failing) continue;
        std::string rec = d + "/recordings/site" + std::to_string(i);
        std::string one = scratch();
        std::system(("cp '" + rec + "'/xx.93[no] '" + one + "'/").c_str());
        outcome o = talvex(one, {"", "n", "a", "xx.93n"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(get(one + "/xx.93f"), get(rec + "/xx.93f")) << "site" << i;
        EXPECT_EQ(get(one + "/xx.93m"), get(rec + "/xx.93m")) << "site" << i;
        EXPECT_NE(get(rec + "/xx.log").find("\"fixes\": 60,"), std::string::npos) << "site" << i;
    }
}
