// tests/e2e/talvexprep_test.cpp: talvex-prep run end to end: simulated RINEX 2 and 3 recordings
// converted and fixed by the program in its three modes, the windows, the station file, bad
// input, and the real files of today when the outside test data is there
#include "harness.h"
#include "tests/unit/textio/crxencode.h"
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static const std::vector<std::string> mode0 = {"", "n", "a", "xx.93n"};
static const std::vector<std::string> mode1 = {"", "n", "b", "xx.93n", "yy.93n"};
static const std::vector<std::string> mode2 = {"", "n", "c", "xx.93n", "yy.93n", "y"};

static int run(const std::string &cmd)
{
    int r = std::system(cmd.c_str());
    return r != -1 && WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// runs talvex-prep in dir; its standard error in err
static int prep(const std::string &dir, const std::string &args, std::string *err = nullptr)
{
    int r = run("cd '" + dir + "' && '" TV_PREP "' " + args + " > .out 2> .err");
    if (err) *err = get(dir + "/.err");
    return r;
}

static bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

// the names in a folder, hidden ones included
static std::set<std::string> names(const std::string &dir)
{
    std::set<std::string> s;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                s.insert(e->d_name);
        closedir(d);
    }
    return s;
}

static int fixcount(const std::string &fixfile)
{
    return static_cast<int>(fixes(fixfile).size());
}

TEST(talvexprep, rinex3_recording_gives_the_figures_of_its_rinex2_twin)
{
    // one sky, written as RINEX 2 by the simulator and as RINEX 3.04 with GLONASS and Galileo
    // satellites in between; converted, the program's fixes must be those of the RINEX 2 files
    std::string sky = scratch();
    ASSERT_EQ(simulate(sky, "--pair --rinex3 --duration 1800 --noise 0.5 --clock-offset 2e-4 "
                            "--max-sats 10 --mask 5 --site-change 900 B -26.18 28.02 1740"),
              0);
    std::string two = scratch(), three = scratch();
    for (const char *f : {"xx.93o", "xx.93n", "yy.93o", "yy.93n"})
        run("cp '" + sky + "/" + f + "' '" + two + "/'");
    run("cp '" + sky + "/xx.truth' '" + sky + "/yy.truth' '" + two + "/'");
    run("cp '" + sky + "/xx.truth' '" + sky + "/yy.truth' '" + three + "/'");
    std::string err;
    ASSERT_EQ(prep(three,
                   "--pair --alice '" + sky + "/xx_MO.rnx' '" + sky + "/yy_MO.rnx' '" + sky +
                       "/xx_MN.rnx'",
                   &err),
              0)
        << err;
    EXPECT_TRUE(has(err, "of other systems (E 60 R 120)")) << err;
    EXPECT_TRUE(has(err, "site changes carried")) << err;
    put(two + "/alice", get(three + "/alice"));
    struct {
        const std::vector<std::string> *keys;
        const char *fix, *truth;
    } modes[] = {{&mode0, "xx.93f", "xx.93f xx.truth"},
                 {&mode1, "yy.93f", "--diff xx.truth yy.truth yy.93f"},
                 {&mode2, "yy.93f", "yy.93f yy.truth"}};
    for (auto &m : modes) {
        outcome a = talvex(two, *m.keys), b = talvex(three, *m.keys);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(b.status, 0);
        errors ea = compare(two, m.truth), eb = compare(three, m.truth);
        EXPECT_EQ(ea.n, 60) << m.truth;
        EXPECT_EQ(eb.n, ea.n) << m.truth;
        EXPECT_NEAR(eb.hmed, ea.hmed, 0.05) << m.truth;
        EXPECT_NEAR(eb.vmed, ea.vmed, 0.05) << m.truth;
        EXPECT_NEAR(eb.hmax, ea.hmax, 0.5) << m.truth;
        EXPECT_NEAR(eb.vmax, ea.vmax, 0.5) << m.truth;
        // the site change of the roving receiver reaches its marker file
        std::string mk = get(three + "/" + std::string(m.fix).substr(0, 5) + "m");
        if (m.keys != &mode0) { EXPECT_TRUE(has(mk, "\n30  66 32 32")) << m.truth << ": " << mk; }
    }
}

TEST(talvexprep, file_order_reproduces_the_recording_exactly)
{
    // with the source's order the converted files are fixed digit for digit as the originals
    std::string d = scratch(), a = scratch(), b = scratch();
    ASSERT_EQ(
        simulate(d, "--rinex3 --duration 1200 --noise 1 --clock-offset 1e-4 --clock-drift 1e-9"),
        0);
    ASSERT_EQ(prep(a, "-q --order file '" + d + "/xx.93o' '" + d + "/xx.93n'"), 0);
    ASSERT_EQ(prep(b, "-q --order file '" + d + "/xx_MO.rnx' '" + d + "/xx_MN.rnx'"), 0);
    for (const std::string &dir : {d, a, b}) talvex(dir, mode0);
    EXPECT_EQ(fixcount(d + "/xx.93f"), 40);
    EXPECT_EQ(get(a + "/xx.93f"), get(d + "/xx.93f"));
    EXPECT_EQ(get(b + "/xx.93f"), get(d + "/xx.93f"));
    // the clock offset of the source in the Leica epoch lines
    std::string o = get(b + "/xx.93o");
    EXPECT_TRUE(has(o, "   0.000100000\n  ")) << o.substr(0, 2000);
    EXPECT_TRUE(has(o, "   0.000100030\n  ")) << o.substr(0, 2000);
}

TEST(talvexprep, garmin_layout_and_twelve_satellites)
{
    std::string d = scratch(), o = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 1200 --max-sats 12 --mask 0 --noise 0.5"), 0);
    std::string err;
    ASSERT_EQ(prep(o, "--garmin '" + d + "/xx_MO.rnx' '" + d + "/xx_MN.rnx'", &err), 0) << err;
    std::string obs = get(o + "/xx.93o");
    EXPECT_TRUE(has(obs, "     2    C1    L1")) << obs.substr(0, 1500);
    EXPECT_TRUE(has(obs, "  0 12G")) << "a Garmin epoch takes 12 satellites";
    outcome r = talvex(o, mode0);
    EXPECT_TRUE(has(r.screen, "appears to be a Garmin")) << r.screen.substr(0, 2000);
    EXPECT_EQ(fixcount(o + "/xx.93f"), 40);
    // a Leica epoch line holds 11: the twelfth is dropped and counted
    std::string l = scratch();
    ASSERT_EQ(prep(l, "'" + d + "/xx_MO.rnx' '" + d + "/xx_MN.rnx'", &err), 0) << err;
    EXPECT_TRUE(has(err, "beyond the 11 places of an epoch")) << err;
    EXPECT_TRUE(has(get(l + "/xx.93o"), "  0 11G"));
    talvex(l, mode0);
    EXPECT_EQ(fixcount(l + "/xx.93f"), 40);
}

