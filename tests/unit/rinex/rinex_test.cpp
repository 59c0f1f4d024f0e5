// tests/unit/rinex/rinex_test.cpp: the RINEX observation and navigation readers
#include "rinex/rinex.h"
#include "tests/unit/fixtures.h"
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
    EXPECT_EQ(e.t, gpssec(2021, 1, 1, 0, 0, 0.0));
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
    EXPECT_EQ(nf.rejected, 0);
    EXPECT_NE(nf.cut.find(":18: the file ends inside a navigation record (2 of 8 lines), its "
                          "last line has no line end: that record (line 16) is left out"),
              std::string::npos)
        << "G02, cut short at the end: " << nf.cut;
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
    EXPECT_EQ(n4.otherkinds, 1) << "the STO record";
    EXPECT_NE(n4.cut.find("the file ends inside a navigation record (1 of 3 lines)"),
              std::string::npos)
        << "the ionosphere record at the end, cut short: " << n4.cut;
    EXPECT_DOUBLE_EQ(n4.recs[0].v[nsqrta], 5153.749399711);
    // the wrong kinds of file
    // files of other systems: read, with no GPS record, and named for what they are
    struct {
        std::string text, kind;
    } others[] = {
        {"     2.11           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n",
         "RINEX 2.11 GLONASS navigation data"},
        {"     3.04           N: GNSS NAV DATA    E: GALILEO          RINEX VERSION / TYPE\n",
         "RINEX 3.04 navigation data, Galileo"},
    };
    for (auto &o : others) {
        navfile x;
        EXPECT_TRUE(navread(fixture(o.text, ".rnx"), 0, x, err)) << err;
        EXPECT_EQ(x.nogps, o.kind);
        EXPECT_TRUE(x.recs.empty());
    }
    struct {
        std::string text, message;
    } bad[] = {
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

// A file that ends inside an epoch (a transfer broken off, a last line without its line end)
// keeps the epochs before it: the reader ends there and says where, what was left out and why.
TEST(obsnext, a_file_cut_short_keeps_its_whole_epochs)
{
    const std::string h2 =
        "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
        "     6    C1    L1    L2    P2    S1    S2                  # / TYPES OF OBSERV\n"
        "                                                            END OF HEADER\n";
    const std::string sat = "  20000001.000    10000000.000 6  10000000.000 5  20000002.000\n"
                            "          45.0          40.0\n";
    // epochs of 13 satellites (a continuation of the list); the third starts at line 4 + 2 * 28
    std::string t2 = h2;
    for (int e = 0; e < 3; e++) {
        char b[120];
        std::snprintf(b, sizeof b, " 21  1  1  0  0 %2d.0000000  0 13", e * 10);
        t2 += std::string(b) + "G01G02G03G04G05G06G07G08G09G10G11G12\n" + std::string(32, ' ') +
              "G13\n";
        for (int k = 0; k < 13; k++) t2 += sat;
    }
    const std::string h3 =
        "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n";
    std::string t3 = h3;
    for (int e = 0; e < 3; e++) {
        char b[80];
        std::snprintf(b, sizeof b, "> 2021 01 01 00 00 %2d.0000000  0  2\n", e * 10);
        t3 += b;
        t3 += "G01  20000001.000   100000000.000\nG02  21000001.000   110000000.000\n";
    }
    t3 += "> 2021 01 01 00 00 30.0000000  4  1\n";
    const std::string left2 = ": that epoch (line 60) is left out, every one before it kept";
    const std::string left3 = ": that epoch (line 10) is left out, every one before it kept";
    struct {
        std::string text, cut;
        int epochs;
    } cases[] = {
        {t2, "", 3},
        {t2.substr(0, t2.size() - 1),
         ":87: the file ends inside an epoch (inside the observations of satellite 13 of 13), its "
         "last line has no line end" +
             left2,
         2},
        {t2.substr(0, t2.size() - 20),
         ":87: the file ends inside an epoch (inside the observations of satellite 13 of 13), its "
         "last line has no line end" +
             left2,
         2},
        {t2.substr(0, t2.size() - sat.size()),
         ":85: the file ends inside an epoch (12 of 13 satellites)" + left2, 2},
        {t2.substr(0, t2.find('\n', t2.rfind(" 21  1  1")) + 1),
         ":60: the file ends inside an epoch line" + left2, 2},
        {t2.substr(0, t2.rfind(" 21  1  1") + 10),
         ":60: its last line has no line end: every epoch before it kept", 2},
        {t3,
         ":13: the file ends inside an event record (0 of 1 lines): that event record (line 13) "
         "is left out, every one before it kept",
         3},
        {t3.substr(0, t3.rfind("G02")),
         ":11: the file ends inside an epoch (1 of 2 satellites)" + left3, 2},
        {t3.substr(0, t3.rfind("G02") + 5),
         ":12: the file ends inside an epoch (1 of 2 satellites), its last line has no line end" +
             left3,
         2},
    };
    for (auto &c : cases) {
        obsreader r;
        std::string f = fixture(c.text, c.text[5] == '2' ? ".21o" : ".rnx");
        ASSERT_TRUE(obsopen(r, f)) << r.err;
        obsepoch e;
        int k, n = 0;
        while ((k = obsnext(r, e)) > 0) n += e.flag < 2;
        EXPECT_EQ(k, 0) << r.err;
        EXPECT_EQ(n, c.epochs) << c.cut;
        EXPECT_EQ(r.cut, c.cut.empty() ? "" : f + c.cut);
    }
}

// The header lines an event record carries are kept: one longer than a header line is an error
// with its line number (64 000 characters a line would cost 64 MB in a record of 999 lines);
// blanks beyond the 80 columns are only blanks
TEST(obsnext, an_event_line_longer_than_a_header_line_is_refused)
{
    const std::string h =
        "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
        "     2    C1    L1                                          # / TYPES OF OBSERV\n"
        "                                                            END OF HEADER\n"
        "                            4  2\n"
        "a comment                                                   COMMENT\n";
    struct {
        std::string line;
        bool ok;
    } cases[] = {
        {std::string(60, 'x') + "COMMENT", true},
        {std::string(60, 'x') + "COMMENT" + std::string(64000, ' '), true},
        {std::string(60, 'x') + "COMMENT" + std::string(14, ' ') + "y", false},
        {std::string(64000, 'x'), false},
    };
    for (auto &c : cases) {
        obsreader r;
        std::string f = fixture(h + c.line + "\n", ".21o");
        ASSERT_TRUE(obsopen(r, f)) << r.err;
        obsepoch e;
        int k = obsnext(r, e);
        EXPECT_EQ(k, c.ok ? 1 : -1) << c.line.size();
        if (c.ok) {
            ASSERT_EQ(e.extra.size(), 2u);
            EXPECT_EQ(e.extra[1], c.line.substr(0, 67));
        } else {
            size_t len = c.line.find_last_not_of(' ') + 1;
            EXPECT_EQ(r.err, f + ":6: a header line of " + std::to_string(len) +
                                 " characters in an event record (at most 80)");
        }
    }
}

// A record's first line of any length, in every version: never an exception, a record too short
// to read is rejected with its line
TEST(navread, a_first_line_of_any_length_is_read_or_rejected)
{
    const std::string rest =
        "     2.400000000000D+01 5.660031014388D+01 5.232704011835D-09 7.147169468173D-01\n"
        "    -5.737730252808D-06 1.130185790357D-02-5.120710308404D-06 5.153749399711D+03\n"
        "     1.728000000000D+05 7.198235611717D-08 3.119581932553D-01-6.671250612382D-08\n"
        "     9.600000000000D-01 2.000000000000D+02 1.000000000000D+00 8.000000000000D-09\n"
        "     1.000000000000D-10 1.000000000000D+00 2.138000000000D+03\n"
        "     2.000000000000D+00 0.000000000000D+00 0.000000000000D+00 2.400000000000D+01\n"
        "     1.656000000000D+05 4.000000000000D+00\n";
    const std::string first2 =
        " 1 21  1  2  0  0  0.0-8.307000341353D-05-4.305740840001D-13 0.000000000000D+00";
    const std::string first3 =
        "G01 2021 01 02 00 00 00-8.307000341353D-05-4.305740840001D-13 0.000000000000D+00";
    std::string rest2; // RINEX 2: the same lines with three blanks before the fields
    for (size_t p = 0; p < rest.size(); p = rest.find('\n', p) + 1)
        rest2 += rest.substr(p + 1, rest.find('\n', p) - p);
    struct {
        const char *head;
        const std::string *first;
        const char *lead; // a RINEX 4 record's own line
        const std::string *rest;
    } versions[] = {
        {"     2.11           N: GPS NAV DATA                         RINEX VERSION / TYPE\n",
         &first2, "", &rest2},
        {"     3.04           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\n",
         &first3, "", &rest},
        {"     4.00           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n",
         &first3, "> EPH G01 LNAV\n", &rest},
    };
    for (auto &v : versions)
        for (size_t len = 1; len <= v.first->size(); len++) {
            if (v.first->find_first_not_of(' ') >= len) continue; // a blank line: no record
            std::string text = std::string(v.head) +
                               "                                                            END "
                               "OF HEADER\n" +
                               v.lead + v.first->substr(0, len) + "\n" + *v.rest;
            navfile nf;
            std::string err;
            bool read = false;
            try {
                read = navread(fixture(text, ".nav"), 0, nf, err);
            } catch (...) {
                ADD_FAILURE() << "an exception, " << v.head << " first line of " << len;
                continue;
            }
            EXPECT_TRUE(read) << err;
            EXPECT_EQ(nf.recs.size() + static_cast<size_t>(nf.rejected), 1u) << len;
            if (len == v.first->size()) { EXPECT_EQ(nf.recs.size(), 1u) << v.head << nf.rejectwhy; }
            if (nf.rejected) { EXPECT_EQ(nf.rejectwhy.substr(0, 2), "3:") << len; }
        }
    // RINEX 4 record lines of any length
    for (const char *l : {">", "> ", "> EPH", "> EPH ", "> EPH G", "> ION", "> ION G01"}) {
        std::string text = std::string(versions[2].head) +
                           "                                                            END OF "
                           "HEADER\n" +
                           l + "\n" + first3 + "\n" + rest;
        navfile nf;
        std::string err;
        EXPECT_NO_THROW(navread(fixture(text, ".nav"), 0, nf, err)) << l;
    }
}

// The same record read again is dropped as it is read: the records kept are the distinct ones,
// whatever the file repeats
TEST(navread, a_record_read_again_is_dropped_as_it_is_read)
{
    const std::string head =
        "     2.11           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n";
    auto rec = [](int prn, int hour) {
        char b[100];
        std::snprintf(b, sizeof b,
                      "%2d 21  1  2 %2d  0  0.0-8.307000341353D-05-4.305740840001D-13 "
                      "0.000000000000D+00\n",
                      prn, hour);
        return std::string(b) +
               "    2.400000000000D+01 5.660031014388D+01 5.232704011835D-09 7.147169468173D-01\n"
               "   -5.737730252808D-06 1.130185790357D-02-5.120710308404D-06 5.153749399711D+03\n"
               "    1.728000000000D+05 7.198235611717D-08 3.119581932553D-01-6.671250612382D-08\n"
               "    9.600000000000D-01 2.000000000000D+02 1.000000000000D+00 8.000000000000D-09\n"
               "    1.000000000000D-10 1.000000000000D+00 2.138000000000D+03\n"
               "    2.000000000000D+00 0.000000000000D+00 0.000000000000D+00 2.400000000000D+01\n"
               "    1.656000000000D+05 4.000000000000D+00\n";
    };
    std::string text = head;
    for (int k = 0; k < 20000; k++) text += rec(1, 0);
    text += rec(2, 0) + rec(1, 2) + rec(1, 0);
    navfile nf;
    std::string err;
    ASSERT_TRUE(navread(fixture(text, ".21n"), 0, nf, err)) << err;
    ASSERT_EQ(nf.recs.size(), 3u) << nf.rejected << " rejected: " << nf.rejectwhy;
    EXPECT_EQ(nf.duplicates, 20000);
    EXPECT_EQ(nf.recs[0].line, 3) << "the first one read stays";
    EXPECT_EQ(nf.recs[1].prn, 2);
    EXPECT_EQ(nf.recs[2].hour, 2);
}

// RINEX 4 carries the broadcast ionosphere as records: those of GPS (LNAV) are read into ION
// ALPHA and ION BETA text, distinct ones kept; another system's, or one that cannot be read, is not
TEST(navread, rinex4_ionosphere_records)
{
    const std::string head =
        "     4.01           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n";
    const std::string ion =
        "> ION G01 LNAV\n"
        "    2022 01 01 00 00 00 1.024454832077E-08 2.235174179077E-08-5.960464477539E-08\n"
        "    -1.192092895508E-07 9.011200000000E+04 1.638400000000E+05-6.553600000000E+04\n"
        "    -5.242880000000E+05 0.000000000000E+00\n";
    std::string later = ion;
    later.replace(later.find("2022 01 01 00"), 13, "2022 01 01 06");
    later.replace(later.find("1.024454832077"), 14, "1.117587089539");
    std::string galileo = "> ION E01 IFNV\n"
                          "    2022 01 01 00 00 00 4.425000000000E+01 2.343750000000E-01 "
                          "0.000000000000E+00\n"
                          "     0.000000000000E+00\n";
    std::string bad = ion;
    bad.replace(bad.find("2.235174179077E-08"), 18, "2.235174179077X-08");
    navfile nf;
    std::string err;
    std::string f = fixture(head + ion + galileo + ion + bad + later, ".rnx");
    ASSERT_TRUE(navread(f, 3, nf, err)) << err;
    ASSERT_EQ(nf.ions.size(), 2u) << "the same one twice is one";
    EXPECT_EQ(nf.ions[0].line, 3);
    EXPECT_EQ(nf.ions[0].file, 3);
    EXPECT_EQ(nf.ions[0].t, gpssec(2022, 1, 1, 0, 0, 0));
    EXPECT_EQ(nf.ions[0].ion[0],
              "    1.0245D-08  2.2352D-08 -5.9605D-08 -1.1921D-07" + std::string(10, ' '));
    EXPECT_EQ(nf.ions[0].ion[1],
              "    9.0112D+04  1.6384D+05 -6.5536D+04 -5.2429D+05" + std::string(10, ' '));
    EXPECT_EQ(nf.ions[1].t, gpssec(2022, 1, 1, 6, 0, 0));
    EXPECT_EQ(nf.ions[1].ion[0].substr(0, 14), "    1.1176D-08");
    EXPECT_EQ(nf.ionbad, 1);
    EXPECT_EQ(nf.otherkinds, 1) << "Galileo's";
}

TEST(obsnext, an_event_record_s_header_lines_taken_as_the_header_s)
{
    // RINEX 2: new types over a continuation line (the epochs after it read by them), a new site
    // with its position and antenna; RINEX 3: one system's types replaced, the others kept
    std::string t2 =
        "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
        "     4    C1    L1    L2    P2                              # / TYPES OF OBSERV\n"
        "                                                            END OF HEADER\n"
        " 21  1  1  0  0  0.0000000  0  1G01\n"
        "  20000001.000    100000000.000 7  80000000.000 7  20000002.000\n"
        " 21  1  1  0  0 15.0000000  4  2\n"
        "    10    P2    L2    L1    C1    D1    D2    S1    S2    C5# / TYPES OF OBSERV\n"
        "          L5                                                # / TYPES OF OBSERV\n"
        " 21  1  1  0  0 30.0000000  0  1G01\n"
        "  20000012.000    80000011.000 7 100000011.000 7  20000011.000\n"
        "                                                  24000011.000\n"
        " 21  1  1  0  0 45.0000000  3  4\n"
        "SITE B                                                      MARKER NAME\n"
        "  4000000.0000  3000000.0000  4000000.0000                  APPROX POSITION XYZ\n"
        "        1.2340        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n"
        "a comment                                                   COMMENT\n";
    obsreader r;
    ASSERT_TRUE(obsopen(r, fixture(t2, ".21o"))) << r.err;
    obsepoch e;
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    EXPECT_FALSE(e.newtypes);
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    EXPECT_EQ(e.flag, 4);
    EXPECT_TRUE(e.newtypes);
    EXPECT_EQ(e.typesys, "G");
    ASSERT_EQ(r.h.types2.size(), 10u);
    EXPECT_EQ(r.h.types2[0], "P2");
    EXPECT_EQ(r.h.types2[9], "L5");
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    ASSERT_EQ(e.sats.size(), 1u);
    EXPECT_EQ(e.sats[0].ntypes, 10);
    const char *rec = e.data.data() + e.sats[0].off;
    EXPECT_EQ(std::string(rec + 16 * 3, 14), "  20000011.000") << "C1, fourth now";
    EXPECT_EQ(std::string(rec + 16 * 8, 14), "  24000011.000") << "C5, on the second line";
    ASSERT_EQ(obsnext(r, e), 1) << r.err;
    EXPECT_EQ(e.flag, 3);
    EXPECT_FALSE(e.newtypes);
    EXPECT_TRUE(e.newmarker);
    EXPECT_EQ(e.marker, "SITE B");
    EXPECT_TRUE(e.newpos);
    EXPECT_EQ(e.pos[1], 3000000.0);
    ASSERT_EQ(e.sitelines.size(), 3u);
    EXPECT_EQ(e.sitelines[0].substr(0, 6), "SITE B");
    EXPECT_EQ(e.sitelines[2].substr(60), "ANTENNA: DELTA H/E/N");

    std::string t3 =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "E    2 C1X L1X                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n"
        "> 2021 01 01 00 00  0.0000000  4  1\n"
        "G    3 L1C C2W C1C                                          SYS / # / OBS TYPES\n"
        "> 2021 01 01 00 00 30.0000000  0  2\n"
        "G01 100000001.000    20000002.000    20000003.000\n"
        "E11  22000001.000   110000001.000\n";
    obsreader r3;
    ASSERT_TRUE(obsopen(r3, fixture(t3, ".rnx"))) << r3.err;
    ASSERT_EQ(obsnext(r3, e), 1) << r3.err;
    EXPECT_TRUE(e.newtypes);
    EXPECT_EQ(e.typesys, "G");
    ASSERT_EQ(obsnext(r3, e), 1) << r3.err;
    ASSERT_EQ(e.sats.size(), 2u);
    EXPECT_EQ(e.sats[0].ntypes, 3);
    EXPECT_EQ(e.sats[1].ntypes, 2);
    EXPECT_EQ(typesof(r3.h, 'G')[2], "C1C");
    EXPECT_EQ(typesof(r3.h, 'E')[0], "C1X");
}

TEST(navread, a_whole_last_record_without_its_last_line_end_is_read)
{
    // the record's eighth line, the last of the file, without its line end: whole when its
    // fields are all there to their last column (one, two or four of them), a cut when a field
    // lost columns (its exponent, or more); RINEX 2 and RINEX 3 alike
    const std::string first2 =
        " 1 21  1  2  0  0  0.0-8.307000341353D-05-4.305740840001D-13 0.000000000000D+00\n";
    const std::string first3 =
        "G01 2021 01 02 00 00 00-8.307000341353D-05-4.305740840001D-13 0.000000000000D+00\n";
    const std::string lines[6] = {
        " 2.400000000000D+01 5.660031014388D+01 5.232704011835D-09 7.147169468173D-01\n",
        "-5.737730252808D-06 1.130185790357D-02-5.120710308404D-06 5.153749399711D+03\n",
        " 1.728000000000D+05 7.198235611717D-08 3.119581932553D-01-6.671250612382D-08\n",
        " 9.600000000000D-01 2.000000000000D+02 1.000000000000D+00 8.000000000000D-09\n",
        " 1.000000000000D-10 1.000000000000D+00 2.138000000000D+03 0.000000000000D+00\n",
        " 2.000000000000D+00 0.000000000000D+00 0.000000000000D+00 2.400000000000D+01\n"};
    struct {
        const char *what, *last;
        size_t recs;
        bool cut;
    } cases[] = {
        {"the transmission time", " 1.656000000000D+05", 1, false},
        {"and the fit interval", " 1.656000000000D+05 4.000000000000D+00", 1, false},
        {"four fields",
         " 1.656000000000D+05 4.000000000000D+00 0.000000000000D+00 "
         "0.000000000000D+00",
         1, false},
        {"the exponent lost", " 1.656000000000D+05 4.000000000000D", 0, true},
        {"a column lost", " 1.656000000000D+05 4.000000000000D+0", 0, true},
        {"half a field", " 1.656000000000D+05 4.0000", 0, true},
        {"a blank too many", " 1.656000000000D+05 ", 0, true},
    };
    for (int v = 2; v <= 3; v++)
        for (auto c : cases) {
            std::string pre = v == 2 ? "   " : "    ";
            std::string t = v == 2 ? "     2.11           N: GPS NAV DATA                         "
                                     "RINEX VERSION / TYPE\n"
                                   : "     3.04           N: GNSS NAV DATA    G: GPS              "
                                     "RINEX VERSION / TYPE\n";
            t += "                                                            END OF HEADER\n";
            t += v == 2 ? first2 : first3;
            for (const std::string &l : lines) t += pre + l;
            t += pre + c.last;
            navfile nf;
            std::string err;
            std::string what = std::string(c.what) + ", RINEX " + std::to_string(v);
            ASSERT_TRUE(navread(fixture(t, v == 2 ? ".21n" : ".rnx"), 0, nf, err)) << err;
            EXPECT_EQ(nf.recs.size(), c.recs) << what;
            EXPECT_EQ(nf.rejected, 0) << what;
            EXPECT_EQ(!nf.cut.empty(), c.cut) << what << ": " << nf.cut;
            if (c.recs) { EXPECT_DOUBLE_EQ(nf.recs[0].v[ntoe], 172800.0) << what; }
        }
}
