// tests/unit/rinex/rinex_test.cpp: the RINEX observation and navigation readers
#include "tests/unit/fixtures.h"
#include "tools/rinex/rinex.h"
#include <gtest/gtest.h>

using namespace tv;

TEST(obsnext, rinex2_continuations_events_and_blank_letters)
{
    std::string t =
        "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
        "SITE A                                                      MARKER NAME\n"
        "    11    C1    L1    L2    P2    P1    S1    S2    C5    L5# / TYPES OF OBSERV\n"
        "          D1    D2                                          # / TYPES OF OBSERV\n"
        "                                                            END OF HEADER\n"
        "                            2  1\n"
        "start of kinematic data                                     COMMENT\n"
        " 21  1  1  0  0  0.0000000  0 13G01  2G03R04G05G06G07G08G09G10G11G12 0.000123456\n"
        "                                G13\n";
    for (int k = 0; k < 13; k++)
        t += "  20000001.000 5  10000000.000 6\n"
             "                                                                          12.5\n"
             "\n";
    t += " 21  1  1  0  0 30.0000000  3  2\n"
         "SITE B                                                      MARKER NAME\n"
         "  4000000.0000  3000000.0000  4000000.0000                  APPROX POSITION XYZ\n";
    obsreader r;
    ASSERT_TRUE(obsopen(r, fixture(t, ".21o"))) << r.err;
    EXPECT_EQ(r.h.marker, "SITE A");
    ASSERT_EQ(r.h.types2.size(), 11u);
    EXPECT_EQ(r.h.types2[10], "D2");
    obsepoch e;
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    EXPECT_EQ(e.flag, 2);
    EXPECT_FALSE(e.dated) << "an event may leave its date blank";
    ASSERT_EQ(e.extra.size(), 1u);
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    EXPECT_EQ(e.flag, 0);
    ASSERT_EQ(e.sats.size(), 13u);
    EXPECT_EQ(e.sats[1].sys, 'G') << "a blank letter is GPS";
    EXPECT_EQ(e.sats[1].prn, 2);
    EXPECT_EQ(e.sats[3].sys, 'R');
    EXPECT_EQ(e.sats[12].prn, 13);
    EXPECT_TRUE(e.hasclk);
    EXPECT_DOUBLE_EQ(e.clk, 0.000123456);
    // the fields of one satellite: 16 characters each over its three lines
    const char *rec = e.data.data() + e.sats[12].off;
    EXPECT_EQ(std::string(rec, 16), "  20000001.000 5");
    EXPECT_EQ(std::string(rec + 16 * 9, 14), "          12.5");
    EXPECT_EQ(e.t, cli::gpssec(2021, 1, 1, 0, 0, 0.0));
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    EXPECT_EQ(e.flag, 3);
    EXPECT_EQ(e.extra.size(), 2u);
    EXPECT_EQ(obsnext(r, e), 0);
}

TEST(obsnext, rinex3_type_continuations_and_cut_epochs)
{
    std::string h =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
        "G   15 C1C L1C D1C S1C C1W S1W C2W L2W D2W S2W C2L L2L D2L  SYS / # / OBS TYPES\n"
        "       S2L C5Q                                              SYS / # / OBS TYPES\n"
        "E    2 C1X L1X                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n";
    std::string ep = "> 2022 01 01 00 00  0.0000000  0  2       0.000000000001\n"
                     "G01  20000000.000 7\n"
                     "E02  21000000.000   100000000.00018\n";
    obsreader r;
    ASSERT_TRUE(obsopen(r, fixture(h + ep, ".rnx"))) << r.err;
    ASSERT_EQ(r.h.types3['G' - 'A'].size(), 15u);
    EXPECT_EQ(r.h.types3['G' - 'A'][14], "C5Q");
    obsepoch e;
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    EXPECT_EQ(e.sats[0].ntypes, 15);
    EXPECT_EQ(e.sats[1].sys, 'E');
    EXPECT_EQ(std::string(e.data.data() + e.sats[1].off + 16, 16), " 100000000.00018");
    // bad epochs: the message names the line
    struct {
        std::string body, message;
    } cases[] = {
        {"> 2022 01 01 00 00  0.0000000  0  2\nG01  20000000.000\n",
         ":7: the file ends inside an epoch (1 of 2 satellites)"},
        {"> 2022 01 01 00 00  0.0000000  0  2\nG01  20000000.000\n> 2022 01 01 00 00 30.0000000  0 "
         " 1\n",
         ":8: an epoch line where satellite 2 of 2 was due"},
        {"> 2022 02 30 00 00  0.0000000  0  0\n",
         ":6: an impossible epoch date or time: 2022-02-30 00:00:00.0000000"},
        {"G01  20000000.000\n",
         ":6: expected an epoch line (starting with >): 'G01  20000000.000'"},
        {"> 2022 01 01 00 00  0.0000000  0  1\nX01  20000000.000\n", ":7: not a satellite: 'X01'"},
    };
    for (auto &c : cases) {
        obsreader b;
        std::string f = fixture(h + c.body, ".rnx");
        ASSERT_TRUE(obsopen(b, f)) << b.err;
        int k;
        while ((k = obsnext(b, e)) > 0) {}
        EXPECT_EQ(k, -1) << c.body;
        EXPECT_EQ(b.err, f + c.message) << c.body;
    }
}

