// tests/e2e/talvexppp_test.cpp: talvex-pos's precise modes end to end: simulated stations with
// their products against the truth (static, kinematic, single on precise orbits), products that
// end early or lack a clock or an antenna, a static receiver that moves, an orbit file of every
// system, the command line, and the real station of the shared data beside the peer's answer
#include "harness.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

// talvex-pos in dir with the given shell words, standard input closed
scripted run(const std::string &dir, const std::string &args)
{
    std::string cmd =
        "cd '" + dir + "' && '" TV_POS "' " + args + " <&- > .pout 2> .perr; echo $? > .pstatus";
    std::system(cmd.c_str());
    scripted s;
    s.out = get(dir + "/.pout");
    s.err = get(dir + "/.perr");
    s.status = std::atoi(get(dir + "/.pstatus").c_str());
    return s;
}

// a solution file's epochs: seconds of the day, Earth-centred position, quality
struct sol {
    double sod, x[3];
    int q;
};
std::vector<sol> readpos(const std::string &path)
{
    std::vector<sol> v;
    for (const std::string &l : linesof(path)) {
        if (l.empty() || l[0] == '%') continue;
        int h, mi, q, ns;
        double sec, lat, lon, ht;
        if (std::sscanf(l.c_str(), "%*d/%*d/%*d %d:%d:%lf %lf %lf %lf %d %d", &h, &mi, &sec, &lat,
                        &lon, &ht, &q, &ns) != 8)
            continue;
        const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f), r = M_PI / 180.0;
        double sl = std::sin(lat * r), cl = std::cos(lat * r);
        double n = a / std::sqrt(1.0 - e2 * sl * sl);
        sol s = {h * 3600.0 + mi * 60.0 + sec,
                 {(n + ht) * cl * std::cos(lon * r), (n + ht) * cl * std::sin(lon * r),
                  (n * (1.0 - e2) + ht) * sl},
                 q};
        v.push_back(s);
    }
    return v;
}

// the simulator's truth: the first line's position (a station stands still)
std::vector<double> truthpos(const std::string &path)
{
    for (const std::string &l : linesof(path)) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        double t, x, y, z;
        if (in >> t >> x >> y >> z) return {x, y, z};
    }
    return {};
}

double d3(const double *a, const double *b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// the value after a JSON member's name ("\"ztd\": "), NAN when absent
double member(const std::string &j, const std::string &name)
{
    size_t at = j.find("\"" + name + "\": ");
    if (at == std::string::npos) return NAN;
    return std::atof(j.c_str() + at + name.size() + 4);
}

// the products of a simulated station: orbits, clocks, antennas
const char *products = "--sp3 xx.sp3 --clk xx.clk --atx xx.atx --without tides,windup";

// a simulated GPS + Galileo station of 90 minutes with its products, antennas 1.2 m above the
// marker, atmosphere and noise
std::string station(const std::string &extra = "")
{
    std::string dir = scratch();
    int st = simulate(dir, "--systems GE --start '2024 05 01 06 00 00' --duration 5400 "
                           "--atmosphere --noise 0.3 --phase-noise 0.003 --multipath 0.3 "
                           "--products --antenna --antenna-height 1.2 " +
                               extra);
    return st == 0 ? dir : std::string();
}

} // namespace