TEST(talvexprep, windows_thinning_and_force)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 3600 --interval 10"), 0);
    struct {
        const char *opts;
        int epochs;
    } cases[] = {
        {"--from 00:10 --to 00:20", 60},
        {"--from '1993-04-20 00:10:00' --to '1993-04-20T00:20:00'", 60},
        {"--every 3", 120},
        {"--from 00:30 --every 6", 30},
    };
    for (auto &c : cases) {
        std::string o = scratch(), err;
        ASSERT_EQ(prep(o, std::string(c.opts) + " '" + d + "/xx.93o' '" + d + "/xx.93n'", &err), 0)
            << c.opts << err;
        EXPECT_TRUE(has(err, std::to_string(c.epochs) + " written")) << c.opts << err;
        talvex(o, mode0);
        EXPECT_EQ(fixcount(o + "/xx.93f"), c.epochs) << c.opts;
    }
    // an existing output is replaced only with --force
    std::string o = scratch(), err;
    ASSERT_EQ(prep(o, "-q '" + d + "/xx.93o' '" + d + "/xx.93n'"), 0);
    std::string before = get(o + "/xx.93o");
    EXPECT_EQ(prep(o, "--every 2 '" + d + "/xx.93o' '" + d + "/xx.93n'", &err), 1);
    EXPECT_TRUE(has(err, "xx.93o: exists already (--force replaces it)")) << err;
    EXPECT_EQ(get(o + "/xx.93o"), before);
    EXPECT_EQ(prep(o, "-q -f --every 2 '" + d + "/xx.93o' '" + d + "/xx.93n'"), 0);
    EXPECT_NE(get(o + "/xx.93o"), before);
    EXPECT_EQ(names(o), (std::set<std::string>{".err", ".out", "xx.93n", "xx.93o"}));
}

// A pseudorange no receiver measures (outside 17000 to 33000 km, the bounds excluded) drops
// its satellite; the written pseudorange is the source's text
TEST(talvexprep, pseudoranges_outside_their_range_dropped)
{
    std::string d = scratch(), o = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 600"), 0);
    std::string obs = get(d + "/xx_MO.rnx");
    struct {
        const char *sat, *c1c;
        bool kept;
    } cases[] = {
        {"G01", "  17000000.000", false}, {"G11", "  17000000.001", true},
        {"G16", "  32999999.999", true},  {"G21", "  33000000.000", false},
        {"G26", " -20632546.778", false}, {"G31", "0021168614.838", true},
    };
    size_t first = obs.find("\n>", obs.find("END OF HEADER")) + 1;
    size_t next = obs.find("\n>", first) + 1;
    for (auto &c : cases) {
        size_t at = obs.find(std::string("\n") + c.sat, first) + 1;
        ASSERT_LT(at, next) << c.sat;
        obs.replace(at + 3 + 16, 14, c.c1c); // C1C, the second type
    }
    put(d + "/cut.rnx", obs);
    std::string err;
    ASSERT_EQ(prep(o, "--order file '" + d + "/cut.rnx' '" + d + "/xx_MN.rnx'", &err), 0) << err;
    EXPECT_TRUE(has(err, "3 with a pseudorange no receiver measures")) << err;
    std::string out = get(o + "/xx.93o");
    size_t e0 = out.find("\n", out.find("END OF HEADER")) + 1;
    std::string epoch = out.substr(e0, out.find("\n 93", e0) - e0);
    for (auto &c : cases)
        EXPECT_EQ(has(epoch, std::string("\n") + c.c1c + "  "), c.kept) << c.sat << ": " << epoch;
}

TEST(talvexprep, station_file_from_the_header_or_the_option)
{
    std::string d = scratch(), o = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 600"), 0);
    ASSERT_EQ(prep(o, "-q --pair --alice '" + d + "/xx.93o' '" + d + "/yy.93o' '" + d + "/xx.93n'"),
              0);
    std::istringstream a(get(o + "/alice"));
    double lat, lon, h;
    a >> lat >> lon >> h;
    EXPECT_NEAR(lat, -26.2, 1e-7);
    EXPECT_NEAR(lon, 28.0, 1e-7);
    EXPECT_NEAR(h, 1750.0, 1e-3);
    std::string p = scratch();
    ASSERT_EQ(prep(p, "-q --pair --alice --station -26.25 28.5 1700 '" + d + "/xx.93o' '" + d +
                          "/yy.93o' '" + d + "/xx.93n'"),
              0);
    EXPECT_EQ(get(p + "/alice"), "-26.250000000\n28.500000000\n1700.0000\n");
    // the pair lists the satellites both can use first, in one order
    outcome r = talvex(o, mode2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixcount(o + "/yy.93f"), 20);
}

TEST(talvexprep, cat_writes_the_plain_text)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 600 --crlf"), 0);
    ASSERT_EQ(run("cd '" + d + "' && gzip -c xx_MO.rnx > a.gz && gzip -c xx_MO.rnx >> a.gz"), 0);
    ASSERT_EQ(run("cd '" + d + "' && '" TV_PREP "' --cat a.gz > a.txt"), 0);
    std::string one = get(d + "/xx_MO.rnx");
    EXPECT_EQ(get(d + "/a.txt"), one + one) << "two gzip members, CR LF kept";
    if (run("command -v compress > /dev/null") == 0) {
        ASSERT_EQ(run("cd '" + d + "' && compress -c xx_MO.rnx > b.Z && gzip -c b.Z > b.Z.gz"), 0);
        ASSERT_EQ(run("cd '" + d + "' && '" TV_PREP "' --cat b.Z.gz > b.txt"), 0);
        EXPECT_EQ(get(d + "/b.txt"), one) << "compress inside gzip";
    }
}

// bad input: the message, status 1, and nothing written
TEST(talvexprep, bad_input_is_refused_with_its_line)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 600"), 0);
    std::string obs = get(d + "/xx.93o");
    std::string obs3 = get(d + "/xx_MO.rnx");
    run("cd '" + d + "' && gzip -c xx.93o > ok.gz");
    std::string gz = get(d + "/ok.gz");
    for (size_t i = 200; i < 260; i++) gz[i] = static_cast<char>(gz[i] ^ 0x5a);
    put(d + "/corrupt.gz", gz);
    put(d + "/corrupt.Z", std::string("\x1f\x9d\x90\x41\x20\x03", 6));
    put(d + "/binary.o", std::string("\x7f"
                                     "ELF\x02\x01\x01\0\0\0\0",
                                     12) +
                             std::string(200, 'x'));
    auto replace = [](std::string s, const std::string &a, const std::string &b) {
        size_t at = s.find(a);
        if (at != std::string::npos) s.replace(at, a.size(), b);
        return s;
    };
    put(d + "/v1.o", replace(obs, "     2.10  ", "     1.00  "));
    put(d + "/v306.rnx", replace(obs3, "     3.04  ", "     3.06  "));
    put(d + "/date.o", replace(obs, " 93  4 20  0  5", " 93 13 20  0  5"));
    put(d + "/glonass.rnx",
        "     3.04           OBSERVATION DATA    R                   RINEX VERSION / TYPE\n"
        "R    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n"
        "> 2021 01 01 00 00  0.0000000  0  1\n"
        "R01  20000000.000   100000000.000\n");
    const std::string crxhead =
        "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n"
        "RNX2CRX ver.4.0.8                       08-Apr-21 06:56     CRINEX PROG / DATE\n"
        "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n"
        "> 2021 01 01 00 00  0.0000000  0  2      G01G02\n\n";
    put(d + "/letter.crx", crxhead + "3&20000000000 3&100000000000\n3&2100X000000 3&1\n");
    struct {
        const char *args, *message;
    } cases[] = {
        {"corrupt.gz xx.93n", "corrupt.gz: byte "},
        {"corrupt.Z xx.93n",
         "corrupt.Z: byte 6: corrupt compress (LZW) data (code 400 beyond the table)"},
        {"binary.o xx.93n", "binary.o: binary data, not RINEX text (byte 0 is 0x7f)"},
        {"xx.93n xx.93n",
         "xx.93n:1: a navigation file (RINEX 2.10 navigation data, GPS), not an observation file"},
        {"xx.93o xx.93o",
         "xx.93o:1: an observation file (RINEX 2.10 observation data, GPS), not a navigation file"},
        {"glonass.rnx xx.93n", "glonass.rnx: no GPS data"},
        {"v1.o xx.93n", "v1.o:1: RINEX 1.00 observation data, GPS: RINEX 1 is not supported"},
        {"v306.rnx xx.93n",
         "v306.rnx:1: RINEX 3.06 observation data, mixed systems: this version is not supported"},
        {"date.o xx.93n",
         "date.o:85: an impossible epoch date or time: 1993-13-20 00:05:00.0000000"},
        {"letter.crx xx.93n",
         "letter.crx:9: satellite G02, field 1: not an arc start: '3&2100X000000'"},
        {"missing.o xx.93n", "missing.o: cannot open: No such file or directory"},
    };
    run("mkdir '" + d + "/res'");
    for (auto &c : cases) {
        std::string err;
        EXPECT_EQ(prep(d, std::string("--out res ") + c.args, &err), 1) << c.args << ": " << err;
        EXPECT_TRUE(has(err, std::string("talvex-prep: ") + c.message)) << c.args << ": " << err;
        EXPECT_TRUE(names(d + "/res").empty()) << c.args << ": something was left behind";
    }
    // usage errors: status 2 and the reason
    struct {
        const char *args, *message;
    } usage[] = {
        {"", "needs OBS NAV..."},
        {"xx.93o", "needs OBS NAV..."},
        {"--pair xx.93o xx.93n", "--pair needs STATIONOBS ROVEROBS NAV..."},
        {"--bogus xx.93o xx.93n", "unknown option --bogus"},
        {"--every 0 xx.93o xx.93n", "--every takes a whole number from 1"},
        {"--order sky xx.93o xx.93n", "--order takes gdop, elevation, prn or file"},
        {"--from 25:99 xx.93o xx.93n", "--from: not a time"},
        {"--alice xx.93o xx.93n", "--alice needs --pair"},
        {"--cat", "--cat takes one file"},
        {"--out", "option --out needs an argument"},
    };
    for (auto &u : usage) {
        std::string err;
        EXPECT_EQ(prep(d, u.args, &err), 2) << u.args;
        EXPECT_TRUE(has(err, u.message)) << u.args << ": " << err;
    }
    EXPECT_EQ(prep(d, "--help"), 0);
    EXPECT_TRUE(has(get(d + "/.out"), "usage: talvex-prep [options] OBS NAV..."));
    EXPECT_EQ(prep(d, "--version"), 0);
    EXPECT_EQ(get(d + "/.out"), "talvex-prep 1.14\n");
}

