// tests/unit/positioning/navstore_test.cpp: the navigation records of every system read, merged
// and checked
#include "positioning/positioning.h"
#include "tests/unit/fixtures.h"
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::pos;

namespace {

const char *gps =
    "G30 2022 01 01 02 00 00-5.035293288529E-04-2.728484105319E-12 0.000000000000E+00\n"
    "     9.400000000000E+01-8.656250000000E+00 5.173786937564E-09-2.315157581206E-01\n"
    "    -4.135072231293E-07 5.383261595853E-03 8.381903171539E-06 5.153595811844E+03\n"
    "     5.256000000000E+05 4.284083843231E-08 2.113095554454E+00 1.154839992523E-07\n"
    "     9.359002012800E-01 2.045625000000E+02-2.751309879534E+00-8.298917111780E-09\n"
    "    -5.953819429049E-10 1.000000000000E+00 2.190000000000E+03 0.000000000000E+00\n"
    "     2.000000000000E+00 0.000000000000E+00 3.725290298462E-09 9.400000000000E+01\n"
    "     5.184180000000E+05 0.000000000000E+00\n";
const char *gal =
    "E03 2021 12 31 23 40 00-5.122874281369E-04-4.007461029687E-12 0.000000000000E+00\n"
    "     9.400000000000E+01 2.056250000000E+01 3.621579424748E-09 6.186352717279E-01\n"
    "     9.331852197647E-07 2.779125934467E-04 6.109476089478E-06 5.440603088379E+03\n"
    "     5.172000000000E+05 3.911554813385E-08 9.000859025221E-01-3.352761268616E-08\n"
    "     9.556265617049E-01 2.065312500000E+02 1.045759822128E+00-5.609519373284E-09\n"
    "     5.953819429049E-10 5.130000000000E+02 2.190000000000E+03\n"
    "     3.120000000000E+00 0.000000000000E+00 3.725290298462E-09 3.259629011154E-09\n"
    "     5.178850000000E+05\n";
const char *glo =
    "R08 2022 01 01 00 15 00-6.282329559326E-05 0.000000000000E+00 0.000000000000E+00\n"
    "     7.423335449219E+03-2.488239288330E+00 1.862645149231E-09 0.000000000000E+00\n"
    "     1.374886572266E+04-1.186802864075E+00-2.793967723846E-09 6.000000000000E+00\n"
    "     2.022299023438E+04 1.721749305725E+00-9.313225746155E-10 0.000000000000E+00\n";

std::string header3(const char *sys)
{
    return std::string("     3.04           N: GNSS NAV DATA    ") + sys +
           "                   RINEX VERSION / TYPE\n"
           "GPSA   1.2107E-08 -7.4506E-09 -5.9605E-08  1.1921E-07       IONOSPHERIC CORR\n"
           "GPSB   1.1674E+05 -2.4576E+05 -6.5536E+04  1.1141E+06       IONOSPHERIC CORR\n"
           "    18                                                      LEAP SECONDS\n"
           "                                                            END OF HEADER\n";
}

} // namespace

// A mixed file of three systems and a second file repeating one record: every record kept once,
// the repeat counted, the ionosphere and leap seconds taken, the GLONASS frequency number read
TEST(navload, every_system_merged_once)
{
    std::string a = fixture(header3("M") + gps + gal + glo, ".rnx");
    std::string b = fixture(header3("G") + gps, ".rnx");
    navstore nav;
    std::string err;
    ASSERT_TRUE(navload(nav, {a, b}, err)) << err;
    EXPECT_EQ(nav.count[sysidx('G')].kept, 1);
    EXPECT_EQ(nav.count[sysidx('G')].duplicates, 1);
    EXPECT_EQ(nav.count[sysidx('E')].kept, 1);
    EXPECT_EQ(nav.count[sysidx('R')].kept, 1);
    EXPECT_TRUE(nav.hasion);
    EXPECT_DOUBLE_EQ(nav.ion[4], 1.1674e5);
    EXPECT_EQ(nav.leap, 18);
    EXPECT_EQ(nav.glofrq[8], 6);
    const keph &e = nav.k[static_cast<size_t>(satidx('E', 3))][0];
    EXPECT_EQ(e.src, 1) << "data sources 513: I/NAV";
    EXPECT_DOUBLE_EQ(e.tgd[0], 3.725290298462e-09);
    const geph &g = nav.g[8][0];
    EXPECT_DOUBLE_EQ(g.toe, gpssec(2022, 1, 1, 0, 15, 0.0) + 18.0) << "UTC and the leap seconds";
    EXPECT_DOUBLE_EQ(g.pos[0], 7423335.449219);
    // the GPS records for the converter stay as they were: one file's GPS only
    navfile nf;
    ASSERT_TRUE(navread(a, 0, nf, err)) << err;
    EXPECT_EQ(nf.recs.size(), 1u);
    EXPECT_EQ(nf.other, 2);
    EXPECT_TRUE(nf.all.empty());
}

