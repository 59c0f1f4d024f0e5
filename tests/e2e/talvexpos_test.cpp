// tests/e2e/talvexpos_test.cpp: talvex-pos end to end: real recordings of every kind against
// their known positions, simulated ones against their truth, the faults that must not cost an
// epoch, the command line, and outputs written whole or not at all
#include "harness.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

// talvex-pos run in dir with the given arguments (shell words), standard input closed
scripted pos(const std::string &dir, const std::string &args)
{
    std::string cmd =
        "cd '" + dir + "' && '" TV_POS "' " + args + " <&- > .out 2> .err; echo $? > .status";
    std::system(cmd.c_str());
    scripted s;
    s.out = get(dir + "/.out");
    s.err = get(dir + "/.err");
    s.status = std::atoi(get(dir + "/.status").c_str());
    for (const char *f : {"/.out", "/.err", "/.status"}) std::filesystem::remove(dir + f);
    return s;
}

struct epochpos {
    double sod; // seconds of the day
    double x[3];
    int q, ns;
};

// the epochs of a solution file, as Earth-centred positions
std::vector<epochpos> solutions(const std::string &path)
{
    std::vector<epochpos> v;
    std::ifstream f(path);
    std::string l;
    const double a = 6378137.0, fl = 1.0 / 298.257223563, e2 = fl * (2.0 - fl),
                 d2r = 3.14159265358979323846 / 180.0;
    while (std::getline(f, l)) {
        if (l.empty() || l[0] == '%') continue;
        std::istringstream in(l);
        std::string date, time;
        double lat, lon, h;
        epochpos p;
        in >> date >> time >> lat >> lon >> h >> p.q >> p.ns;
        if (!in) continue;
        int hh = std::atoi(time.substr(0, 2).c_str()), mm = std::atoi(time.substr(3, 2).c_str());
        p.sod = hh * 3600.0 + mm * 60.0 + std::atof(time.substr(6).c_str());
        lat *= d2r, lon *= d2r;
        double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        p.x[0] = (n + h) * std::cos(lat) * std::cos(lon);
        p.x[1] = (n + h) * std::cos(lat) * std::sin(lon);
        p.x[2] = (n * (1.0 - e2) + h) * std::sin(lat);
        v.push_back(p);
    }
    return v;
}

double dist(const double *a, const double *b)
{
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) +
                     std::pow(a[2] - b[2], 2));
}

double median(std::vector<double> d)
{
    if (d.empty()) return NAN;
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}

// the 3-D errors of a solution file against one position
std::vector<double> poserrors(const std::vector<epochpos> &s, const double *truth)
{
    std::vector<double> d;
    for (const epochpos &p : s) d.push_back(dist(p.x, truth));
    return d;
}

// the simulator's truth file: seconds of the day -> position
std::map<long, std::array<double, 3>> simtruth(const std::string &path)
{
    std::map<long, std::array<double, 3>> m;
    std::ifstream f(path);
    std::string l;
    while (std::getline(f, l)) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        double t;
        std::array<double, 3> x;
        in >> t >> x[0] >> x[1] >> x[2];
        if (in) m[std::lround(std::fmod(t, 86400.0))] = x;
    }
    return m;
}

// the 3-D errors of a solution file against a simulator's truth, epoch by epoch
std::vector<double> simerrors(const std::vector<epochpos> &s, const std::string &truth)
{
    auto m = simtruth(truth);
    std::vector<double> d;
    for (const epochpos &p : s) {
        auto it = m.find(std::lround(p.sod));
        if (it != m.end()) d.push_back(dist(p.x, it->second.data()));
    }
    return d;
}

} // namespace

