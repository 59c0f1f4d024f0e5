// tests/e2e/setup_test.cpp: the start-up dialogue and the file set-up, end to end
#include "harness.h"
#include <gtest/gtest.h>
#include <sys/wait.h>

// header lines of the two receiver layouts; no epochs follow
static const std::string leicahdr =
    "     2.10           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
    "MY SITE 1                                                   MARKER NAME\n"
    "     4    C1    L1    L2    P2                              # / TYPES OF OBSERV\n"
    "                                                            END OF HEADER\n";
static const std::string garminhdr =
    "     2.10           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
    "     2    C1    L1                                          # / TYPES OF OBSERV\n"
    "                                                            END OF HEADER\n";
static const std::string navhdr =
    "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
    "                                                            END OF HEADER\n";

// a folder holding the navigation and observation files of the given stems
static std::string folder(std::initializer_list<const char *> stems, const std::string &obs)
{
    std::string d = scratch();
    for (const char *s : stems) {
        put(d + "/" + s + "n", navhdr);
        put(d + "/" + s + "o", obs);
    }
    return d;
}

static bool has(const std::string &screen, const std::string &text)
{
    return screen.find(text) != std::string::npos;
}

TEST(gintro, notes_and_mode_keys)
{
    struct {
        const char *notes, *mode, *prompt;
    } cases[] = {
        {"y", "a", "\n\nEnter ephemeris file name, including extension (xx.93n) : "},
        {"Y", "x", "\n\nEnter ephemeris file name, including extension (xx.93n) : "},
        {"n", "B", "\n\nEnter the ephemeris file name for the stationary GPS"},
        {"", "c", "\n\nEnter the ephemeris file name for the stationary GPS"},
    };
    for (auto c : cases) {
        std::string d = scratch();
        outcome o = talvex(d, {"", c.notes, c.mode, "none.93o", "none.93o"});
        bool notes = c.notes[0] == 'y' || c.notes[0] == 'Y';
        EXPECT_EQ(has(o.screen, "\n\n                      Notes:\n"), notes) << c.notes;
        EXPECT_EQ(has(o.screen, "\n 5.  Any key suspends calcs; `q' quits. "), notes) << c.notes;
        EXPECT_TRUE(has(o.screen, "\n\nAnswer the question. " + std::string(c.mode) + c.prompt))
            << c.mode << "\n"
            << o.screen;
        EXPECT_TRUE(has(o.screen, "The file has to end in `n'! \n")) << c.mode;
        EXPECT_EQ(o.status, 0);
    }
}

