// tests/e2e/options_test.cpp: scripted runs: options instead of the dialogue's answers, the
// quiet screen and the summary (the agreement of every dialogue case with its options is
// checked by the harness itself)
#include "harness.h"
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(parseopts, bad_options_give_one_line_and_status_two)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 120"), 0);
    struct {
        const char *args, *why;
    } cases[] = {
        {"-x", "talvex: unknown option -x (try --help)\n"},
        {"a b", "talvex: a: a word of no option (the navigation files follow -a, -b or -c) (try "
                "--help)\n"},
        {"-a", "talvex: -a needs a value (try --help)\n"},
        {"-b xx.93n", "talvex: -b needs two navigation files (try --help)\n"},
        {"-c xx.93n yy.93n",
         "talvex: -c needs either --alice or --station LAT LON H (try --help)\n"},
        {"-c xx.93n yy.93n --alice --station 1 2 3", "talvex: -c needs either --alice or"},
        {"-c xx.93n yy.93n --station -26.2 28", "talvex: --station needs three numbers"},
        {"-c xx.93n yy.93n --station north 28 1750", "talvex: --station: north is not a"},
        {"-c xx.93n yy.93n --station 1e400 28 1750", "talvex: --station: 1e400 is not a"},
        {"-c xx.93n yy.93n --station 0x10 28 1750", "talvex: --station: 0x10 is not a"},
        {"-a xx.93n --alice", "talvex: --alice and --station belong to -c (try --help)\n"},
        {"-a xx.93n -b xx.93n yy.93n", "talvex: one mode only: -a, -b or -c (try --help)\n"},
        {"-q --summary", "talvex: a mode is needed: -a, -b or -c (try --help)\n"},
        {"-a xx.93n --summary=xml", "talvex: --summary takes no value but json"},
        {"-a xx.93n --force=yes", "talvex: --force takes no value: --force=yes (try --help)\n"},
        {"-a xx.93n --solver=best", "talvex: --solver takes gdop or wls: best (try --help)\n"},
        {"-a xx.93n --threads=0",
         "talvex: --threads: 0 is not a count from 1 to 1024 (try --help)\n"},
        {"-a xx.93n --smooth=60",
         "talvex: --smooth, --iono, --weights and --fde belong to --solver wls"},
        {"-a xx.93n --bogus", "talvex: unknown option --bogus (try --help)\n"},
        {"-a xx.93n --quiet=yes", "talvex: --quiet takes no value: --quiet=yes (try --help)\n"},
        {"-a xx.93n -C", "talvex: -C needs a value (try --help)\n"},
        {"-C nowhere -a xx.93n", "talvex: -C nowhere: No such file or directory\n"},
    };
    for (auto c : cases) {
        scripted s = talvexargs(d, c.args);
        EXPECT_EQ(s.status, 2) << c.args;
        EXPECT_EQ(s.out, "") << c.args;
        EXPECT_EQ(s.err.rfind(c.why, 0), 0u) << c.args << "\n" << s.err;
        // one line: what is wrong and where the usage is, not the usage itself
        EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << c.args << "\n" << s.err;
        if (!has(c.args, "-C ")) { EXPECT_TRUE(has(s.err, " (try --help)\n")) << c.args; }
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

static int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// -q gives the two result lines alone, each ended (no set-up report, no line of the epochs: fix
// lines, notes of satellites rejected on elevation, warnings of old ephemerides; no closing
// messages); the files are the same and the summary counts the notes either way. One recording
// lists satellites down to the horizon, below the mask; the other keeps only the first
// navigation records of its three hours.
TEST(parseopts, quiet_gives_the_result_lines_alone)
{
    struct {
        const char *sim;
        bool firstrecords; // the navigation file cut to the records of the first hour
        const char *note, *counted;
    } cases[] = {
        {"--duration 600 --max-sats 11 --mask 0 --site-change 300 \"SITE TWO\" -26.21 28.03 1620",
         false, " was rejected on elevation.", "\nsatellites rejected on elevation: "},
        {"--duration 10800", true, " data is oldish.", "\nwarnings of old ephemerides: "},
    };
    for (auto &c : cases) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, c.sim), 0);
        if (c.firstrecords) {
            auto nav = linesof(d + "/xx.93n");
            std::vector<std::string> kept;
            for (size_t i = 0; i < nav.size(); i++) {
                bool header = i < 4;
                size_t rec = header ? 0 : (i - 4) / 8 * 8 + 4;
                if (header || nav[rec].substr(3, 17) == "93  4 20  0  0  0") kept.push_back(nav[i]);
            }
            putlines(d + "/xx.93n", kept);
        }
        scripted loud = talvexargs(d, "-a xx.93n --summary");
        std::string fix = get(d + "/xx.93f"), mark = get(d + "/xx.93m");
        int notes = count(loud.out, c.note);
        ASSERT_GT(notes, 0) << c.sim;
        size_t nfix = fixlines(loud.out).size();
        EXPECT_GT(nfix, 10u) << c.sim;
        EXPECT_TRUE(has(loud.err, c.counted + std::to_string(notes) + "\n")) << loud.err;
        for (const char *q : {"-q", "--quiet"}) {
            scripted quiet = talvexargs(d, std::string("-a xx.93n --summary --force ") + q);
            std::string what = std::string(c.sim) + " " + q;
            EXPECT_EQ(quiet.status, 0) << what;
            EXPECT_EQ(get(d + "/xx.93f"), fix) << what;
            EXPECT_EQ(get(d + "/xx.93m"), mark) << what;
            static const std::regex result("Total fixes calculated in this session: ([0-9]+)\n"
                                           "Average rate, in fixes per second, was: *[0-9.]+\n");
            std::smatch m;
            EXPECT_TRUE(std::regex_match(quiet.out, m, result)) << what << "\n" << quiet.out;
            if (m.size() == 2) { EXPECT_EQ(m[1].str(), std::to_string(nfix)) << what; }
            EXPECT_TRUE(has(quiet.err, c.counted + std::to_string(notes) + "\n")) << what << "\n"
                                                                                  << quiet.err;
        }
    }
    // a failed set-up under -q: nothing on the screen, the reason on standard error
    std::string d = scratch();
    scripted f = talvexargs(d, "-a xx.93n -q");
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "talvex: xx.93n: No such file or directory\n");
}

