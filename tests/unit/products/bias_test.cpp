// tests/unit/products/bias_test.cpp: the Bias-SINEX and DCB reader and the look-up of biases,
// and the BLQ reader
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tv;

namespace {

const double t0 = gpssec(2022, 1, 1, 0, 0, 0.0);
constexpr double mns = 0.299792458; // m per ns

// a Bias-SINEX 1.00 file: a day's OSBs and DSBs of G01, a station's DSB, and a Galileo phase
// bias in cycles given as time stamps
std::string sinex()
{
    return "%=BIA 1.00 COD 2022:002:00000 COD 2022:001:00000 2022:002:00000 R 00000004\n"
           "+FILE/REFERENCE\n"
           " DESCRIPTION       CODE, Astronomical Institute, University of Bern\n"
           "-FILE/REFERENCE\n"
           "+BIAS/DESCRIPTION\n"
           " BIAS_MODE                               ABSOLUTE\n"
           " TIME_SYSTEM                             G\n"
           "-BIAS/DESCRIPTION\n"
           "+BIAS/SOLUTION\n"
           "*BIAS SVN_ PRN STATION__ OBS1 OBS2 BIAS_START____ BIAS_END______ UNIT "
           "__ESTIMATED_VALUE____ _STD_DEV___\n"
           " OSB  G063 G01           C1C       2022:001:00000 2022:002:00000 ns                 "
           "10.2472      0.0103\n"
           " OSB  G063 G01           C1W       2022:001:00000 2022:001:43200 ns                 "
           "11.0000      0.0100\n"
           " OSB  G063 G01           C1W       2022:001:43200 2022:002:00000 ns                 "
           "11.5000      0.0100\n"
           " DSB  G063 G01           C1C  C1W  2022:001:00000 2022:002:00000 ns                 "
           "-0.5373      0.0054\n"
           " DSB            ALGO     C1C  C2W  2022:001:00000 2022:002:00000 ns                  "
           "2.0000\n"
           " OSB  E211 E02           L1C       2022:001:00000                cyc                 "
           "0.1000\n"
           " OSB  E211 E02           L1C       2022:001:03600                cyc                 "
           "0.3000\n"
           "-BIAS/SOLUTION\n"
           "%=ENDBIA\n";
}

} // namespace

TEST(biasread, bias_sinex_records_and_look_ups)
{
    biasdata d;
    std::string err, why;
    ASSERT_EQ(biasread(fixture(sinex(), ".bia"), d, err), 1) << err;
    EXPECT_EQ(d.mode, "ABSOLUTE");
    EXPECT_EQ(d.timesys, "G");
    ASSERT_EQ(d.recs.size(), 7u);
    EXPECT_TRUE(d.cut.empty()) << d.cut;
    EXPECT_EQ(d.recs[0].start, t0);
    EXPECT_EQ(d.recs[0].end, t0 + 86400.0);
    EXPECT_EQ(d.recs[0].svn, "G063");
    EXPECT_EQ(d.recs[4].site, "ALGO");
    double v, s;
    bool cyc;
    ASSERT_EQ(biasat(d, "OSB", 'G', 1, "C1C", "", t0 + 100.0, v, s, cyc, why), 1) << why;
    EXPECT_NEAR(v, 10.2472 * mns, 1e-12);
    EXPECT_NEAR(s, 0.0103 * mns, 1e-12);
    EXPECT_FALSE(cyc);
    // time-dependent: each half day its own
    ASSERT_EQ(biasat(d, "OSB", 'G', 1, "C1W", "", t0 + 43199.0, v, s, cyc, why), 1) << why;
    EXPECT_NEAR(v, 11.0 * mns, 1e-12);
    ASSERT_EQ(biasat(d, "OSB", 'G', 1, "C1W", "", t0 + 43200.0, v, s, cyc, why), 1) << why;
    EXPECT_NEAR(v, 11.5 * mns, 1e-12);
    EXPECT_EQ(biasat(d, "OSB", 'G', 1, "C1W", "", t0 + 86400.0, v, s, cyc, why), 0);
    EXPECT_EQ(why, "G01 OSB C1W: no bias valid at 2022-01-02 00:00:00 in " + d.files[0]);
    ASSERT_EQ(biasat(d, "DSB", 'G', 1, "C1C", "C1W", t0, v, s, cyc, why), 1) << why;
    EXPECT_NEAR(v, -0.5373 * mns, 1e-12);
    EXPECT_EQ(biasat(d, "DSB", 'G', 2, "C1C", "C1W", t0, v, s, cyc, why), 0);
    EXPECT_EQ(why, "G02 DSB C1C-C1W: no bias in " + d.files[0]);
    ASSERT_EQ(sitebiasat(d, "DSB", "algo", 0, "C1C", "C2W", t0, v, s, cyc, why), 1) << why;
    EXPECT_NEAR(v, 2.0 * mns, 1e-12);
    // time stamps: linear between them, in cycles
    ASSERT_EQ(biasat(d, "OSB", 'E', 2, "L1C", "", t0 + 900.0, v, s, cyc, why), 1) << why;
    EXPECT_TRUE(cyc);
    EXPECT_NEAR(v, 0.15, 1e-12);
    EXPECT_EQ(biasat(d, "OSB", 'E', 2, "L1C", "", t0 - 1.0, v, s, cyc, why), 0);
}