TEST(navread, gps_records_of_every_version)
{
    const std::string orbit =
        "     2.400000000000D+01 5.660031014388D+01 5.232704011835D-09 7.147169468173D-01\n"
        "    -5.737730252808D-06 1.130185790357D-02-5.120710308404D-06 5.153749399711D+03\n"
        "     1.728000000000D+05 7.198235611717D-08 3.119581932553D-01-6.671250612382D-08\n"
        "     9.600000000000D-01 2.000000000000D+02 1.000000000000D+00 8.000000000000D-09\n"
        "     1.000000000000D-10 1.000000000000D+00 2.138000000000D+03\n"
        "     2.000000000000D+00 0.000000000000D+00 0.000000000000D+00 2.400000000000D+01\n"
        "     1.656000000000D+05 4.000000000000D+00\n";
    std::string v3 =
        "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
        "GPSA   1.1176D-08 -1.4901D-08 -5.9605D-08  1.1921D-07       IONOSPHERIC CORR\n"
        "                                                            END OF HEADER\n"
        "R05 2021 01 02 00 00 00 1.0E-05 0.0E+00 0.0E+00\n"
        "     1.0E+04 1.0E+00 0.0E+00 0.0E+00\n     1.0E+04 1.0E+00 0.0E+00 0.0E+00\n"
        "     1.0E+04 1.0E+00 0.0E+00 0.0E+00\n"
        "G01 2021 01 02 00 00 00-8.307000341353D-05-4.305740840001D-13 0.000000000000D+00\n" +
        orbit + "G02 2021 01 02 00 00 00-8.307000341353D-05\n" + orbit.substr(0, 160);
    navfile nf;
    std::string err;
    ASSERT_TRUE(navread(fixture(v3, ".rnx"), 0, nf, err)) << err;
    ASSERT_EQ(nf.recs.size(), 1u);
    EXPECT_EQ(nf.other, 1);
    EXPECT_EQ(nf.rejected, 1) << "G02 is cut short";
    EXPECT_EQ(nf.recs[0].prn, 1);
    EXPECT_DOUBLE_EQ(nf.recs[0].v[ntoe], 172800.0);
    EXPECT_EQ(nf.recs[0].blanks, 3) << "a blank spare on line 6, the two of the last line";
    EXPECT_EQ(nf.ion[0].substr(0, 14), "    1.1176D-08");
    std::string v4 =
        "     4.00           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        "> STO G01 GPUT\n    2.1E+05 1.0E+00\n"
        "> EPH E11 INAV\nE11 2021 01 02 00 00 00 1.0E-05 0.0E+00 0.0E+00\n" +
        orbit +
        "> EPH G01 LNAV\nG01 2021 01 02 00 00 00-8.307000341353D-05-4.305740840001D-13 "
        "0.000000000000D+00\n" +
        orbit + "> ION G01 LNAV\n    1.0E-08 1.0E-08\n";
    navfile n4;
    ASSERT_TRUE(navread(fixture(v4, ".rnx"), 0, n4, err)) << err;
    ASSERT_EQ(n4.recs.size(), 1u);
    EXPECT_EQ(n4.other, 1);
    EXPECT_EQ(n4.otherkinds, 2);
    EXPECT_DOUBLE_EQ(n4.recs[0].v[nsqrta], 5153.749399711);
    // the wrong kinds of file
    struct {
        std::string text, message;
    } bad[] = {
        {"     2.11           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n",
         ":1: no GPS data: RINEX 2.11 GLONASS navigation data"},
        {"     3.04           N: GNSS NAV DATA    E: GALILEO          RINEX VERSION / TYPE\n",
         ":1: no GPS data: RINEX 3.04 navigation data, Galileo"},
        {"     4.03           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n",
         ":1: RINEX 4.03 navigation data, mixed systems: this version is not supported (2.10, "
         "2.11, 3.00 to 3.05 and 4.00 to 4.02 are)"},
        {"just text\n", ":1: not a RINEX file: no RINEX VERSION / TYPE on its first line"},
    };
    for (auto &b : bad) {
        navfile x;
        std::string f = fixture(b.text, ".rnx");
        EXPECT_FALSE(navread(f, 0, x, err));
        EXPECT_EQ(err, f + b.message);
    }
}

TEST(obsopen, time_of_first_obs_as_real_headers_write_it)
{
    const std::string head =
        "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n";
    const std::string end =
        "                                                            END OF HEADER\n";
    struct {
        const char *line;
        bool ok;
        double sec;
        const char *sys;
    } cases[] = {
        {"  2002     1    30     0     0    0.000000                  TIME OF FIRST OBS", true, 0,
         "GPS"},
        {"  2021     1     1    23    59   59.9999999     GPS         TIME OF FIRST OBS", true,
         59.9999999, "GPS"},
        {"  2021     1     1     0     0   15.0000000     GLO         TIME OF FIRST OBS", true, 15,
         "GLO"},
        {"2021 1 1 0 0 15.5 GAL                                       TIME OF FIRST OBS", true,
         15.5, "GAL"},
        {"  2021     2    30     0     0    0.0000000     GPS         TIME OF FIRST OBS", false, 0,
         "GPS"},
        {"  2021     1     1     0     0                              TIME OF FIRST OBS", false, 0,
         "GPS"},
    };
    for (auto &c : cases) {
        obsreader r;
        ASSERT_TRUE(obsopen(r, fixture(head + c.line + "\n" + end, ".21o"))) << r.err;
        EXPECT_EQ(r.h.firstline, 2) << c.line;
        EXPECT_EQ(r.h.firstok, c.ok) << c.line;
        EXPECT_EQ(r.h.timesys, c.sys) << c.line;
        if (c.ok) { EXPECT_EQ(r.h.first.s, c.sec) << c.line; }
    }
    obsreader none;
    ASSERT_TRUE(obsopen(none, fixture(head + end, ".21o"))) << none.err;
    EXPECT_EQ(none.h.firstline, 0);
}
