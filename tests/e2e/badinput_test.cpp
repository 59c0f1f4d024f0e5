// tests/e2e/badinput_test.cpp: damaged, hostile and impossible input files, end to end: each
// ends with its message and exit status, and the fix file holds exactly the fix lines shown
#include "harness.h"
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

static const std::vector<std::string> mode0 = {"", "n", "a", "xx.93n"};

static bool has(const std::string &screen, const std::string &text)
{
    return screen.find(text) != std::string::npos;
}

static std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

static std::string joined(const std::vector<std::string> &ls)
{
    std::string s;
    for (const auto &l : ls) s += l + "\n";
    return s;
}

// the fix file as the screen showed it: every line preceded by a newline
static std::string asfixfile(const std::vector<std::string> &shown)
{
    std::string s;
    for (const auto &l : shown) s += "\n" + l;
    return s;
}

// index of the line after "END OF HEADER" (the lines count)
static size_t body(const std::vector<std::string> &ls)
{
    for (size_t i = 0; i < ls.size(); i++)
        if (ls[i].find("END OF HEADER") != std::string::npos) return i + 1;
    return ls.size();
}

static bool epochline(const std::string &l)
{
    return l.size() > 32 && l[32] == 'G';
}

// the navigation file with number k (0-based) of line j of every record set to text (19
// characters: line 0 holds three numbers from column 22, the others four from column 3)
static void navfield(const std::string &path, int j, int k, const std::string &text)
{
    auto ls = lines(get(path));
    for (size_t i = body(ls); i + 8 <= ls.size(); i += 8) {
        std::string &l = ls[i + static_cast<size_t>(j)];
        size_t col =
            j == 0 ? 22 + 19 * static_cast<size_t>(k - 7) : 3 + 19 * static_cast<size_t>(k);
        if (l.size() >= col + 19) l.replace(col, 19, text);
    }
    put(path, joined(ls));
}

// the navigation file with every record's PRN set to prn
static void navprn(const std::string &path, int prn)
{
    auto ls = lines(get(path));
    char p[8];
    std::snprintf(p, sizeof p, "%2d", prn);
    for (size_t i = body(ls); i + 8 <= ls.size(); i += 8) ls[i].replace(0, 2, p);
    put(path, joined(ls));
}

// the observation file with the first pseudorange of every observation line set to value; of
// the observation lines of epoch number only (0-based) alone when only is 0 or more
static void obsvalue(const std::string &path, const std::string &value, int only = -1)
{
    auto ls = lines(get(path));
    int epoch = -1;
    for (size_t i = body(ls); i < ls.size(); i++) {
        if (epochline(ls[i])) {
            epoch++;
            continue;
        }
        if (only >= 0 && epoch != only) continue;
        char f[16];
        std::snprintf(f, sizeof f, "%14s", value.c_str());
        ls[i].replace(0, 14, f);
    }
    put(path, joined(ls));
}

// the observation file with every epoch listing 13 satellites (G01 .. G13, the thirteenth
// entry over the clock columns) and 13 observation lines
static void thirteen(const std::string &path)
{
    auto ls = lines(get(path));
    std::vector<std::string> out(ls.begin(), ls.begin() + static_cast<long>(body(ls)));
    for (size_t i = body(ls); i < ls.size(); i++) {
        if (!epochline(ls[i])) continue;
        std::string e = ls[i].substr(0, 29) + " 13";
        for (int s = 1; s <= 13; s++) {
            char g[8];
            std::snprintf(g, sizeof g, "G%02d", s);
            e += g;
        }
        out.push_back(e + "   0.000000000");
        for (int s = 0; s < 13; s++) out.push_back(ls[i + 1]);
    }
    put(path, joined(out));
}

// the observation file with the PRNs of the first two entries of each epoch made 0 and 99
static void obsprns(const std::string &path)
{
    auto ls = lines(get(path));
    for (auto &l : ls)
        if (epochline(l)) l.replace(33, 2, "00"), l.replace(36, 2, "99");
    put(path, joined(ls));
}

