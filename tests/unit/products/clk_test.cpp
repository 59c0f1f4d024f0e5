// tests/unit/products/clk_test.cpp: the RINEX clock reader (3.00 to 3.04), the joining of files
// and the interpolation of satellite and receiver clocks
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;

namespace {

// a header line: its contents padded to the label's column (61, or 66 in 3.04)
std::string hl(const std::string &body, const std::string &label, bool v304)
{
    std::string l = body;
    l.resize(v304 ? 65 : 60, ' ');
    return l + label + "\n";
}

std::string header(bool v304, const char *tsys = "GPS")
{
    std::string h = hl(v304 ? "3.04           C                   M"
                            : "     3.00           C                   M",
                       "RINEX VERSION / TYPE", v304);
    h += hl("TEST                TEST                20220102 000000 UTC", "PGM / RUN BY / DATE",
            v304);
    h += hl(std::string("   ") + tsys, "TIME SYSTEM ID", v304);
    h += hl("     2    AS    AR", "# / TYPES OF DATA", v304);
    h += hl("COD  CENTER FOR ORBIT DETERMINATION IN EUROPE", "ANALYSIS CENTER", v304);
    h += hl("", "END OF HEADER", v304);
    return h;
}

const double t0 = gpssec(2022, 1, 1, 0, 0, 0.0);

} // namespace

TEST(clkread, records_of_3_00_and_3_04)
{
    std::string s300 = header(false) +
                       "AS G01  2022 01 01 00 00  0.000000  2    4.691277680000E-04  1.0E-11\n"
                       "AS G01  2022 01 01 00 00 30.000000  1    4.691287680000E-04\n"
                       "AR ALGO 2022 01 01 00 00  0.000000  4   -1.0E-08  2.0E-11\n"
                       "    3.0E-13  4.0E-14\n"
                       "CR ALGO 2022 01 01 00 00  0.000000  1   -1.0E-08\n"
                       "AS E11  2022 01 01 00 00  0.000000  1   -1.250000000000E-05\n";
    std::string s304 =
        header(true, "GAL") +
        "AS G01       2022 01 01 00 01  0.000000  2    4.691297680000E-04    1.000000000000E-11\n"
        "AR ALGO00CAN 2022 01 01 00 00 30.000000  1   -1.100000000000E-08\n";
    clkdata d;
    std::string err;
    ASSERT_EQ(clkread(fixture(s300, ".clk"), d, err), 1) << err;
    EXPECT_EQ(d.version, 3.0);
    EXPECT_EQ(d.agency, "COD");
    ASSERT_EQ(d.sats.size(), 2u);
    ASSERT_EQ(d.rcvs.size(), 1u);
    EXPECT_EQ(d.other, 1);
    EXPECT_EQ(d.sats[0].sys, 'G');
    ASSERT_EQ(d.sats[0].pts.size(), 2u);
    EXPECT_EQ(d.sats[0].pts[1].t, t0 + 30.0);
    EXPECT_EQ(d.sats[0].pts[0].bias, 4.69127768e-4);
    EXPECT_EQ(d.sats[0].pts[0].sigma, 1e-11);
    EXPECT_EQ(d.rcvs[0].name, "ALGO");
    EXPECT_EQ(d.rcvs[0].pts[0].bias, -1e-8) << "four values over two lines";
    ASSERT_EQ(clkread(fixture(s304, ".clk"), d, err), 1) << err;
    EXPECT_EQ(d.files.size(), 2u);
    ASSERT_EQ(d.sats[0].pts.size(), 3u);
    EXPECT_EQ(d.sats[0].pts[2].t, t0 + 60.0);
    EXPECT_EQ(d.sats[0].interval, 30.0);
    ASSERT_EQ(d.rcvs.size(), 2u) << "ALGO00CAN is a series of its own";
    EXPECT_EQ(d.rcvs[1].name, "ALGO00CAN");
    double b, var;
    std::string why;
    ASSERT_EQ(rclkat(d, "algo", t0, b, var, why), 1) << why;
    EXPECT_EQ(b, -1e-8);
}

TEST(clkat, linear_between_records_and_refused_across_gaps)
{
    std::string s = header(false);
    // 30 s records from 00:00 to 00:10, with 00:03:00 to 00:04:30 missing
    for (int k = 0; k <= 20; k++) {
        if (k >= 6 && k <= 9) continue;
        char b[120];
        std::snprintf(b, sizeof b, "AS G05  2022 01 01 00 %02d %9.6f  1    %.12E\n", k / 2,
                      30.0 * (k % 2), 1e-4 + 1e-9 * k);
        s += b;
    }
    clkdata d;
    std::string err, why;
    ASSERT_EQ(clkread(fixture(s, ".clk"), d, err), 1) << err;
    double b, var;
    ASSERT_EQ(clkat(d, 'G', 5, t0 + 45.0, b, var, why), 1) << why;
    EXPECT_NEAR(b, 1e-4 + 1.5e-9, 1e-18);
    EXPECT_NEAR(var, clksd * clksd + clkwalk * 15.0, 1e-30);
    ASSERT_EQ(clkat(d, 'G', 5, t0 + 60.0, b, var, why), 1) << why;
    EXPECT_NEAR(b, 1e-4 + 2e-9, 1e-18) << "exact at a record";
    EXPECT_EQ(clkat(d, 'G', 5, t0 + 200.0, b, var, why), 0);
    EXPECT_EQ(why, "G05: a gap in its clocks around 2022-01-01 00:03:20 (2022-01-01 00:02:30 to "
                   "2022-01-01 00:05:00)");
    EXPECT_EQ(clkat(d, 'G', 5, t0 + 601.0, b, var, why), 0);
    EXPECT_NE(why.find("after the end of its clocks (2022-01-01 00:10:00"), std::string::npos)
        << why;
    EXPECT_EQ(clkat(d, 'G', 6, t0, b, var, why), 0);
    EXPECT_EQ(why, "G06: no clock in " + d.files[0]);
}

