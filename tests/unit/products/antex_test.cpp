// tests/unit/products/antex_test.cpp: the ANTEX reader, the look-up of satellite and receiver
// antennas and the interpolation of their phase-centre variations
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "tests/testdata.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tv;

namespace {

std::string hl(const std::string &body, const std::string &label)
{
    std::string l = body;
    l.resize(60, ' ');
    return l + label + "\n";
}

// two entries of G01 (an old one that ended, a new one), a receiver antenna with an azimuth
// table of 90-degree steps and 30-degree zenith steps, and its radome's variant
std::string smallatx()
{
    std::string s = hl("     1.4            M", "ANTEX VERSION / SYST") +
                    hl("A", "PCV TYPE / REFANT") + hl("", "END OF HEADER");
    auto sat = [&](const char *svn, const char *from, const char *until, double z) {
        std::string a = hl("", "START OF ANTENNA");
        a += hl(std::string("BLOCK IIF           G01                 ") + svn + "      2011-036A",
                "TYPE / SERIAL NO");
        a += hl("     0.0", "DAZI") + hl("     0.0  14.0   7.0", "ZEN1 / ZEN2 / DZEN") +
             hl("     1", "# OF FREQUENCIES") + hl(from, "VALID FROM");
        if (until) a += hl(until, "VALID UNTIL");
        a += hl("   G01", "START OF FREQUENCY");
        char b[80];
        std::snprintf(b, sizeof b, "%10.2f%10.2f%10.2f", 394.0, 0.0, z);
        a += hl(b, "NORTH / EAST / UP");
        a += "   NOAZI    1.00    2.00    4.00\n" + hl("   G01", "END OF FREQUENCY") +
             hl("", "END OF ANTENNA");
        return a;
    };
    s += sat("G037", "  1993     3    30     0     0    0.0000000",
             "  2008    10    16    23    59   59.9999999", 1000.0);
    s += sat("G063", "  2011     7    16     0     0    0.0000000", nullptr, 1501.8);
    auto rcv = [&](const char *radome, double up) {
        std::string a = hl("", "START OF ANTENNA");
        a += hl(std::string("TEST ANT1       ") + radome, "TYPE / SERIAL NO");
        a += hl("ROBOT               TEST                     1    01-JAN-22",
                "METH / BY / # / DATE");
        a += hl("    90.0", "DAZI") + hl("     0.0  90.0  30.0", "ZEN1 / ZEN2 / DZEN") +
             hl("     1", "# OF FREQUENCIES");
        a += hl("   G01", "START OF FREQUENCY");
        char b[80];
        std::snprintf(b, sizeof b, "%10.2f%10.2f%10.2f", 1.07, -0.19, up);
        a += hl(b, "NORTH / EAST / UP");
        a += "   NOAZI    0.00   -1.00   -2.00   -3.00\n"
             "     0.0    0.00   -1.00   -2.00   -4.00\n"
             "    90.0    0.00    1.00    2.00    4.00\n"
             "   180.0    0.00   -1.00   -2.00   -4.00\n"
             "   270.0    0.00    1.00    2.00    4.00\n"
             "   360.0    0.00   -1.00   -2.00   -4.00\n";
        a += hl("   G01", "END OF FREQUENCY") + hl("   G01", "START OF FRQ RMS") +
             hl("      0.10      0.10      0.10", "NORTH / EAST / UP") +
             "   NOAZI    0.00    0.00    0.00    0.00\n" + hl("   G01", "END OF FRQ RMS") +
             hl("", "END OF ANTENNA");
        return a;
    };
    s += rcv("NONE", 67.17) + rcv("TZGD", 70.00);
    return s;
}

} // namespace

TEST(antexread, satellite_and_receiver_antennas)
{
    antexdata d;
    std::string err, why;
    ASSERT_EQ(antexread(fixture(smallatx(), ".atx"), d, err), 1) << err;
    EXPECT_EQ(d.version, 1.4);
    EXPECT_EQ(d.pcvtype, 'A');
    ASSERT_EQ(d.ants.size(), 4u);
    const antenna &g = d.ants[1];
    EXPECT_TRUE(g.sat);
    EXPECT_EQ(g.type, "BLOCK IIF");
    EXPECT_EQ(g.serial, "G01");
    EXPECT_EQ(g.svn, "G063");
    EXPECT_EQ(g.cospar, "2011-036A");
    EXPECT_EQ(g.from, gpssec(2011, 7, 16, 0, 0, 0.0));
    EXPECT_EQ(g.until, 0.0);
    EXPECT_EQ(g.nzen, 3);
    ASSERT_EQ(g.freqs.size(), 1u);
    EXPECT_NEAR(g.freqs[0].off[0], 0.394, 1e-12) << "x in the body frame, m";
    EXPECT_NEAR(g.freqs[0].off[2], 1.5018, 1e-12);
    const antenna &r = d.ants[2];
    EXPECT_FALSE(r.sat);
    EXPECT_EQ(r.type, "TEST ANT1");
    EXPECT_EQ(r.radome, "NONE");
    EXPECT_EQ(r.freqs[0].azi.size(), 5u * 4u);
    EXPECT_TRUE(r.freqs[0].noazi.size() == 4u) << "the RMS block is not taken for the values";
    // each satellite entry at its own time
    const antenna *a = satant(d, 'G', 1, gpssec(2005, 1, 1, 0, 0, 0.0), why);
    ASSERT_NE(a, nullptr) << why;
    EXPECT_EQ(a->svn, "G037");
    a = satant(d, 'G', 1, gpssec(2022, 1, 1, 0, 0, 0.0), why);
    ASSERT_NE(a, nullptr) << why;
    EXPECT_EQ(a->svn, "G063");
    EXPECT_EQ(satant(d, 'G', 1, gpssec(2010, 1, 1, 0, 0, 0.0), why), nullptr);
    EXPECT_EQ(why, "G01: no satellite antenna valid at 2010-01-01 00:00:00 in " + d.files[0]);
    EXPECT_EQ(satant(d, 'E', 1, gpssec(2022, 1, 1, 0, 0, 0.0), why), nullptr);
    EXPECT_EQ(why, "E01: no satellite antenna in " + d.files[0]);
}

