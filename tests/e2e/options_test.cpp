// tests/e2e/options_test.cpp: scripted runs: options instead of the dialogue's answers, the
// quiet screen and the summary (the agreement of every dialogue case with its options is
// checked by the harness itself)
#include "harness.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(parseopts, badOptionsGiveTheUsageAndStatusTwo)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 120"), 0);
    struct {
        const char *args, *why;
    } cases[] = {
        {"-x", "talvex: unknown option -x\n"},
        {"a b", "talvex: unknown option a\n"},
        {"-a", "talvex: -a needs a value\n"},
        {"-b xx.93n", "talvex: -b needs two navigation files\n"},
        {"-c xx.93n yy.93n", "talvex: -c needs either --alice or --station LAT LON H\n"},
        {"-c xx.93n yy.93n --alice --station 1 2 3", "talvex: -c needs either --alice or"},
        {"-c xx.93n yy.93n --station -26.2 28", "talvex: --station needs three numbers"},
        {"-c xx.93n yy.93n --station north 28 1750", "talvex: --station: north is not a"},
        {"-c xx.93n yy.93n --station 1e400 28 1750", "talvex: --station: 1e400 is not a"},
        {"-c xx.93n yy.93n --station 0x10 28 1750", "talvex: --station: 0x10 is not a"},
        {"-a xx.93n --alice", "talvex: --alice and --station belong to -c\n"},
        {"-a xx.93n -b xx.93n yy.93n", "talvex: one mode only: -a, -b or -c\n"},
        {"-q --summary", "talvex: a mode is needed: -a, -b or -c\n"},
        {"-a xx.93n --summary=xml", "talvex: --summary takes no value but json"},
        {"-a xx.93n -C", "talvex: -C needs a value\n"},
        {"-C nowhere -a xx.93n", "talvex: -C nowhere: No such file or directory\n"},
    };
    for (auto c : cases) {
        scripted s = talvexargs(d, c.args);
        EXPECT_EQ(s.status, 2) << c.args;
        EXPECT_EQ(s.out, "") << c.args;
        EXPECT_EQ(s.err.rfind(c.why, 0), 0u) << c.args << "\n" << s.err;
        if (!has(c.args, "-C ")) { EXPECT_TRUE(has(s.err, "\nUsage: talvex")) << c.args; }
        EXPECT_FALSE(exists(d + "/xx.93f") || exists(d + "/yy.93f") || exists(d + "/xx.93m"))
            << c.args;
    }
    scripted h = talvexargs(d, "--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("Usage: talvex", 0), 0u);
    EXPECT_EQ(h.err, "");
    scripted v = talvexargs(d, "-a xx.93n --version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "Talvex 1.14\n");
}

TEST(parseopts, quietLeavesOutTheFixLinesOnly)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 600 --site-change 300 \"SITE TWO\" -26.21 28.03 1620"), 0);
    scripted loud = talvexargs(d, "-a xx.93n");
    std::string fix = get(d + "/xx.93f"), mark = get(d + "/xx.93m");
    scripted quiet = talvexargs(d, "-a xx.93n --quiet");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(get(d + "/xx.93f"), fix);
    EXPECT_EQ(get(d + "/xx.93m"), mark);
    EXPECT_EQ(fixlines(quiet.out).size(), 0u);
    EXPECT_EQ(fixlines(loud.out).size(), 20u);
    // the loud screen with its fix lines taken out is the quiet one
    std::string shown = loud.out;
    for (auto &l : fixlines(loud.out)) {
        size_t at = shown.find("\n" + l);
        ASSERT_NE(at, std::string::npos);
        shown.erase(at, l.size() + 1);
    }
    EXPECT_EQ(masked(quiet.out), masked(shown));
    scripted q = talvexargs(d, "-q -a xx.93n");
    EXPECT_EQ(masked(q.out), masked(quiet.out));
}

// standard input a terminal: a scripted run neither waits for a key nor changes the terminal
TEST(parseopts, terminalInputIsNeverRead)
{
    if (std::system("command -v script > /dev/null && command -v timeout > /dev/null") != 0)
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 300"), 0);
    std::string cmd = "cd '" + d +
                      "' && timeout 20 script -qec \"'" TV_TALVEX
                      "' -a xx.93n -q\" /dev/null < /dev/null > .tty 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(has(get(d + "/.tty"), "Total fixes calculated in this session: 10"));
}

