// tests/e2e/talvexprep_test.cpp: talvex-prep run end to end: simulated RINEX 2 and 3 recordings
// converted and fixed by the program in its three modes, the windows, the station file, bad
// input, and the real files of today when the outside test data is there
#include "harness.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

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
    run("cd '" + d + "' && gzip -c xx.93o > ok.gz && head -c 3000 ok.gz > cut.gz");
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
    put(d + "/cut.o", obs.substr(0, obs.find(" 93  4 20  0  5") + 200));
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
    put(d + "/short.crx", crxhead + "3&20000000000 3&100000000000\n");
    struct {
        const char *args, *message;
    } cases[] = {
        {"cut.gz xx.93n", "cut.gz: byte 3000: the gzip stream is cut short"},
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
        {"cut.o xx.93n", "cut.o:87: the file ends inside an epoch (2 of 6 satellites)"},
        {"letter.crx xx.93n",
         "letter.crx:9: satellite G02, field 1: not an arc start: '3&2100X000000'"},
        {"short.crx xx.93n", "short.crx:8: the file ends inside an epoch (1 of 2 satellites)"},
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
         4551595.8776, -2186892.8650, 3883411.0240},
        {"FLRS", "day2021001/flrs0010.12d", "day2021001/brdc0010.21n day2021001/cbw10010.21n.gz",
         "day2021001/flrs0010.12o", 4221529.8868, -2549242.3279, 4031398.4480},
        {"DELF", "day2021001/delf0010.21d",
         "day2021001/brdc0010.21n day2021001/CBW100NLD_R_20210010000_01D_MN.rnx",
         "day2021001/delf0010.21o", 3924687.7020, 301132.7660, 5001910.7750},
        {"WSRA", "day2021001/wsra0010.21d", "day2021001/brdc0010.21n", "day2021001/wsra0010.21o",
         3828736.1370, 443304.7380, 5064884.5080},
        {"ZEGV", "day2021001/zegv0010.21d", "day2021001/brdc0010.21n",
         "day2021001/plain/zegv0010.21o", 3908910.3663, 330932.7742, 5012262.5786},
        {"OPEC", "opec2022001/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx",
         "opec2022001/OPEC00NOR_S_20220010000_01D_GN.rnx", nullptr, 3149785.9652, 598260.8822,
         5495348.4927},
        {"st", "st2018173/14601736.18o", "st2018173/14601736.18n", nullptr, -4647137.5830,
         2562189.6255, -3526626.7006},
        {"sample", "sample2010064/sample.crx.Z", "day2021001/brdc0010.21n",
         "sample2010064/sample.rnx", 0, 0, 0},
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
        outcome r = talvex(d, {"", "n", "a", "xx." + yy + "n"});
        EXPECT_EQ(r.status, 0) << s.name;
        // every epoch written had four usable satellites here, so every one is fixed
        size_t at = err.find(" written;");
        size_t from = err.rfind(", ", at) + 2;
        int written = std::atoi(err.c_str() + from);
        EXPECT_TRUE(has(err, "with fewer than 4\n")) << err;
        auto f = fixes(d + "/xx." + yy + "f");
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
    } cases[] = {
        {"", " 0 with fewer than 4\n"},
        {"--mask 5", " 0 with fewer than 4\n"},
        {"--mask 89.9", " 20 with fewer than 4\n"},
    };
    for (auto &c : cases) {
        std::string err;
        EXPECT_EQ(prep(d, std::string("--force --out . ") + c.mask + " xx_MO.rnx xx_MN.rnx", &err),
                  0)
            << c.mask << ": " << err;
        EXPECT_TRUE(has(err, std::string("20 written;")) && has(err, c.report)) << c.mask << err;
    }
    for (const char *bad : {"--mask 4.9", "--mask 90", "--mask x"}) {
        std::string err;
        EXPECT_EQ(prep(d, std::string(bad) + " xx_MO.rnx xx_MN.rnx", &err), 2) << bad;
        EXPECT_TRUE(has(err, "--mask takes degrees from 5 to below 90")) << bad << ": " << err;
    }
}