// Real recordings of every kind, as they are, against their known positions: every epoch with
// enough satellites solved, the 3-D median within a limit set a little above what the program
// gives today (each about 0.6-0.9 of the peer's best on the same files). A row names its files
// under the test data; a simulated recording is pointed at the same way.
TEST(talvexpos, real_recordings_against_known_positions)
{
    std::string d = testdata();
    if (d.empty()) GTEST_SKIP() << nodata("test data folder");
    const std::string o = "/modern/opec2022001/OPEC00NOR_S_20220010000_01D_",
                      day = "/modern/day2021001/", g = "/real/geonet2005/orig/";
    struct {
        const char *name;
        std::string obs, navs;
        double truth[3];
        double median; // m
        int solved;    // epochs solved: every one of the file's
        std::string args;
    } rows[] = {
        {"OPEC RINEX 3.04 GPS+GLONASS+Galileo+BeiDou",
         o + "30S_MO_3.04_croped.rnx",
         o + "GN.rnx " + o + "EN.rnx " + o + "CN.rnx " + o + "RN.rnx",
         {3149785.9652, 598260.8822, 5495348.4927},
         1.0,
         439,
         ""},
        {"PDEL RINEX 3.02",
         day + "pdel0010.21o",
         day + "brdc0010.21n",
         {4551595.8776, -2186892.8650, 3883411.0240},
         1.0,
         67,
         ""},
        {"FLRS CRINEX 3",
         day + "flrs0010.12d",
         day + "brdc0010.21n",
         {4221529.8868, -2549242.3279, 4031398.4480},
         1.4,
         69,
         ""},
        {"DELF RINEX 2.11",
         day + "delf0010.21o",
         day + "brdc0010.21n",
         {3924687.7020, 301132.7660, 5001910.7750},
         1.4,
         105,
         ""},
        {"WSRA CRINEX 1",
         day + "wsra0010.21d",
         day + "brdc0010.21n",
         {3828736.1370, 443304.7380, 5064884.5080},
         1.7,
         17,
         ""},
        {"ZEGV RINEX 2.11",
         day + "zegv0010.21o",
         day + "cbw10010.21n.gz " + day + "brdc0010.21n",
         {3908910.3663, 330932.7742, 5012262.5786},
         1.0,
         19,
         ""},
        {"geonet 0759",
         g + "07590920.05o",
         g + "07590920.05n",
         {-3976219.1870, 3382371.6037, 3652511.1409},
         1.4,
         120,
         ""},
        {"geonet 3040",
         g + "30400920.05o",
         g + "30400920.05n",
         {-3978241.9580, 3382840.2340, 3649900.8530},
         1.0,
         120,
         ""},
        {"geonet 0759 dgps against 3040",
         g + "07590920.05o",
         g + "07590920.05n",
         {-3976219.1870, 3382371.6037, 3652511.1409},
         0.4,
         120,
         "-m dgps --base " + d + g +
             "30400920.05o --base-pos -3978241.9580 3382840.2340 "
             "3649900.8530"},
    };
    for (auto &r : rows) {
        std::string dir = scratch();
        std::string navs;
        std::istringstream in(r.navs);
        for (std::string w; in >> w;) navs += " '" + d + w + "'";
        scripted s = pos(dir, r.args + " -o out.pos '" + d + r.obs + "'" + navs);
        ASSERT_EQ(s.status, 0) << r.name << "\n" << s.err;
        auto sol = solutions(dir + "/out.pos");
        EXPECT_EQ(static_cast<int>(sol.size()), r.solved) << r.name;
        double m = median(poserrors(sol, r.truth));
        EXPECT_LT(m, r.median) << r.name;
        std::printf("%-45s %5zu epochs, 3-D median %.2f m\n", r.name, sol.size(), m);
    }
}

// A simulated recording of RINEX 3 with its atmosphere: every epoch solved within decimetres of
// the truth (the simulator's troposphere is not the program's model), and a gross error on one
// satellite, a receiver clock 50 ms off, or a satellite's data twice under two numbers change
// nothing
TEST(talvexpos, simulated_recordings_and_their_faults)
{
    struct {
        const char *what, *options;
        double median, worst;
    } cases[] = {
        {"clean", "", 0.3, 0.5},
        {"a code 10,000 km long for 600 s", "--fault 300 16 1e7 900", 0.3, 0.6},
        {"a code 5,000 km short", "--fault 0 21 -5e6", 0.3, 0.6},
        {"a receiver clock 50 ms off", "--clock-offset 0.05", 0.3, 0.5},
        {"a receiver clock -20 ms off", "--clock-offset -0.02", 0.3, 0.5},
    };
    for (auto &c : cases) {
        std::string dir = scratch();
        ASSERT_EQ(simulate(dir, std::string("--start '2021 01 01 00 00 00' --duration 1800 "
                                            "--rinex3 --atmosphere ") +
                                    c.options),
                  0)
            << c.what << get(dir + "/.sim");
        scripted s = pos(dir, "-s G --summary xx_MO.rnx xx_MN.rnx");
        ASSERT_EQ(s.status, 0) << c.what << "\n" << s.err;
        auto sol = solutions(dir + "/xx_MO.pos");
        EXPECT_EQ(sol.size(), 60u) << c.what << "\n" << s.out;
        auto d = simerrors(sol, dir + "/xx.truth");
        ASSERT_EQ(d.size(), sol.size()) << c.what;
        EXPECT_LT(median(d), c.median) << c.what;
        EXPECT_LT(*std::max_element(d.begin(), d.end()), c.worst) << c.what;
    }
}