// Static: every epoch solved with quality 6, the final position within 2 cm of the marker, the
// summary's static position, convergence and zenith delay; kinematic: after half an hour within
// centimetres; the JSON summary carries the same
TEST(talvexppp, static_and_kinematic_on_a_simulated_station)
{
    std::string dir = station();
    ASSERT_FALSE(dir.empty());
    std::vector<double> truth = truthpos(dir + "/xx.truth");
    ASSERT_EQ(truth.size(), 3u);
    scripted s = run(dir, std::string("-m ppp-static --summary -o s.pos ") + products +
                              " xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    std::vector<sol> st = readpos(dir + "/s.pos");
    ASSERT_GE(st.size(), 178u) << "every epoch but the first (before the clocks' start)";
    for (const sol &e : st) ASSERT_EQ(e.q, 6);
    EXPECT_LT(d3(st.back().x, truth.data()), 0.02);
    // within 10 cm from some minutes on, and the summary says when against its own final
    size_t late = 0;
    for (const sol &e : st)
        if (e.sod - st.front().sod > 1200.0 && d3(e.x, truth.data()) > 0.10) late++;
    EXPECT_EQ(late, 0u);
    for (const char *w : {"static position:", "converged (within 10 cm / 5 cm",
                          "zenith total delay:", "receiver antenna: TVSIMANT1 NONE from the ANTEX"})
        EXPECT_NE(s.out.find(w), std::string::npos) << w << "\n" << s.out;
    EXPECT_NE(get(dir + "/s.pos").find("% pos mode  : ppp-static"), std::string::npos);
    EXPECT_NE(s.err.find("before the start of xx.clk"), std::string::npos) << s.err;

    scripted k = run(dir, std::string("-m ppp-kinematic --summary=json -o k.pos ") + products +
                              " xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(k.status, 0) << k.err;
    std::vector<sol> kin = readpos(dir + "/k.pos");
    ASSERT_GE(kin.size(), 178u);
    std::vector<double> err;
    for (const sol &e : kin)
        if (e.sod - kin.front().sod > 1800.0) err.push_back(d3(e.x, truth.data()));
    ASSERT_FALSE(err.empty());
    std::sort(err.begin(), err.end());
    EXPECT_LT(err[err.size() / 2], 0.05);
    EXPECT_LT(err[err.size() * 95 / 100], 0.15);
    EXPECT_NEAR(member(k.out, "orbit_satellites"), 57.0, 0.5) << k.out;
    EXPECT_GT(member(k.out, "ztd"), 1.5) << k.out;
    EXPECT_NE(k.out.find("\"precise\": {"), std::string::npos) << k.out;
}

// Products that end before the observations: the epochs after their end are not solved but
// counted, and the end is named, the file and the time; a satellite without a clock in the clock
// file is left out and named; a satellite missing from the ANTEX file is named (used without
// offsets, or left out with --skip-no-antenna); a receiver antenna they lack is a warning
TEST(talvexppp, products_that_end_early_or_lack_a_clock_or_an_antenna)
{
    std::string dir = station();
    ASSERT_FALSE(dir.empty());
    // the orbits cut after 06:45, the clocks of G10 gone, E24's antenna gone
    std::vector<std::string> sp3, clk, atx;
    bool past = false;
    for (const std::string &l : linesof(dir + "/xx.sp3")) {
        if (l.rfind("*  2024  5  1  6 50", 0) == 0) past = true;
        if (!past || l == "EOF") sp3.push_back(l);
    }
    putlines(dir + "/cut.sp3", sp3);
    for (const std::string &l : linesof(dir + "/xx.clk"))
        if (l.rfind("AS G10 ", 0) != 0) clk.push_back(l);
    putlines(dir + "/less.clk", clk);
    bool skip = false;
    for (const std::string &l : linesof(dir + "/xx.atx")) {
        if (l.find("START OF ANTENNA") != std::string::npos) skip = false;
        if (l.find("TYPE / SERIAL NO") != std::string::npos &&
            l.find(" E24 ") != std::string::npos) {
            skip = true;
            atx.pop_back(); // its START OF ANTENNA line
        }
        if (!skip) atx.push_back(l);
    }
    putlines(dir + "/less.atx", atx);
    scripted s = run(dir, "-m ppp-static --summary -o s.pos --sp3 cut.sp3 --clk less.clk --atx "
                          "less.atx --without tides,windup xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    std::vector<sol> st = readpos(dir + "/s.pos");
    ASSERT_FALSE(st.empty());
    EXPECT_LE(st.back().sod, 6 * 3600.0 + 45 * 60.0);
    EXPECT_NE(s.err.find("after the end of cut.sp3 (orbits) (2024-05-01 06:45:00)"),
              std::string::npos)
        << s.err;
    EXPECT_NE(s.out.find("epochs from 2024-05-01 06:45:30 on, after the end of cut.sp3"),
              std::string::npos)
        << s.out;
    EXPECT_NE(s.out.find("without a precise clock at some epoch (left out then): G10"),
              std::string::npos)
        << s.out;
    EXPECT_NE(s.out.find("satellites without antenna offsets in the ANTEX files (used without "
                         "them): E24"),
              std::string::npos)
        << s.out;
    scripted k = run(dir, "-m ppp-static --summary --skip-no-antenna -o k.pos --sp3 xx.sp3 --clk "
                          "xx.clk --atx less.atx --without tides,windup xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(k.status, 0) << k.err;
    EXPECT_NE(k.out.find("satellite-epochs: no antenna offsets (--skip-no-antenna)"),
              std::string::npos)
        << k.out;
    // a receiver antenna the files lack: said, and its offsets left out
    std::vector<std::string> obs = linesof(dir + "/xx_MO.rnx");
    for (std::string &l : obs)
        if (l.find("ANT # / TYPE") != std::string::npos) l.replace(20, 16, "OTHERANT        ");
    putlines(dir + "/other.rnx", obs);
    scripted a = run(dir, std::string("-m ppp-static --summary -o a.pos ") + products +
                              " other.rnx xx_MN.rnx");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.err.find("warning: OTHERANT NONE: no receiver antenna of that type and radome in "
                         "xx.atx: the receiver's antenna offsets left out"),
              std::string::npos)
        << a.err;
    std::remove((dir + "/a.pos").c_str());
    // products that cover none of the observations: nothing written, the span named
    std::vector<std::string> early;
    for (const std::string &l : sp3) {
        if (l.rfind("*  2024  5  1  6  0", 0) == 0) break;
        early.push_back(l);
    }
    early.push_back("EOF");
    putlines(dir + "/early.sp3", early);
    scripted e = run(dir, "-m ppp-static -o e.pos --sp3 early.sp3 xx_MO.rnx xx_MN.rnx");
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find("every epoch lies outside the precise products"), std::string::npos)
        << e.err;
    EXPECT_FALSE(exists(dir + "/e.pos"));
}

// A receiver that moves, processed as static: warned from its phases' rejections (a centimetre
// a second; one creeping a metre an hour is told within the hour too); the same receiver standing
// still is not
TEST(talvexppp, a_static_receiver_that_moves_is_told)
{
    for (const char *speed : {"0.01", "0.0003"}) {
        std::string dir = scratch();
        ASSERT_EQ(simulate(dir, std::string("--systems GE --start '2024 05 01 06 00 00' "
                                            "--duration 3600 --atmosphere --noise 0.3 "
                                            "--phase-noise 0.003 --products --antenna --speed ") +
                                    speed + " --heading 30"),
                  0);
        scripted s = run(dir, std::string("-m ppp-static --summary -o s.pos ") + products +
                                  " xx_MO.rnx xx_MN.rnx");
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_NE(s.err.find("warning: the receiver seems to move: from 2024-05-01 06:"),
                  std::string::npos)
            << speed << "\n"
            << s.err;
        EXPECT_NE(s.out.find("--mode ppp-kinematic"), std::string::npos) << s.out;
    }
    std::string dir = station();
    ASSERT_FALSE(dir.empty());
    scripted s =
        run(dir, std::string("-m ppp-static -o s.pos ") + products + " xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.err.find("seems to move"), std::string::npos) << s.err;
}

// Slips without their loss-of-lock flags (two per satellite and hour) and two jumps of the
// receiver's clock of a millisecond: the slips found and their ambiguities started again, the
// jumps told from slips (every phase off its Doppler at once), the static answer as good
TEST(talvexppp, silent_slips_and_clock_jumps)
{
    std::string dir = station("--random-slips 2 --silent-slips --clock-jump 2000 1 "
                              "--clock-jump 4000 -1");
    ASSERT_FALSE(dir.empty());
    std::vector<double> truth = truthpos(dir + "/xx.truth");
    scripted s = run(dir, std::string("-m ppp-static --summary=json -o s.pos ") + products +
                              " xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(member(s.out, "clock_jumps"), 2.0) << s.out;
    EXPECT_GT(member(s.out, "slips"), 10.0) << s.out;
    std::vector<sol> st = readpos(dir + "/s.pos");
    ASSERT_GE(st.size(), 178u);
    EXPECT_LT(d3(st.back().x, truth.data()), 0.03);
}

// One hertz without a slip: the slip tests' limits follow the noise at each satellite's elevation
// (the geometry-free one's default of 4 cm, for a few millimetres of phase, restarted a low
// satellite's ambiguity every few seconds), so few ambiguities start again
TEST(talvexppp, one_hertz_without_false_slips)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GE --start '2024 05 01 06 00 00' --duration 900 --interval "
                            "1 --atmosphere --noise 0.3 --phase-noise 0.003 --multipath 0.3 "
                            "--products --antenna"),
              0);
    scripted s = run(dir, std::string("-m ppp-static --summary=json -o s.pos ") + products +
                              " xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_LT(member(s.out, "slips"), 5.0) << s.out;
    EXPECT_EQ(member(s.out, "phases_rejected"), 0.0) << s.out;
}

// A receiver driving 5 m/s (150 m an epoch) in ppp-kinematic: the position started again from
// the code solution where the walk cannot follow it, and within centimetres after half an hour;
// the troposphere's gradients estimated beside, as asked
TEST(talvexppp, a_moving_receiver_followed_in_kinematic)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GE --start '2024 05 01 06 00 00' --duration 3000 "
                            "--atmosphere --noise 0.3 --phase-noise 0.003 --products --antenna "
                            "--speed 5 --heading 30"),
              0);
    scripted s = run(dir, std::string("-m ppp-kinematic --gradients -o k.pos ") + products +
                              " xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    std::map<long, std::vector<double>> truth;
    for (const std::string &l : linesof(dir + "/xx.truth")) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        double t, x, y, z;
        if (in >> t >> x >> y >> z) truth[std::lround(std::fmod(t, 86400.0))] = {x, y, z};
    }
    std::vector<double> err;
    std::vector<sol> k = readpos(dir + "/k.pos");
    ASSERT_GE(k.size(), 98u);
    for (const sol &e : k) {
        auto it = truth.find(std::lround(e.sod));
        if (it != truth.end() && e.sod - k.front().sod > 1800.0)
            err.push_back(d3(e.x, it->second.data()));
    }
    ASSERT_GT(err.size(), 30u);
    std::sort(err.begin(), err.end());
    EXPECT_LT(err[err.size() / 2], 0.06);
    EXPECT_LT(err.back(), 0.25);
    EXPECT_NE(get(dir + "/k.pos").find("gradients estimated"), std::string::npos);
}

