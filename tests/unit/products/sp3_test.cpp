// tests/unit/products/sp3_test.cpp: the SP3-c and SP3-d reader, the joining of files and the
// interpolation of positions and clocks
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "tests/testdata.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tv;

namespace {

// A circular orbit of radius 26560 km, inclined 55 degrees, seen from the rotating Earth: the
// exact Earth-fixed position and velocity at t seconds after t0.
struct circ {
    double node, u0;
};
constexpr double orad = 26560e3, ome = 7.2921151467e-5;
const double omot = std::sqrt(3.986004418e14 / (orad * orad * orad));

void circpos(circ c, double dt, double p[3], double v[3])
{
    double u = c.u0 + omot * dt, inc = 55.0 * M_PI / 180.0;
    double q[3] = {orad * std::cos(u), orad * std::sin(u) * std::cos(inc),
                   orad * std::sin(u) * std::sin(inc)};
    double dq[3] = {-orad * omot * std::sin(u), orad * omot * std::cos(u) * std::cos(inc),
                    orad * omot * std::cos(u) * std::sin(inc)};
    double th = c.node - ome * dt, cs = std::cos(th), sn = std::sin(th);
    p[0] = cs * q[0] - sn * q[1], p[1] = sn * q[0] + cs * q[1], p[2] = q[2];
    // d/dt of the rotation by th (th' = -ome) and of q
    v[0] = cs * dq[0] - sn * dq[1] + ome * (sn * q[0] + cs * q[1]);
    v[1] = sn * dq[0] + cs * dq[1] - ome * (cs * q[0] - sn * q[1]);
    v[2] = dq[2];
}

// the header of an SP3-d file of the given satellites, from 2022-01-01 00:00 at interval
// seconds, n epochs, in time system tsys
std::string sp3head(const std::vector<std::string> &sats, int n, double interval,
                    const char *tsys = "GPS", int day = 1)
{
    char b[200];
    std::string h;
    std::snprintf(b, sizeof b, "#dP2022  1 %2d  0  0  0.00000000 %7d ORBIT IGS14 FIT TEST\n", day,
                  n);
    h += b;
    std::snprintf(b, sizeof b, "## 2190 %15.8f %14.8f 59580 0.0000000000000\n",
                  518400.0 + (day - 1) * 86400.0, interval);
    h += b;
    size_t lines = std::max<size_t>(5, (sats.size() + 16) / 17);
    for (size_t l = 0; l < lines; l++) {
        std::snprintf(b, sizeof b, l == 0 ? "+  %3zu   " : "+        ", sats.size());
        h += b;
        for (size_t j = 17 * l; j < 17 * l + 17; j++) h += j < sats.size() ? sats[j] : "  0";
        h += "\n";
    }
    for (size_t l = 0; l < lines; l++) {
        h += "++       ";
        for (size_t j = 17 * l; j < 17 * l + 17; j++) h += j < sats.size() ? "  5" : "  0";
        h += "\n";
    }
    std::snprintf(b, sizeof b, "%%c M  cc %s ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n",
                  tsys);
    h += b;
    h += "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
         "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
         "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
         "%i    0    0    0    0      0      0      0      0         0\n"
         "%i    0    0    0    0      0      0      0      0         0\n"
         "/* a test file\n";
    return h;
}

std::string epochline(double gs)
{
    int64_t s = static_cast<int64_t>(std::llround(gs));
    std::string ts = timestr(static_cast<double>(s)); // YYYY-MM-DD hh:mm:ss
    char b[80];
    std::snprintf(b, sizeof b, "*  %s %s %s %s %s %11.8f\n", ts.substr(0, 4).c_str(),
                  ts.substr(5, 2).c_str(), ts.substr(8, 2).c_str(), ts.substr(11, 2).c_str(),
                  ts.substr(14, 2).c_str(), std::stod(ts.substr(17, 2)));
    // the SP3 layout: month, day, hour and minute right-aligned in three columns
    std::string l = b;
    for (size_t at : {8u, 11u, 14u, 17u})
        if (l[at] == '0') l[at] = ' ';
    return l;
}

std::string pline(const std::string &sat, const double p[3], double clk_us)
{
    char b[120];
    std::snprintf(b, sizeof b, "P%s%14.6f%14.6f%14.6f%14.6f\n", sat.c_str(), p[0] / 1000.0,
                  p[1] / 1000.0, p[2] / 1000.0, clk_us);
    return b;
}

const double t0 = gpssec(2022, 1, 1, 0, 0, 0.0);

// the orbit of a satellite of the test files: its plane and place from its name
circ orbitof(const std::string &sat)
{
    double k =
        static_cast<double>(std::string("GREC").find(sat[0]) * 40 + std::stoi(sat.substr(1)));
    return {0.3 * k, 0.1 * k};
}

// an SP3-d file of circular orbits (orbitof), with a clock of 100 us + 1e-3 us a second
std::string circfile(const std::vector<std::string> &sats, int n, double interval, int day = 1)
{
    std::string s = sp3head(sats, n, interval, "GPS", day);
    double start = t0 + (day - 1) * 86400.0;
    for (int e = 0; e < n; e++) {
        double te = start + e * interval;
        s += epochline(te);
        for (size_t k = 0; k < sats.size(); k++) {
            double p[3], v[3];
            circpos(orbitof(sats[k]), te - t0, p, v);
            s += pline(sats[k], p, 100.0 + 1e-3 * (te - t0));
        }
    }
    return s + "EOF\n";
}

} // namespace