// Code differential positioning of a simulated pair: the rover found to decimetres, the age of
// the base's data written; a base that stops leaves the later epochs out, counted
TEST(talvexpos, dgps_of_a_simulated_pair)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--pair --start '2021 01 01 00 00 00' --duration 1800 --atmosphere "
                            "--gap 900 1800 xx"),
              0)
        << get(dir + "/.sim");
    auto tr = simtruth(dir + "/xx.truth");
    ASSERT_FALSE(tr.empty());
    auto base = tr.begin()->second;
    char bp[128];
    std::snprintf(bp, sizeof bp, "%.4f %.4f %.4f", base[0], base[1], base[2]);
    scripted s = pos(dir, std::string("-m dgps --base xx.21o --base-pos ") + bp +
                              " --summary -o rover.pos yy.21o xx.21n");
    ASSERT_EQ(s.status, 0) << s.err;
    auto sol = solutions(dir + "/rover.pos");
    EXPECT_EQ(sol.size(), 31u) << "the epochs up to the base's gap, and the one at its start\n"
                               << s.out;
    auto d = simerrors(sol, dir + "/yy.truth");
    ASSERT_EQ(d.size(), sol.size());
    EXPECT_LT(median(d), 0.2);
    for (const epochpos &p : sol) EXPECT_EQ(p.q, 4);
    EXPECT_NE(s.out.find("no base data within the age limit"), std::string::npos) << s.out;
    EXPECT_NE(get(dir + "/rover.pos").find("% ref pos   : "), std::string::npos);
    // a base of another day, or 1,000 km away: refused with the reason, nothing written
    std::string far = scratch();
    ASSERT_EQ(simulate(far, "--start '2021 01 05 00 00 00' --duration 600 --name bb"), 0);
    ASSERT_EQ(simulate(far, "--start '2021 01 01 00 00 00' --duration 600 --name cc --station "
                            "-15.0 30.0 1000"),
              0);
    struct {
        const char *base, *why;
    } refused[] = {{"bb.21o", "another day"}, {"cc.21o", "km from the rover"}};
    for (auto &r : refused) {
        std::filesystem::copy_file(far + "/" + r.base, dir + "/" + r.base,
                                   std::filesystem::copy_options::overwrite_existing);
        s = pos(dir, std::string("-m dgps --base ") + r.base + " -o far.pos yy.21o xx.21n");
        EXPECT_EQ(s.status, 1) << r.base << s.err;
        EXPECT_NE(s.err.find(r.why), std::string::npos) << s.err;
        EXPECT_FALSE(exists(dir + "/far.pos"));
    }
}

