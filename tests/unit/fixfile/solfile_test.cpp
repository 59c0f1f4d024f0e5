// tests/unit/fixfile/solfile_test.cpp: the reader of solution files: talvex-pos's header and
// epoch lines, the peer's layouts of the same file, and what it refuses
#include "tests/unit/fixtures.h"
#include "tools/fixfile/fixfile.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace tv::fixfile;

// the header talvex-pos writes (a dgps run), without its epoch lines
static const char *const poshead =
    "% program   : talvex-pos 1.14\n"
    "% inp file  : s/yy_MO.rnx (rover observations, RINEX 3.05 observation data, mixed systems)\n"
    "% inp file  : s/xx_MO.rnx (base observations)\n"
    "% inp file  : s/xx_MN.rnx (navigation)\n"
    "% obs start : 2024/05/01 00:00:00.0 GPST\n"
    "% pos mode  : dgps\n"
    "% ref pos   : 5057651.4717 2689200.9895 -2799732.9816 (-26.200000000 27.999999999 "
    "1750.0000)\n"
    "%\n"
    "% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,2:float,4:dgps,5:single,6:ppp,ns=# of "
    "satellites)\n"
    "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)   sde(m)   "
    "sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n";

static const char *const posline = "2024/05/01 00:00:30.000  -26.168097753   28.035359660  "
                                   "1749.8097   4  30   0.2307   0.2098   0.5122   0.0176   "
                                   "0.1755   0.1660   1.00    0.0\n";

TEST(parsesol, talvex_pos_header_and_epoch_line)
{
    fixreader rd;
    std::string err, path = fixture(std::string(poshead) + posline, ".pos");
    ASSERT_TRUE(rd.open(path, err)) << err;
    ASSERT_TRUE(rd.sol);
    EXPECT_EQ(rd.head.program, "talvex-pos 1.14");
    ASSERT_EQ(rd.head.inputs.size(), 3u);
    EXPECT_EQ(rd.head.inputs[0].path, "s/yy_MO.rnx");
    EXPECT_EQ(rd.head.inputs[0].kind, "rover observations");
    EXPECT_EQ(rd.head.inputs[1].kind, "base observations");
    EXPECT_EQ(solrover(rd.head), "s/yy_MO.rnx");
    EXPECT_EQ(rd.head.mode, "dgps");
    EXPECT_FALSE(rd.head.stat);
    ASSERT_TRUE(rd.head.hasref);
    EXPECT_NEAR(rd.head.ref[0], -26.2, 1e-8);
    EXPECT_NEAR(rd.head.ref[1], 28.0, 1e-8);
    EXPECT_NEAR(rd.head.ref[2], 1750.0, 1e-3);
    EXPECT_TRUE(rd.head.columns);
    EXPECT_EQ(rd.head.columnline, 10);
    EXPECT_FALSE(rd.head.bysys);
    fixrec r = {};
    ASSERT_EQ(rd.next(r, err), 1) << err;
    EXPECT_EQ(r.line, 11);
    EXPECT_TRUE(issol(r));
    EXPECT_EQ(r.lat, -26.168097753);
    EXPECT_EQ(r.lon, 28.035359660);
    EXPECT_EQ(r.h, 1749.8097);
    EXPECT_EQ(r.s.q, 4);
    EXPECT_EQ(r.s.ns, 30);
    EXPECT_EQ(r.s.sdn, 0.2307);
    EXPECT_EQ(r.s.sde, 0.2098);
    EXPECT_EQ(r.s.sdu, 0.5122);
    EXPECT_EQ(r.s.sdun, 0.1660);
    EXPECT_EQ(r.s.age, 1.0);
    EXPECT_EQ(r.s.bysys[0], -1);
    // 2024-05-01 is a Wednesday of GPS week 2312
    EXPECT_EQ(r.s.gps, 2312 * 604800.0 + 3 * 86400.0 + 30.0);
    EXPECT_EQ(r.t, 3 * 86400.0 + 30.0);
    EXPECT_EQ(r.hh * 10000 + r.mm * 100 + r.ss, 30);
    EXPECT_TRUE(std::isnan(r.gdop));
    EXPECT_EQ(rd.next(r, err), 0);
    EXPECT_TRUE(rd.solcut.empty());
    EXPECT_EQ(filekind(path), 's');
}