// the observation file with every epoch listing PRN 1 eight times, each with the epoch's
// first observation line
static void oneprn(const std::string &path)
{
    auto ls = lines(get(path));
    std::vector<std::string> out(ls.begin(), ls.begin() + static_cast<long>(body(ls)));
    for (size_t i = body(ls); i < ls.size(); i++) {
        if (!epochline(ls[i])) continue;
        out.push_back(ls[i].substr(0, 29) + "  8G01G01G01G01G01G01G01G01" +
                      std::string(ls[i].size() > 56 ? ls[i].substr(56) : ""));
        for (int s = 0; s < 8; s++) out.push_back(ls[i + 1]);
    }
    put(path, joined(out));
}

// a deterministic mix of every byte value
static std::string garbage(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 197 + 13) % 256);
    return s;
}

struct badcase {
    const char *what;
    std::function<void(const std::string &d)> spoil; // applied to a recording in d
    std::vector<std::string> answers;
    const char *message; // on the screen
    int status;
    int fixes;                 // fix lines shown; -1: any number
    const char *sim = nullptr; // the recording's simulator options (null: a single receiver, 2 min)
};

TEST(main, bad_input_ends_with_its_message_and_keeps_the_shown_fixes)
{
    const std::string nav = "/xx.93n", obs = "/xx.93o";
    const std::string lines10k(10000, '7');
    badcase cases[] = {
        {"empty navigation file", [&](auto d) { put(d + nav, ""); }, mode0,
         "\nNumber of eph records read: 0", 0, 0},
        {"empty observation file", [&](auto d) { put(d + obs, ""); }, mode0,
         "\nObservation file doesn't seem to have rinex data type definition.", 0, 0},
        {"navigation header only",
         [&](auto d) {
             auto ls = lines(get(d + nav));
             ls.resize(body(ls));
             put(d + nav, joined(ls));
         },
         mode0, "\nOops, record has only 0 sats with eph records, ", 0, 0},
        {"observation header only",
         [&](auto d) {
             auto ls = lines(get(d + obs));
             ls.resize(body(ls));
             put(d + obs, joined(ls));
         },
         mode0, "\nEnd of obs file has been reached.\nTotal fixes calculated in this session: 0", 0,
         0},
        {"binary garbage navigation file", [&](auto d) { put(d + nav, garbage(5000)); }, mode0,
         "\nNumber of eph records read: 0", 0, 0},
        {"binary garbage observation file", [&](auto d) { put(d + obs, garbage(5000)); }, mode0,
         "\nObservation file doesn't seem to have rinex data type definition.", 0, 0},
        {"garbage after the observation header",
         [&](auto d) {
             auto ls = lines(get(d + obs));
             ls.resize(body(ls));
             put(d + obs, joined(ls) + garbage(5000));
         },
         mode0, "\nEnd of obs file has been reached.", 0, 0},
        {"lines of 10000 characters in the observation file",
         [&](auto d) {
             auto ls = lines(get(d + obs));
             for (size_t i = ls.size(); i-- > 0;)
                 if (epochline(ls[i]) || i == body(ls)) ls.insert(ls.begin() + long(i), lines10k);
             put(d + obs, joined(ls));
         },
         mode0, "\nTotal fixes calculated in this session: 4", 0, 4},
        {"a line of 10000 characters in the observation header",
         [&](auto d) {
             auto ls = lines(get(d + obs));
             ls.insert(ls.begin() + 2, lines10k);
             put(d + obs, joined(ls));
         },
         mode0, "\nObservation file doesn't seem to have rinex data type definition.", 0, 0},
        {"lines of 10000 characters in the navigation file",
         [&](auto d) {
             auto ls = lines(get(d + nav));
             for (size_t i = ls.size(); i-- > body(ls);)
                 if ((i - body(ls)) % 8 == 0) ls.insert(ls.begin() + long(i), lines10k);
             put(d + nav, joined(ls));
         },
         mode0, "\nNumber of eph records read: 62", 0, 4},
        {"a NUL byte in the first epoch line",
         [&](auto d) {
             std::string o = get(d + obs);
             size_t e = o.find(" 93  4 20  0  0  0.0");
             o[e + 40] = 0;
             put(d + obs, o);
         },
         mode0, "\nTotal fixes calculated in this session: 3", 0, 3},
        {"a NUL byte in every navigation record's second line",
         [&](auto d) { navfield(d + nav, 1, 0, std::string("   2.4\0", 7) + "00000000D+01"); },
         mode0, "\nNumber of eph records read: 0", 0, 0},
        {"an epoch line cut short at the end of the file",
         [&](auto d) {
             std::string o = get(d + obs);
             put(d + obs, o + o.substr(o.find(" 93  4 20  0  0  0.0"), 40));
         },
         mode0, "\nEnd of obs file has been reached.", 0, 4},
        {"the last epoch cut short in its observation lines",
         [&](auto d) {
             std::string o = get(d + obs);
             put(d + obs, o.substr(0, o.size() - 100));
         },
         mode0, "\nTotal fixes calculated in this session: 3", 0, 3},
        {"every epoch with 13 satellites", [&](auto d) { thirteen(d + obs); }, mode0,
         "\nTotal fixes calculated in this session: 0", 0, 0},
        {"observation values of 1e300", [&](auto d) { obsvalue(d + obs, "1e300"); }, mode0,
         "\n We have a convergence problem in the above dat. ", 0, 4},
        {"observation values of -1e300", [&](auto d) { obsvalue(d + obs, "-1e300"); }, mode0,
         "\n We have a convergence problem in the above dat. ", 0, 4},
        {"square root of the semi-major axis 0",
         [&](auto d) { navfield(d + nav, 2, 3, " 0.000000000000D+00"); }, mode0,
         "\nNo four satellites give a usable geometry at 0:0:0; no fix.", 0, 0},
        {"negative square root of the semi-major axis",
         [&](auto d) { navfield(d + nav, 2, 3, "-5.153700000000D+03"); }, mode0,
         "\nEnd of obs file has been reached.", 0, 4},
        {"eccentricity 1.5", [&](auto d) { navfield(d + nav, 2, 1, " 1.500000000000D+00"); }, mode0,
         "\nNo four satellites give a usable geometry at 0:0:0; no fix.", 0, 0},
        {"navigation records of PRN 0", [&](auto d) { navprn(d + nav, 0); }, mode0,
         "\nThe satellite prns are: 0   ", 0, 0},
        {"navigation records of PRN 99", [&](auto d) { navprn(d + nav, 99); }, mode0,
         "\nThe satellite prns are: 99   ", 0, 0},
        {"PRN 0 and PRN 99 in the epochs", [&](auto d) { obsprns(d + obs); }, mode0,
         "\nEnd of obs file has been reached.", 0, 4},
        {"a navigation name that is a directory",
         [&](auto d) {
             std::remove((d + nav).c_str());
             mkdir((d + nav).c_str(), 0755);
         },
         mode0, "\nSorry old bean, can't find the eph file xx.93n\n", 0, 0},
        {"an observation file that is a FIFO",
         [&](auto d) {
             std::remove((d + obs).c_str());
             mkfifo((d + obs).c_str(), 0644);
         },
         mode0, "\nUm, `fraid that the obs file xx.93o is nowhere to be seen.\n", 0, 0},
        {"an alice with 1e400",
         [&](auto d) {
             put(d + "/alice", "1e400\n28.0\n1750.0\n");
             put(d + "/yy.93n", get(d + nav));
             put(d + "/yy.93o", get(d + obs));
         },
         {"", "n", "c", "xx.93n", "yy.93n", "y"},
         "\n\nThe receiver input file appears to be corrupted in some",
         0,
         0},
        // a stationary fix that did not converge leaves the reference of the elevations where
        // it was: the epochs after it are fixed as before
        {"stationary observation values of 1e300 in the third epoch, mode 1",
         [&](auto d) { obsvalue(d + obs, "1e300", 2); },
         {"", "n", "b", "xx.93n", "yy.93n"},
         "\n We have a convergence problem in the above dat. ",
         0,
         4,
         "--duration 120 --pair"},
        {"stationary observation values of 1e300 in the third epoch, mode 2",
         [&](auto d) {
             obsvalue(d + obs, "1e300", 2);
             put(d + "/alice", "-26.2\n28.0\n1750\n");
         },
         {"", "n", "c", "xx.93n", "yy.93n", "y"},
         "\n We have a convergence problem in the above dat. ",
         0,
         4,
         "--duration 120 --pair"},
        {"square root of the semi-major axis 0 in both navigation files of a pair",
         [&](auto d) {
             navfield(d + nav, 2, 3, " 0.000000000000D+00");
             navfield(d + "/yy.93n", 2, 3, " 0.000000000000D+00");
         },
         {"", "n", "b", "xx.93n", "yy.93n"},
         "\nWhoops, records at 0:0:0 have no four common sats of usable geometry.",
         0,
         0,
         "--duration 120 --pair"},
        {"one PRN listed eight times in both receivers' epochs",
         [&](auto d) {
             oneprn(d + obs);
             oneprn(d + "/yy.93o");
         },
         {"", "n", "b", "xx.93n", "yy.93n"},
         "\nToo many sats in dopselect12() !!\nWhoops, records at 0:0:0 have no four common "
         "sats of usable geometry.",
         0,
         0,
         "--duration 120 --pair"},
    };
    for (auto &c : cases) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, c.sim ? c.sim : "--duration 120"), 0) << c.what;
        c.spoil(d);
        outcome o = talvexbounded(d, c.answers, 60); // a FIFO must not hang the open
        EXPECT_TRUE(has(o.screen, c.message)) << c.what << "\n" << o.screen;
        EXPECT_EQ(o.status, c.status) << c.what;
        auto shown = fixlines(o.screen);
        if (c.fixes >= 0) { EXPECT_EQ(static_cast<int>(shown.size()), c.fixes) << c.what; }
        // nothing written beyond what was shown
        std::string fix = d + (c.answers.size() > 4 ? "/yy.93f" : "/xx.93f");
        EXPECT_EQ(get(fix), asfixfile(shown)) << c.what;
        // a fix that did not converge is never shown as a position without its message
        auto ls = lines(o.screen);
        for (size_t i = 0; i < ls.size(); i++) {
            if (ls[i].find("nan") == std::string::npos || fixlines(ls[i]).size() != 1) continue;
            EXPECT_TRUE(i + 1 < ls.size() && has(ls[i + 1], "convergence problem"))
                << c.what << ": " << ls[i];
        }
        // the totals count the lines shown
        if (has(o.screen, "\nTotal fixes calculated in this session: ")) {
            EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: " +
                                          std::to_string(shown.size())))
                << c.what;
        }
    }
}

