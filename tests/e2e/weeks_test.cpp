// tests/e2e/weeks_test.cpp: a recording longer than a week, fixed by the program straight from
// the simulator's files and through talvex-prep: every week's epochs with that week's orbits
#include "harness.h"
#include <cstdio>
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

// ---- the store's full GPS time ------------------------------------------------------------------

// the navigation file's records with each week number (the sixth line's third number) given by
// to(week)
static void rewriteweeks(const std::string &path, int (*to)(int))
{
    std::vector<std::string> ls = linesof(path);
    size_t k = 0;
    while (k < ls.size() && ls[k].find("END OF HEADER") == std::string::npos) k++;
    for (size_t i = k + 1 + 5; i < ls.size(); i += 8) {
        std::string &l = ls[i];
        ASSERT_GE(l.size(), 60u) << path << " line " << i + 1;
        int week =
            static_cast<int>(std::strtod(l.substr(41, 19).replace(15, 1, "E").c_str(), nullptr));
        char f[32];
        std::snprintf(f, sizeof f, "%19.12E", static_cast<double>(to(week)));
        std::string w = f;
        w[w.find('E')] = 'D';
        l.replace(41, 19, w);
    }
    putlines(path, ls);
}

// the masked screen, the fix and the marker file of a scripted mode-a run in dir on threads
struct weekrun {
    int status;
    std::string screen, fix, marker;
};
static weekrun weekrunin(const std::string &dir, const std::string &nav, int threads)
{
    put(dir + "/.keys", "\nn\na\n" + nav + "\n");
    std::string stem = dir + "/" + nav.substr(0, nav.size() - 1);
    std::string cmd = "cd '" + dir + "' && TALVEX_THREADS=" + std::to_string(threads) + " '" +
                      TV_TALVEX + "' < .keys > .screen 2>&1";
    int r = run(cmd);
    return {r, masked(get(dir + "/.screen")), get(stem + "f"), get(stem + "m")};
}

static size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Two hours across the end of GPS week 2160 (Saturday 5 June 2021, 23:30), the navigation file's
// weeks written as receivers of before the rollover write them (modulo 1024: 112 and 113) and as
// a week 1024 later: each record is placed in the full week nearest the epoch's, so the store
// picks what it picks with the full weeks, to the byte. A store that took the week as written
// would find every record some twenty years away and keep the last of each satellite.
TEST(talvex, a_week_written_modulo_1024_is_the_full_week_nearest_the_epochs)
{
    std::string full = scratch();
    ASSERT_EQ(simulate(full, "--start '2021 06 01 00 00 00' --week-end --duration 7200 "
                             "--interval 10 --rotation off"),
              0);
    weekrun want = weekrunin(full, "xx.21n", 1);
    ASSERT_EQ(want.status, 0);
    errors e = compare(full, "xx.21f xx.truth");
    ASSERT_EQ(e.n, 720);
    EXPECT_LT(e.hmax, 0.05) << "each week's orbits";
    struct {
        const char *what;
        int (*to)(int);
    } cases[] = {
        {"modulo 1024", [](int w) { return w % 1024; }},
        {"1024 weeks later", [](int w) { return w + 1024; }},
        {"1024 weeks earlier", [](int w) { return w - 1024; }},
    };
    for (auto c : cases) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, "--start '2021 06 01 00 00 00' --week-end --duration 7200 "
                              "--interval 10 --rotation off"),
                  0);
        rewriteweeks(d + "/xx.21n", c.to);
        ASSERT_NE(get(d + "/xx.21n"), get(full + "/xx.21n")) << c.what;
        for (int threads : {1, 4}) {
            weekrun got = weekrunin(d, "xx.21n", threads);
            EXPECT_EQ(got.status, 0) << c.what;
            EXPECT_TRUE(got.fix == want.fix) << c.what << ", " << threads << " threads";
            EXPECT_EQ(got.screen, want.screen) << c.what << ", " << threads << " threads";
        }
    }
}