// The command line: usage errors with status 2, failures with status 1 and nothing written,
// standard input, the JSON summary, an existing output kept without --force
TEST(talvexpos, command_line_and_outputs_whole_or_not_at_all)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--start '2021 01 01 00 00 00' --duration 600 --rinex3 --atmosphere"),
              0);
    struct {
        const char *args, *message;
        int status;
    } cases[] = {
        {"-m kinematic xx_MO.rnx xx_MN.rnx", "not yet", 2},
        {"-m ppp-static xx_MO.rnx xx_MN.rnx", "needs the precise orbits", 2},
        {"-m dgps xx_MO.rnx xx_MN.rnx", "needs --base", 2},
        {"-s GX xx_MO.rnx xx_MN.rnx", "--systems", 2},
        {"--mask 95 xx_MO.rnx xx_MN.rnx", "--mask", 2},
        {"xx_MO.rnx", "needs OBS NAV", 2},
        {"--summary=yaml xx_MO.rnx xx_MN.rnx", "--summary", 2},
        {"--base-pos 1 2 3 xx_MO.rnx xx_MN.rnx", "need --mode dgps", 2},
        {"-o a.pos xx_MN.rnx xx_MN.rnx", "not an observation file", 1},
        {"-o a.pos xx_MO.rnx xx_MO.rnx", "not a navigation file", 1},
        {"-o a.pos nosuch.rnx xx_MN.rnx", "nosuch.rnx", 1},
    };
    for (auto &c : cases) {
        scripted s = pos(dir, c.args);
        EXPECT_EQ(s.status, c.status) << c.args << "\n" << s.err;
        EXPECT_NE(s.err.find(c.message), std::string::npos) << c.args << "\n" << s.err;
        EXPECT_FALSE(exists(dir + "/a.pos")) << c.args;
    }
    // standard input, and the JSON summary on standard output
    std::system(("cd '" + dir +
                 "' && '" TV_POS
                 "' -s G -q --summary=json -o in.pos - xx_MN.rnx < xx_MO.rnx > sum.json 2> err.txt")
                    .c_str());
    std::string j = get(dir + "/sum.json");
    EXPECT_NE(j.find("\"solved\": 20"), std::string::npos) << j << get(dir + "/err.txt");
    EXPECT_NE(j.find("\"refused\": ["), std::string::npos) << j;
    EXPECT_EQ(solutions(dir + "/in.pos").size(), 20u);
    // an existing output is kept without --force, replaced with it
    put(dir + "/kept.pos", "mine\n");
    scripted s = pos(dir, "-s G -o kept.pos xx_MO.rnx xx_MN.rnx");
    EXPECT_EQ(s.status, 1) << s.err;
    EXPECT_EQ(get(dir + "/kept.pos"), "mine\n");
    s = pos(dir, "-s G -f -o kept.pos xx_MO.rnx xx_MN.rnx");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(solutions(dir + "/kept.pos").size(), 20u);
    // a file bad in its middle: status 1, no solution file at all
    std::vector<std::string> ls = linesof(dir + "/xx_MO.rnx");
    for (size_t i = ls.size() / 2; i < ls.size(); i++)
        if (!ls[i].empty() && ls[i][0] == '>') {
            ls[i] = "> 2021 01 01 00 0x  0.0000000  0  9";
            break;
        }
    putlines(dir + "/bad.rnx", ls);
    s = pos(dir, "-s G -o bad.pos bad.rnx xx_MN.rnx");
    EXPECT_EQ(s.status, 1) << s.err;
    EXPECT_NE(s.err.find("bad.rnx:"), std::string::npos) << s.err;
    EXPECT_FALSE(exists(dir + "/bad.pos"));
    // navigation data of another time: nothing solved, the gap said
    s = pos(dir, "-o far.pos xx_MO.rnx '" + std::string(testdata().empty() ? "/none" : testdata()) +
                     "/real/geonet2005/orig/07590920.05n'");
    if (!testdata().empty()) {
        EXPECT_EQ(s.status, 1) << s.err;
        EXPECT_NE(s.err.find("do not cover the observations"), std::string::npos) << s.err;
        EXPECT_FALSE(exists(dir + "/far.pos"));
    }
}

namespace {

// the first satellite of a system in the first epoch of a RINEX 3 observation file ("" none)
std::string firstsat(const std::string &path, char sys)
{
    bool body = false;
    for (const std::string &l : linesof(path)) {
        if (!body) {
            body = l.find("END OF HEADER") != std::string::npos;
            continue;
        }
        if (!l.empty() && l[0] == sys) return l.substr(0, 3);
    }
    return "";
}

// a code of one satellite (or of every satellite of its system when sat is one letter) made
// longer in every epoch: the column of the type in its system's list, m added (a function of
// the epoch's count when random)
void biascode(const std::string &path, const std::string &sat, const std::string &type, double m,
              bool random = false)
{
    std::vector<std::string> ls = linesof(path);
    int col = -1;
    bool body = false;
    long n = 0;
    for (std::string &l : ls) {
        if (!body) {
            if (l.size() > 60 && l.find("SYS / # / OBS TYPES") != std::string::npos &&
                l[0] == sat[0]) {
                std::istringstream in(l.substr(7, 53));
                int k = 0;
                for (std::string w; in >> w; k++)
                    if (w == type) col = k;
            }
            body = l.find("END OF HEADER") != std::string::npos;
            continue;
        }
        if (l.empty() || l[0] == '>' || l.compare(0, sat.size(), sat) != 0) continue;
        size_t at = 3 + 16 * static_cast<size_t>(col);
        if (col < 0 || l.size() < at + 14) continue;
        double v = std::atof(l.substr(at, 14).c_str());
        if (v == 0.0) continue;
        double add = random ? m * (((n++ * 2654435761u) >> 7) % 2 ? 1.0 : -1.0) : m;
        char b[20];
        std::snprintf(b, sizeof b, "%14.3f", v + add);
        l.replace(at, 14, b);
    }
    putlines(path, ls);
}

} // namespace