TEST(rcvant, by_type_radome_and_serial_never_silently_another)
{
    antexdata d;
    std::string err, why;
    ASSERT_EQ(antexread(fixture(smallatx(), ".atx"), d, err), 1) << err;
    const antenna *a = rcvant(d, "TEST ANT1", "TZGD", "", false, why);
    ASSERT_NE(a, nullptr) << why;
    EXPECT_NEAR(a->freqs[0].off[2], 0.070, 1e-12);
    a = rcvant(d, "TEST ANT1", "", "12345", false, why);
    ASSERT_NE(a, nullptr) << "a blank radome is NONE; no individual calibration: the type's";
    EXPECT_EQ(a->radome, "NONE");
    EXPECT_EQ(rcvant(d, "TEST ANT1", "SCIS", "", false, why), nullptr);
    EXPECT_EQ(why, "TEST ANT1 SCIS: no receiver antenna of that type and radome in " + d.files[0]);
    a = rcvant(d, "TEST ANT1", "SCIS", "", true, why);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->radome, "NONE");
    EXPECT_EQ(why, "TEST ANT1 SCIS: not in " + d.files[0] +
                       ": TEST ANT1 NONE used (the radome left out)");
    EXPECT_EQ(rcvant(d, "OTHER", "NONE", "", true, why), nullptr);
    EXPECT_EQ(antfreqof(*a, "G02"), nullptr);
    EXPECT_NE(antfreqof(*a, "G01"), nullptr);
}

TEST(antpcv, linear_in_angle_and_azimuth)
{
    antexdata d;
    std::string err, why;
    ASSERT_EQ(antexread(fixture(smallatx(), ".atx"), d, err), 1) << err;
    const antenna &r = d.ants[2], &s = d.ants[1];
    const antfreq &f = r.freqs[0];
    struct {
        double zen, azi, mm;
    } cases[] = {
        {0.0, 0.0, 0.0},     {30.0, 0.0, -1.0},  {45.0, 0.0, -1.5},  {90.0, 0.0, -4.0},
        {75.0, 90.0, 3.0},   {45.0, 45.0, 0.0},  {60.0, 135.0, 0.0}, {60.0, 22.5, -1.0},
        {90.0, 360.0, -4.0}, {90.0, -90.0, 4.0}, {95.0, 0.0, -4.0},  {60.0, 450.0, 2.0},
    };
    for (auto c : cases)
        EXPECT_NEAR(antpcv(r, f, c.zen, c.azi), c.mm * 1e-3, 1e-12) << c.zen << " " << c.azi;
    // a satellite's nadir table without azimuths: 1, 2, 4 mm at 0, 7, 14 degrees
    EXPECT_NEAR(antpcv(s, s.freqs[0], 3.5, 123.0), 1.5e-3, 1e-12);
    EXPECT_NEAR(antpcv(s, s.freqs[0], 10.5, 0.0), 3.0e-3, 1e-12);
    EXPECT_NEAR(antpcv(s, s.freqs[0], 17.0, 0.0), 4.0e-3, 1e-12)
        << "beyond the table: its last value";
}