// ---- the real files of today --------------------------------------------------------------------

struct station {
    const char *name, *obs, *nav, *plain;
    double x, y, z;
    const char *stem; // the files' names without --name: the marker name's, else the file's
};

static double dist3(const std::vector<double> &fix, double x, double y, double z)
{
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f), d = std::acos(-1.0) / 180;
    double s = std::sin(fix[0] * d), n = a / std::sqrt(1 - e2 * s * s);
    double fx = (n + fix[2]) * std::cos(fix[0] * d) * std::cos(fix[1] * d);
    double fy = (n + fix[2]) * std::cos(fix[0] * d) * std::sin(fix[1] * d);
    double fz = (n * (1 - e2) + fix[2]) * s;
    return std::sqrt((fx - x) * (fx - x) + (fy - y) * (fy - y) + (fz - z) * (fz - z));
}

TEST(talvexprep, real_files_of_today_converted_and_fixed)
{
    std::string td = testdata();
    if (td.empty()) GTEST_SKIP() << nodata(testroot());
    std::string m = td + "/modern";
    if (!exists(m)) GTEST_SKIP() << nodata(m);
    std::string day = m + "/day2021001/";
    station sets[] = {
        {"PDEL", "day2021001/pdel0010.21d", "day2021001/brdc0010.21n", "day2021001/pdel0010.21o",
         4551595.8776, -2186892.8650, 3883411.0240, "pdel"},
        {"FLRS", "day2021001/flrs0010.12d", "day2021001/brdc0010.21n day2021001/cbw10010.21n.gz",
         "day2021001/flrs0010.12o", 4221529.8868, -2549242.3279, 4031398.4480, "flrs"},
        {"DELF", "day2021001/delf0010.21d",
         "day2021001/brdc0010.21n day2021001/CBW100NLD_R_20210010000_01D_MN.rnx",
         "day2021001/delf0010.21o", 3924687.7020, 301132.7660, 5001910.7750, "delft-16"},
        {"WSRA", "day2021001/wsra0010.21d", "day2021001/brdc0010.21n", "day2021001/wsra0010.21o",
         3828736.1370, 443304.7380, 5064884.5080, "wsra"},
        {"ZEGV", "day2021001/zegv0010.21d", "day2021001/brdc0010.21n",
         "day2021001/plain/zegv0010.21o", 3908910.3663, 330932.7742, 5012262.5786, "zegv"},
        {"OPEC", "opec2022001/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx",
         "opec2022001/OPEC00NOR_S_20220010000_01D_GN.rnx", nullptr, 3149785.9652, 598260.8822,
         5495348.4927, "opec00nor"}, // a blank MARKER NAME: the station part of the file's name
        {"st", "st2018173/14601736.18o", "st2018173/14601736.18n", nullptr, -4647137.5830,
         2562189.6255, -3526626.7006, "st"},
        {"sample", "sample2010064/sample.crx.Z", "day2021001/brdc0010.21n",
         "sample2010064/sample.rnx", 0, 0, 0, "sample"},
    };
    for (auto &s : sets) {
        std::string d = scratch();
        if (s.plain) {
            // the decoder gives the plain file byte for byte
            ASSERT_EQ(run("'" TV_PREP "' --cat '" + m + "/" + s.obs + "' > '" + d + "/plain'"), 0)
                << s.name;
            EXPECT_TRUE(get(d + "/plain") == get(m + "/" + s.plain))
                << s.name << ": not byte-identical";
        }
        if (std::string(s.name) == "sample") continue; // one epoch of 2010: no navigation data
        std::string navs;
        std::istringstream ns(s.nav);
        for (std::string n; ns >> n;) navs += " '" + m + "/" + n + "'";
        std::string err;
        ASSERT_EQ(prep(d, "'" + m + "/" + s.obs + "'" + navs, &err), 0) << s.name << ": " << err;
        std::string yy = s.obs[0] == 'o' ? "22" : s.obs[0] == 's' ? "18" : "21";
        std::string stem = s.stem;
        EXPECT_TRUE(has(err, "wrote ./" + stem + "." + yy + "o (")) << s.name << ": " << err;
        outcome r = talvex(d, {"", "n", "a", stem + "." + yy + "n"});
        EXPECT_EQ(r.status, 0) << s.name;
        // every epoch written had four usable satellites here, so every one is fixed
        size_t at = err.find(" written;");
        size_t from = err.rfind(", ", at) + 2;
        int written = std::atoi(err.c_str() + from);
        EXPECT_TRUE(has(err, "with fewer than 4\n")) << err;
        auto f = fixes(d + "/" + stem + "." + yy + "f");
        EXPECT_EQ(static_cast<int>(f.size()), written) << s.name << ": " << err;
        std::vector<double> e;
        for (auto &v : f) e.push_back(dist3(v, s.x, s.y, s.z));
        std::sort(e.begin(), e.end());
        ASSERT_FALSE(e.empty()) << s.name;
        EXPECT_LT(e[e.size() / 2], 60.0) << s.name << ": 3-D median";
        EXPECT_LT(e.back(), 300.0) << s.name << ": 3-D worst";
    }
}