// The faults that must never cost an epoch, on a simulated recording of five systems with its
// atmosphere and noise: each fault's run solves every epoch the clean one does, within a little
// of the clean figures (a bad navigation record, a gross code error either way, a receiver clock
// tens of milliseconds off, a bias on one satellite's second frequency, a satellite twice under
// two numbers, the second of no satellite in the sky); a geometry collapsed by exclusions
// writes no fix far off
TEST(talvexpos, faults_on_a_multi_system_recording)
{
    const std::string opts = "--systems GRECJ --start '2024 05 01 00 00 00' --duration 1800 "
                             "--atmosphere --noise 0.3 ";
    std::string clean = scratch();
    ASSERT_EQ(simulate(clean, opts), 0) << get(clean + "/.sim");
    std::string g = firstsat(clean + "/xx_MO.rnx", 'G'), e = firstsat(clean + "/xx_MO.rnx", 'E');
    ASSERT_FALSE(g.empty() || e.empty());
    scripted s = pos(clean, "--summary xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    auto d0 = simerrors(solutions(clean + "/xx_MO.pos"), clean + "/xx.truth");
    ASSERT_EQ(d0.size(), 60u) << s.out;
    double med0 = median(d0), worst0 = *std::max_element(d0.begin(), d0.end());
    std::printf("clean: median %.3f m, worst %.3f m\n", med0, worst0);
    struct {
        const char *what;
        std::string sim, edit; // the simulator's options; a code biased in the file ("SAT TYPE M")
        const char *summary;   // what --summary must say of it
    } cases[] = {
        {"a navigation record 270 m off", "--bad-nav " + g + " 0 orbit", "", "excluded"},
        {"an impossible navigation record", "--bad-nav " + g + " 0 unusable", "", "refused"},
        {"a code 10,000 km long", "--code-error 300 " + g + " 1e7 900", "", "excluded"},
        {"a code 5,000 km short", "--code-error 0 " + e + " -5e6", "", "excluded"},
        {"a receiver clock 50 ms off", "--clock-offset 0.05", "", ""},
        {"a receiver clock -20 ms off", "--clock-offset -0.02", "", ""},
        {"one satellite's C2W 30 m long", "", g + " C2W 30", "on one frequency"},
        {"a satellite twice", "--duplicate " + e + " " + e.substr(0, 1) + "50", "",
         "repeats of another"},
    };
    for (auto &c : cases) {
        std::string dir = scratch();
        ASSERT_EQ(simulate(dir, opts + c.sim), 0) << c.what << get(dir + "/.sim");
        if (!c.edit.empty()) {
            std::istringstream in(c.edit);
            std::string sat, type;
            double m;
            in >> sat >> type >> m;
            biascode(dir + "/xx_MO.rnx", sat, type, m);
        }
        s = pos(dir, "--summary xx_MO.rnx xx_MN.rnx");
        ASSERT_EQ(s.status, 0) << c.what << "\n" << s.err;
        auto d = simerrors(solutions(dir + "/xx_MO.pos"), dir + "/xx.truth");
        EXPECT_EQ(d.size(), 60u) << c.what << "\n" << s.out;
        if (d.empty()) continue;
        double med = median(d), worst = *std::max_element(d.begin(), d.end());
        EXPECT_LT(med, 1.2 * med0 + 0.05) << c.what;
        EXPECT_LT(worst, 1.5 * worst0 + 0.2) << c.what;
        if (*c.summary) { EXPECT_NE(s.out.find(c.summary), std::string::npos) << c.what << s.out; }
        std::printf("%-32s median %.3f m, worst %.3f m\n", c.what, med, worst);
    }
    // every GPS C2W 50 m off either way at random, GPS alone on its pairs: what is written is
    // near the truth, the rest counted as not fixable
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, opts), 0);
    biascode(dir + "/xx_MO.rnx", "G", "C2W", 50.0, true);
    s = pos(dir, "-s G --iono free --summary xx_MO.rnx xx_MN.rnx");
    EXPECT_TRUE(s.status == 0 || s.status == 1) << s.err;
    for (double x : simerrors(solutions(dir + "/xx_MO.pos"), dir + "/xx.truth"))
        EXPECT_LT(x, 10.0) << s.out;
}