TEST(sp3read, header_records_and_flags)
{
    std::string s =
        sp3head({"G01", "E11", "C20"}, 2, 300.0, "GAL") + "*  2022  1  1  0  0  0.00000000\n" +
        "PG01  13882.271938 -21710.006216   5357.125462    469.127768  7  8  9 120 EP  MP\n"
        "PE11      0.000000      0.000000      0.000000    -12.500000\n"
        "PC20 -16193.812667   4121.951592 -20009.560537 999999.999999\n"
        "VG01  10000.000000  10000.000000  10000.000000  10000.000000\n"
        "*  2022  1  1  0  5  0.00000000\n"
        "PG01  13882.271938 -21710.006216   5357.125462    469.127768\n"
        "EOF\n";
    sp3data d;
    std::string err;
    ASSERT_EQ(sp3read(fixture(s, ".sp3"), d, err), 1) << err;
    EXPECT_EQ(d.version, 'd');
    EXPECT_EQ(d.timesys, "GAL");
    EXPECT_EQ(d.frame, "IGS14");
    EXPECT_EQ(d.interval, 300.0);
    ASSERT_EQ(d.sats.size(), 3u);
    ASSERT_EQ(d.t.size(), 2u);
    EXPECT_EQ(d.t[0], t0);
    EXPECT_EQ(d.t[1], t0 + 300.0);
    int g = sp3col(d, 'G', 1), e = sp3col(d, 'E', 11), c = sp3col(d, 'C', 20);
    ASSERT_TRUE(g >= 0 && e >= 0 && c >= 0);
    EXPECT_EQ(sp3col(d, 'G', 2), -1);
    const sp3point &p = d.pts[g];
    EXPECT_EQ(p.flags, sp3okpos | sp3okclk);
    EXPECT_NEAR(p.pos[0], 13882271.938, 1e-6);
    EXPECT_NEAR(p.pos[2], 5357125.462, 1e-6);
    EXPECT_NEAR(p.clk, 469.127768e-6, 1e-15);
    EXPECT_NEAR(p.sdpos, std::pow(1.25, 7) * 1e-3, 1e-9) << "the exponent of the base 1.25 mm";
    EXPECT_NEAR(p.sdclk, std::pow(1.025, 120) * 1e-12, 1e-15);
    EXPECT_EQ(p.events, sp3event | sp3predclk | sp3manoeuvre | sp3predorb);
    EXPECT_EQ(d.pts[e].flags, sp3okclk) << "a position of 0 0 0 is no position";
    EXPECT_EQ(d.pts[c].flags, sp3okpos) << "999999.999999 is no clock";
    EXPECT_EQ(d.sats[g].acc, 5);
    EXPECT_EQ(d.nopos, 1);
    EXPECT_EQ(d.noclk, 1) << "the bad clock (the satellites missing at 00:05 are no records)";
    EXPECT_TRUE(d.cut.empty());
}