TEST(opnfiles, unreadable_navigation_file)
{
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop reads by root";
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 120"), 0);
    chmod((d + "/xx.93n").c_str(), 0);
    outcome o = talvex(d, mode0);
    EXPECT_TRUE(has(o.screen, "\nSorry old bean, can't find the eph file xx.93n\n")) << o.screen;
    EXPECT_EQ(o.status, 0);
}

TEST(displayresult, full_disk_stops_with_status_one)
{
    // a short run (the fix file written only at the close) and a long one (its buffer fills
    // during processing)
    struct {
        const char *sim, *message;
    } cases[] = {
        {"--duration 120",
         "\nThe fix file xx.93f could not be written completely (is the disk full?)."},
        {"--duration 7200 --interval 1",
         "\nThe fix file xx.93f could not be written (is the disk full?); processing stopped."},
    };
    for (auto c : cases) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, c.sim), 0);
        ASSERT_EQ(symlink("/dev/full", (d + "/xx.93f").c_str()), 0);
        outcome o = talvex(d, mode0);
        EXPECT_TRUE(has(o.screen, c.message)) << c.sim << "\n" << o.screen.substr(0, 3000);
        EXPECT_EQ(o.status, 1) << c.sim;
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: ")) << c.sim;
        // the marker file still gets the line of its site
        EXPECT_NE(get(d + "/xx.93m"), "") << c.sim;
    }
}