TEST(antexread, bad_input_names_the_file_and_line)
{
    std::string s = smallatx();
    auto with = [&](const std::string &from, const std::string &to) {
        std::string t = s;
        size_t at = t.find(from);
        t.replace(at, from.size(), to);
        return t;
    };
    auto lineof = [&](const std::string &what) {
        return std::to_string(
            std::count(s.begin(), s.begin() + static_cast<long>(s.find(what)), '\n') + 1);
    };
    struct {
        std::string text, message;
    } cases[] = {
        {"garbage\n", ":1: not an ANTEX file: no ANTEX VERSION / SYST on its first line"},
        {with("   NOAZI    1.00    2.00    4.00", "   NOAZI    1.00    2.00"),
         ":" + lineof("   NOAZI    1.00") + ": NOAZI does not hold 3 numbers (ZEN1 / ZEN2 / DZEN)"},
        {with("    90.0    0.00    1.00    2.00    4.00",
              "    95.0    0.00    1.00    2.00    4.00"),
         ":" + lineof("    90.0    0.00") +
             ": not the azimuth row 90.000000: '    95.0    0.00    1.00    2.00    4.00'"},
        {with("     1                                                      # OF FREQUENCIES",
              "     2                                                      # OF FREQUENCIES"),
         ":" +
             lineof("                                                            END OF ANTENNA") +
             ": BLOCK IIF: 1 frequencies where # OF FREQUENCIES says 2"},
        {with("  2011     7    16", "  2011    17    16"),
         ":" + lineof("  2011     7    16") + ": an unreadable VALID FROM"},
    };
    for (auto &c : cases) {
        antexdata d;
        std::string err, f = fixture(c.text, ".atx");
        EXPECT_EQ(antexread(f, d, err), 0) << c.message;
        EXPECT_EQ(err, f + c.message);
    }
    // cut inside the second receiver antenna: the three before it kept
    std::string cutat = s.substr(0, s.rfind("   G01"));
    antexdata d;
    std::string err, f = fixture(cutat, ".atx");
    ASSERT_EQ(antexread(f, d, err), 1) << err;
    EXPECT_EQ(d.ants.size(), 3u);
    EXPECT_NE(d.cut.find(": the file ends inside an antenna: that antenna (line "),
              std::string::npos)
        << d.cut;
    EXPECT_NE(d.cut.find("TEST ANT1) is left out, every one before it kept"), std::string::npos)
        << d.cut;
}

// ---- the shared antenna files ---------------------------------------------------------------

TEST(antexread, real_files_of_1_3_and_1_4)
{
    std::string dir = testroot() + "/ppp";
    if (!std::filesystem::exists(dir + "/igs05.atx")) GTEST_SKIP() << nodata(dir + "/igs05.atx");
    antexdata d;
    std::string err, why;
    ASSERT_EQ(antexread(dir + "/igs05.atx", d, err), 1) << err;
    EXPECT_EQ(d.ants.size(), 323u);
    EXPECT_TRUE(d.cut.empty()) << d.cut;
    const antenna *a = rcvant(d, "TRM55971.00", "NONE", "", false, why);
    ASSERT_NE(a, nullptr) << why;
    const antfreq *f = antfreqof(*a, "G01");
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(f->off[0], 1.07e-3, 1e-12);
    EXPECT_NEAR(f->off[1], -0.19e-3, 1e-12);
    EXPECT_NEAR(f->off[2], 67.17e-3, 1e-12);
    EXPECT_EQ(a->dazi, 5.0);
    EXPECT_EQ(f->azi.size(), 73u * 19u);
    // the row of azimuth 5 degrees at zenith 10: -0.13 mm
    EXPECT_NEAR(antpcv(*a, *f, 10.0, 5.0), -0.13e-3, 1e-12);
    double t = gpssec(2022, 1, 1, 0, 0, 0.0);
    EXPECT_EQ(satant(d, 'E', 11, t, why), nullptr) << "no Galileo in this file";
    EXPECT_NE(why.find("E11: no satellite antenna in "), std::string::npos) << why;

    antexdata m;
    ASSERT_EQ(antexread(dir + "/mgex7.atx", m, err), 1) << err;
    EXPECT_EQ(m.ants.size(), 7u);
    const antenna *e = satant(m, 'E', 2, t, why);
    ASSERT_NE(e, nullptr) << why;
    EXPECT_EQ(e->type, "GALILEO-2");
    EXPECT_EQ(e->freqs.size(), 5u);
    const antfreq *e5 = antfreqof(*e, "E05");
    ASSERT_NE(e5, nullptr);
    EXPECT_NEAR(e5->off[0], 0.12269, 1e-12);
    EXPECT_NEAR(e5->off[2], 0.61715, 1e-12);
    EXPECT_NEAR(antpcv(*e, *e5, 0.5, 5.0), 0.36e-3, 1e-12);
    EXPECT_NEAR(antpcv(*e, *e5, 1.0, 2.5), (0.35e-3 + 0.35e-3) / 2, 1e-12);
    for (auto [sys, prn, type] : {std::tuple{'G', 1, "BLOCK IIF"},
                                  {'R', 3, "GLONASS-M"},
                                  {'C', 22, "BEIDOU-3M-CAST"},
                                  {'J', 2, "QZSS-2I"}}) {
        const antenna *x = satant(m, sys, prn, t, why);
        ASSERT_NE(x, nullptr) << why;
        EXPECT_EQ(x->type, type);
    }
    const antenna *j = rcvant(m, "JAVRINGANT_DM", "SCIS", "", false, why);
    ASSERT_NE(j, nullptr) << why;
    EXPECT_NEAR(antfreqof(*j, "G01")->off[2], 85.44e-3, 1e-12);
}
