// tests/e2e/checksum_test.cpp: the fix files of fixed recordings against recorded checksums, so
// that no change of a result (a reordered sum, a changed rounding) can slip in unseen
#include "harness.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// FNV-1a, 64 bits, of a file's bytes
static uint64_t fnv(const std::string &text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : text) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    return h;
}

static std::string hex(uint64_t h)
{
    char s[20];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(h));
    return s;
}

// two receivers, 30 minutes at 2 s, noise and clock offsets, a site change half way
static const char *simopts = "--pair --duration 1800 --interval 2 --noise 2 --seed 5 "
                             "--clock-offset 1e-4 -2e-4 --clock-drift 1e-9 "
                             "--site-change 900 \"SITE TWO\" -26.21 28.03 1620";

TEST(checksum, simulated)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, simopts), 0);
    // the sums below belong to this very recording: a change of the simulator shows here first
    ASSERT_EQ(hex(fnv(get(d + "/xx.93o"))) + " " + hex(fnv(get(d + "/yy.93o"))) + " " +
                  hex(fnv(get(d + "/xx.93n"))),
              "d36b8517d6f18254 cf1b69a96523732d 9dc5c75bc3172d57")
        << "the simulated recording is not the one the fix-file sums were recorded from";
    put(d + "/alice", "-26.2\n28.0\n1750\n");
    struct {
        const char *what;
        std::vector<std::string> keys;
        const char *fix, *sum;
    } cases[] = {
        {"mode 0, stationary", {"", "n", "a", "xx.93n"}, "xx.93f", "7be551dbb913a34a"},
        {"mode 0, roving", {"", "n", "a", "yy.93n"}, "yy.93f", "e716ad73786ff0c5"},
        {"mode 1", {"", "n", "b", "xx.93n", "yy.93n"}, "yy.93f", "f832273119df8ceb"},
        {"mode 2", {"", "n", "c", "xx.93n", "yy.93n", "y"}, "yy.93f", "f4c9cf3537f430da"},
    };
    for (auto &c : cases) {
        outcome o = talvex(d, c.keys);
        EXPECT_EQ(o.status, 0) << c.what;
        std::string fix = get(d + "/" + c.fix);
        EXPECT_GT(fix.size(), 10000u) << c.what;
        EXPECT_EQ(hex(fnv(fix)), c.sum) << c.what;
    }
}

TEST(checksum, real_pair_mode_2)
{
    if (testdata().empty()) GTEST_SKIP() << nodata(testroot());
    std::string d = scratch();
    std::string cmd = "cp '" + testdata() + "/real/geonet2005/leica'/* '" + d + "'/";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    outcome o = talvex(d, {"", "n", "c", "30400920.05n", "07590920.05n", "y"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(hex(fnv(get(d + "/07590920.05f"))), "93c3de0c98ec9aee");
}