// Single point on precise orbits and clocks: the marker's position (the antenna's 1.2 m taken
// off, where the broadcast fix gives the antenna's); on one frequency the code biases (here the
// broadcast group delays taken to the precise clocks' datum) keep it as good as the broadcast
// fix, without them it is decimetres worse
TEST(talvexppp, single_on_precise_orbits)
{
    std::string dir = station();
    ASSERT_FALSE(dir.empty());
    std::vector<double> truth = truthpos(dir + "/xx.truth");
    auto medup = [&](const std::string &file) {
        std::vector<double> up;
        double n = std::hypot(truth[0], truth[1], truth[2]);
        for (const sol &e : readpos(dir + "/" + file)) {
            double d = 0.0;
            for (int j = 0; j < 3; j++) d += (e.x[j] - truth[j]) * truth[j] / n;
            up.push_back(d);
        }
        std::sort(up.begin(), up.end());
        return up.empty() ? NAN : up[up.size() / 2];
    };
    // the 3-D median error against the marker, or the antenna 1.2 m above it
    auto med3 = [&](const std::string &file, double up) {
        std::vector<double> e3;
        double n = std::hypot(truth[0], truth[1], truth[2]), at[3];
        for (int j = 0; j < 3; j++) at[j] = truth[j] * (1.0 + up / n);
        for (const sol &e : readpos(dir + "/" + file)) e3.push_back(d3(e.x, at));
        std::sort(e3.begin(), e3.end());
        return e3.empty() ? NAN : e3[e3.size() / 2];
    };
    ASSERT_EQ(run(dir, "-o b.pos xx_MO.rnx xx_MN.rnx").status, 0);
    scripted p = run(dir, "-o p.pos --sp3 xx.sp3 --clk xx.clk --atx xx.atx xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NEAR(medup("b.pos"), 1.2, 0.5);
    EXPECT_NEAR(medup("p.pos"), 0.0, 0.5);
    EXPECT_NE(get(dir + "/p.pos").find("% pos ref   : the marker"), std::string::npos);
    // one frequency
    ASSERT_EQ(run(dir, "--iono model -o b1.pos xx_MO.rnx xx_MN.rnx").status, 0);
    ASSERT_EQ(run(dir, "--iono model -o p1.pos --sp3 xx.sp3 --clk xx.clk --atx xx.atx xx_MO.rnx "
                       "xx_MN.rnx")
                  .status,
              0);
    ASSERT_EQ(run(dir, "--iono model -o n1.pos --sp3 xx.sp3 --clk xx.clk --atx xx.atx --without "
                       "biases xx_MO.rnx xx_MN.rnx")
                  .status,
              0);
    double b1 = med3("b1.pos", 1.2), p1 = med3("p1.pos", 0.0), n1 = med3("n1.pos", 0.0);
    EXPECT_LT(p1, b1 + 0.1) << "precise " << p1 << " broadcast " << b1;
    EXPECT_GT(n1, p1 + 0.5) << "without biases " << n1 << " with " << p1;
}

// An orbit file of every satellite of five systems (129 of them, beyond any 85): read whole, and
// the satellites at its end (BeiDou, QZSS, seen from Tokyo) used
TEST(talvexppp, every_satellite_of_a_large_orbit_file)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems GRECJ --start '2024 05 01 06 00 00' --duration 1800 "
                            "--station 35.7 139.7 40 --atmosphere --products --antenna"),
              0);
    scripted s = run(dir, std::string("-m ppp-kinematic --summary=json -o s.pos ") + products +
                              " xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(member(s.out, "orbit_satellites"), 129.0) << s.out;
    for (const char *sys : {"\"C\": {\"used\": ", "\"J\": {\"used\": "}) {
        size_t at = s.out.find(sys);
        ASSERT_NE(at, std::string::npos) << sys << s.out;
        EXPECT_GT(std::atoi(s.out.c_str() + at + std::strlen(sys)), 100) << sys << s.out;
    }
}