TEST(sp3read, time_systems_are_taken_to_gps_time)
{
    struct {
        const char *tsys;
        double add; // s, to GPS time
    } cases[] = {{"GPS", 0.0},   {"GAL", 0.0},  {"QZS", 0.0},           {"BDT", 14.0},
                 {"TAI", -19.0}, {"UTC", 18.0}, {"GLO", 18.0 - 10800.0}};
    for (auto c : cases) {
        std::string s = sp3head({"G01"}, 1, 300.0, c.tsys) + "*  2022  1  1  0  0  0.00000000\n" +
                        "PG01  13882.271938 -21710.006216   5357.125462    469.127768\nEOF\n";
        sp3data d;
        std::string err;
        ASSERT_EQ(sp3read(fixture(s, ".sp3"), d, err), 1) << c.tsys << ": " << err;
        ASSERT_EQ(d.t.size(), 1u);
        EXPECT_EQ(d.t[0], t0 + c.add) << c.tsys;
    }
}

TEST(sp3read, a_file_of_117_satellites_is_read_whole)
{
    std::vector<std::string> sats;
    const char systems[] = "GREC";
    const int counts[] = {32, 24, 30, 31};
    for (int s = 0; s < 4; s++)
        for (int k = 1; k <= counts[s]; k++) {
            char b[16];
            std::snprintf(b, sizeof b, "%c%02d", systems[s], k);
            sats.push_back(b);
        }
    ASSERT_EQ(sats.size(), 117u);
    sp3data d;
    std::string err;
    ASSERT_EQ(sp3read(fixture(circfile(sats, 12, 300.0), ".sp3"), d, err), 1) << err;
    ASSERT_EQ(d.sats.size(), 117u);
    for (size_t k = 0; k < sats.size(); k++) {
        int c = sp3col(d, sats[k][0], std::stoi(sats[k].substr(1)));
        ASSERT_GE(c, 0) << sats[k];
        double p[3], v[3];
        circpos(orbitof(sats[k]), 600.0, p, v);
        EXPECT_NEAR(d.pts[2 * 117 + c].pos[1], p[1], 1e-3) << sats[k];
    }
    orbitpt o;
    std::string why;
    EXPECT_EQ(sp3orbit(d, 'C', 31, t0 + 1650.0, o, why), 1) << why;
}

TEST(sp3orbit, interpolates_a_known_orbit_to_millimetres)
{
    // 10 points over 5-minute epochs of an orbit in the rotating frame; the file's positions
    // are rounded to 1 mm
    sp3data d;
    std::string err, why;
    ASSERT_EQ(sp3read(fixture(circfile({"G05", "G07"}, 40, 300.0), ".sp3"), d, err), 1) << err;
    double worst = 0.0, worstv = 0.0, inner = 0.0;
    for (double dt = 0.0; dt <= 39 * 300.0; dt += 37.0) {
        orbitpt o;
        ASSERT_EQ(sp3orbit(d, 'G', 7, t0 + dt, o, why), 1) << dt << ": " << why;
        double p[3], v[3];
        circpos(orbitof("G07"), dt, p, v);
        for (int k = 0; k < 3; k++) {
            worst = std::max(worst, std::fabs(o.pos[k] - p[k]));
            if (dt > 5 * 300.0 && dt < 34 * 300.0)
                inner = std::max(inner, std::fabs(o.pos[k] - p[k]));
            worstv = std::max(worstv, std::fabs(o.vel[k] - v[k]));
        }
        EXPECT_GT(o.var, 0.0);
    }
    EXPECT_LT(inner, 0.001) << "m, with five nodes or more either side";
    EXPECT_LT(worst, 0.01) << "m, over the whole span, its first and last intervals included";
    EXPECT_LT(worstv, 1e-4) << "m/s";
}

