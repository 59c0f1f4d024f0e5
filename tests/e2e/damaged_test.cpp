// tests/e2e/damaged_test.cpp: recordings damaged in ways that no single line shows (observation
// lines exchanged or written twice), end to end: the run recovers, counts what it met, and the
// fixes of the undamaged epochs are those of the whole recording
#include "harness.h"
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

static const std::vector<std::string> mode0 = {"", "n", "a", "xx.93n"};
static const std::vector<std::string> mode1 = {"", "n", "b", "xx.93n", "yy.93n"};
static const std::vector<std::string> mode2 = {"", "n", "c", "xx.93n", "yy.93n", "y"};

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

static bool epochline(const std::string &l)
{
    return l.size() > 32 && l[32] == 'G';
}

// the index of the epoch line of epoch e (0-based) in the lines of an observation file
static size_t epochat(const std::vector<std::string> &ls, int e)
{
    int k = -1;
    for (size_t i = 0; i < ls.size(); i++)
        if (epochline(ls[i]) && ++k == e) return i;
    return ls.size();
}

// observation lines a and b (1 the first after the epoch line) of epoch e exchanged
static void exchange(const std::string &path, int e, size_t a, size_t b)
{
    auto ls = linesof(path);
    size_t at = epochat(ls, e);
    ASSERT_LT(at + b, ls.size());
    std::swap(ls[at + a], ls[at + b]);
    putlines(path, ls);
}

// a copy of the folder's files in a fresh folder
static std::string copyof(const std::string &dir)
{
    std::string d = scratch();
    std::string cmd = "cp -a '" + dir + "'/. '" + d + "'/";
    return std::system(cmd.c_str()) == 0 ? d : std::string();
}

// The pseudoranges of two satellites exchanged in the third epoch give a fix that converges
// more than 1000 km below the ground. It is written as it is and counted in the summary, but it
// never becomes the reference of the elevations (which would reject every later satellite) nor
// counts among the first fixes the mask waits for: every other epoch is fixed as in the whole
// recording. A damaged roving file never touched the reference; its far fix is counted too.
TEST(pass, fix_far_from_the_ellipsoid_is_written_but_never_the_reference)
{
    struct {
        const char *what;
        std::vector<std::string> answers;
        const char *damaged, *args;
        double h; // the height (mode b: the difference) of the undamaged epochs' fixes, m
    } cases[] = {
        {"mode a", mode0, "xx.93o", "-a xx.93n", 1750.0},
        {"mode b, stationary file", mode1, "xx.93o", "-b xx.93n yy.93n", 0.0},
        {"mode b, roving file", mode1, "yy.93o", "-b xx.93n yy.93n", 0.0},
        {"mode c, stationary file", mode2, "xx.93o", "-c xx.93n yy.93n --alice", 1750.0},
    };
    for (auto &c : cases) {
        std::string whole = scratch();
        ASSERT_EQ(
            simulate(whole, c.answers.size() > 4 ? "--duration 3600 --pair" : "--duration 3600"),
            0);
        put(whole + "/alice", "-26.2\n28.0\n1750\n");
        std::string d = copyof(whole), s = copyof(whole);
        exchange(d + "/" + c.damaged, 2, 1, 2);
        exchange(s + "/" + c.damaged, 2, 1, 2);
        std::string fixfile = c.answers.size() > 4 ? "/yy.93f" : "/xx.93f";
        talvex(whole, c.answers);
        outcome o = talvex(d, c.answers);
        auto want = fixes(whole + fixfile), got = fixes(d + fixfile);
        ASSERT_EQ(want.size(), 120u) << c.what;
        EXPECT_EQ(got.size(), 120u) << c.what << "\n" << o.screen.substr(0, 3000);
        if (got.size() != want.size()) continue;
        EXPECT_GT(std::fabs(got[2][2] - c.h), 100000.0) << c.what;
        for (size_t i = 0; i < got.size(); i++)
            if (i != 2) { EXPECT_EQ(got[i], want[i]) << c.what << ": fix " << i; }
        scripted sum = talvexargs(s, std::string(c.args) + " -q --summary");
        EXPECT_TRUE(has(sum.err, "\nfixes: 120, of which 0 did not converge\nfixes more than 100 "
                                 "km above or below the ellipsoid: 1\n"))
            << c.what << "\n"
            << sum.err;
    }
}

// the observation line k (1 the first after the epoch line) of epoch e written twice; the line
// number (1 the first of the file) of the epoch's last line as it stands after the copy
static int twice(const std::string &path, int e, size_t k)
{
    auto ls = linesof(path);
    size_t at = epochat(ls, e);
    if (at + k >= ls.size()) return -1;
    size_t n = 0;
    while (at + n + 1 < ls.size() && !epochline(ls[at + n + 1])) n++;
    ls.insert(ls.begin() + static_cast<long>(at + k), ls[at + k]);
    putlines(path, ls);
    return static_cast<int>(at + n + 2);
}

// One observation line written twice (line 30 of a 120-epoch recording, the first of the third
// epoch): that epoch is abandoned at the line where the next epoch line was due, which the summary
// names, and every other epoch is fixed as in the whole recording. Its rows were shifted by a
// satellite, which gave a fix far below the ground.
TEST(robs, observation_line_written_twice_costs_its_epoch_alone)
{
    struct {
        const char *what;
        std::vector<std::string> answers;
        const char *damaged, *args, *role;
    } cases[] = {
        {"mode a", mode0, "xx.93o", "-a xx.93n", "receiver"},
        {"mode b, stationary file", mode1, "xx.93o", "-b xx.93n yy.93n", "stationary"},
        {"mode c, roving file", mode2, "yy.93o", "-c xx.93n yy.93n --alice", "roving"},
    };
    for (auto &c : cases) {
        bool pair = c.answers.size() > 4;
        std::string whole = scratch();
        ASSERT_EQ(simulate(whole, pair ? "--duration 3600 --pair" : "--duration 3600"), 0);
        put(whole + "/alice", "-26.2\n28.0\n1750\n");
        std::string d = copyof(whole), s = copyof(whole);
        int line = twice(d + "/" + c.damaged, 2, 1);
        ASSERT_EQ(twice(s + "/" + c.damaged, 2, 1), line);
        ASSERT_EQ(linesof(d + "/" + c.damaged)[29], linesof(d + "/" + c.damaged)[30]);
        std::string fixfile = pair ? "/yy.93f" : "/xx.93f";
        talvex(whole, c.answers);
        talvex(d, c.answers);
        auto want = fixes(whole + fixfile), got = fixes(d + fixfile);
        ASSERT_EQ(want.size(), 120u) << c.what;
        want.erase(want.begin() + 2);
        EXPECT_EQ(got, want) << c.what;
        scripted sum = talvexargs(s, std::string(c.args) + " -q --summary");
        std::string obs = std::string("observation file ") + c.damaged + " (" + c.role + "): ";
        EXPECT_TRUE(has(sum.err, obs + "119 epochs read, 1 abandoned (the first at line " +
                                     std::to_string(line) + ")"))
            << c.what << "\n"
            << sum.err;
        EXPECT_TRUE(has(sum.err, "\nfixes: 119, of which 0 did not converge\n")) << c.what;
    }
}