// The peer's layouts of one epoch: GPS week and seconds (its default), a calendar date in GPS
// time or in UTC, degrees, minutes and seconds, Earth-centred x, y, z, fields separated by
// commas, microseconds: every one the same epoch and position
TEST(parsesol, the_peers_layouts_of_one_epoch)
{
    const std::string note = "% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,2:float,3:sbas,4:dgps,"
                             "5:single,6:ppp,ns=# of satellites)\n";
    const std::string cols = "   Q  ns   sdn(m)   sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdun(m) "
                             "age(s)  ratio\n";
    const std::string tail = "   5   5  15.4861   6.6955  26.0257  -7.6685  -8.5109  15.5826   "
                             "0.00    0.0\n";
    struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"week and seconds", "% program   : rnx2rtkp ver.2.4.3 b34\n" + note +
                                 "%  GPST          latitude(deg) longitude(deg)  height(m)" + cols +
                                 "2190 518400.000   59.907068557   10.754519489    67.7990" + tail},
        {"GPS date", note + "%  GPST                  latitude(deg) longitude(deg)  height(m)" +
                         cols + "2022/01/01 00:00:00.000   59.907068557   10.754519489    67.7990" +
                         tail},
        {"UTC date", note + "%  UTC                   latitude(deg) longitude(deg)  height(m)" +
                         cols + "2021/12/31 23:59:42.000   59.907068557   10.754519489    67.7990" +
                         tail},
        {"microseconds", note + "%  GPST latitude(deg) longitude(deg)  height(m)" + cols +
                             "2022/01/01 00:00:00.000000   59.907068557   10.754519489    "
                             "67.7990" +
                             tail},
        {"degrees, minutes, seconds",
         note +
             "%  GPST            latitude(d'\")   longitude(d'\")  height(m)   Q  ns   sdn(m)   "
             "sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdue(m) age(s)  ratio\n" +
             "2190 518400.000   59 54 25.44680   10 45 16.27016    67.7990" + tail},
        {"commas", note +
                       "%  GPST                , latitude(deg),longitude(deg), height(m),  Q, ns,  "
                       "sdn(m),  sde(m),  sdu(m), sdne(m), sdeu(m), sdun(m),age(s), ratio\n" +
                       "2022/01/01 00:00:00.000,  59.907068557,  10.754519489,   67.7990,  5,  5, "
                       "15.4861,  6.6955, 26.0257, -7.6685, -8.5109, 15.5826,  0.00,   0.0\n"},
        {"x, y, z",
         "% (x/y/z-ecef=WGS84,Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,ns=# of satellites)\n"
         "%  GPST              x-ecef(m)      y-ecef(m)      z-ecef(m)   Q  ns   sdx(m)   sdy(m)  "
         " sdz(m)  sdxy(m)  sdyz(m)  sdzx(m) age(s)  ratio\n"
         "2190 518400.000   3149787.9104    598263.3343   5495351.7095   5   5  11.4243   7.3111  "
         "27.8931   5.5529  -8.8118   9.2229   0.00    0.0\n"},
        {"no header", "2022/01/01 00:00:00.000   59.907068557   10.754519489    67.7990" + tail},
    };
    for (auto &c : cases) {
        fixreader rd;
        std::string err, path = fixture(c.text, ".pos");
        ASSERT_TRUE(rd.open(path, err)) << c.what << ": " << err;
        EXPECT_TRUE(rd.sol) << c.what;
        EXPECT_EQ(filekind(path), 's') << c.what;
        fixrec r = {};
        ASSERT_EQ(rd.next(r, err), 1) << c.what << ": " << err;
        EXPECT_EQ(r.s.gps, 2190 * 604800.0 + 518400.0) << c.what;
        EXPECT_EQ(r.t, 518400.0) << c.what;
        // 0.1 mm of x, y, z; 1e-5 of an arc second; 1e-9 of a degree
        double tol = c.text.find("x-ecef") != std::string::npos ? 1e-8
                     : c.text.find("d'") != std::string::npos   ? 3e-9
                                                                : 1e-9;
        EXPECT_NEAR(r.lat, 59.907068557, tol) << c.what;
        EXPECT_NEAR(r.lon, 10.754519489, tol) << c.what;
        EXPECT_NEAR(r.h, 67.7990, 2e-4) << c.what;
        EXPECT_EQ(r.s.q, 5) << c.what;
        EXPECT_EQ(r.s.ns, 5) << c.what;
        // the Earth-centred deviations turned into north, east, up are the peer's own
        EXPECT_NEAR(r.s.sdn, 15.4861, 2e-3) << c.what;
        EXPECT_NEAR(r.s.sde, 6.6955, 2e-3) << c.what;
        EXPECT_NEAR(r.s.sdu, 26.0257, 2e-3) << c.what;
        EXPECT_NEAR(r.s.sdne, -7.6685, 2e-3) << c.what;
        EXPECT_NEAR(r.s.sdeu, -8.5109, 2e-3) << c.what;
        EXPECT_NEAR(r.s.sdun, 15.5826, 2e-3) << c.what;
        EXPECT_EQ(rd.next(r, err), 0) << c.what;
    }
}

