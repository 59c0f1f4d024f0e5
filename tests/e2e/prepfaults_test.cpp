// tests/e2e/prepfaults_test.cpp: talvex-prep on files with a fault of their own: observation
// types that an event record changes (RINEX 2, 3, 4, CRINEX), navigation records no satellite
// can broadcast, a receiver clock tens of milliseconds off; the values it writes must be the
// file's
#include "harness.h"
#include "tests/unit/textio/crxencode.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// talvex-prep in dir with the given arguments; its status, standard error in err
static int prepin(const std::string &dir, const std::string &args, std::string &err)
{
    int r = std::system(("cd '" + dir + "' && '" TV_PREP "' " + args + " > .out 2> .err").c_str());
    err = get(dir + "/.err");
    return r != -1 && WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// a converted file from its TYPES OF OBSERV line on (before it the comments name the file it
// came from, the time of the conversion)
static std::string body(const std::string &path)
{
    std::string out;
    bool on = false;
    for (const std::string &l : linesof(path)) {
        on = on || has(l, "# / TYPES OF OBSERV");
        if (on) out += l + "\n";
    }
    return out;
}

// the thirty types of a RINEX 2.11 file of several systems
static const char *thirty = "C1 L1 L2 P2 P1 C2 C5 L5 D1 D2 D5 S1 S2 S5 C6 L6 D6 S6 C7 L7 D7 S7 "
                            "C8 L8 D8 S8 L9 C9 D9 S9";

TEST(talvexprep, observation_types_changed_by_an_event_record)
{
    // the same sky written with the types of the header throughout, and with the types changed
    // 600 s in by an event record (reordered, put behind others, thirty of them): converted, every
    // file the program reads is that of the unchanged recording, byte for byte, in RINEX 2, its
    // compact form, RINEX 3.04 and the same as RINEX 4; the report names the change
    const std::string sim = "--atmosphere --duration 1800 --max-sats 11 --rinex3";
    std::string plain = scratch();
    ASSERT_EQ(simulate(plain, sim), 0);
    std::string err;
    std::string ref2 = plain + "/two", ref3 = plain + "/three";
    ASSERT_EQ(prepin(plain, "-q --out two xx.93o xx.93n", err), 0) << err;
    ASSERT_EQ(prepin(plain, "-q --out three xx_MO.rnx xx_MN.rnx", err), 0) << err;
    std::string want2 = body(ref2 + "/xx.93o"), want3 = body(ref3 + "/xx.93o");
    ASSERT_GT(want2.size(), 10000u);
    for (const char *types : {"P2 L2 L1 C1", "L1 L2 P2 C1", thirty}) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, sim + " --types-change 600 \"" + types + "\""), 0);
        put(d + "/xx.93d", crxencode(get(d + "/xx.93o")));
        put(d + "/xx.crx", crxencode(get(d + "/xx_MO.rnx")));
        // RINEX 4: the same records under a 4.00 header line
        std::string r4 = get(d + "/xx_MO.rnx");
        ASSERT_EQ(r4.compare(0, 9, "     3.04"), 0);
        r4.replace(0, 9, "     4.00");
        put(d + "/xx4.rnx", r4);
        struct {
            const char *what, *obs, *nav;
            const std::string *want;
        } files[] = {{"RINEX 2", "xx.93o", "xx.93n", &want2},
                     {"CRINEX 1", "xx.93d", "xx.93n", &want2},
                     {"RINEX 3.04", "xx_MO.rnx", "xx_MN.rnx", &want3},
                     {"CRINEX 3", "xx.crx", "xx_MN.rnx", &want3},
                     {"RINEX 4", "xx4.rnx", "xx_MN.rnx", &want3}};
        for (auto f : files) {
            std::string what = std::string(f.what) + ", types " + types;
            std::string out = std::string("out") + f.obs;
            ASSERT_EQ(prepin(d, std::string("--out ") + out + " " + f.obs + " " + f.nav, err), 0)
                << what << "\n"
                << err;
            EXPECT_TRUE(has(err, "observation types changed by event records: 1,")) << what << err;
            EXPECT_EQ(body(d + "/" + out + "/xx.93o"), *f.want) << what;
        }
    }
}

TEST(talvexprep, a_bad_list_of_types_in_an_event_record_is_refused_with_its_line)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 300 --types-change 120 \"P2 L2 L1 C1\""), 0);
    std::vector<std::string> ls = linesof(d + "/xx.93o");
    size_t at = 0;
    while (at < ls.size() && !has(ls[at], "# / TYPES OF OBSERV")) at++;
    ASSERT_LT(at, ls.size());
    at++;
    while (at < ls.size() && !has(ls[at], "# / TYPES OF OBSERV")) at++;
    ASSERT_LT(at, ls.size()); // the event's line
    ls[at].replace(0, 6, "     7");
    putlines(d + "/xx.93o", ls);
    std::string err;
    EXPECT_EQ(prepin(d, "--out o xx.93o xx.93n", err), 1);
    EXPECT_TRUE(has(err, "xx.93o:" + std::to_string(at + 1) +
                             ": fewer observation types than counted in an event record"))
        << err;
    EXPECT_FALSE(exists(d + "/o/xx.93o"));
}