// Every thread count writes the same bytes, in single and dgps alike (the carrier smoothing
// runs in the order of the file; blocks of epochs are solved apart)
TEST(talvexpos, every_thread_count_writes_the_same_file)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GREC --pair --start '2024 05 01 00 00 00' --duration 1200 "
                            "--interval 5 --atmosphere --noise 0.3 --phase-noise 0.003 "
                            "--random-slips 2"),
              0)
        << get(dir + "/.sim");
    auto tr = simtruth(dir + "/xx.truth");
    ASSERT_FALSE(tr.empty());
    char bp[128];
    std::snprintf(bp, sizeof bp, "%.4f %.4f %.4f", tr.begin()->second[0], tr.begin()->second[1],
                  tr.begin()->second[2]);
    for (std::string mode :
         {std::string("yy_MO.rnx xx_MN.rnx"),
          "-m dgps --base xx_MO.rnx --base-pos " + std::string(bp) + " yy_MO.rnx xx_MN.rnx"}) {
        std::string first;
        for (int n : {1, 2, 3, 8}) {
            std::string out = "t" + std::to_string(n) + ".pos";
            scripted s =
                pos(dir, "-q -f --threads " + std::to_string(n) + " -o " + out + " " + mode);
            ASSERT_EQ(s.status, 0) << mode << " --threads " << n << "\n" << s.err;
            std::string text = get(dir + "/" + out);
            EXPECT_EQ(solutions(dir + "/" + out).size(), 240u) << mode << " --threads " << n;
            if (first.empty())
                first = text;
            else
                EXPECT_TRUE(text == first) << mode << ": --threads " << n << " differs from 1";
        }
    }
    scripted s = pos(dir, "--threads 0 yy_MO.rnx xx_MN.rnx");
    EXPECT_EQ(s.status, 2);
    EXPECT_NE(s.err.find("--threads"), std::string::npos) << s.err;
}

// A file cut inside an epoch keeps its whole epochs (said on standard error), the cut one left
// out; navigation data of another day are refused with the gap, nothing written
TEST(talvexpos, a_cut_file_and_navigation_of_another_day)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GEC --start '2024 05 01 00 00 00' --duration 600"), 0);
    std::vector<std::string> ls = linesof(dir + "/xx_MO.rnx");
    // cut inside the 15th epoch: its line and two of its satellites
    int seen = 0;
    size_t cut = 0;
    for (size_t i = 0; i < ls.size(); i++)
        if (!ls[i].empty() && ls[i][0] == '>' && ++seen == 15) cut = i + 3;
    ASSERT_GT(cut, 0u);
    ls.resize(cut);
    ls.back() = ls.back().substr(0, 40);
    putlines(dir + "/cut.rnx", ls);
    scripted s = pos(dir, "-o cut.pos cut.rnx xx_MN.rnx");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(solutions(dir + "/cut.pos").size(), 14u) << s.err;
    EXPECT_NE(s.err.find("cut.rnx"), std::string::npos) << s.err;
    // navigation of three days later: refused, the gap said
    std::string later = scratch();
    ASSERT_EQ(simulate(later, "--systems GEC --start '2024 05 04 00 00 00' --duration 600"), 0);
    std::filesystem::copy_file(later + "/xx_MN.rnx", dir + "/later_MN.rnx");
    s = pos(dir, "-o later.pos xx_MO.rnx later_MN.rnx");
    EXPECT_EQ(s.status, 1) << s.err;
    EXPECT_NE(s.err.find("do not cover the observations"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("outside the navigation data"), std::string::npos) << s.err;
    EXPECT_FALSE(exists(dir + "/later.pos"));
}