TEST(sp3orbit, refuses_outside_the_span_and_across_gaps)
{
    std::string s = circfile({"G05"}, 30, 300.0);
    sp3data d;
    std::string err, why;
    ASSERT_EQ(sp3read(fixture(s, ".sp3"), d, err), 1) << err;
    orbitpt o;
    EXPECT_EQ(sp3orbit(d, 'G', 5, t0 + 29 * 300.0, o, why), 1) << "the last epoch is in the span";
    EXPECT_EQ(sp3orbit(d, 'G', 5, t0 + 29 * 300.0 + 1.0, o, why), 0);
    EXPECT_EQ(why, "G05: 2022-01-01 02:25:01 is after the end of its orbit (2022-01-01 02:25:00, " +
                       d.files[0] + ")");
    EXPECT_EQ(sp3orbit(d, 'G', 5, t0 - 1.0, o, why), 0);
    EXPECT_NE(why.find("before the start of its orbit (2022-01-01 00:00:00"), std::string::npos)
        << why;
    EXPECT_EQ(sp3orbit(d, 'G', 9, t0, o, why), 0);
    EXPECT_EQ(why, "G09: no orbit in " + d.files[0]);
    // three epochs' positions written as 0 0 0: a gap of four intervals
    for (int e : {10, 11, 12}) {
        std::string l = epochline(t0 + e * 300.0);
        size_t at = s.find(l);
        ASSERT_NE(at, std::string::npos);
        size_t p = at + l.size();
        s.replace(p, s.find('\n', p) - p,
                  "PG05      0.000000      0.000000      0.000000    100.000000");
    }
    sp3data g;
    ASSERT_EQ(sp3read(fixture(s, ".sp3"), g, err), 1) << err;
    EXPECT_EQ(sp3orbit(g, 'G', 5, t0 + 11 * 300.0, o, why), 0);
    EXPECT_EQ(why, "G05: a gap in its orbit around 2022-01-01 00:55:00 (2022-01-01 00:45:00 to "
                   "2022-01-01 01:05:00)");
    EXPECT_EQ(sp3orbit(g, 'G', 5, t0 + 9 * 300.0 + 10.0, o, why), 0)
        << "the nodes of 00:45:10 would run across the gap on one side only: too few of them";
    EXPECT_EQ(sp3orbit(g, 'G', 5, t0 + 2 * 300.0, o, why), 1) << why;
    EXPECT_EQ(sp3orbit(g, 'G', 5, t0 + 20 * 300.0, o, why), 1) << why;
}

TEST(sp3clock, linear_between_records_and_bad_values_left_out)
{
    std::string s = sp3head({"G01"}, 4, 300.0) + "*  2022  1  1  0  0  0.00000000\n" +
                    "PG01  13882.271938 -21710.006216   5357.125462    100.000000\n"
                    "*  2022  1  1  0  5  0.00000000\n"
                    "PG01  13882.271938 -21710.006216   5357.125462    100.300000\n"
                    "*  2022  1  1  0 10  0.00000000\n"
                    "PG01  13882.271938 -21710.006216   5357.125462 999999.999999\n"
                    "*  2022  1  1  0 15  0.00000000\n"
                    "PG01  13882.271938 -21710.006216   5357.125462    100.900000\n"
                    "EOF\n";
    sp3data d;
    std::string err, why;
    ASSERT_EQ(sp3read(fixture(s, ".sp3"), d, err), 1) << err;
    double clk, var;
    ASSERT_EQ(sp3clock(d, 'G', 1, t0 + 100.0, clk, var, why), 1) << why;
    EXPECT_NEAR(clk, 100.1e-6, 1e-15);
    EXPECT_NEAR(var, 1e-20 + clkwalk * 100.0, 1e-25) << "0.1 ns where the records give none";
    ASSERT_EQ(sp3clock(d, 'G', 1, t0 + 300.0, clk, var, why), 1) << why;
    EXPECT_NEAR(clk, 100.3e-6, 1e-15) << "exact at a record";
    EXPECT_EQ(sp3clock(d, 'G', 1, t0 + 400.0, clk, var, why), 0);
    EXPECT_EQ(why, "G01: a bad or missing clock around 2022-01-01 00:06:40");
    EXPECT_EQ(sp3clock(d, 'G', 1, t0 + 700.0, clk, var, why), 0);
    ASSERT_EQ(sp3clock(d, 'G', 1, t0 + 900.0, clk, var, why), 1) << why;
    EXPECT_NEAR(clk, 100.9e-6, 1e-15);
    EXPECT_EQ(sp3clock(d, 'G', 1, t0 + 901.0, clk, var, why), 0);
    EXPECT_NE(why.find("after the end of its clocks (2022-01-01 00:15:00"), std::string::npos)
        << why;
}