// the files of a folder, names and contents (what a failed run must leave as it found)
static std::map<std::string, std::string> folderfiles(const std::string &dir)
{
    std::map<std::string, std::string> out;
    for (auto &e : std::filesystem::directory_iterator(dir))
        out[e.path().filename().string()] =
            e.is_regular_file() ? get(e.path().string()) : std::string("(not a file)");
    return out;
}

// A scripted run whose set-up fails exits 1 with one line on standard error naming the file and
// what is wrong (and, for a file the program cannot read, what to do), after the dialogue's own
// message on the screen; it makes, empties or changes no file. The dialogue keeps status 0.
TEST(setupfail, scripted_runs_fail_with_the_file_and_the_reason)
{
    const std::string met = "     2.10           METEOROLOGICAL DATA                     RINEX "
                            "VERSION / TYPE\n";
    const std::string long80 = std::string(77, 'a') + ".9n";
    const std::string today = "convert it with talvex-prep xx.93o xx.93n (or position from today's "
                              "files with every system: talvex-pos xx.93o xx.93n)";
    auto types = [](const std::string &d, const std::string &line) {
        auto ls = lines(get(d + "/xx.93o"));
        for (auto &l : ls)
            if (l.find("# / TYPES OF OBSERV") != std::string::npos) l = line;
        put(d + "/xx.93o", joined(ls));
    };
    auto drop = [](const std::string &d, const char *label) {
        auto ls = lines(get(d + "/xx.93o"));
        std::vector<std::string> kept;
        for (auto &l : ls)
            if (l.find(label) == std::string::npos) kept.push_back(l);
        put(d + "/xx.93o", joined(kept));
    };
    struct {
        const char *what;
        std::function<void(const std::string &d)> spoil;
        std::string args, err;
        const char *screen; // the dialogue's message, or ""
        bool needsuser;     // only a user whose permissions count (not root)
    } cases[] = {
        {"no navigation file", [](auto) {}, "-a zz.93n",
         "talvex: zz.93n: No such file or directory\n",
         "\nSorry old bean, can't find the eph file zz.93n\n", false},
        {"a navigation name that is a folder",
         [](auto d) {
             std::remove((d + "/xx.93n").c_str());
             mkdir((d + "/xx.93n").c_str(), 0755);
         },
         "-a xx.93n", "talvex: xx.93n: Is a directory\n",
         "\nSorry old bean, can't find the eph file xx.93n\n", false},
        {"a name not ending in n", [](auto) {}, "-a xx.93o",
         "talvex: xx.93o: RINEX 2.10 observation data: give its navigation file, the name ending "
         "in "
         "n (for xx.93o, xx.93n)\n",
         "The file has to end in `n'! \n", false},
        {"a name of 80 characters", [](auto) {}, "-a " + long80,
         "talvex: " + long80 + ": the name is longer than 79 characters\n",
         "\nThat file name is longer than 79 characters; it is refused.\n", false},
        {"no observation file", [](auto d) { std::remove((d + "/xx.93o").c_str()); }, "-a xx.93n",
         "talvex: xx.93o: No such file or directory (the observation file's name is the "
         "navigation file's, xx.93n, with its last letter o; for a navigation file of another "
         "name, such as a day's merged brdc file, convert the two with talvex-prep OBS xx.93n)\n",
         "\nUm, `fraid that the obs file xx.93o is nowhere to be seen.\n", false},
        {"an observation file that cannot be read",
         [](auto d) { chmod((d + "/xx.93o").c_str(), 0); }, "-a xx.93n",
         "talvex: xx.93o: Permission denied\n",
         "\nUm, `fraid that the obs file xx.93o is nowhere to be seen.\n", true},
        {"RINEX 3 observation data",
         [](auto d) { std::rename((d + "/xx_MO.rnx").c_str(), (d + "/xx.93o").c_str()); },
         "-a xx.93n", "talvex: xx.93o: RINEX 3.04 observation data: " + today + "\n", "", false},
        {"RINEX 3 navigation data",
         [](auto d) { std::rename((d + "/xx_MN.rnx").c_str(), (d + "/xx.93n").c_str()); },
         "-a xx.93n", "talvex: xx.93n: RINEX 3.04 navigation data: " + today + "\n", "", false},
        {"seven observation types",
         [&](auto d) {
             types(d, "     7    C1    L1    L2    P1    P2    S1    S2            # / TYPES OF "
                      "OBSERV");
         },
         "-a xx.93n",
         "talvex: xx.93o: RINEX 2.10 observation data of 7 types (C1 L1 L2 P1 P2 S1 S2), not "
         "the 4 of a Leica or the 2 of a Garmin file: " +
             today + "\n",
         "appears to be a Unknown", false},
        {"six types, four of them known",
         [&](auto d) {
             types(d, "     6    C1    L1    L2    P2    S1    S2                  # / TYPES OF "
                      "OBSERV");
         },
         "-a xx.93n",
         "talvex: xx.93o: RINEX 2.10 observation data of 6 types (C1 L1 L2 P2 S1 S2), not the 4 "
         "of a Leica or the 2 of a Garmin file: " +
             today + "\n",
         "appears to be a Leica", false},
        {"no types line", [&](auto d) { drop(d, "# / TYPES OF OBSERV"); }, "-a xx.93n",
         "talvex: xx.93o: no # / TYPES OF OBSERV line in its header\n",
         "\nObservation file doesn't seem to have rinex data type definition.", false},
        {"the types line past line 20",
         [&](auto d) {
             auto ls = lines(get(d + "/xx.93o"));
             for (int i = 0; i < 12; i++)
                 ls.insert(ls.begin() + 1, "a comment" + std::string(51, ' ') + "COMMENT");
             put(d + "/xx.93o", joined(ls));
         },
         "-a xx.93n",
         "talvex: xx.93o: its # / TYPES OF OBSERV line is line 23, past the first 20 where the "
         "program looks: " +
             today + "\n",
         "\nObservation file doesn't seem to have rinex data type definition.", false},
        {"gzip observation file",
         [](auto d) {
             std::string cmd = "gzip -c '" + d + "/xx.93o' > '" + d + "/z' && mv '" + d + "/z' '" +
                               d + "/xx.93o'";
             ASSERT_EQ(std::system(cmd.c_str()), 0);
         },
         "-a xx.93n", "talvex: xx.93o: gzip data: " + today + "\n", "", false},
        {"a RINEX file where the marker file would go", [&](auto d) { put(d + "/xx.93m", met); },
         "-a xx.93n",
         "talvex: xx.93m: a RINEX file where a result file would go: it is left untouched\n",
         "\nThe file xx.93m is a RINEX file; it is left untouched and nothing is written.\n",
         false},
        {"a fix file name that is a folder", [](auto d) { mkdir((d + "/xx.93f").c_str(), 0755); },
         "-a xx.93n", "talvex: xx.93f: Is a directory\n",
         "\nQuitting, couldn't open result file xx.93f\n", false},
        {"a fix file that cannot be written",
         [](auto d) {
             put(d + "/xx.93f", "");
             chmod((d + "/xx.93f").c_str(), 0444);
         },
         "-a xx.93n", "talvex: xx.93f: Permission denied\n",
         "\nQuitting, couldn't open result file xx.93f\n", true},
        {"an earlier run's fix file", [](auto d) { put(d + "/xx.93f", "\n1 2 3"); }, "-a xx.93n",
         "talvex: xx.93f: holds the results of an earlier run; --force replaces them\n", "", false},
        {"an earlier run's marker file", [](auto d) { put(d + "/yy.93m", "12  89 89 32\n"); },
         "-b xx.93n yy.93n",
         "talvex: yy.93m: holds the results of an earlier run; --force replaces them\n", "", false},
        {"no roving observation file", [](auto d) { std::remove((d + "/yy.93o").c_str()); },
         "-b xx.93n yy.93n",
         "talvex: yy.93o: No such file or directory (the observation file's name is the "
         "navigation file's, yy.93n, with its last letter o; for a navigation file of another "
         "name, such as a day's merged brdc file, convert the two with talvex-prep OBS yy.93n)\n",
         "\nThe obs file yy.93o isn't here.\n", false},
        {"no alice", [](auto) {}, "-c xx.93n yy.93n --alice",
         "talvex: alice: No such file or directory\n",
         "\n\nCould not find file `alice' in the current directory.\n", false},
        {"today's navigation file given", [](auto) {}, "-a xx_MN.rnx",
         "talvex: xx_MN.rnx: RINEX 3.04 navigation data, not the RINEX 2 navigation file named "
         "like xx.93n that the program reads: convert today's files with talvex-prep OBS "
         "xx_MN.rnx (it writes the .YYo and .YYn files for talvex -a), or position from them "
         "with every system: talvex-pos OBS xx_MN.rnx\n",
         "The file has to end in `n'! \n", false},
        {"today's observation file given", [](auto) {}, "-a xx_MO.rnx",
         "talvex: xx_MO.rnx: RINEX 3.04 observation data, not the RINEX 2 navigation file named "
         "like xx.93n that the program reads: convert today's files with talvex-prep xx_MO.rnx "
         "NAV... (it writes the .YYo and .YYn files for talvex -a), or position from them with "
         "every system: talvex-pos xx_MO.rnx NAV...\n",
         "The file has to end in `n'! \n", false},
        {"a RINEX 3 observation file named as the navigation file",
         [](auto d) { std::rename((d + "/xx_MO.rnx").c_str(), (d + "/xx.93n").c_str()); },
         "-a xx.93n",
         "talvex: xx.93n: RINEX 3.04 observation data where the navigation file is due: convert "
         "it with talvex-prep xx.93n NAV... (or position from today's files with every system: "
         "talvex-pos xx.93n NAV...)\n",
         "", false},
        {"a navigation file of three days later",
         [](auto d) {
             // every record's clock time moved three days on (the observations begin on the 20th)
             auto ls = lines(get(d + "/xx.93n"));
             for (auto &l : ls)
                 if (l.size() > 20 && l.substr(2, 10) == " 93  4 20 ")
                     l.replace(2, 10, " 93  4 23 ");
             put(d + "/xx.93n", joined(ls));
         },
         "-a xx.93n",
         "talvex: xx.93n: none of its 62 navigation records lies within a day of the first "
         "observation: they run from 1993-04-23 00:00:00 to 1993-04-23 02:00:00, the "
         "observations of xx.93o begin 1993-04-20 00:00:00 (GPS time): give the navigation file "
         "of the observations' day\n",
         "", false},
        {"the roving navigation file of another day",
         [](auto d) {
             auto ls = lines(get(d + "/yy.93n"));
             for (auto &l : ls)
                 if (l.size() > 20 && l.substr(2, 10) == " 93  4 20 ")
                     l.replace(2, 10, " 93  4 18 ");
             put(d + "/yy.93n", joined(ls));
         },
         "-b xx.93n yy.93n",
         "talvex: yy.93n: none of its 62 navigation records lies within a day of the first "
         "observation: they run from 1993-04-18 00:00:00 to 1993-04-18 02:00:00, the "
         "observations of yy.93o begin 1993-04-20 00:00:00 (GPS time): give the navigation file "
         "of the observations' day\n",
         "", false},
        {"an alice off the grid of latitudes",
         [](auto d) { put(d + "/alice", "-96.2\n28.0\n1750\n"); }, "-c xx.93n yy.93n --alice",
         "talvex: alice: its latitude (first line) must lie from -90 to 90 degrees and its "
         "longitude (second line) from -180 to 180\n",
         "", false},
        {"neither the name as given nor lower-cased", [](auto) {}, "-a KMS3.93n",
         "talvex: kms3.93n: No such file or directory (nor KMS3.93n)\n",
         "\nSorry old bean, can't find the eph file kms3.93n\n", false},
        {"a corrupted alice", [](auto d) { put(d + "/alice", "-26.2\nnorth\n1750\n"); },
         "-c xx.93n yy.93n --alice",
         "talvex: alice: not three lines, each led by a decimal number: the station's latitude, "
         "longitude (degrees) and height (m)\n",
         "\n\nThe receiver input file appears to be corrupted in some", false},
    };
    for (auto &c : cases) {
        if (c.needsuser && geteuid() == 0) continue; // permission bits do not stop root
        std::string d = scratch();
        ASSERT_EQ(simulate(d, "--duration 120 --pair --rinex3"), 0) << c.what;
        c.spoil(d);
        auto before = folderfiles(d);
        scripted s = talvexargs(d, c.args);
        EXPECT_EQ(s.status, 1) << c.what;
        EXPECT_EQ(s.err, c.err) << c.what;
        EXPECT_TRUE(has(s.out, c.screen)) << c.what << "\n" << s.out;
        EXPECT_FALSE(has(s.out, "Total fixes")) << c.what;
        EXPECT_TRUE(folderfiles(d) == before) << c.what << ": a file was made or changed";
    }
}