// Twelve hours from the Saturday 23:30 of a week at 5 s, on 1 to 8 threads: the store is checked
// against each epoch by its full time, so the sequence, which moves from thread to thread, keeps
// the store's week with its time; one that took the week of the run's first build back with it
// rebuilt the store at the first epoch of each turn after the week's end ("Updating eph
// information" out of turn, and fixes from the wrong records).
TEST(talvex, across_a_weeks_end_every_thread_count_gives_the_plain_loops_bytes)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--week-end --duration 43200 --interval 5 --rotation off"), 0);
    weekrun plain = weekrunin(d, "xx.93n", 1);
    ASSERT_EQ(plain.status, 0);
    errors e = compare(d, "xx.93f xx.truth");
    EXPECT_EQ(e.n, 8640);
    EXPECT_LT(e.hmax, 0.05) << "each week's orbits";
    // a build at the start, then one when an epoch lies more than an hour from the last
    EXPECT_EQ(count(plain.screen, "Updating eph information"), 11u);
    for (int threads : {2, 3, 8}) {
        weekrun got = weekrunin(d, "xx.93n", threads);
        EXPECT_EQ(got.status, 0) << threads;
        EXPECT_TRUE(got.fix == plain.fix) << threads << " threads";
        EXPECT_TRUE(got.screen == plain.screen) << threads << " threads";
        EXPECT_EQ(got.marker, plain.marker) << threads << " threads";
    }
}

// The epochs of a recording across the week's end written in the reverse order, the last first:
// the store's distance from its last build is the true one backwards across the week's end too
// (an epoch of the earlier week after a build in the later one lies 1800 s back, not 603 000 s
// on), so it is rebuilt as often as forwards, every fix from its own week's orbits.
TEST(talvex, a_recording_run_backwards_across_a_weeks_end_is_fixed_as_forwards)
{
    std::string fwd = scratch(), back = scratch();
    for (auto &dir : {fwd, back})
        ASSERT_EQ(simulate(dir, "--week-end --duration 14400 --interval 30 --rotation off"), 0);
    // the epochs in reverse: each block is an epoch line and one line per satellite
    std::vector<std::string> ls = linesof(back + "/xx.93o"), out;
    size_t k = 0;
    while (ls[k].find("END OF HEADER") == std::string::npos) out.push_back(ls[k++]);
    out.push_back(ls[k++]);
    std::vector<std::vector<std::string>> blocks;
    while (k < ls.size()) {
        int n = std::atoi(ls[k].substr(29, 3).c_str());
        ASSERT_GT(n, 0) << ls[k];
        blocks.emplace_back(ls.begin() + static_cast<long>(k),
                            ls.begin() + static_cast<long>(k) + 1 + n);
        k += 1 + static_cast<size_t>(n);
    }
    ASSERT_EQ(blocks.size(), 480u);
    for (size_t b = blocks.size(); b-- > 0;)
        for (auto &l : blocks[b]) out.push_back(l);
    putlines(back + "/xx.93o", out);

    weekrun f = weekrunin(fwd, "xx.93n", 1);
    for (int threads : {1, 3}) {
        weekrun r = weekrunin(back, "xx.93n", threads);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(count(r.screen, "Updating eph information"),
                  count(f.screen, "Updating eph information"))
            << threads << " threads";
        EXPECT_EQ(count(r.screen, "Oops"), 0u) << threads << " threads";
        // every fix that of the same epoch forwards, to the centimetre (the builds fall at other
        // epochs, and neighbouring records of one orbit differ in their last digits)
        auto a = fixes(fwd + "/xx.93f"), b = fixes(back + "/xx.93f");
        ASSERT_EQ(a.size(), 480u);
        ASSERT_EQ(b.size(), a.size());
        for (size_t i = 0; i < a.size(); i++) {
            const auto &x = a[i], &y = b[a.size() - 1 - i];
            ASSERT_EQ(x[3], y[3]) << "epoch " << i;
            EXPECT_NEAR(x[0], y[0], 1e-7) << "epoch " << i << ", " << threads << " threads";
            EXPECT_NEAR(x[1], y[1], 1e-7) << "epoch " << i << ", " << threads << " threads";
            EXPECT_NEAR(x[2], y[2], 0.01) << "epoch " << i << ", " << threads << " threads";
        }
    }
}
