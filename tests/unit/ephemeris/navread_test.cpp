// tests of the navigation file reader
#include "ephemeris/ephemeris.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tv;

static std::string navfile(const std::string &text)
{
    return fixture(text, ".99n");
}

static const char *header =
    "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
    "TALVEX TEST         TESTS               03-JAN-99 00:00     PGM / RUN BY / DATE\n"
    "    0.1118D-07  0.2235D-07 -0.5960D-07 -0.1192D-06          ION ALPHA\n"
    "                                                            END OF HEADER\n";

// one record as receivers write it: D exponents, negative numbers glued to the one before
static const char *lines17 =
    " 6 99  1  3  2  0  0.0-0.123456789012D-03-0.987654321098D-09 0.000000000000D+00\n"
    "    0.910000000000D+02 0.220625000000D+02 0.560773338876D-08 0.403586767580D+00\n"
    "    0.115483999252D-05 0.673659425229D-02 0.680424273014D-05 0.515372783661D+04\n"
    "    0.172799900000D+06 0.149011611938D-07 0.534887786235D+00 0.102445483208D-06\n"
    "    0.927424595208D+00 0.231000000000D+03 0.604270770852D+00-0.851642578681D-08\n"
    "   -0.178578870441D-10 0.100000000000D+01 0.990000000000D+03 0.000000000000D+00\n"
    "    0.400000000000D+01 0.000000000000D+00-0.279396772385D-08 0.910000000000D+02\n";

static std::string record(const char *line8 = "    0.583184000000D+06\n")
{
    return std::string(lines17) + line8;
}

// a second, simpler record of PRN p
static std::string other(int p)
{
    char first[100];
    std::snprintf(first, sizeof first, "%2d 99  1  3  4  0  0.0 1.0D-05 2.0D-12 0.0D+00\n", p);
    return std::string(first) + "  1.0 2.0 3.0 4.0\n  1.0 0.01 3.0 5153.0\n"
                                "  14400.0 2.0 3.0 4.0\n  1.0 2.0 3.0 4.0\n  1.0 2.0 990.0 4.0\n"
                                "  1.0 2.0 3.0 4.0\n  583200.0\n";
}

// the first n lines of a text
static std::string firstlines(const std::string &text, int n)
{
    size_t p = 0;
    for (int i = 0; i < n; i++) p = text.find('\n', p) + 1;
    return text.substr(0, p);
}

// reads every record of the named file; the PRNs of the records read, in order
static std::string prns(const std::string &name, matrix &blk)
{
    txfile *f = new txfile;
    EXPECT_TRUE(txopen(*f, name.c_str(), 'r'));
    std::string got;
    blk = {};
    blk.n = 8, blk.m = 10;
    while (reph(*f, &blk)) got += std::to_string(trunc16(blk.a[0][0])) + " ";
    txclose(*f);
    delete f;
    return got;
}

TEST(reph, record)
{
    std::string name = navfile(std::string(header) + record());
    txfile *f = new txfile;
    ASSERT_TRUE(txopen(*f, name.c_str(), 'r'));
    matrix blk = {};
    blk.n = 8, blk.m = 10;
    ASSERT_EQ(reph(*f, &blk), 1);
    EXPECT_EQ(blk.err, 0);
    EXPECT_STREQ(blk.message, " ");
    EXPECT_EQ(blk.a[0][7], -0.123456789012e-3); // glued to the 0.0 of the clock epoch
    EXPECT_EQ(blk.a[0][8], -0.987654321098e-9); // glued to the number before
    EXPECT_EQ(blk.a[4][3], -0.851642578681e-8);
    EXPECT_EQ(blk.a[7][0], 583184.0);

    ephemeris e = {};
    EXPECT_EQ(puteph(&e, &blk), 1);
    EXPECT_EQ(e.prn, 6);
    EXPECT_EQ(e.wntoe, 990);
    EXPECT_EQ(e.toe, 172799); // 172799.9 truncated
    EXPECT_EQ(e.toc, 172799.9);
    EXPECT_EQ(e.a, 5153.72783661);
    EXPECT_EQ(e.e, 0.673659425229e-2);
    EXPECT_EQ(e.m0, 0.403586767580);
    EXPECT_EQ(e.omegadt, -0.851642578681e-8);
    EXPECT_EQ(e.omega0, 0.534887786235);
    EXPECT_EQ(e.sinw, std::sin(0.604270770852));
    EXPECT_EQ(e.cosw, std::cos(0.604270770852));
    EXPECT_EQ(e.n, 0.560773338876e-8);
    EXPECT_EQ(e.i0, 0.927424595208);
    EXPECT_EQ(e.idot, -0.178578870441e-10);
    EXPECT_EQ(e.crc, 231.0);
    EXPECT_EQ(e.crs, 22.0625);
    EXPECT_EQ(e.cuc, 0.115483999252e-5);
    EXPECT_EQ(e.cus, 0.680424273014e-5);
    EXPECT_EQ(e.cic, 0.149011611938e-7);
    EXPECT_EQ(e.cis, 0.102445483208e-6);
    EXPECT_EQ(e.af0, -0.123456789012e-3);
    EXPECT_EQ(e.af1, -0.987654321098e-9);
    EXPECT_EQ(e.af2, 0.0);
    EXPECT_EQ(e.ura, 4.0);
    EXPECT_EQ(e.tgd, -0.279396772385e-8); // the seventh line's third number
    EXPECT_EQ(e.aode, 91);

    EXPECT_EQ(reph(*f, &blk), 0);
    EXPECT_EQ(blk.err, 1);
    EXPECT_STREQ(blk.message, "End of file reached. Trash this data.");
    EXPECT_EQ(rsize.n, 8);
    const double counts[8] = {10, 4, 4, 4, 4, 4, 4, 1};
    for (int k = 0; k < 8; k++) EXPECT_EQ(rsize.a[k], counts[k]) << "line " << k + 1;
    txclose(*f);
    delete f;
}