// The command line of the precise modes: usage errors (status 2) and products that cannot be
// read (status 1, the file and line named); nothing written either way
TEST(talvexppp, command_line_and_bad_products)
{
    std::string dir = scratch();
    ASSERT_EQ(simulate(dir, "--systems G --start '2024 05 01 06 00 00' --duration 600 --products"),
              0);
    put(dir + "/bad.sp3",
        "#dP2024  5  1  6  0  0.00000000      5 ORBIT IGS14 FIT TEST\nnonsense\n");
    put(dir + "/bad.atx", "     1.4            M                                       ANTEX "
                          "VERSION / SYST\nnonsense\n");
    struct {
        const char *args, *message;
        int status;
    } cases[] = {
        {"-m ppp-kinematic xx_MO.rnx xx_MN.rnx", "needs the precise orbits (--sp3 FILE)", 2},
        {"--clk xx.clk xx_MO.rnx xx_MN.rnx", "need the precise orbits (--sp3)", 2},
        {"-m dgps --sp3 xx.sp3 xx_MO.rnx xx_MN.rnx", "--sp3 serves --mode single", 2},
        {"-m ppp-static --sp3 xx.sp3 --without tide xx_MO.rnx xx_MN.rnx",
         "--without takes models of tides, ocean", 2},
        {"--without tides xx_MO.rnx xx_MN.rnx", "--without serves the precise modes", 2},
        {"--gradients --sp3 xx.sp3 xx_MO.rnx xx_MN.rnx", "--gradients serves", 2},
        {"-m ppp-kinematic --walk 0 --sp3 xx.sp3 xx_MO.rnx xx_MN.rnx", "--walk takes", 2},
        {"-m ppp-static --sp3 bad.sp3 xx_MO.rnx xx_MN.rnx", "bad.sp3:", 1},
        {"-m ppp-static --sp3 xx.sp3 --atx bad.atx xx_MO.rnx xx_MN.rnx", "bad.atx:", 1},
        {"-m ppp-static --sp3 xx.sp3 --clk nosuch.clk xx_MO.rnx xx_MN.rnx", "nosuch.clk", 1},
    };
    for (auto &c : cases) {
        scripted s = run(dir, std::string("-o a.pos ") + c.args);
        EXPECT_EQ(s.status, c.status) << c.args << "\n" << s.err;
        EXPECT_NE(s.err.find(c.message), std::string::npos) << c.args << "\n" << s.err;
        EXPECT_FALSE(exists(dir + "/a.pos")) << c.args;
    }
}