TEST(sp3read, days_joined_into_one_arc)
{
    // two daily files, the first ending with the second's first epoch (24:00)
    sp3data d;
    std::string err, why;
    ASSERT_EQ(sp3read(fixture(circfile({"G05", "G07"}, 289, 300.0, 1), ".sp3"), d, err), 1) << err;
    ASSERT_EQ(sp3read(fixture(circfile({"G07", "E01"}, 288, 300.0, 2), ".sp3"), d, err), 1) << err;
    EXPECT_EQ(d.files.size(), 2u);
    EXPECT_EQ(d.sats.size(), 3u);
    EXPECT_EQ(d.t.size(), 288u * 2);
    EXPECT_EQ(d.duplicates, 1) << "G07 at 24:00 in both";
    double first, last;
    ASSERT_TRUE(sp3span(d, 'G', 7, first, last));
    EXPECT_EQ(first, t0);
    EXPECT_EQ(last, t0 + 2 * 86400.0 - 300.0);
    ASSERT_TRUE(sp3span(d, 'G', 5, first, last));
    EXPECT_EQ(last, t0 + 86400.0);
    // across midnight, from the nodes of both files
    orbitpt o;
    ASSERT_EQ(sp3orbit(d, 'G', 7, t0 + 86400.0 + 10.0, o, why), 1) << why;
    double p[3], v[3];
    circpos(orbitof("G07"), 86410.0, p, v);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(o.pos[k], p[k], 0.002);
    EXPECT_EQ(sp3orbit(d, 'G', 5, t0 + 86400.0 + 10.0, o, why), 0) << "G05 ends with day 1";
}

TEST(sp3read, a_file_cut_short_keeps_its_whole_epochs)
{
    std::string s = circfile({"G05", "G07"}, 12, 300.0);
    s = s.substr(0, s.rfind("PG07")); // the last epoch loses G07, and EOF
    sp3data d;
    std::string err;
    std::string f = fixture(s, ".sp3");
    ASSERT_EQ(sp3read(f, d, err), 1) << err;
    EXPECT_EQ(d.t.size(), 11u);
    EXPECT_EQ(d.cut, f + ":" + std::to_string(std::count(s.begin(), s.end(), '\n')) +
                         ": the file ends without its EOF line: the epoch of line " +
                         std::to_string(std::count(s.begin(), s.end(), '\n') - 1) +
                         " (2022-01-01 00:55:00) is left out, every one before it kept");
}

TEST(sp3read, bad_input_names_the_file_and_line)
{
    std::string h = sp3head({"G01", "G02"}, 1, 300.0);
    int hl = static_cast<int>(std::count(h.begin(), h.end(), '\n'));
    struct {
        std::string text, message;
    } cases[] = {
        {"#xP2022\n", ":1: not an SP3 file: its first line does not start with #c or #d"},
        {h, ":" + std::to_string(hl) + ": the file ends inside its header"},
        {h + "*  2022 13  1  0  0  0.00000000\n",
         ":" + std::to_string(hl + 1) +
             ": an unreadable epoch line: '*  2022 13  1  0  0  0.00000000'"},
        {h + "*  2022  1  1  0  0  0.00000000\nPG03  1.0 2.0 3.0 4.0\n",
         ":" + std::to_string(hl + 2) + ": satellite G03 is not in the header's list"},
        {h + "*  2022  1  1  0  0  0.00000000\nPG01  13882.2x1938 -21710.006216   5357.125462\n",
         ":" + std::to_string(hl + 2) + ": an unreadable position of G01: '  13882.2x1938'"},
        {h + "*  2022  1  1  0  5  0.00000000\n*  2022  1  1  0  0  0.00000000\n",
         ":" + std::to_string(hl + 2) +
             ": an epoch not after the one before it (2022-01-01 00:00:00)"},
        {h + "*  2022  1  1  0  0  0.00000000\nPG01  13882.271938 -21710.006216   5357.125462\n"
             "PG01  13882.271938 -21710.006216   5357.125462\n",
         ":" + std::to_string(hl + 3) + ": satellite G01 twice in one epoch"},
    };
    std::string three = sp3head({"G01", "G02"}, 1, 300.0);
    three.replace(three.find("+    2"), 6, "+    3");
    for (auto &c : cases) {
        sp3data d;
        std::string err, f = fixture(c.text, ".sp3");
        EXPECT_EQ(sp3read(f, d, err), 0) << c.message;
        EXPECT_EQ(err, f + c.message);
    }
    sp3data d;
    std::string err, f = fixture(three + "*  2022  1  1  0  0  0.00000000\nEOF\n", ".sp3");
    EXPECT_EQ(sp3read(f, d, err), 0);
    EXPECT_EQ(err, f + ": the header lists 2 satellites where its count says 3");
}