// A terminal's run shows a progress line (epochs, the time reached, what is solved so far) on
// standard error, cleared at the end; a script's run (standard error a file) shows none
TEST(talvexpos, a_progress_line_on_a_terminal_only)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GE --start '2024 05 01 00 00 00' --duration 600"), 0);
    scripted s = pos(dir, "-o a.pos xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.err.find('\r'), std::string::npos) << s.err;
    if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    // script(1) gives the program a terminal; its standard output goes to a file
    std::string cmd = "cd '" + dir +
                      "' && script -qec \"'" TV_POS
                      "' -o b.pos xx_MO.rnx xx_MN.rnx > out.txt\" /dev/null > tty.txt 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string tty = get(dir + "/tty.txt");
    EXPECT_NE(tty.find("\rtalvex-pos: "), std::string::npos) << tty;
    EXPECT_NE(tty.find(" epochs, 2024-05-01"), std::string::npos) << tty;
    EXPECT_NE(tty.find("solved"), std::string::npos) << tty;
    EXPECT_EQ(get(dir + "/a.pos").substr(get(dir + "/a.pos").find("\n%  GPST") + 1),
              get(dir + "/b.pos").substr(get(dir + "/b.pos").find("\n%  GPST") + 1));
}

// dgps of a rover at 1 Hz against a base at 30 s: each base epoch serves the rover's 30 with its
// codes smoothed once (not started again at each of them), every epoch solved within decimetres
TEST(talvexpos, dgps_against_a_base_at_a_slower_rate)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GEC --pair --start '2024 05 01 00 00 00' --duration 1200 "
                            "--interval 1 --atmosphere --noise 0.3"),
              0)
        << get(dir + "/.sim");
    // the base's file at 30 s: its header, then the epochs at 0 and 30 s of each minute
    std::vector<std::string> out;
    bool body = false, keep = false;
    for (const std::string &l : linesof(dir + "/xx_MO.rnx")) {
        if (body && !l.empty() && l[0] == '>') {
            double s = std::atof(l.substr(19, 11).c_str());
            keep = std::fmod(s, 30.0) < 1e-3;
        }
        if (!body || keep) out.push_back(l);
        if (l.find("END OF HEADER") != std::string::npos) body = true;
    }
    putlines(dir + "/base30.rnx", out);
    auto tr = simtruth(dir + "/xx.truth");
    ASSERT_FALSE(tr.empty());
    char bp[128];
    std::snprintf(bp, sizeof bp, "%.4f %.4f %.4f", tr.begin()->second[0], tr.begin()->second[1],
                  tr.begin()->second[2]);
    scripted s = pos(dir, std::string("-m dgps --base base30.rnx --base-pos ") + bp +
                              " -o r.pos yy_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    auto sol = solutions(dir + "/r.pos");
    EXPECT_EQ(sol.size(), 1200u);
    auto d = simerrors(sol, dir + "/yy.truth");
    ASSERT_EQ(d.size(), sol.size());
    EXPECT_LT(median(d), 0.25);
    std::printf("1 Hz against 30 s: median %.3f m\n", median(d));
}

// Three days: the navigation data read in windows of time as the epochs go, every epoch solved
// (at 600 s, with no carrier smoothing, each day's median is 1.3-1.6 m), the summary saying so
TEST(talvexpos, days_of_data_read_in_windows_of_time)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GREC --start '2024 05 01 00 00 00' --duration 259200 "
                            "--interval 600 --atmosphere --noise 0.3"),
              0)
        << get(dir + "/.sim");
    scripted s = pos(dir, "--summary xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    auto sol = solutions(dir + "/xx_MO.pos");
    EXPECT_EQ(sol.size(), 432u) << s.out;
    auto d = simerrors(sol, dir + "/xx.truth");
    ASSERT_EQ(d.size(), sol.size());
    EXPECT_LT(median(d), 2.0);
    EXPECT_LT(*std::max_element(d.begin(), d.end()), 8.0);
    EXPECT_NE(s.out.find("beyond the first window"), std::string::npos) << s.out;
}