TEST(biasread, dcb_files_of_p1_p2_and_p1_c1)
{
    std::string p1c1 =
        "CODE'S MONTHLY GPS P1-C1 DCB SOLUTION, YEAR 2020, MONTH 11       04-DEC-20 06:46\n"
        "--------------------------------------------------------------------------------\n"
        "\n"
        "DIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES AND RECEIVERS:\n"
        "\n"
        "PRN / STATION NAME        VALUE (NS)  RMS (NS)\n"
        "***   ****************    *****.***   *****.***\n"
        "G01                           1.496       0.005\n"
        "R02                          -1.662       0.002\n"
        "G     ALGO 40104M002         -0.250       0.010\n"
        "\n";
    biasdata d;
    std::string err, why;
    ASSERT_EQ(biasread(fixture(p1c1, ".DCB"), d, err), 1) << err;
    ASSERT_EQ(d.recs.size(), 3u);
    double v, s;
    bool cyc;
    ASSERT_EQ(biasat(d, "DSB", 'G', 1, "C1W", "C1C", t0, v, s, cyc, why), 1) << why;
    EXPECT_NEAR(v, 1.496 * mns, 1e-12);
    EXPECT_NEAR(s, 0.005 * mns, 1e-12);
    ASSERT_EQ(biasat(d, "DSB", 'R', 2, "C1P", "C1C", t0, v, s, cyc, why), 1) << why;
    EXPECT_NEAR(v, -1.662 * mns, 1e-12);
    ASSERT_EQ(sitebiasat(d, "DSB", "ALGO 40104M002", 'G', "C1W", "C1C", t0, v, s, cyc, why), 1)
        << why;
    EXPECT_NEAR(v, -0.25 * mns, 1e-12);
    // the peer's data files, where installed
    for (const char *f : {"/usr/share/rtklib/P1C12011.DCB", "/usr/share/rtklib/P1P22011.DCB"}) {
        if (!std::filesystem::exists(f)) continue;
        biasdata p;
        ASSERT_EQ(biasread(f, p, err), 1) << err;
        EXPECT_GE(p.recs.size(), 32u) << f;
        bool p2 = std::string(f).find("P1P2") != std::string::npos;
        ASSERT_EQ(biasat(p, "DSB", 'G', 1, "C1W", p2 ? "C2W" : "C1C", t0, v, s, cyc, why), 1)
            << why;
        EXPECT_NEAR(v, (p2 ? -6.858 : 1.496) * mns, 1e-12) << f;
    }
}