// The files of one run are put in place together: when one cannot be, none replaces what was
// there, and no temporary file stays; an output that is one of the inputs is refused.
TEST(talvexprep, outputs_are_put_in_place_all_or_nothing)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --rinex3 --duration 600"), 0);
    const std::string args = "--out res --pair --alice xx_MO.rnx yy_MO.rnx xx_MN.rnx";
    ASSERT_EQ(run("mkdir '" + d + "/res'"), 0);
    std::string err;
    ASSERT_EQ(prep(d, args, &err), 0) << err;
    const std::set<std::string> made = {"alice", "xx.93n", "xx.93o", "yy.93n", "yy.93o"};
    ASSERT_EQ(names(d + "/res"), made);
    std::map<std::string, std::string> before;
    for (auto &n : made) before[n] = get(d + "/res/" + n);
    // a second run (another layout) where one name is taken by a folder
    for (const char *taken : {"yy.93n", "alice", "xx.93o"}) {
        std::string path = d + "/res/" + taken;
        ASSERT_EQ(run("rm '" + path + "' && mkdir '" + path + "'"), 0);
        EXPECT_EQ(prep(d, "--force --garmin " + args, &err), 1) << taken;
        EXPECT_TRUE(has(err, std::string("res/") + taken + ": is a folder")) << err;
        EXPECT_EQ(names(d + "/res"), made) << taken << ": a temporary file stayed";
        for (auto &n : made) {
            if (n != taken) {
                EXPECT_TRUE(get(d + "/res/" + n) == before[n]) << taken << ": " << n;
            }
        }
        ASSERT_EQ(run("rmdir '" + path + "'"), 0);
        put(path, before[taken]);
    }
    // the simulator's own RINEX 2 files converted where they lie: the outputs would be the inputs
    std::string sim = get(d + "/xx.93o");
    EXPECT_EQ(prep(d, "--force xx.93o xx.93n", &err), 1);
    EXPECT_TRUE(has(err, "./xx.93o: is one of the inputs (name another output)")) << err;
    EXPECT_TRUE(get(d + "/xx.93o") == sim);
}

// --mask gives the elevation mask the files will be fixed with: the satellites at or below it
// count as not usable (they go after the usable ones), as talvex --mask takes them
TEST(talvexprep, the_mask_of_the_run_to_come)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 600 --mask 0"), 0);
    struct {
        const char *mask, *report;
        int status;
    } cases[] = {
        {"", " 0 with fewer than 4\n", 0},
        {"--mask 5", " 0 with fewer than 4\n", 0},
        // none above it: the files would give no fix, so none is written
        {"--mask 89.9", " 20 with fewer than 4\n", 1},
    };
    for (auto &c : cases) {
        std::string err;
        EXPECT_EQ(prep(d, std::string("--force --out . ") + c.mask + " xx_MO.rnx xx_MN.rnx", &err),
                  c.status)
            << c.mask << ": " << err;
        EXPECT_TRUE(has(err, std::string("20 written;")) && has(err, c.report)) << c.mask << err;
    }
    std::string none;
    EXPECT_EQ(prep(d, "--force --out fresh --mask 89.9 xx_MO.rnx xx_MN.rnx", &none), 1);
    EXPECT_TRUE(has(none, "xx_MO.rnx: no epoch written has four usable satellites (20 epochs, "))
        << none;
    EXPECT_TRUE(has(none, " written at or below the 89.9 degree mask)")) << none;
    EXPECT_FALSE(exists(d + "/fresh")) << "nothing written, not even the folder";
    for (const char *bad : {"--mask 4.9", "--mask 90", "--mask x"}) {
        std::string err;
        EXPECT_EQ(prep(d, std::string(bad) + " xx_MO.rnx xx_MN.rnx", &err), 2) << bad;
        EXPECT_TRUE(has(err, "--mask takes degrees from 5 to below 90")) << bad << ": " << err;
    }
}

// ---- cut files, several navigation files, pipes, signals ----------------------------------------

// a RINEX file's text after its END OF HEADER line (what does not depend on the run's date)
static std::string body(const std::string &text)
{
    size_t at = text.find("END OF HEADER");
    return at == std::string::npos ? "" : text.substr(text.find('\n', at) + 1);
}

// the epochs written, from the report's "N written;"
static int written(const std::string &err)
{
    size_t at = err.find(" written;");
    if (at == std::string::npos) return -1;
    return std::atoi(err.c_str() + err.rfind(", ", at) + 2);
}

// A file cut short, plain or packed, keeps every whole epoch: status 0, the epochs before the cut
// written and fixed, the cut said (with -q too) with its line and the epoch left out. A damaged
// stream stays a failure (bad_input_is_refused_with_its_line).
TEST(talvexprep, a_file_cut_short_keeps_its_whole_epochs)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 3600"), 0);
    std::string obs = get(d + "/xx.93o");
    put(d + "/cut.o", obs.substr(0, obs.find(" 93  4 20  0  5") + 200));
    put(d + "/noend.o", obs.substr(0, obs.size() - 1));
    std::string crx = crxencode(get(d + "/xx_MO.rnx"));
    put(d + "/cut.crx", crx.substr(0, crx.size() / 2));
    ASSERT_EQ(run("cd '" + d + "' && gzip -c xx.93o | head -c 3000 > cut.gz"), 0);
    bool lzw = run("command -v compress > /dev/null") == 0;
    if (lzw) { ASSERT_EQ(run("cd '" + d + "' && compress -c xx.93o | head -c 3000 > cut.Z"), 0); }
    struct {
        const char *file;
        int epochs; // whole ones, -1: some
        const char *message;
    } cases[] = {
        {"cut.o", 10,
         "cut.o:87: the file ends inside an epoch (1 of 6 satellites), its last line has no line "
         "end: that epoch (line 85) is left out, every one before it kept"},
        {"noend.o", 119, "noend.o:"},
        {"cut.gz", -1, "the gzip stream is cut short at byte 3000 (the file ends inside a member)"},
        {"cut.Z", -1, "its last line has no line end"},
        {"cut.crx", -1, "its last line has no line end: that epoch (line "},
    };
    for (auto &c : cases) {
        if (std::string(c.file) == "cut.Z" && !lzw) continue;
        for (const char *quiet : {"", "-q "}) {
            std::string o = scratch(), err;
            std::string nav = std::string(c.file) == "cut.crx" ? "xx_MN.rnx" : "xx.93n";
            ASSERT_EQ(
                prep(o, quiet + std::string("'") + d + "/" + c.file + "' '" + d + "/" + nav + "'",
                     &err),
                0)
                << c.file << ": " << err;
            EXPECT_TRUE(has(err, "talvex-prep: " + d + "/" + c.file)) << c.file << ": " << err;
            EXPECT_TRUE(has(err, c.message)) << c.file << ": " << err;
            // said once, where it is met (the report counts it, "said above")
            int said = 0;
            for (const char *tail :
                 {"is left out, every one before it kept\n", ": every epoch before it kept\n"})
                for (size_t at = err.find(tail); at != std::string::npos;
                     at = err.find(tail, at + 1))
                    said++;
            EXPECT_EQ(said, 1) << c.file << ": " << err;
            if (*quiet) continue;
            int n = written(err);
            if (c.epochs >= 0) {
                EXPECT_EQ(n, c.epochs) << c.file << ": " << err;
            } else {
                EXPECT_GT(n, 0) << c.file;
                EXPECT_LT(n, 120) << c.file;
            }
            EXPECT_TRUE(has(err, "1 cut short at the end of the file (said above)")) << err;
            talvex(o, mode0);
            EXPECT_EQ(fixcount(o + "/xx.93f"), n) << c.file;
        }
    }
    // the whole file: no word of a cut
    std::string o = scratch(), err;
    ASSERT_EQ(prep(o, "'" + d + "/xx.93o' '" + d + "/xx.93n'", &err), 0) << err;
    EXPECT_FALSE(has(err, "cut short")) << err;
    EXPECT_EQ(written(err), 120);
}