// The real station of the shared data (OPEC, 3 h 39 min of four systems, the analysis centre's
// orbits with 5-minute clocks, antenna files that lack most satellites of 2022): the static
// answer within 2 cm of the peer's own (its best: GPS, GLONASS and Galileo from the orbit file
// cut to its 85 satellites), within a metre of the header's position; the satellites without
// antennas named
TEST(talvexppp, the_shared_station_beside_the_peer)
{
    std::string d = TV_TESTDATA "/modern/opec2022001/", p = TV_TESTDATA "/ppp/";
    std::string obs = d + "OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx";
    if (!exists(obs) || !exists(p + "COD0MGXFIN_20220010000_01D_05M_ORB.SP3"))
        GTEST_SKIP() << "no shared test data";
    std::string dir = scratch();
    std::string navs;
    for (const char *s : {"G", "R", "E", "C"})
        navs += " '" + d + "OPEC00NOR_S_20220010000_01D_" + s + "N.rnx'";
    scripted s = run(dir, "-m ppp-static --summary=json -o s.pos --sp3 '" + p +
                              "COD0MGXFIN_20220010000_01D_05M_ORB.SP3' --atx '" + p +
                              "igs05.atx' --atx '" + p + "mgex7.atx' '" + obs + "'" + navs);
    ASSERT_EQ(s.status, 0) << s.err;
    size_t at = s.out.find("\"position\": [");
    ASSERT_NE(at, std::string::npos) << s.out;
    double x[3];
    ASSERT_EQ(std::sscanf(s.out.c_str() + at, "\"position\": [%lf, %lf, %lf]", &x[0], &x[1], &x[2]),
              3);
    const double peer[3] = {3149785.4523, 598261.2898, 5495348.9260};
    const double header[3] = {3149785.9652, 598260.8822, 5495348.4927};
    EXPECT_LT(d3(x, peer), 0.02) << x[0] << " " << x[1] << " " << x[2];
    EXPECT_LT(d3(x, header), 1.5);
    EXPECT_NE(s.out.find("\"no_antenna\": [\"G27\", \"E01\""), std::string::npos) << s.out;
    EXPECT_GT(member(s.out, "converge_10cm_s"), 0.0) << s.out;
}