TEST(biasread, bad_input_names_the_file_and_line)
{
    std::string s = sinex();
    auto with = [&](const std::string &from, const std::string &to) {
        std::string t = s;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    struct {
        std::string text, message;
    } cases[] = {
        {"garbage\n", ":1: neither a Bias-SINEX file (%=BIA) nor a DCB file (P1-P2, P1-C1 or P2-C2 "
                      "DCB on its first line)"},
        {with(" OSB  G063 G01           C1C ", " XSB  G063 G01           C1C "),
         ":11: not a bias kind (OSB, DSB, ISB): 'XSB'"},
        {with("2022:001:00000 2022:002:00000 ns                 10.2472",
              "2022:401:00000 2022:002:00000 ns                 10.2472"),
         ":11: an unreadable time of validity: '2022:401:00000 2022:002:00000'"},
        {with("ns                 10.2472", "m                  10.2472"),
         ":11: a unit that is not ns or cyc: 'm'"},
        {with("10.2472", "10.2x72"), ":11: an unreadable value: '              10.2x72'"},
    };
    for (auto &c : cases) {
        biasdata d;
        std::string err, f = fixture(c.text, ".bia");
        EXPECT_EQ(biasread(f, d, err), 0) << c.message;
        EXPECT_EQ(err, f + c.message);
    }
    biasdata d;
    std::string err, f = fixture(s.substr(0, s.find("-BIAS/SOLUTION")), ".bia");
    ASSERT_EQ(biasread(f, d, err), 1) << err;
    EXPECT_EQ(d.recs.size(), 7u);
    EXPECT_EQ(d.cut,
              f + ":17: the file ends without its %=ENDBIA line: every record before it kept");
}

// ---- BLQ --------------------------------------------------------------------------------------

TEST(blqread, stations_of_eleven_constituents)
{
    std::string s =
        "$$ Ocean loading displacement\n"
        "$$ END HEADER\n"
        "  ONSA\n"
        "$$ Computed by OLMPP\n"
        "$$ ONSA,                              lon/lat:   11.9264   57.3958    45.00\n"
        "  .00384 .00101 .00087 .00024 .00137 .00046 .00045 .00012 .00042 .00024 .00010\n"
        "  .00106 .00029 .00024 .00007 .00032 .00012 .00011 .00003 .00000 .00000 .00000\n"
        "  .00059 .00027 .00011 .00008 .00015 .00006 .00005 .00002 .00000 .00000 .00000\n"
        "   -58.8   -33.1   -79.1   -37.0   -57.5  -111.2   -58.2  -110.4     4.4     2.3     0.3\n"
        "   -99.3   -78.6  -115.6   -81.4    76.7    -6.5    72.3   -23.6     0.0     0.0     0.0\n"
        "  -143.1  -114.2  -166.7  -115.1   113.6    52.3   114.6    38.2     0.0     0.0     0.0\n"
        "  OPEC 10002M006\n"
        "  .01000 .00000 .00000 .00000 .00000 .00000 .00000 .00000 .00000 .00000 .00000\n";
    blqdata d;
    std::string err, why, f = fixture(s, ".blq");
    ASSERT_EQ(blqread(f, d, err), 1) << err;
    ASSERT_EQ(d.sites.size(), 1u);
    const blqsite *o = blqfind(d, "onsa 10402M004", why);
    ASSERT_NE(o, nullptr) << why;
    EXPECT_EQ(o->amp[0][0], 0.00384) << "M2 up";
    EXPECT_EQ(o->amp[2][10], 0.0) << "Ssa south";
    EXPECT_EQ(o->phase[0][1], -33.1) << "S2 up";
    EXPECT_EQ(o->phase[2][4], 113.6) << "K1 south";
    EXPECT_EQ(std::string(blqwaves[4]), "K1");
    EXPECT_EQ(d.cut,
              f + ":13: the file ends inside the station OPEC 10002M006 (line 12, 1 of its 6 "
                  "rows): it is left out, every one before it kept");
    EXPECT_EQ(blqfind(d, "OPEC", why), nullptr);
    EXPECT_EQ(why, "OPEC: no ocean-loading station of that name in " + f);
    std::string bad = s.substr(0, s.find("   -99.3")) + "   -99.3   -78.6\n";
    blqdata b;
    std::string g = fixture(bad, ".blq");
    EXPECT_EQ(blqread(g, b, err), 0);
    EXPECT_EQ(err, g + ":10: row 5 of station ONSA does not hold 11 numbers: '   -99.3   -78.6'");
}