// the records of a RINEX 2 navigation file (its lines after the header), eight lines each
static std::vector<std::string> records(const std::string &nav)
{
    std::vector<std::string> recs;
    std::istringstream in(body(nav));
    std::string l, r;
    for (int k = 0; std::getline(in, l); k++) {
        r += l + "\n";
        if (k % 8 == 7) recs.push_back(r), r.clear();
    }
    return recs;
}

// Archives give each system a navigation file, or a mixed one: the GPS records of all of them
// are taken, a file of other systems only is named as one; only no GPS record at all fails
TEST(talvexprep, navigation_files_of_several_systems)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 1200"), 0);
    put(d + "/galileo.rnx",
        "     3.04           N: GNSS NAV DATA    E: GALILEO          RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        "E11 1993 04 20 00 00 00 1.000000000000E-05 0.000000000000E+00 0.000000000000E+00\n");
    put(d + "/glonass.93g",
        "     2.11           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n");
    // the GPS records in two files, every other record each
    std::vector<std::string> recs = records(get(d + "/xx.93n"));
    ASSERT_GT(recs.size(), 20u);
    std::string head =
        get(d + "/xx.93n").substr(0, get(d + "/xx.93n").size() - body(get(d + "/xx.93n")).size());
    std::string a = head, b = head;
    for (size_t k = 0; k < recs.size(); k++) (k % 2 ? b : a) += recs[k];
    put(d + "/a.93n", a);
    put(d + "/b.93n", b);
    std::string ref = scratch(), err;
    ASSERT_EQ(prep(ref, "'" + d + "/xx_MO.rnx' '" + d + "/xx.93n'", &err), 0) << err;
    struct {
        const char *navs;
        std::vector<std::string> said;
    } cases[] = {
        {"galileo.rnx xx_MN.rnx glonass.93g",
         {"galileo.rnx: RINEX 3.04 navigation data, Galileo: no GPS record (skipped)\n",
          "glonass.93g: RINEX 2.11 GLONASS navigation data: no GPS record (skipped)\n",
          "xx_MN.rnx: RINEX 3.04 navigation data, mixed systems: "}},
        {"b.93n a.93n", {"b.93n: RINEX 2.10 navigation data, GPS: ", "a.93n: "}},
        {"xx.93n a.93n", {"navigation: ", " duplicates removed"}},
    };
    for (auto &c : cases) {
        std::string o = scratch(), navs;
        std::istringstream ns(c.navs);
        for (std::string n; ns >> n;) navs += " '" + d + "/" + n + "'";
        ASSERT_EQ(prep(o, "'" + d + "/xx_MO.rnx'" + navs, &err), 0) << c.navs << ": " << err;
        for (auto &w : c.said) EXPECT_TRUE(has(err, w)) << c.navs << ": " << w << "\n" << err;
        EXPECT_TRUE(body(get(o + "/xx.93n")) == body(get(ref + "/xx.93n")))
            << c.navs << ": the same records";
        EXPECT_TRUE(body(get(o + "/xx.93o")) == body(get(ref + "/xx.93o"))) << c.navs;
    }
    std::string o = scratch();
    EXPECT_EQ(
        prep(o, "'" + d + "/xx_MO.rnx' '" + d + "/galileo.rnx' '" + d + "/glonass.93g'", &err), 1);
    EXPECT_TRUE(has(err, "talvex-prep: no usable GPS ephemeris in the navigation files given (" +
                             d + "/galileo.rnx, " + d + "/glonass.93g hold other systems only)\n"))
        << err;
    EXPECT_TRUE(names(o).count("xx.93o") == 0 && names(o).count("xx.93n") == 0);
}

// the RINEX 4 form of a simulated RINEX 2 navigation file: its records as GPS LNAV ephemerides,
// and ionosphere records sent at the times given with the header's coefficients (alpha 0 times
// each one's scale)
static std::string rinex4nav(const std::string &nav2, const std::vector<std::string> &times,
                             const std::vector<double> &scale)
{
    double c[8] = {};
    for (int j = 0; j < 2; j++) {
        size_t at = nav2.find(j ? "ION BETA" : "ION ALPHA");
        std::string l = nav2.substr(nav2.rfind('\n', at) + 1, at - nav2.rfind('\n', at) - 1);
        for (char &ch : l)
            if (ch == 'D') ch = 'E';
        std::istringstream in(l);
        for (int k = 0; k < 4; k++) in >> c[4 * j + k];
    }
    std::string s =
        "     4.00           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n";
    for (size_t k = 0; k < times.size(); k++) {
        double a0 = c[0] * scale[k];
        char b[400];
        std::snprintf(
            b, sizeof b,
            "> ION G01 LNAV\n    %s%19.12E%19.12E%19.12E\n    %19.12E%19.12E%19.12E%19.12E\n"
            "    %19.12E%19.12E\n",
            times[k].c_str(), a0, c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0.0);
        s += b;
    }
    for (const std::string &r : records(nav2)) {
        int prn = std::atoi(r.substr(0, 2).c_str()), yy = std::atoi(r.substr(3, 2).c_str());
        char b[64];
        std::snprintf(b, sizeof b, "> EPH G%02d LNAV\nG%02d %04d %02d %02d %02d %02d %02d", prn,
                      prn, yy + (yy < 80 ? 2000 : 1900), std::atoi(r.substr(5, 3).c_str()),
                      std::atoi(r.substr(8, 3).c_str()), std::atoi(r.substr(11, 3).c_str()),
                      std::atoi(r.substr(14, 3).c_str()), std::atoi(r.substr(17, 5).c_str()));
        std::istringstream in(r);
        std::string l;
        std::getline(in, l);
        s += b + l.substr(22) + "\n";
        while (std::getline(in, l)) s += " " + l + "\n";
    }
    return s;
}