TEST(talvexprep, navigation_records_no_satellite_can_broadcast_are_refused)
{
    // one satellite's every record with a rate of inclination of 1e5 rad/s (the reader of the
    // files takes it; no satellite turns so): refused and named, the others
    // written; the program then fixes every epoch from the other satellites
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--atmosphere --duration 1800 --max-sats 11 --nav-fault 7 idot 1e5"), 0);
    std::string err;
    ASSERT_EQ(prepin(d, "--out o xx.93o xx.93n", err), 0) << err;
    EXPECT_TRUE(has(err, " navigation records refused: no GPS satellite can broadcast them (the "
                         "first: G07 of "))
        << err;
    EXPECT_TRUE(has(err, "xx.93n:")) << err;
    EXPECT_TRUE(has(err, ": orbit rates)")) << err;
    for (const std::string &l : linesof(d + "/o/xx.93n")) EXPECT_NE(l.compare(0, 3, " 7 "), 0) << l;
    scripted s = talvexargs(d + "/o", "-a xx.93n -q --solver wls --summary");
    EXPECT_TRUE(has(s.err, "fixes: 60, of which 0 did not converge")) << s.err;
    // every record refused: nothing to write
    d = scratch();
    std::string opts = "--duration 600 --sats 4 --max-sats 4";
    for (int p = 1; p <= 4; p++) opts += " --nav-fault " + std::to_string(p) + " sqrta 7000";
    ASSERT_EQ(simulate(d, opts), 0);
    EXPECT_EQ(prepin(d, "--out o xx.93o xx.93n", err), 1);
    EXPECT_TRUE(has(err, "every record refused")) << err;
    EXPECT_FALSE(exists(d + "/o/xx.93o"));
}

TEST(talvexprep, a_receiver_clock_given_on_the_epoch_lines_moves_the_range_of_its_codes)
{
    // a receiver clock 50 ms off GPS time, said on every epoch line: its codes lie some 15 000 km
    // beyond those of a clock on time, and are written as the file has them
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--atmosphere --duration 600 --max-sats 11 --clock-offset 0.05"), 0);
    std::string err;
    ASSERT_EQ(prepin(d, "--out o xx.93o xx.93n", err), 0) << err;
    EXPECT_FALSE(has(err, "outside 17000 to 33000 km")) << err;
    scripted s = talvexargs(d + "/o", "-a xx.93n -q --solver wls --summary");
    EXPECT_TRUE(has(s.err, "fixes: 20, of which 0 did not converge")) << s.err;
    errors e = compare(d + "/o", "xx.93f ../xx.truth");
    EXPECT_EQ(e.n, 20);
    EXPECT_LT(e.vmax, 0.05);
}

TEST(talvexprep, a_navigation_file_whose_last_line_lacks_only_its_line_end)
{
    // the whole last record is kept (the file ended whole, nothing said of a cut); a file of one
    // record so written converts at all
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 600"), 0);
    std::string nav = get(d + "/xx.93n");
    ASSERT_EQ(nav.back(), '\n');
    put(d + "/cut.93n", nav.substr(0, nav.size() - 1));
    std::string err, err2;
    ASSERT_EQ(prepin(d, "--out a xx.93o xx.93n", err), 0) << err;
    ASSERT_EQ(prepin(d, "--out b xx.93o cut.93n", err2), 0) << err2;
    EXPECT_FALSE(has(err2, "no line end")) << err2;
    EXPECT_EQ(get(d + "/a/xx.93n"), get(d + "/b/xx.93n"));
    // one record only
    std::vector<std::string> ls = linesof(d + "/xx.93n");
    size_t h = 0;
    while (!has(ls[h], "END OF HEADER")) h++;
    std::string one;
    for (size_t k = 0; k <= h + 8; k++) one += ls[k] + (k == h + 8 ? "" : "\n");
    put(d + "/one.93n", one);
    // (one satellite fixes nothing: a failure, but for want of satellites, not of ephemerides)
    EXPECT_EQ(prepin(d, "--out c xx.93o one.93n", err), 1);
    EXPECT_FALSE(has(err, "no usable GPS ephemeris")) << err;
    EXPECT_TRUE(has(err, "1 GPS records")) << err;
}