TEST(clkread, five_minute_and_30_second_files_joined)
{
    std::string five = header(false), thirty = header(true);
    for (int k = 0; k < 12; k++) {
        char b[120];
        std::snprintf(b, sizeof b, "AS G05  2022 01 01 %02d %02d  0.000000  1    %.12E\n", k / 12,
                      5 * k, 1e-4 + 1e-9 * 10 * k);
        five += b;
    }
    for (int k = 0; k < 20; k++) {
        char b[120];
        std::snprintf(b, sizeof b, "AS G05       2022 01 01 00 %02d %9.6f  1    %.12E\n", k / 2,
                      30.0 * (k % 2), 2e-4);
        thirty += b;
    }
    clkdata d;
    std::string err, why;
    ASSERT_EQ(clkread(fixture(five, ".clk"), d, err), 1) << err;
    EXPECT_EQ(d.sats[0].interval, 300.0);
    ASSERT_EQ(clkread(fixture(thirty, ".clk"), d, err), 1) << err;
    EXPECT_EQ(d.duplicates, 2) << "00:00 and 00:05 in both: the first file's stay";
    EXPECT_EQ(d.sats[0].interval, 30.0);
    double b, var;
    ASSERT_EQ(clkat(d, 'G', 5, t0 + 300.0, b, var, why), 1) << why;
    EXPECT_NEAR(b, 1e-4 + 1e-8, 1e-18);
    ASSERT_EQ(clkat(d, 'G', 5, t0 + 30.0, b, var, why), 1) << why;
    EXPECT_EQ(b, 2e-4);
    EXPECT_EQ(clkat(d, 'G', 5, t0 + 1000.0, b, var, why), 0)
        << "past the 30 s records, 5-minute ones more than 1.5 of 30 s apart";
}

TEST(clkread, a_file_cut_short_keeps_its_whole_records)
{
    std::string s = header(false) + "AS G01  2022 01 01 00 00  0.000000  1    4.691277680000E-04\n"
                                    "AR ALGO 2022 01 01 00 00  0.000000  4   -1.0E-08  2.0E-11\n";
    clkdata d;
    std::string err, f = fixture(s, ".clk");
    ASSERT_EQ(clkread(f, d, err), 1) << err;
    EXPECT_EQ(d.sats.size(), 1u);
    EXPECT_TRUE(d.rcvs.empty());
    EXPECT_EQ(d.cut, f + ":8: the file ends inside a clock record: that record (line 8) is left "
                         "out, every one before it kept");
    clkdata e;
    std::string g = fixture(s.substr(0, s.size() - 20), ".clk");
    ASSERT_EQ(clkread(g, e, err), 1) << err;
    EXPECT_EQ(e.sats.size(), 1u);
    EXPECT_NE(e.cut.find("its last line has no line end"), std::string::npos) << e.cut;
}

TEST(clkread, bad_input_names_the_file_and_line)
{
    std::string h = header(false);
    struct {
        std::string text, message;
    } cases[] = {
        {"garbage\n", ":1: not a RINEX file: no RINEX VERSION / TYPE on its first line"},
        {hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE", false),
         ":1: not a clock file (type 'O')"},
        {h.substr(0, h.rfind('\n', h.find("END OF")) + 1), ":5: the file ends inside its header"},
        {h + "AS G01  2022 02 30 00 00  0.000000  1    4.69E-04\n",
         ":7: an unreadable epoch in 'AS G01  2022 02 30 00 00  0.000000  1    4.69E-04'"},
        {h + "AS G01  2022 01 01 00 00  0.000000  1    4.6x9E-04\n",
         ":7: not a number: '4.6x9E-04'"},
        {h + "AS G01  2022 01 01 00 00  0.000000  9    4.69E-04\n",
         ":7: a count of values that is not 1 to 6: '9'"},
        {h + "AR ALGO 2022 01 01 00 00  0.000000  3    4.69E-04 1.0E-11\nAS G01  2022 01 01 00 00  "
             "0.000000  1    4.69E-04\n",
         ":8: a record where 1 more values of line 7 were due"},
        {h + "XX G01  2022 01 01 00 00  0.000000  1    4.69E-04\n",
         ":7: not a clock record: 'XX G01  2022 01 01 00 00  0.000000  1    4.69E-04'"},
    };
    for (auto &c : cases) {
        clkdata d;
        std::string err, f = fixture(c.text, ".clk");
        EXPECT_EQ(clkread(f, d, err), 0) << c.message;
        EXPECT_EQ(err, f + c.message);
    }
}