// RINEX 4 navigation files carry the broadcast ionosphere as records: the one in force at the
// first epoch (else the first) goes into the written header, and the report says which; the
// program's --models fixes are those of the RINEX 2 file with the same coefficients
TEST(talvexprep, rinex4_ionosphere_records_into_the_header)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--atmosphere --duration 1800 --noise 0.3"), 0);
    std::string nav2 = get(d + "/xx.93n");
    put(d + "/before.rnx",
        rinex4nav(nav2, {"1993 04 19 23 00 00", "1993 04 20 00 10 00", "1993 04 19 23 00 00"},
                  {1, 2, 1}));
    put(d + "/after.rnx", rinex4nav(nav2, {"1993 04 20 00 10 00", "1993 04 20 00 20 00"}, {2, 1}));
    std::string ref = scratch(), err;
    ASSERT_EQ(prep(ref, "'" + d + "/xx.93o' '" + d + "/xx.93n'", &err), 0) << err;
    EXPECT_TRUE(has(err, "ionosphere (ION ALPHA, ION BETA): from the header of " + d + "/xx.93n\n"))
        << err;
    auto ionlines = [](const std::string &nav) {
        std::string s;
        std::istringstream in(nav);
        for (std::string l; std::getline(in, l);)
            if (has(l, "ION ALPHA") || has(l, "ION BETA")) s += l + "\n";
        return s;
    };
    const std::string ion2 = ionlines(nav2);
    ASSERT_EQ(std::count(ion2.begin(), ion2.end(), '\n'), 2) << ion2;
    std::string o = scratch();
    ASSERT_EQ(prep(o, "'" + d + "/xx.93o' '" + d + "/before.rnx'", &err), 0) << err;
    EXPECT_TRUE(has(err, "before.rnx: RINEX 4.00 navigation data, GPS: "));
    EXPECT_TRUE(has(err, ", 2 GPS ionosphere records")) << err;
    EXPECT_TRUE(has(err, "ionosphere (ION ALPHA, ION BETA): from the last GPS ionosphere record "
                         "sent before the first epoch, of 1993-04-19 23:00:00 at " +
                             d + "/before.rnx:3\n"))
        << err;
    EXPECT_EQ(ionlines(get(o + "/xx.93n")), ionlines(nav2));
    EXPECT_TRUE(body(get(o + "/xx.93n")) == body(get(ref + "/xx.93n")));
    for (const std::string &dir : {ref, o}) talvexargs(dir, "-a xx.93n --models -q --force");
    ASSERT_EQ(fixcount(o + "/xx.93f"), 60);
    EXPECT_EQ(get(o + "/xx.93f"), get(ref + "/xx.93f")) << "the same ionosphere, the same fixes";
    // none before the first epoch: the first of the file
    std::string p = scratch();
    ASSERT_EQ(prep(p, "'" + d + "/xx.93o' '" + d + "/after.rnx'", &err), 0) << err;
    EXPECT_TRUE(has(err, "from the first GPS ionosphere record (none was sent before the first "
                         "epoch), of 1993-04-20 00:10:00 at " +
                             d + "/after.rnx:3\n"))
        << err;
    std::string written = ionlines(get(p + "/xx.93n"));
    EXPECT_NE(written, ionlines(nav2)) << "alpha 0 doubled";
    EXPECT_EQ(written.substr(80), ionlines(nav2).substr(80)) << "the same beta";
}

// the navigation file with the records of the satellites named only
static std::string onlysats(const std::string &nav, const std::set<int> &prns)
{
    std::string s = nav.substr(0, nav.size() - body(nav).size());
    for (const std::string &r : records(nav))
        if (prns.count(std::atoi(r.substr(0, 2).c_str()))) s += r;
    return s;
}

// Files in which no epoch has four usable satellites would give no fix: refused, with the counts
// of why, nothing written; where some epochs have them, the report gives their share
TEST(talvexprep, nothing_fixable_is_a_failure)
{
    std::string d = scratch();
    // G01 is listed in the first 226 epochs of 360, with G11, G21 and G26 in every one
    ASSERT_EQ(simulate(d, "--duration 10800"), 0);
    std::string nav = get(d + "/xx.93n");
    put(d + "/three.93n", onlysats(nav, {1, 11, 21}));
    put(d + "/four.93n", onlysats(nav, {1, 11, 21, 26}));
    std::string o = scratch(), err;
    EXPECT_EQ(prep(o, "--out res '" + d + "/xx.93o' '" + d + "/three.93n'", &err), 1);
    EXPECT_TRUE(has(err, "talvex-prep: " + d +
                             "/xx.93o: no epoch written has four usable satellites (360 epochs, "
                             "1892 satellites without an ephemeris): the program could fix none "
                             "of them; nothing written (a fuller navigation file, or another "
                             "day's?)\n"))
        << err;
    EXPECT_FALSE(exists(o + "/res")) << "nothing written";
    ASSERT_EQ(prep(o, "'" + d + "/xx.93o' '" + d + "/four.93n'", &err), 0) << err;
    EXPECT_TRUE(has(err, "  epochs the program can fix (four usable satellites): 226 of 360 "
                         "(62.8 %)\n"))
        << err;
    talvex(o, mode0);
    EXPECT_EQ(fixcount(o + "/xx.93f"), 226);
    ASSERT_EQ(prep(o, "-f '" + d + "/xx.93o' '" + d + "/xx.93n'", &err), 0) << err;
    EXPECT_FALSE(has(err, "epochs the program can fix")) << "every one can: " << err;
}

// The small ones: the report counts what is written; --out makes its folder; an epoch of the
// same time as the one before is dropped and counted; a pair without an epoch in common fails
TEST(talvexprep, report_folder_repeated_epochs_and_pairs_apart)
{
    std::string d = scratch();
    // on the equator 12 satellites stand above 5.5 degrees in 70 of the 240 epochs
    ASSERT_EQ(simulate(d, "--rinex3 --duration 7200 --max-sats 12 --mask 5.5 --station 0 0 0"), 0);
    std::string err, o = scratch();
    ASSERT_EQ(prep(o, "--out new/deeper '" + d + "/xx_MO.rnx' '" + d + "/xx_MN.rnx'", &err), 0)
        << err;
    EXPECT_TRUE(has(err,
                    "satellites per epoch written: at most 11; 70 epochs with more usable than "
                    "its 11 places"))
        << err;
    EXPECT_TRUE(has(err, "70 beyond the 11 places of an epoch")) << err;
    EXPECT_TRUE(exists(o + "/new/deeper/xx.93o") && exists(o + "/new/deeper/xx.93n"));
    ASSERT_EQ(prep(o, "--garmin -f --out new '" + d + "/xx_MO.rnx' '" + d + "/xx_MN.rnx'", &err), 0)
        << err;
    EXPECT_TRUE(has(err, "at most 12; 0 epochs with more usable than its 12 places")) << err;
    // the fifth epoch twice
    std::string obs = get(d + "/xx.93o");
    size_t e5 = obs.find(" 93  4 20  0  2  0.0"), e6 = obs.find(" 93  4 20  0  2 30.0");
    ASSERT_LT(e5, e6);
    put(d + "/twice.o", obs.substr(0, e6) + obs.substr(e5, e6 - e5) + obs.substr(e6));
    ASSERT_EQ(prep(o, "-f '" + d + "/twice.o' '" + d + "/xx.93n'", &err), 0) << err;
    EXPECT_TRUE(has(err, "epochs: 241 read, 240 written;")) << err;
    EXPECT_TRUE(has(err, "1 of the same time as the one before")) << err;
    talvex(o, mode0);
    EXPECT_EQ(fixcount(o + "/xx.93f"), 240);
    // two receivers two hours apart
    std::string late = scratch();
    ASSERT_EQ(simulate(late, "--pair --start '1993 04 20 02 00 00' --duration 600"), 0);
    std::string p = scratch();
    EXPECT_EQ(prep(p,
                   "--pair '" + d + "/xx.93o' '" + late + "/yy.93o' '" + d + "/xx.93n' '" + late +
                       "/xx.93n'",
                   &err),
              1);
    EXPECT_TRUE(has(err, "talvex-prep: the two receivers have no epoch in common (the same second, "
                         "in the window): " +
                             d + "/xx.93o from 1993-04-20 00:00:00 to 1993-04-20 01:59:30, " +
                             late +
                             "/yy.93o from 1993-04-20 02:00:00 to 1993-04-20 02:09:30; "
                             "nothing written\n"))
        << err;
    EXPECT_TRUE(names(p).count("xx.93o") == 0 && names(p).count("yy.93o") == 0);
}