// --force replaces the fix and marker files of an earlier run, as the dialogue always does
TEST(setupfail, force_replaces_an_earlier_runs_files)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 120"), 0);
    scripted first = talvexargs(d, "-a xx.93n -q");
    ASSERT_EQ(first.status, 0);
    std::string fix = get(d + "/xx.93f"), mark = get(d + "/xx.93m");
    ASSERT_NE(fix, "");
    put(d + "/xx.93f", "\n1 2 3");
    scripted again = talvexargs(d, "-a xx.93n -q");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(get(d + "/xx.93f"), "\n1 2 3");
    scripted forced = talvexargs(d, "-a xx.93n -q --force");
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(get(d + "/xx.93f"), fix);
    EXPECT_EQ(get(d + "/xx.93m"), mark);
    // empty files (a run that made no fix, files made ready by hand) are no results to keep
    put(d + "/xx.93f", "");
    put(d + "/xx.93m", "");
    EXPECT_EQ(talvexargs(d, "-a xx.93n -q").status, 0);
    EXPECT_EQ(get(d + "/xx.93f"), fix);
}

// Today's real files given to the program: each named with what it is and the commands that
// read it (talvex-prep, talvex-pos), a navigation file of another name with whence the
// observation file's name comes; the advice followed gives fixes.
TEST(setupfail, todays_real_files_named_with_the_commands_that_read_them)
{
    std::string td = testdata();
    if (td.empty()) GTEST_SKIP() << nodata(testroot());
    std::string m = td + "/modern";
    if (!exists(m)) GTEST_SKIP() << nodata(m);
    std::string d = scratch();
    const std::string gn = "OPEC00NOR_S_20220010000_01D_GN.rnx";
    const std::string mo = "OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx";
    std::string cmd = "cp '" + m + "/opec2022001/" + gn + "' '" + m +
                      "/day2021001/cbw10010.21n.gz' '" + m + "/day2021001/brdc0010.21n' '" + m +
                      "/day2021001/pdel0010.21d' '" + d + "/' && cp '" + m + "/opec2022001/" + mo +
                      "' '" + d + "/opec.22n'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string pos = "talvex-pos OBS ";
    struct {
        std::string args, err;
    } cases[] = {
        {"-a " + gn,
         "talvex: " + gn +
             ": RINEX 3.03 navigation data, not the RINEX 2 navigation file named "
             "like xx.93n that the program reads: convert today's files with talvex-prep OBS " +
             gn +
             " (it writes the .YYo and .YYn files for talvex -a), or position from them with every "
             "system: " +
             pos + gn + "\n"},
        {"-a cbw10010.21n.gz",
         "talvex: cbw10010.21n.gz: gzip data, not the RINEX 2 navigation file named like xx.93n "
         "that the program reads: convert today's files with talvex-prep OBS cbw10010.21n.gz (it "
         "writes the .YYo and .YYn files for talvex -a), or position from them with every "
         "system: " +
             pos + "cbw10010.21n.gz\n"},
        {"-a opec.22n",
         "talvex: opec.22n: RINEX 3.04 observation data where the navigation file is due: convert "
         "it with talvex-prep opec.22n NAV... (or position from today's files with every system: "
         "talvex-pos opec.22n NAV...)\n"},
        {"-a brdc0010.21n",
         "talvex: brdc0010.21o: No such file or directory (the observation file's name is the "
         "navigation file's, brdc0010.21n, with its last letter o; for a navigation file of "
         "another name, such as a day's merged brdc file, convert the two with talvex-prep OBS "
         "brdc0010.21n)\n"},
    };
    for (auto &c : cases) {
        scripted s = talvexargs(d, c.args + " -q");
        EXPECT_EQ(s.status, 1) << c.args;
        EXPECT_EQ(s.err, c.err) << c.args;
        EXPECT_EQ(s.out, "") << c.args;
    }
    // the advice taken: the converter names the files after the station, the program fixes them
    cmd = "cd '" + d + "' && '" TV_PREP "' -q pdel0010.21d brdc0010.21n";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    scripted s = talvexargs(d, "-a pdel.21n -q");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.rfind("Total fixes calculated in this session: 67\n", 0), 0u) << s.out;
}