// Satellites by system in columns of their own (nsG ... nsJ), and columns the companions do not
// use (velocities) read over
TEST(parsesol, satellites_by_system_and_other_columns)
{
    std::string text =
        "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)   "
        "sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio  vn(m/s)  nsG nsE nsC\n"
        "2024/05/01 00:00:00.000  -26.168094570   28.035361044  1749.9445   1  30   0.0083   "
        "0.0059   0.0169   0.0014   0.0041   0.0021   1.00   12.5   0.001  11 9 10\n";
    fixreader rd;
    std::string err;
    ASSERT_TRUE(rd.open(fixture(text, ".pos"), err)) << err;
    EXPECT_TRUE(rd.head.bysys);
    fixrec r = {};
    ASSERT_EQ(rd.next(r, err), 1) << err;
    EXPECT_EQ(r.s.q, 1);
    EXPECT_EQ(r.s.ratio, 12.5);
    EXPECT_EQ(r.s.bysys[0], 11); // G
    EXPECT_EQ(r.s.bysys[1], -1); // R: not in the file
    EXPECT_EQ(r.s.bysys[2], 9);  // E
    EXPECT_EQ(r.s.bysys[3], 10); // C
    EXPECT_EQ(r.s.bysys[4], -1); // J
}

// What is no epoch line or no header the companions can read: the file and line named with
// what is wrong
TEST(parsesol, refuses_what_it_cannot_read)
{
    const std::string head =
        "% program   : talvex-pos 1.14\n%  GPST                  latitude(deg) longitude(deg)  "
        "height(m)   Q  ns   sdn(m)   sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n";
    auto line = [](const char *time, const char *pos, const char *q, const char *rest) {
        return std::string(time) + " " + pos + " " + q + " " + rest + "\n";
    };
    const char *t = "2024/05/01 00:00:30.000", *p = "-26.168097753 28.035359660 1749.8097",
               *rest = "0.2307 0.2098 0.5122 0.0176 0.1755 0.1660 1.00 0.0";
    struct {
        std::string epoch, why;
    } lines[] = {
        {line(t, p, "4 30", "0.2307 0.2098"), "9 fields, the header's columns make 15"},
        {line(t, p, "7 30", rest),
         "quality (Q) \"7\" is none of 1 fixed, 2 float, 3 sbas, 4 dgps, 5 single, 6 ppp"},
        {line(t, p, "4 3.5", rest), "satellites (ns) \"3.5\" is not a whole number from 0 to 999"},
        {line("2024/02/30 00:00:30.000", p, "4 30", rest),
         "the time \"2024/02/30 00:00:30.000\" is no date and time"},
        {line("2190 604800", p, "4 30", rest),
         "the time \"2190 604800\" is neither a date and time nor a GPS week and its seconds"},
        {line(t, "-96.1 28.03 1749.8", "4 30", rest),
         "latitude \"-96.1\" is not a number of degrees in range"},
        {line(t, p, "4 30", "-0.2307 0.2098 0.5122 0.0176 0.1755 0.1660 1.00 0.0"),
         "a standard deviation \"-0.2307\" is below zero"},
        {line(t, p, "4 30", "0.2307 0.2098 0.5122 x 0.1755 0.1660 1.00 0.0"),
         "a standard deviation, age or ratio \"x\" is not a number"},
    };
    for (auto &l : lines) {
        fixreader rd;
        std::string err, path = fixture(head + l.epoch, ".pos");
        ASSERT_TRUE(rd.open(path, err)) << err;
        fixrec r = {};
        EXPECT_EQ(rd.next(r, err), -1) << l.epoch;
        EXPECT_EQ(err, path + ":3: " + l.why) << l.epoch;
    }
    // headers of times and positions the companions do not take: refused as the file is opened
    struct {
        std::string column, why;
    } heads[] = {
        {"%  JST   latitude(deg) longitude(deg)  height(m)   Q  ns",
         "the epochs' times are in JST: the companions read GPS time (GPST) and UTC"},
        {"%  GPST          e-baseline(m)  n-baseline(m)  u-baseline(m)   Q  ns   sde(m)",
         "the file holds east, north and up from the base (e-baseline), not positions: write the "
         "solutions as latitude, longitude and height (or x, y, z)"},
        {"%  GPST   latitude(deg) longitude(deg)  height(m)   ns", "the column line names no "
                                                                   "quality (Q)"},
    };
    for (auto &h : heads) {
        fixreader rd;
        std::string err, path = fixture("% program   : x\n" + h.column + "\n", ".pos");
        EXPECT_FALSE(rd.open(path, err)) << h.column;
        EXPECT_EQ(err, path + ":2: " + h.why);
    }
    // UTC past the table of leap seconds
    fixreader rd;
    std::string err, path = fixture("%  UTC latitude(deg) longitude(deg)  height(m)   Q  ns\n"
                                    "2030/01/01 00:00:00.000 10 20 30 5 8\n",
                                    ".pos");
    ASSERT_TRUE(rd.open(path, err)) << err;
    fixrec r = {};
    EXPECT_EQ(rd.next(r, err), -1);
    EXPECT_EQ(err, path + ":2: the epoch (UTC) falls on or after 2026-07-01, where the table of "
                          "leap seconds ends: GPS - UTC is not known there");
}