// The observation file from a pipe, a FIFO or standard input ("-"), gzip and CRINEX recognised
// by their content: the files of the same input given by name
TEST(talvexprep, pipes_fifos_and_standard_input)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 1200"), 0);
    put(d + "/xx.crx", crxencode(get(d + "/xx_MO.rnx")));
    std::string ref = scratch(), err;
    ASSERT_EQ(prep(ref, "'" + d + "/xx_MO.rnx' '" + d + "/xx_MN.rnx'", &err), 0) << err;
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    struct {
        std::string cmd; // run by bash in the output folder; NAV for the navigation file
        const char *name;
    } cases[] = {
        {"cat xx_MO.rnx | PREP - NAV", "standard input"},
        {"gzip -c xx.crx | PREP - NAV", "standard input"},
        {"PREP - NAV < xx_MO.rnx", "standard input"},
        {"PREP <(gzip -c xx_MO.rnx) NAV", "/dev/fd/"},
        {"(gzip -c xx.crx > fifo &) ; PREP fifo NAV", "fifo"},
        {"PREP xx_MO.rnx - < xx_MN.rnx", "xx_MO.rnx"},
    };
    for (auto &c : cases) {
        std::string o = scratch(), cmd = c.cmd;
        cmd.replace(cmd.find("PREP"), 4, "'" TV_PREP "' --out '" + o + "'");
        if (cmd.find("NAV") != std::string::npos) cmd.replace(cmd.find("NAV"), 3, "xx_MN.rnx");
        std::string sh = o + "/run.sh";
        put(sh, "cd '" + d + "' && " + cmd + " 2> '" + o + "/.err'\n");
        ASSERT_EQ(run("bash '" + sh + "'"), 0) << c.cmd << ": " << get(o + "/.err");
        err = get(o + "/.err");
        EXPECT_TRUE(body(get(o + "/xx.93o")) == body(get(ref + "/xx.93o"))) << c.cmd;
        EXPECT_TRUE(body(get(o + "/xx.93n")) == body(get(ref + "/xx.93n"))) << c.cmd;
        EXPECT_TRUE(has(err, "talvex-prep: " + std::string(c.name))) << c.cmd << ": " << err;
        EXPECT_TRUE(has(get(o + "/xx.93o"),
                        "converted from " + std::string(c.name[0] == '/' ? "" : c.name)))
            << c.cmd;
    }
    EXPECT_EQ(prep(d, "- - < /dev/null", &err), 2);
    EXPECT_TRUE(has(err, "standard input (-) can be read once only")) << err;
    // --cat reads a pipe once, CRINEX and all
    ASSERT_EQ(run("cd '" + d + "' && gzip -c xx.crx | '" TV_PREP "' --cat - > pipe.rnx"), 0);
    ASSERT_EQ(run("cd '" + d + "' && '" TV_PREP "' --cat xx.crx > file.rnx"), 0);
    EXPECT_GT(get(d + "/file.rnx").size(), 30000u);
    EXPECT_TRUE(get(d + "/pipe.rnx") == get(d + "/file.rnx"));
}

// A signal in the middle of a conversion (here while it waits for the rest of a FIFO) removes
// every temporary file, then ends the program as the signal does
TEST(talvexprep, a_signal_leaves_no_temporary_file)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 7200 --interval 1 --max-sats 8"), 0);
    std::string obs = get(d + "/xx.93o");
    ASSERT_GT(obs.size(), size_t(3) << 20);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string o = scratch(), fifo = o + "/in";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(TV_PREP, TV_PREP, "--out", o.c_str(), fifo.c_str(), (d + "/xx.93n").c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        int w = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        // a third of the file, then nothing: the converter waits with its files open
        size_t part = obs.size() / 3;
        ASSERT_EQ(write(w, obs.data(), part), static_cast<ssize_t>(part));
        bool tmp = false;
        for (int k = 0; k < 500 && !tmp; k++) {
            for (const std::string &n : names(o)) tmp = tmp || has(n, ".tmp");
            if (!tmp) usleep(10000);
        }
        EXPECT_TRUE(tmp) << "the observation file under its temporary name";
        usleep(200000); // past the first epochs written
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        close(w);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
        EXPECT_EQ(names(o), std::set<std::string>{"in"}) << sig << ": something was left";
    }
}

// The Leica layout carries C1, L1, L2 and P2 (C1C, L1C, L2W and C2W of a RINEX 3 file) with the
// signal strengths of L1 and L2. A phase whose loss-of-lock indicator has bit 0 set is written as
// 0.000 (the layout has no column for the indicator; the program takes a missing phase as the
// end of that satellite's smoothing), and counted; another indicator keeps its phase.
TEST(talvexprep, leica_phases_and_loss_of_lock)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 600"), 0);
    std::string o = scratch(), err;
    ASSERT_EQ(prep(o, "--order file '" + d + "/xx_MO.rnx' '" + d + "/xx_MN.rnx'", &err), 0) << err;
    EXPECT_TRUE(body(get(o + "/xx.93o")) == body(get(d + "/xx.93o")))
        << "C1 L1 L2 P2 and the strengths as the simulator's own RINEX 2 file has them";
    EXPECT_FALSE(has(err, "loss of lock")) << err;
    // the third epoch: G01's L1C lost lock (1), G11's L1C a half cycle (2, kept), G16's L2W lost
    // (5: bits 0 and 2)
    std::string obs = get(d + "/xx_MO.rnx");
    size_t e3 = obs.find("> 1993 04 20 00 01  0.0000000");
    ASSERT_NE(e3, std::string::npos);
    auto mark = [&](const char *sat, size_t field, char lli) {
        size_t at = obs.find(std::string("\n") + sat, e3) + 1;
        obs[at + 3 + 16 * field + 14] = lli;
    };
    mark("G01", 0, '1');
    mark("G11", 0, '2');
    mark("G16", 5, '5');
    put(d + "/lli.rnx", obs);
    std::string p = scratch();
    ASSERT_EQ(prep(p, "--order file '" + d + "/lli.rnx' '" + d + "/xx_MN.rnx'", &err), 0) << err;
    EXPECT_TRUE(has(err,
                    "  changed: 2 phases with loss of lock written as 0.000 (the layout has no "
                    "column for the indicator)\n"))
        << err;
    // the simulator's RINEX 2 file but for those two phases: in the third epoch (G01 G11 G16 ...)
    // G01's L1 (columns 17 to 30) and G16's L2 (33 to 46)
    std::string want = body(get(d + "/xx.93o"));
    size_t at = want.find(" 93  4 20  0  1  0.0");
    ASSERT_NE(at, std::string::npos);
    size_t g01 = want.find('\n', at) + 1, g11 = want.find('\n', g01) + 1;
    size_t g16 = want.find('\n', g11) + 1;
    want.replace(g01 + 16, 14, "         0.000");
    want.replace(g16 + 32, 14, "         0.000");
    EXPECT_TRUE(body(get(p + "/xx.93o")) == want) << body(get(p + "/xx.93o")).substr(at, 400);
}