// standard input a terminal: a scripted run neither waits for a key nor changes the terminal
TEST(parseopts, terminal_input_is_never_read)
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
TEST(summary, counts_what_was_read_fixed_and_left_out)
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
        "fixes: 17, of which 0 did not converge\n"
        "fixes more than 100 km above or below the ellipsoid: 0\n",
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

    scripted j = talvexargs(d, "-b xx.93n yy.93n -q --summary=json --force");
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
        "0, \"far_from_the_ellipsoid\": 0, \"few_satellites\": 0, \"no_geometry\": 0, "
        "\"rejected_on_elevation\": 0, "
        "\"old_ephemeris_warnings\": 0, \"old_ephemeris_fixes\": 0, \"site_count\": 2, \"sites\": "
        "[{\"name\": "
        "\"YY\", \"fixes\": 7}, {\"name\": \"SITE TWO\", \"fixes\": 10}], \"elapsed\": ",
    };
    for (auto &w : jwant) EXPECT_TRUE(has(j.err, w)) << w << "\n---\n" << j.err;
    EXPECT_EQ(j.err.substr(j.err.size() - 2), "}\n");

    // without --summary standard error stays empty, whatever the run met
    scripted plain = talvexargs(d, "-b xx.93n yy.93n -q --force");
    EXPECT_EQ(plain.err, "");
}

// a run with no fix: the rate is 0.00 and the summary says there was nothing
TEST(summary, empty_run)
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
    EXPECT_TRUE(has(s.err, "\"rate\": 0.00, \"threads\": 1}")) << s.err;
}

// the kilometres a warning of the sanity check gives ("lies 12.3 km from", "lie 1234 km
// apart"), or -1 when standard error holds no such warning
static double warnedkm(const std::string &err, const std::string &lead)
{
    size_t at = err.find(lead);
    if (at == std::string::npos) return -1;
    return std::strtod(err.c_str() + at + lead.size(), nullptr);
}

// A differential run whose station lies more than 1 km from the stationary receiver's APPROX
// POSITION XYZ, or whose two receivers' header positions lie more than 1000 km apart, says so on
// standard error (latitude and longitude swapped, the files given in the wrong order, another
// survey's file) and goes on; positions that agree say nothing.
TEST(sanity, differential_positions_that_disagree_are_warned_of)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 300"), 0);
    std::string far = scratch(); // the roving receiver some 1100 km away
    ASSERT_EQ(simulate(far, "--pair --duration 300 --rover -16.2 28.0 1200"), 0);
    const std::string st = "talvex: warning: the station's position (";
    struct {
        const char *what;
        std::string dir, args, lead;
        double km; // about what the warning says; 0 no warning
    } cases[] = {
        {"the true station", d, "-c xx.93n yy.93n --station -26.2 28.0 1750", "", 0},
        {"latitude and longitude swapped", d, "-c xx.93n yy.93n --station 28.0 -26.2 1750",
         st + "--station) lies ", 7300},
        {"1.1 km north", d, "-c xx.93n yy.93n --station -26.19 28.0 1750", st + "--station) lies ",
         1.1},
        {"the files swapped", d, "-c yy.93n xx.93n --station -26.2 28.0 1750",
         st + "--station) lies ", 1.5},
        {"alice holding the swapped co-ordinates", d, "-c xx.93n yy.93n --alice",
         st + "alice) lies ", 7300},
        {"mode b, receivers 3.3 km apart", d, "-b xx.93n yy.93n", "", 0},
        {"mode b, receivers 1100 km apart", far, "-b xx.93n yy.93n",
         "talvex: warning: the APPROX POSITION XYZ of xx.93o and yy.93o lie ", 1110},
    };
    put(d + "/alice", "28.0\n-26.2\n1750\n");
    for (auto &c : cases) {
        scripted s = talvexargs(c.dir, c.args + " -q --force");
        EXPECT_EQ(s.status, 0) << c.what;
        EXPECT_TRUE(has(s.out, "Total fixes calculated in this session: ")) << c.what;
        if (c.km == 0) {
            EXPECT_EQ(s.err, "") << c.what;
            continue;
        }
        double km = warnedkm(s.err, c.lead);
        EXPECT_NEAR(km, c.km, c.km * 0.1) << c.what << "\n" << s.err;
        EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << c.what << "\n" << s.err;
    }
    // the dialogue's standard error stays empty
    put(d + "/.keys", "\nn\nc\nxx.93n\nyy.93n\nn\n28.0\n-26.2\n1750\n");
    std::string cmd = "cd '" + d + "' && '" TV_TALVEX "' < .keys > /dev/null 2> .err";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(get(d + "/.err"), "");
}