TEST(opnfiles, derived_names_and_empty_run)
{
    std::string d = folder({"xx.93"}, leicahdr);
    outcome o = talvex(d, {"", "n", "a", "XX.93N"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(exists(d + "/xx.93f"));
    EXPECT_TRUE(exists(d + "/xx.93m"));
    EXPECT_EQ(get(d + "/xx.93f"), "");
    EXPECT_EQ(get(d + "/xx.93m"), "");
    std::string tail = o.screen.substr(o.screen.find("(xx.93n) : "));
    EXPECT_EQ(masked(tail),
              "(xx.93n) : "
              "\nThe receiver which generated xx.93o appears to be a Leica"
              "\n          C1, Pseudorange using C/A code on L1 (metres)"
              "\n          L1, Phase measurement on L1 (full cycles)"
              "\n          L2, Phase measurement on L2 (full cycles)"
              "\n          P2, Pseudorange using P-code on L2 (metres)"
              "\n"
              "\nNumber of eph records read: 0"
              "\nNumber of sats in eph database: 0"
              "\nThe satellite prns are: "
              "\nu1         u2        u3          t            h m s  gdop     s1 s2 s3 s4"
              "\n------     ------    ------      ------       - - -  -------  -- -- -- -- "
              "\nEnd of obs file has been reached."
              "\nTotal fixes calculated in this session: 0"
              "\nAverage rate, in fixes per second, was: RATE");
}

TEST(opnfiles12, names_follow_the_roving_unit)
{
    std::string d = folder({"xx.93", "yy.93"}, garminhdr);
    outcome o = talvex(d, {"", "n", "b", "xx.93n", "YY.93n"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(exists(d + "/yy.93f"));
    EXPECT_TRUE(exists(d + "/yy.93m"));
    EXPECT_FALSE(exists(d + "/xx.93f"));
    EXPECT_FALSE(exists(d + "/xx.93m"));
    EXPECT_TRUE(has(o.screen, "\nThe receiver which generated xx.93o appears to be a Garmin"
                              "\n          C1, Pseudorange using C/A code on L1 (metres)"
                              "\n          L1, Phase measurement on L1 (full cycles)\n"
                              "\nThe receiver which generated yy.93o appears to be a Garmin"))
        << o.screen;
}

TEST(opnfiles, failures_end_the_program_with_status_zero)
{
    std::string longname(77, 'a');
    longname += ".9n"; // 80 characters
    struct {
        const char *what;
        std::vector<std::string> keys;
        std::vector<std::string> remove; // files taken away before the run
        std::string message;
        bool filesmade; // the marker file exists afterwards
    } cases[] = {
        {"not n", {"", "n", "a", "xx.93o"}, {}, "The file has to end in `n'! \n", false},
        {"empty name", {"", "n", "a"}, {}, "The file has to end in `n'! \n", false},
        {"no nav",
         {"", "n", "a", "zz.93n"},
         {},
         "\nSorry old bean, can't find the eph file zz.93n\n",
         false},
        {"no obs",
         {"", "n", "a", "xx.93n"},
         {"xx.93o"},
         "\nUm, `fraid that the obs file xx.93o is nowhere to be seen.\n",
         true},
        {"80 characters",
         {"", "n", "a", longname},
         {},
         "\nThat file name is longer than 79 characters; it is refused.\n",
         false},
        {"roving not n",
         {"", "n", "b", "xx.93n", "yy.93o"},
         {},
         "The file has to end in `n'! \n ",
         false},
        {"no stationary nav",
         {"", "n", "b", "zz.93n", "yy.93n"},
         {},
         "\nSorry old bean, can't find the eph file zz.93n\n",
         false},
        {"no stationary obs",
         {"", "n", "b", "xx.93n", "yy.93n"},
         {"xx.93o"},
         "\nUm, `fraid that the obs file xx.93o is nowhere to be seen.\n",
         true},
        {"no roving obs",
         {"", "n", "c", "xx.93n", "yy.93n"},
         {"yy.93o"},
         "\nThe obs file yy.93o isn't here.\n",
         true},
        {"no alice",
         {"", "n", "c", "xx.93n", "yy.93n", "y"},
         {},
         "\n\nCould not find file `alice' in the current directory.\n",
         true},
    };
    for (auto &c : cases) {
        std::string d = folder({"xx.93", "yy.93"}, leicahdr);
        for (auto &r : c.remove) std::remove((d + "/" + r).c_str());
        outcome o = talvex(d, c.keys);
        EXPECT_EQ(o.status, 0) << c.what;
        ASSERT_GE(o.screen.size(), c.message.size()) << c.what;
        EXPECT_EQ(o.screen.substr(o.screen.size() - c.message.size()), c.message) << c.what << "\n"
                                                                                  << o.screen;
        bool made = exists(d + "/xx.93m") || exists(d + "/yy.93m");
        EXPECT_EQ(made, c.filesmade) << c.what;
        EXPECT_FALSE(has(o.screen, "Total fixes")) << c.what;
    }
}

TEST(opnfiles12, missing_roving_navigation_file_only_warns)
{
    std::string d = folder({"xx.93", "yy.93"}, leicahdr);
    std::remove((d + "/yy.93n").c_str());
    outcome o = talvex(d, {"", "n", "b", "xx.93n", "yy.93n"});
    EXPECT_TRUE(has(o.screen, "\nBeware: can't find the eph file yy.93n\n"));
    EXPECT_TRUE(has(o.screen, "\nCouldn't open ephfile yy.93n"));
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 0"));
    EXPECT_EQ(o.status, 0);
}

TEST(opnfiles, rinex_files_are_never_emptied)
{
    const std::string met = "     2.10           METEOROLOGICAL DATA                     RINEX "
                            "VERSION / TYPE\nrest of the met file\n";
    for (const char *victim : {"xx.93m", "xx.93f"}) {
        std::string d = folder({"xx.93"}, leicahdr);
        put(d + "/" + victim, met);
        outcome o = talvex(d, {"", "n", "a", "xx.93n"});
        EXPECT_EQ(o.status, 0) << victim;
        EXPECT_EQ(get(d + "/" + victim), met) << victim;
        EXPECT_TRUE(has(o.screen, std::string("\nThe file ") + victim + " is a RINEX file"))
            << o.screen;
        EXPECT_FALSE(has(o.screen, "Total fixes")) << victim;
    }
    // an earlier run's output is emptied as usual
    std::string d = folder({"xx.93"}, leicahdr);
    put(d + "/xx.93m", "12  77 89\n");
    put(d + "/xx.93f", "\n1 2 3");
    talvex(d, {"", "n", "a", "xx.93n"});
    EXPECT_EQ(get(d + "/xx.93m"), "");
    EXPECT_EQ(get(d + "/xx.93f"), "");
}

TEST(station, corrupted_alice_file)
{
    const char *bad[] = {"-26.2\n28.0\n", "-26.2\n28.0\n\n", "-26.2\nabc\n1750\n",
                         "-26.2\n28.0\n1e400\n"};
    for (const char *text : bad) {
        std::string d = folder({"xx.93", "yy.93"}, leicahdr);
        put(d + "/alice", text);
        outcome o = talvex(d, {"", "n", "c", "xx.93n", "yy.93n", "Y"});
        EXPECT_EQ(o.status, 0) << text;
        const std::string msg =
            "\n\nThe receiver input file appears to be corrupted in some"
            "\nway. Check that it consists of the three WGS84 co-ordinates in"
            "\nordinary ascii, each one on its own line: Latitude (decimal degrees), "
            "\nLongitude (decimal degrees) and Height (metres). \n";
        EXPECT_TRUE(o.screen.size() >= msg.size() &&
                    o.screen.substr(o.screen.size() - msg.size()) == msg)
            << text << "\n"
            << o.screen;
    }
}

TEST(station, typed_coordinates_ask_again_until_numbers)
{
    std::string d = folder({"xx.93", "yy.93"}, leicahdr);
    outcome o;
    // a word, and a number too large for a double
    for (const char *bad : {"north", "1e400"}) {
        o = talvex(d, {"", "n", "c", "xx.93n", "yy.93n", "n", bad, "-26.2", "28", "1750"});
        EXPECT_EQ(o.status, 0) << bad;
        EXPECT_TRUE(has(o.screen, "\n\nLatitude: \nThat is not a decimal number; please type "
                                  "it again.\n\nLatitude: Longitude: Height: "))
            << bad << "\n"
            << o.screen;
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 0")) << bad;
    }
    // the end of input while a co-ordinate is awaited ends the program cleanly (asking again
    // would never end)
    o = talvexbounded(d, {"", "n", "c", "xx.93n", "yy.93n", "N", "1"}, 30);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(has(o.screen, "Latitude: Longitude: \nNo station co-ordinates were given"));
}

TEST(main, arguments)
{
    std::string d = scratch();
    struct {
        const char *args;
        int status;
        const char *out;
    } cases[] = {{"--version", 0, "Talvex 1.14\n"},
                 {"--help", 0, "Usage: talvex"},
                 {"-x", 2, "talvex: unknown option -x (try --help)\n"},
                 {"a b", 2, " (try --help)\n"}};
    for (auto c : cases) {
        std::string cmd = "cd '" + d + "' && '" TV_TALVEX "' " + c.args + " > o 2> e";
        int r = std::system(cmd.c_str());
        EXPECT_EQ(WEXITSTATUS(r), c.status) << c.args;
        std::string where = c.status == 0 ? get(d + "/o") : get(d + "/e");
        EXPECT_NE(where.find(c.out), std::string::npos) << c.args;
    }
}