// Without --name the files are named after the receiver's MARKER NAME (lower case, a file name's
// characters), else after the station part of its file's name, else xx (standard input); a
// name with capitals is warned of, since the dialogue lower-cases what it is given and would
// not find it, while a scripted run opens it as it is.
TEST(talvexprep, files_named_after_the_marker_and_capitals_warned_of)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 600 --marker KMS3"), 0);
    // the same observations without a marker name, under today's long name
    std::string obs = get(d + "/xx_MO.rnx");
    size_t at = obs.find("MARKER NAME");
    ASSERT_NE(at, std::string::npos);
    size_t from = obs.rfind('\n', at) + 1;
    obs.replace(from, at - from, std::string(at - from, ' '));
    put(d + "/ABCD00XYZ_R_19931100000_01H_30S_MO.rnx", obs);
    struct {
        const char *what, *args;
        std::set<std::string> made;
        const char *warning; // "" none
    } cases[] = {
        {"the marker name", "xx_MO.rnx xx_MN.rnx", {"kms3.93o", "kms3.93n"}, ""},
        {"no marker name: the station part of the long name",
         "ABCD00XYZ_R_19931100000_01H_30S_MO.rnx xx_MN.rnx",
         {"abcd00xyz.93o", "abcd00xyz.93n"},
         ""},
        {"standard input without a marker name",
         "- xx_MN.rnx < ABCD00XYZ_R_19931100000_01H_30S_MO.rnx",
         {"xx.93o", "xx.93n"},
         ""},
        {"--name with capitals",
         "--name KMS3 xx_MO.rnx xx_MN.rnx",
         {"KMS3.93o", "KMS3.93n"},
         "talvex-prep: warning: KMS3.93n has capital letters: talvex -a KMS3.93n opens it as it "
         "is, but the dialogue lower-cases the name it is given and would look for kms3.93n\n"},
    };
    for (auto &c : cases) {
        std::string out = scratch();
        std::string err;
        ASSERT_EQ(prep(d, std::string("--out '") + out + "' " + c.args, &err), 0) << c.what << err;
        EXPECT_EQ(names(out), c.made) << c.what;
        EXPECT_EQ(has(err, "warning"), *c.warning != 0) << c.what << "\n" << err;
        if (*c.warning) { EXPECT_TRUE(has(err, c.warning)) << c.what << "\n" << err; }
    }
    // the names with capitals: a scripted run opens them as they are, the dialogue does not
    std::string out = scratch();
    ASSERT_EQ(prep(d, "--out '" + out + "' --name KMS3 xx_MO.rnx xx_MN.rnx"), 0);
    scripted s = talvexargs(out, "-a KMS3.93n -q");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.rfind("Total fixes calculated in this session: 20\n", 0), 0u) << s.out;
    EXPECT_EQ(fixcount(out + "/KMS3.93f"), 20);
    EXPECT_TRUE(exists(out + "/KMS3.93m"));
    outcome dialogue = talvexbounded(out, {"", "n", "a", "KMS3.93n"}, 60);
    EXPECT_TRUE(has(dialogue.screen, "\nSorry old bean, can't find the eph file kms3.93n\n"));
    // a capital N: the other files' letters in capitals too
    for (const char *ext : {"n", "o"}) {
        std::string up = std::string(1, static_cast<char>(ext[0] - 'a' + 'A'));
        std::rename((out + "/KMS3.93" + ext).c_str(), (out + "/KMS3.93" + up).c_str());
    }
    s = talvexargs(out, "-a KMS3.93N -q");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(fixcount(out + "/KMS3.93F"), 20);
    EXPECT_TRUE(exists(out + "/KMS3.93M"));
    // two receivers of one marker name: their files would be one
    std::string err;
    EXPECT_EQ(prep(d, "--out '" + scratch() + "' --pair xx_MO.rnx xx_MO.rnx xx_MN.rnx", &err), 1);
    EXPECT_TRUE(has(err, "talvex-prep: both receivers' files would be named kms3 (after their "
                         "marker names): give them names of their own with --name and "
                         "--rover-name\n"))
        << err;
}

// A zip archive of one RINEX file and bzip2 streams (a .crx.bz2 too) read as the other packings
// are: the files written are those of the plain inputs (the lines naming the source and the time
// of the run aside);
// --cat gives the plain RINEX text of each, and fails with status 1, writing nothing, for an
// archive of several files, one of another kind, or a file that is no RINEX text.
TEST(talvexprep, zip_and_bzip2_read_and_cat_never_binary)
{
    if (run("command -v zip > /dev/null && command -v bzip2 > /dev/null && command -v xz > "
            "/dev/null") != 0) {
        if (std::getenv("TV_MAKE_TEST")) FAIL() << "zip, bzip2 or xz missing (tools/packages.txt)";
        GTEST_SKIP() << "zip, bzip2 or xz missing";
    }
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--rinex3 --duration 1800"), 0);
    ASSERT_EQ(run("cd '" + d + "' && zip -q obs.zip xx_MO.rnx && bzip2 -k xx_MN.rnx xx_MO.rnx && " +
                  "zip -q two.zip xx_MO.rnx xx_MN.rnx && xz -k xx_MO.rnx && " +
                  "cat xx_MO.rnx | zip -q piped.zip - && '" TV_PREP "' --cat xx.93o > "
                  "/dev/null"),
              0);
    // the converter's files of the plain inputs and of the packed ones
    std::string err;
    ASSERT_EQ(prep(d, "--out plain xx_MO.rnx xx_MN.rnx", &err), 0) << err;
    for (const char *packed :
         {"obs.zip xx_MN.rnx.bz2", "piped.zip xx_MN.rnx.bz2", "- xx_MN.rnx.bz2 < obs.zip"}) {
        std::string out = scratch();
        ASSERT_EQ(prep(d, "--out '" + out + "' " + packed, &err), 0) << packed << ": " << err;
        for (const char *f : {"xx.93o", "xx.93n"}) {
            auto a = linesof(d + "/plain/" + f), b = linesof(out + "/" + f);
            ASSERT_EQ(a.size(), b.size()) << packed << " " << f;
            // the lines naming the source and the time of the run aside
            for (size_t i = 0; i < a.size(); i++)
                if (a[i].find("COMMENT") == std::string::npos &&
                    a[i].find("PGM / RUN BY / DATE") == std::string::npos) {
                    EXPECT_EQ(a[i], b[i]) << packed << " " << f << ":" << i + 1;
                }
        }
    }
    EXPECT_TRUE(has(err, "RINEX 3.04 navigation data, mixed systems in bzip2")) << err;
    // --cat: the text, byte for byte, or status 1 and nothing on standard output
    std::string rnx = get(d + "/xx_MO.rnx");
    struct {
        const char *file;
        int status;
        const char *why; // on standard error ("" none)
    } cats[] = {
        {"obs.zip", 0, ""},
        {"piped.zip", 0, ""},
        {"xx_MO.rnx.bz2", 0, ""},
        {"two.zip", 1,
         "talvex-prep: two.zip: a zip archive of 2 files (xx_MO.rnx, xx_MN.rnx): an archive of "
         "one RINEX file is read (unzip it, and give the file you mean)\n"},
        {"xx_MO.rnx.xz", 1,
         "talvex-prep: xx_MO.rnx.xz: binary data, not RINEX text (byte 5 is "
         "0x00)\n"},
        {"xx.truth", 1,
         "talvex-prep: xx.truth: not RINEX text: its first line is no RINEX "
         "VERSION / TYPE line\n"},
    };
    for (auto &c : cats) {
        int st = run("cd '" + d + "' && '" TV_PREP "' --cat " + c.file + " > .cat 2> .caterr");
        EXPECT_EQ(st, c.status) << c.file;
        EXPECT_EQ(get(d + "/.caterr"), c.why) << c.file;
        if (c.status == 0) {
            EXPECT_TRUE(get(d + "/.cat") == rnx) << c.file << ": not the plain text";
        } else {
            EXPECT_EQ(get(d + "/.cat"), "") << c.file;
        }
    }
    // a .crx.bz2: the compact text within bzip2, decoded as the compact file alone is
    put(d + "/xx_MO.crx", crxencode(rnx));
    ASSERT_EQ(run("cd '" + d +
                  "' && '" TV_PREP "' --cat xx_MO.crx > .crxcat && bzip2 xx_MO.crx && '" TV_PREP
                  "' --cat xx_MO.crx.bz2 > .cat"),
              0);
    EXPECT_TRUE(get(d + "/.cat") == get(d + "/.crxcat")) << "crx.bz2";
    EXPECT_GT(get(d + "/.cat").size(), rnx.size() / 2);
}