// which records of a file survive the line-count rule
TEST(reph, shapes)
{
    std::string l7short = std::string(lines17);
    l7short.erase(l7short.rfind(" 0.910000000000D+02"));
    l7short += "\n    0.583184000000D+06\n";
    struct {
        const char *what;
        std::string text;
        const char *got;
    } cases[] = {
        {"empty file", "", ""},
        {"header only", header, ""},
        {"line 8 of one number", std::string(header) + record() + other(9), "6 9 "},
        {"line 8 of two numbers", record("    0.583184000000D+06 0.400000000000D+01\n") + other(9),
         "6 9 "},
        {"line 8 of four numbers",
         record("    0.583184000000D+06 0.400000000000D+01 0.0D+00 0.0D+00\n") + other(9), "6 9 "},
        {"line 8 of five numbers", record("  1.0 2.0 3.0 4.0 5.0\n") + other(9), "9 "},
        {"line 8 empty", record("\n") + other(9), "9 "},
        {"line 7 short of a number", l7short + other(9), "9 "},
        {"record cut short by the end", other(9) + std::string(lines17), "9 "},
        {"last line without line end", other(9) + record("    0.583184000000D+06"), "9 6 "},
        {"PRN written as 6.0", "6.0" + record().substr(2), "6 "},
        {"CRLF line ends", "  1.0 2.0\r\n" + record("    0.583184000000D+06\r\n"), "6 "},
        // a comment of ten numbers takes the next line as line 2; that line, the real first
        // line, is not tried again as a first line, so the record is lost
        {"ten-number comment before a record", "1 2 3 4 5 6 7 8 9 10\n" + record() + other(9),
         "9 "},
        // a record that breaks off after three lines takes the next first line with it, and
        // reading falls back into step at the first line after that
        {"damaged record", firstlines(other(7), 3) + other(9) + other(12), "12 "},
    };
    for (auto &c : cases) {
        matrix blk;
        EXPECT_EQ(prns(navfile(c.text), blk), c.got) << c.what;
        EXPECT_EQ(blk.err, 1) << c.what;
        EXPECT_STREQ(blk.message, "End of file reached. Trash this data.") << c.what;
    }
}

TEST(puteph, truncations)
{
    struct {
        double prn, toe;
        int16_t wprn;
        int32_t wtoe;
    } cases[] = {
        {6.0, 172799.9, 6, 172799},
        {6.9, 0.4, 6, 0},
        {31.0, 604799.99, 31, 604799},
        {1e9, 1e12, 32767, 2147483647}, // damaged numbers saturate
        {NAN, NAN, 0, 0},
    };
    for (auto c : cases) {
        matrix z = {};
        z.a[0][0] = c.prn;
        z.a[3][0] = c.toe;
        ephemeris e = {};
        puteph(&e, &z);
        EXPECT_EQ(e.prn, c.wprn) << "prn " << c.prn;
        EXPECT_EQ(e.toe, c.wtoe) << "toe " << c.toe;
        if (c.toe == c.toe) { EXPECT_EQ(e.toc, c.toe) << "toe " << c.toe; }
    }
}

TEST(rionpar, header_lines)
{
    const char *alpha = "    0.1118D-07  0.2235D-07 -0.5960D-07 -0.1192D-06          ION ALPHA\n";
    const char *beta = "    0.9011D+05  0.1638D+05 -0.1966D+06 -0.6554D+05          ION BETA\n";
    const char *end = "                                                            END OF HEADER\n";
    const char *first =
        "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n";
    auto crlf = [](std::string t) {
        for (size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 2))
            t.insert(at, "\r");
        return t;
    };
    struct {
        const char *what;
        std::string text;
        int16_t result;
    } cases[] = {
        {"both", std::string(first) + alpha + beta + end + record(), 1},
        {"beta first, CR LF", crlf(std::string(first) + beta + alpha + end), 1},
        {"alpha only", std::string(first) + alpha + end + record(), 0},
        {"beta after the header", std::string(first) + alpha + end + beta, 0},
        {"three numbers",
         std::string(first) + alpha +
             "    0.9011D+05  0.1638D+05 -0.1966D+06             ION BETA\n" + end,
         0},
        {"label out of place", std::string(first) + alpha + "    0.9011D+05  ION BETA\n" + end, 0},
        {"empty", "", 0},
    };
    for (auto &c : cases) {
        ionpar ion = {};
        ion.alpha[0] = 99.0;
        EXPECT_EQ(rionpar(navfile(c.text).c_str(), ion), c.result) << c.what;
        EXPECT_EQ(ion.ok, c.result) << c.what;
        if (c.result == 1) {
            const double a[4] = {0.1118e-7, 0.2235e-7, -0.5960e-7, -0.1192e-6};
            const double b[4] = {0.9011e5, 0.1638e5, -0.1966e6, -0.6554e5};
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(ion.alpha[k], a[k]) << c.what << " alpha " << k;
                EXPECT_EQ(ion.beta[k], b[k]) << c.what << " beta " << k;
            }
        } else {
            EXPECT_EQ(ion.alpha[0], 0.0) << c.what; // nothing half-read is left
        }
    }
    ionpar ion = {};
    EXPECT_EQ(rionpar("/nonexistent/xx.93n", ion), -1);
    EXPECT_EQ(ion.ok, 0);
}