// Records no satellite could fly are refused as read, each named by line and reason, and the
// sound ones kept
TEST(navload, impossible_orbits_and_clocks_refused_and_named)
{
    struct {
        int line, col; // the field's line in the record and its column
        const char *value, *why;
    } cases[] = {
        {2, 23, " 1.000000000000E+00", "eccentricity"},
        {2, 23, "-5.000000000000E-01", "eccentricity"},
        {5, 4, " 1.000000000000E+05", "rate"},
        {2, 61, " 4.000000000000E+03", "orbit of"},
        {0, 23, " 5.000000000000E-02", "clock offset"},
        {4, 4, " 2.000000000000E-01", "inclination"},
    };
    for (auto &c : cases) {
        std::string bad = gps;
        size_t at = 0;
        for (int l = 0; l < c.line; l++) at = bad.find('\n', at) + 1;
        bad.replace(at + static_cast<size_t>(c.col), 19, c.value);
        std::string f = fixture(header3("M") + bad + gal, ".rnx");
        navstore nav;
        std::string err;
        ASSERT_TRUE(navload(nav, {f}, err)) << err;
        EXPECT_EQ(nav.count[sysidx('G')].kept, 0) << c.why;
        EXPECT_EQ(nav.count[sysidx('G')].refused, 1) << c.why;
        ASSERT_EQ(nav.bad.size(), 1u) << c.why;
        EXPECT_EQ(nav.bad[0].line, 6) << c.why;
        EXPECT_EQ(nav.bad[0].prn, 30) << c.why;
        EXPECT_NE(nav.bad[0].why.find(c.why), std::string::npos) << nav.bad[0].why;
        EXPECT_EQ(nav.count[sysidx('E')].kept, 1) << c.why;
    }
}

// RINEX 2 GLONASS files (g) and RINEX 4 EPH records of other kinds than those read
TEST(navreadall, rinex2_glonass_and_rinex4_records)
{
    std::string g2 =
        "     2.11           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        " 8 22  1  1  0 15  0.0-6.282329559326D-05 0.000000000000D+00 0.000000000000D+00\n"
        "    7.423335449219D+03-2.488239288330D+00 1.862645149231D-09 0.000000000000D+00\n"
        "    1.374886572266D+04-1.186802864075D+00-2.793967723846D-09 6.000000000000D+00\n"
        "    2.022299023438D+04 1.721749305725D+00-9.313225746155D-10 0.000000000000D+00\n";
    navfile nf;
    std::string err;
    ASSERT_TRUE(navreadall(fixture(g2, ".22g"), 0, nf, err)) << err;
    ASSERT_EQ(nf.all.size(), 1u);
    EXPECT_EQ(nf.all[0].sys, 'R');
    EXPECT_EQ(nf.all[0].prn, 8);
    EXPECT_DOUBLE_EQ(nf.all[0].v[10], 6.0);
    std::string v4 =
        "     4.01           N: GNSS NAV DATA    M                   RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        "> EPH G30 LNAV\n" +
        std::string(gps) + "> EPH G30 CNAV\nG30 2022 01 01 02 00 00 0 0 0\n" + "> EPH E03 INAV\n" +
        gal + "> EPH R08 FDMA\n" + glo +
        "     0.000000000000E+00 0.000000000000E+00 0.000000000000E+00 0.000000000000E+00\n" +
        "> EOP GPS LNAV\n    2022 01 01 00 00 00 0 0 0\n";
    navfile n4;
    ASSERT_TRUE(navreadall(fixture(v4, ".rnx"), 0, n4, err)) << err;
    ASSERT_EQ(n4.all.size(), 3u);
    EXPECT_STREQ(n4.all[1].type, "INAV");
    EXPECT_EQ(n4.all[2].nf, 19) << "the fifth GLONASS line of RINEX 4";
    EXPECT_EQ(n4.unused['G' - 'A'], 1) << "CNAV";
    EXPECT_EQ(n4.unused['Z' - 'A'], 1) << "EOP";
    EXPECT_EQ(n4.recs.size(), 1u) << "the converter's GPS record";
}

// toe placed by the clock's epoch, not by the week field: a week written modulo 1024 (as some
// writers give it) places the record where the full week does
TEST(navload, a_week_modulo_1024_places_the_record_as_the_full_week)
{
    std::string mod = gps;
    size_t at = mod.find(" 2.190000000000E+03");
    ASSERT_NE(at, std::string::npos);
    mod.replace(at, 19, " 1.420000000000E+02");
    navstore a, b;
    std::string err;
    ASSERT_TRUE(navload(a, {fixture(header3("G") + gps, ".rnx")}, err)) << err;
    ASSERT_TRUE(navload(b, {fixture(header3("G") + mod, ".rnx")}, err)) << err;
    const keph &ka = a.k[static_cast<size_t>(satidx('G', 30))][0],
               &kb = b.k[static_cast<size_t>(satidx('G', 30))][0];
    EXPECT_EQ(kb.week, 142);
    EXPECT_DOUBLE_EQ(ka.toe, kb.toe);
    EXPECT_DOUBLE_EQ(ka.toe, gpssec(2022, 1, 1, 2, 0, 0.0));
}