// A last line without its line end is a cut: left out and said, every line before it kept; a
// file of header alone has no epoch
TEST(fixreader, a_solution_file_cut_short_keeps_its_whole_epochs)
{
    std::string whole = std::string(poshead) + posline;
    for (std::string last : {std::string(posline).substr(0, 40), std::string(posline)}) {
        last.pop_back(); // no line end at all, whatever it holds
        fixreader rd;
        std::string err, path = fixture(whole + last, ".pos");
        ASSERT_TRUE(rd.open(path, err)) << err;
        fixrec r = {};
        ASSERT_EQ(rd.next(r, err), 1) << err;
        EXPECT_EQ(rd.next(r, err), 0) << err;
        EXPECT_EQ(rd.fixes, 1);
        EXPECT_EQ(rd.solcut, path +
                                 ":12: the last line has no line end, as a run stopped while "
                                 "writing leaves it: that epoch is left out, every one before it "
                                 "kept");
    }
    fixreader rd;
    std::string err;
    ASSERT_TRUE(rd.open(fixture(poshead, ".pos"), err)) << err;
    fixrec r = {};
    EXPECT_EQ(rd.next(r, err), 0);
    EXPECT_TRUE(rd.solcut.empty());
    EXPECT_EQ(rd.fixes, 0);
}

// The static modes, the peer's base position as latitude, longitude and height, its inputs
// without kinds (the first the rover's); a solution file in a list of files takes no marker file
TEST(parsesolhead, modes_base_positions_and_files_in_a_list)
{
    struct {
        const char *mode;
        bool stat;
    } modes[] = {{"static", true},     {"ppp-static", true}, {"Static", true},
                 {"PPP Static", true}, {"kinematic", false}, {"PPP Kinematic", false}};
    for (auto &m : modes) {
        solhead h = defaulthead();
        std::string why;
        ASSERT_TRUE(parsesolhead(std::string("% pos mode  : ") + m.mode, h, why));
        EXPECT_EQ(h.stat, m.stat) << m.mode;
    }
    solhead h = defaulthead();
    std::string why;
    for (const char *l : {"% inp file  : /a/07590920.05o", "% inp file  : /a/30400920.05o",
                          "% ref pos   : 35.132066140  139.624302130    75.8027"})
        ASSERT_TRUE(parsesolhead(l, h, why));
    EXPECT_EQ(solrover(h), "/a/07590920.05o");
    ASSERT_TRUE(h.hasref);
    EXPECT_EQ(h.ref[0], 35.132066140);
    EXPECT_EQ(h.ref[2], 75.8027);
    ASSERT_EQ(h.lines.size(), 3u);
    EXPECT_EQ(h.lines[2].first, "ref pos");

    std::string sol = fixture(std::string(poshead) + posline, ".pos");
    std::string fix = fixture("\n-26.199996 28.000320 1748.212540 2.016000e+05 8 0 0 2.96 1 11 "
                              "26 31",
                              ".93f");
    std::string mark =
        fixture(" 1 83 73 84 69 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 ", ".93m");
    std::vector<fixpair> pairs;
    std::string err;
    ASSERT_TRUE(filepairs({sol, fix, mark, sol}, false, pairs, err)) << err;
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].mark, "-");
    EXPECT_EQ(pairs[1].mark, mark);
    EXPECT_EQ(pairs[2].mark, "-");
    EXPECT_FALSE(filepairs({sol, mark}, false, pairs, err));
    EXPECT_EQ(err, mark + " is a marker file, and " + sol +
                       " a solution file: a solution file has no marker file (its epochs are one "
                       "site)");
    fixset set;
    ASSERT_TRUE(readset(sol, "", set, err)) << err;
    EXPECT_TRUE(set.sol);
    EXPECT_TRUE(set.markpath.empty());
    ASSERT_EQ(set.sites.size(), 1u);
    EXPECT_EQ(set.fixes.size(), 1u);
}