// ---- the analysis centre's file -------------------------------------------------------------

TEST(sp3read, real_multi_system_file)
{
    std::string path = testroot() + "/ppp/COD0MGXFIN_20220010000_01D_05M_ORB.SP3";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << nodata(path);
    sp3data d;
    std::string err, why;
    ASSERT_EQ(sp3read(path, d, err), 1) << err;
    EXPECT_EQ(d.sats.size(), 116u);
    EXPECT_EQ(d.t.size(), 289u);
    EXPECT_EQ(d.interval, 300.0);
    EXPECT_EQ(d.timesys, "GPS");
    EXPECT_TRUE(d.cut.empty()) << d.cut;
    int systems[5] = {};
    for (auto &s : d.sats) systems[std::string("GRECJ").find(s.sys)]++;
    EXPECT_EQ(systems[0], 32);
    EXPECT_EQ(systems[1], 20);
    EXPECT_EQ(systems[2], 24);
    EXPECT_EQ(systems[3], 37);
    EXPECT_EQ(systems[4], 3);
    // the first record of G01, exactly
    orbitpt o;
    ASSERT_EQ(sp3orbit(d, 'G', 1, t0, o, why), 1) << why;
    EXPECT_NEAR(o.pos[0], 13882271.938, 1e-6);
    EXPECT_NEAR(o.pos[1], -21710006.216, 1e-6);
    double clk, var;
    ASSERT_EQ(sp3clock(d, 'G', 1, t0, clk, var, why), 1) << why;
    EXPECT_NEAR(clk, 469.127768e-6, 1e-15);
    EXPECT_EQ(sp3clock(d, 'J', 1, t0 + 86400.0, clk, var, why), 0) << "999999.999999 at 24:00";
}

TEST(sp3orbit, real_orbits_from_every_other_epoch)
{
    // every second epoch of the real file left out: the interpolation at the epochs left out
    // against the records there, for every satellite of every system
    std::string path = testroot() + "/ppp/COD0MGXFIN_20220010000_01D_05M_ORB.SP3";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << nodata(path);
    std::ifstream in(path);
    std::string line, thin;
    int epoch = -1;
    while (std::getline(in, line)) {
        if (line[0] == '*') epoch++;
        if (line.rfind("##", 0) == 0) line.replace(24, 14, "  600.00000000");
        if (epoch < 0 || epoch % 2 == 0 || line == "EOF") thin += line + "\n";
    }
    sp3data full, half;
    std::string err, why;
    ASSERT_EQ(sp3read(path, full, err), 1) << err;
    ASSERT_EQ(sp3read(fixture(thin, ".sp3"), half, err), 1) << err;
    ASSERT_EQ(half.t.size(), 145u);
    double worst[5] = {};
    int n = 0;
    for (size_t e = 5 * 2 + 1; e + 10 < full.t.size(); e += 2)
        for (size_t c = 0; c < full.sats.size(); c++) {
            const sp3point &p = full.pts[e * full.sats.size() + c];
            if (!(p.flags & sp3okpos)) continue;
            orbitpt o;
            if (!sp3orbit(half, full.sats[c].sys, full.sats[c].prn, full.t[e], o, why)) continue;
            double d2 = 0.0;
            for (int k = 0; k < 3; k++) d2 += (o.pos[k] - p.pos[k]) * (o.pos[k] - p.pos[k]);
            int s = static_cast<int>(std::string("GRECJ").find(full.sats[c].sys));
            worst[s] = std::max(worst[s], std::sqrt(d2));
            n++;
        }
    EXPECT_GT(n, 10000);
    // at 10-minute spacing, twice the file's, every system within 3.6 mm (medium orbits and
    // BeiDou's and QZSS's geosynchronous ones alike)
    for (int s = 0; s < 5; s++) EXPECT_LT(worst[s], 0.01) << "GRECJ"[s];
}