// A pair with a gap in the roving recording, a site change, one damaged observation line in
// the roving file and one damaged navigation record: the summary counts each of them.
TEST(summary, countsWhatWasReadFixedAndLeftOut)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 600 --gap 60 120 yy "
                          "--site-change 300 \"SITE TWO\" -26.21 28.03 1620"),
              0);
    // the line after the roving epoch at 00:02:30 loses its numbers: that epoch is abandoned
    auto obs = linesof(d + "/yy.93o");
    int badobs = 0;
    for (size_t i = 0; i < obs.size(); i++)
        if (obs[i].rfind(" 93  4 20  0  2 30.0000000", 0) == 0) {
            obs[i + 1] = "  garbled";
            badobs = static_cast<int>(i) + 2;
        }
    ASSERT_GT(badobs, 0);
    putlines(d + "/yy.93o", obs);
    // the third line of the first navigation record: that record is dropped
    auto nav = linesof(d + "/xx.93n");
    ASSERT_GT(nav.size(), 7u);
    nav[6] = "    garbled";
    putlines(d + "/xx.93n", nav);

    scripted s = talvexargs(d, "-b xx.93n yy.93n -q --summary");
    EXPECT_EQ(s.status, 0);
    // 20 stationary epochs; the roving file lacks two and one is abandoned: 17 pairs
    const char *want[] = {
        "\ntalvex: summary\nmode: b, positional differential\n",
        "navigation file xx.93n (stationary): 61 records read, 1 dropped (the first at line 7)\n",
        "navigation file yy.93n (roving): 62 records read, 0 dropped\n",
        "observation file xx.93o (stationary): 20 epochs read, 0 abandoned, 3 without a "
        "partner\n",
        "fix file yy.93f, marker file yy.93m\n",
        "fixes: 17, of which 0 did not converge\n",
        "epochs with fewer than four usable satellites: 0\n",
        "epochs with no usable geometry: 0\n",
        "sites: 2\n  YY                   7 fixes\n  SITE TWO             10 fixes\n",
        "processing: ",
    };
    for (const char *w : want) EXPECT_TRUE(has(s.err, w)) << w << "\n---\n" << s.err;
    EXPECT_TRUE(has(s.err, "observation file yy.93o (roving): 17 epochs read, 1 abandoned (the "
                           "first at line " +
                               std::to_string(badobs) + "), 0 without a partner\n"))
        << s.err;

    scripted j = talvexargs(d, "-b xx.93n yy.93n -q --summary=json");
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.err.rfind("{\"mode\": \"b\", \"navigation\": [{\"file\": \"xx.93n\", ", 0), 0u)
        << j.err;
    const std::string jwant[] = {
        "\"role\": \"stationary\", \"opened\": true, \"records\": 61, \"dropped\": 1, "
        "\"first_dropped_line\": 7}",
        "{\"file\": \"xx.93o\", \"role\": \"stationary\", \"epochs\": 20, \"abandoned\": 0, "
        "\"first_abandoned_line\": null, \"unpaired\": 3}",
        "{\"file\": \"yy.93o\", \"role\": \"roving\", \"epochs\": 17, \"abandoned\": 1, "
        "\"first_abandoned_line\": " +
            std::to_string(badobs) + ", \"unpaired\": 0}",
        "\"fix_file\": \"yy.93f\", \"marker_file\": \"yy.93m\", \"fixes\": 17, \"not_converged\": "
        "0, \"few_satellites\": 0, \"no_geometry\": 0, \"site_count\": 2, \"sites\": [{\"name\": "
        "\"YY\", \"fixes\": 7}, {\"name\": \"SITE TWO\", \"fixes\": 10}], \"elapsed\": ",
    };
    for (auto &w : jwant) EXPECT_TRUE(has(j.err, w)) << w << "\n---\n" << j.err;
    EXPECT_EQ(j.err.substr(j.err.size() - 2), "}\n");

    // without --summary standard error stays empty, whatever the run met
    scripted plain = talvexargs(d, "-b xx.93n yy.93n -q");
    EXPECT_EQ(plain.err, "");
}

// a run with no fix: the rate is 0.00 and the summary says there was nothing
TEST(summary, emptyRun)
{
    std::string d = scratch();
    put(d + "/xx.93n", "");
    put(d + "/xx.93o", "     4    C1    L1    L2    P2                              # / TYPES OF "
                       "OBSERV\n");
    scripted s = talvexargs(d, "-a xx.93n --summary=json");
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(has(s.out, "Average rate, in fixes per second, was:  0.00")) << s.out;
    EXPECT_TRUE(has(s.err, "\"epochs\": 0,")) << s.err;
    EXPECT_TRUE(has(s.err, "\"fixes\": 0,")) << s.err;
    EXPECT_TRUE(has(s.err, "\"rate\": 0.00}")) << s.err;
}