// A navigation file of the observations' day whose records all lie hours from the epochs (here
// from 10:00, the observations at 00:00 to 01:00): the run goes on, and says once on standard
// error, and in the summary, how many fixes rest on ephemerides more than 2.5 hours away; -q
// leaves the screen's thousands of warnings out but not that line.
TEST(oldwarn, fixes_on_old_ephemerides_said_once)
{
    std::string d = scratch(), late = scratch();
    ASSERT_EQ(simulate(d, "--duration 3600"), 0);
    ASSERT_EQ(simulate(late, "--duration 3600 --start \"1993 04 20 10 00 00\""), 0);
    put(d + "/xx.93n", get(late + "/xx.93n"));
    scripted s = talvexargs(d, "-a xx.93n -q --summary");
    EXPECT_EQ(s.status, 0) << s.err;
    const std::string warning = "talvex: warning: 120 of 120 fixes rest on ephemerides more than "
                                "2.5 hours from their epoch: is xx.93n the navigation file of "
                                "the observations' day?\n";
    EXPECT_EQ(s.err.rfind(warning, 0), 0u) << s.err;
    EXPECT_EQ(count(s.err, "talvex: warning:"), 1) << s.err;
    EXPECT_TRUE(has(s.err, "\nfixes on ephemerides more than 2.5 hours from their epoch: 120\n"))
        << s.err;
    scripted j = talvexargs(d, "-a xx.93n -q --force --summary=json");
    EXPECT_TRUE(has(j.err, "\"old_ephemeris_fixes\": 120, ")) << j.err;
    // the navigation file of the day: no such line
    std::string fresh = scratch();
    ASSERT_EQ(simulate(fresh, "--duration 3600"), 0);
    scripted f = talvexargs(fresh, "-a xx.93n -q --summary");
    EXPECT_FALSE(has(f.err, "talvex: warning:")) << f.err;
    EXPECT_TRUE(has(f.err, "\nfixes on ephemerides more than 2.5 hours from their epoch: 0\n"));
}

// --station X Y Z (Earth-centred, as positions are published) is the station --station LAT LON H
// names: the same fix file; a latitude or longitude out of range is refused, touching nothing
TEST(station, earth_centred_coordinates_give_the_fixes_of_latitude_and_longitude)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 600 --station 35.160865961 139.613843023 68.3812"), 0);
    scripted a = talvexargs(d, "-c xx.93n yy.93n --station 35.160865961 139.613843023 68.3812 -q");
    ASSERT_EQ(a.status, 0) << a.err;
    std::string geo = get(d + "/yy.93f");
    // the same point, Earth-centred (as PROJ or any published list gives it, to 0.1 mm)
    scripted b = talvexargs(d, "-c xx.93n yy.93n --station -3976219.1870 3382371.6037 "
                               "3652511.1409 -q --force");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err, "");
    auto fa = fixes(d + "/yy.93f");
    put(d + "/geo.93f", geo);
    auto fg = fixes(d + "/geo.93f");
    ASSERT_EQ(fa.size(), fg.size());
    ASSERT_GT(fa.size(), 10u);
    for (size_t i = 0; i < fa.size(); i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(fa[i][k], fg[i][k], k < 2 ? 2e-6 : 2e-3) << "fix " << i << " field " << k;
    for (const char *bad : {"95 10 100", "35 190 68", "6600000 0 0", "100 200 300"}) {
        scripted r = talvexargs(d, std::string("-c xx.93n yy.93n -q --force --station ") + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(has(r.err, "a position is a latitude and a longitude (degrees, -90 to 90 and "
                               "-180 to 180) and a height (m), or Earth-centred X Y Z (m) within "
                               "100 km of the ground (try --help)\n"))
            << bad << ": " << r.err;
        EXPECT_EQ(r.out, "") << bad;
    }
}
