// tests/unit/positioning/ppp_test.cpp: the precise modes' pieces: the satellites' precise states
// at the time of transmission, the products' common span, the code biases against the precise
// clocks, antennas, the Sun and the Moon between their marks, the convergence in constant memory
#include "gpstime/gpstime.h"
#include "positioning/positioning.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::pos;

namespace {

const double day0 = gpssec(2022, 1, 1, 0, 0, 0.0);

// An eccentric orbit (e 0.01, a 26560 km, inclined 55 degrees) seen from the rotating Earth:
// the Earth-fixed position at t, and the clock of its satellite (a bias and a rate, s)
void orbitat(double t, double p[3])
{
    const double a = 26560e3, e = 0.01, gm = 3.986004418e14, ome = 7.2921151467e-5;
    double dt = t - day0, M = std::sqrt(gm / (a * a * a)) * dt, E = M;
    for (int i = 0; i < 20; i++) E = M + e * std::sin(E);
    double xo = a * (std::cos(E) - e), yo = a * std::sqrt(1.0 - e * e) * std::sin(E);
    double inc = 55.0 * pi / 180.0;
    double q[3] = {xo, yo * std::cos(inc), yo * std::sin(inc)};
    double th = 0.3 - ome * dt, c = std::cos(th), s = std::sin(th);
    p[0] = c * q[0] - s * q[1], p[1] = s * q[0] + c * q[1], p[2] = q[2];
}
double clockat(double t)
{
    return 2.5e-4 + 1e-11 * (t - day0);
}

// an SP3-d file of satellite G05 on that orbit and clock, every 300 s over hours h0 to h1
std::string sp3file(int h0, int h1)
{
    char b[200];
    int n = (h1 - h0) * 12 + 1;
    std::string s;
    std::snprintf(b, sizeof b, "#dP2022  1  1 %2d  0  0.00000000 %7d ORBIT IGS14 FIT TEST\n", h0,
                  n);
    s += b;
    s += "## 2190 518400.00000000   300.00000000 59580 0.0000000000000\n"
         "+    1   G05  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n";
    for (int i = 0; i < 4; i++)
        s += "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n";
    for (int i = 0; i < 5; i++)
        s += "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n";
    s += "%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
         "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
         "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
         "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
         "%i    0    0    0    0      0      0      0      0         0\n"
         "%i    0    0    0    0      0      0      0      0         0\n"
         "/* a test orbit\n";
    for (int k = 0; k < n; k++) {
        double t = day0 + h0 * 3600.0 + 300.0 * k, p[3];
        orbitat(t, p);
        int m = k * 5 + h0 * 60;
        std::snprintf(b, sizeof b, "*  2022  1  1 %2d %2d  0.00000000\n", m / 60, m % 60);
        s += b;
        std::snprintf(b, sizeof b, "PG05%14.6f%14.6f%14.6f%14.6f\n", p[0] / 1e3, p[1] / 1e3,
                      p[2] / 1e3, clockat(t) * 1e6);
        s += b;
    }
    return s + "EOF\n";
}

// a RINEX clock 3.00 file of G05's clock every 30 s over hours h0 to h1
std::string clkfile(int h0, int h1)
{
    auto hl = [](std::string body, const char *label) {
        body.resize(60, ' ');
        return body + label + "\n";
    };
    std::string s = hl("     3.00           C                   M", "RINEX VERSION / TYPE") +
                    hl("   GPS", "TIME SYSTEM ID") + hl("     1    AS", "# / TYPES OF DATA") +
                    hl("", "END OF HEADER");
    char b[120];
    for (int k = 0; k <= (h1 - h0) * 120; k++) {
        double t = day0 + h0 * 3600.0 + 30.0 * k;
        int sec = h0 * 3600 + 30 * k;
        std::snprintf(b, sizeof b, "AS G05  2022 01 01 %02d %02d %9.6f  1   %19.12E\n", sec / 3600,
                      sec / 60 % 60, static_cast<double>(sec % 60), clockat(t));
        s += b;
    }
    return s;
}

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

// The state at the true time of transmission: the clock taken out of the time of flight, the
// position and velocity of the orbit then, the clock with the eccentricity's relativistic term
// -2 r.v / c^2 (up to 23 ns for e 0.01), from the SP3 clocks or a clock file alike
TEST(prectx, the_state_at_the_time_of_transmission)
{
    for (bool withclk : {false, true}) {
        precise p;
        std::string err;
        std::vector<std::string> clk;
        if (withclk) clk.push_back(fixture(clkfile(0, 4), ".clk"));
        ASSERT_EQ(precload(p, {fixture(sp3file(0, 4), ".sp3")}, clk, {}, {}, {}, err), 1) << err;
        auto c = std::make_unique<precsats>();
        const int sat = satidx('G', 5);
        for (double dt : {3600.0 + 75.0, 7200.0 + 10.0, 9000.0}) {
            double t = day0 + dt, P = 2.2e7;
            satstate s;
            std::string why;
            ASSERT_EQ(prectx(p, *c, sat, t, P, s, why), prec_ok) << why;
            double tx = t - P / clight - clockat(t - P / clight), x[3], x1[3], x2[3];
            orbitat(tx, x);
            EXPECT_LT(dist3(s.pos, x), 1e-3) << dt << " clk " << withclk;
            orbitat(tx - 0.5, x1), orbitat(tx + 0.5, x2);
            double v[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
            EXPECT_LT(dist3(s.vel, v), 1e-3) << dt;
            double rel = -2.0 * (x[0] * v[0] + x[1] * v[1] + x[2] * v[2]) / (clight * clight);
            EXPECT_GT(std::fabs(rel), 1e-9) << "an eccentric orbit's term";
            EXPECT_NEAR(s.rel_s, rel, 1e-13);
            EXPECT_NEAR(s.clk_s, clockat(tx) + rel, 2e-12) << dt;
            // the orbit's and the clock's variance: some centimetres
            EXPECT_GT(s.var, 0.0);
            EXPECT_LT(s.var, 0.1 * 0.1);
            // the same question again is answered from the cache, the same
            satstate s2;
            ASSERT_EQ(prectx(p, *c, sat, t, P, s2, why), prec_ok);
            EXPECT_EQ(s2.pos[0], s.pos[0]);
        }
        // outside the orbits' span and for a satellite the files lack: refused with a reason
        satstate s;
        std::string why;
        EXPECT_NE(prectx(p, *c, sat, day0 + 5 * 3600.0, 2.2e7, s, why), prec_ok);
        EXPECT_FALSE(why.empty());
        EXPECT_NE(prectx(p, *c, satidx('G', 6), day0 + 3600.0, 2.2e7, s, why), prec_ok);
    }
}

// The span the precise modes solve is the one both products cover, begun 0.2 s late for the
// signals' times of transmission, with the product that ends it named; products without a time
// in common are refused
TEST(precload, the_span_both_products_cover)
{
    precise p;
    std::string err;
    std::string sp3 = fixture(sp3file(0, 3), ".sp3"), clk = fixture(clkfile(1, 4), ".clk");
    ASSERT_EQ(precload(p, {sp3}, {clk}, {}, {}, {}, err), 1) << err;
    EXPECT_DOUBLE_EQ(p.first, day0 + 3600.0 + 0.2);
    EXPECT_DOUBLE_EQ(p.last, day0 + 3 * 3600.0);
    EXPECT_NE(p.lastof.find("(orbits)"), std::string::npos) << p.lastof;
    EXPECT_NE(p.firstof.find("(clocks)"), std::string::npos) << p.firstof;
    EXPECT_FALSE(precspan(p, day0 + 3600.0));
    EXPECT_TRUE(precspan(p, day0 + 7200.0));
    EXPECT_FALSE(precspan(p, day0 + 3 * 3600.0 + 30.0));
    // no time in common
    EXPECT_EQ(precload(p, {fixture(sp3file(0, 1), ".sp3")}, {fixture(clkfile(2, 3), ".clk")}, {},
                       {}, {}, err),
              0);
    EXPECT_NE(err.find("no time in common"), std::string::npos) << err;
    // a file that is no SP3 file: the reader's message, file and line
    EXPECT_EQ(precload(p, {fixture("not an orbit file\n", ".sp3")}, {}, {}, {}, {}, err), 0);
    EXPECT_NE(err.find(".sp3:1"), std::string::npos) << err;
}

// A code's bias against the precise clocks' datum: the Bias-SINEX OSB first; else from the DSB
// of the datum's pair (each of its codes' share, their ionosphere-free combination zero) and a
// code's DSB to it; else the broadcast group delay taken to the precise datum (the shift of the
// broadcast clock's datum, for Galileo's I/NAV and BeiDou's B3I clocks); GLONASS has none
TEST(codebias, osb_then_dsb_then_the_broadcast_group_delays)
{
    const double mns = 0.299792458;
    std::string s = "%=BIA 1.00 COD 2022:002:00000 COD 2022:001:00000 2022:002:00000 R 00000004\n"
                    "+BIAS/SOLUTION\n"
                    "*BIAS SVN_ PRN STATION__ OBS1 OBS2 BIAS_START____ BIAS_END______ UNIT "
                    "__ESTIMATED_VALUE____ _STD_DEV___\n"
                    " OSB  G063 G01           C1C       2022:001:00000 2022:002:00000 ns      "
                    "           10.0000      0.0103\n"
                    " DSB  G050 G02           C1W  C2W  2022:001:00000 2022:002:00000 ns      "
                    "            4.0000      0.0054\n"
                    " DSB  G050 G02           C1C  C1W  2022:001:00000 2022:002:00000 ns      "
                    "           -0.5000      0.0054\n"
                    "-BIAS/SOLUTION\n"
                    "%=ENDBIA\n";
    precise p;
    std::string err;
    ASSERT_EQ(biasread(fixture(s, ".bia"), p.bias, err), 1) << err;
    p.hasbias = true;
    navstore nav;
    auto add = [&](char sys, int prn, int16_t src, double tgd0, double tgd1) {
        keph k = {};
        k.sys = sys, k.prn = static_cast<int16_t>(prn),
        k.sat = static_cast<int16_t>(satidx(sys, prn));
        k.src = src;
        k.toe = k.toc = day0 + 3600.0;
        k.tgd[0] = tgd0, k.tgd[1] = tgd1;
        k.sqrta = 5153.6, k.fit = 14400.0;
        nav.k[static_cast<size_t>(k.sat)].push_back(k);
    };
    add('G', 3, 0, 5e-9, 0.0);
    add('E', 4, 1, 2e-9, 3e-9); // I/NAV: its clock is E1/E5b's
    add('C', 20, 1, 4e-9, 1e-9);
    const double t = day0 + 3600.0;
    const double f1 = 1575.42e6, f2 = 1227.60e6, f5 = 1176.45e6, fb1 = 1561.098e6, fb3 = 1268.52e6;
    auto bias = [&](char sys, int prn, const char *code, int16_t &src) {
        return codebias(p, nav, satidx(sys, prn), code, t, src);
    };
    int16_t src;
    EXPECT_NEAR(bias('G', 1, "1C", src), 10.0 * mns, 1e-9);
    EXPECT_EQ(src, 1);
    // G02: b1 - b2 = 4 ns with f1^2 b1 = f2^2 b2
    double b1 = bias('G', 2, "1W", src), b2 = bias('G', 2, "2W", src);
    EXPECT_EQ(src, 2);
    EXPECT_NEAR(b1 - b2, 4.0 * mns, 1e-9);
    EXPECT_NEAR(f1 * f1 * b1 - f2 * f2 * b2, 0.0, 1e-9 * f1 * f1);
    EXPECT_NEAR(bias('G', 2, "1C", src), b1 - 0.5 * mns, 1e-9);
    // broadcast: GPS TGD on L1, (f1/f2)^2 TGD on L2, their ionosphere-free combination zero
    EXPECT_NEAR(bias('G', 3, "1W", src), clight * 5e-9, 1e-6);
    EXPECT_EQ(src, 3);
    EXPECT_NEAR(bias('G', 3, "2W", src), clight * 5e-9 * f1 * f1 / (f2 * f2), 1e-6);
    // Galileo on an I/NAV record: E1 late by BGD(E1,E5a) against the E1/E5a datum
    double e1 = bias('E', 4, "1C", src), e5 = bias('E', 4, "5Q", src);
    EXPECT_NEAR(e1, clight * 2e-9, 1e-6);
    EXPECT_NEAR(ifcomb(e1, e5, f1, f5), 0.0, 1e-6);
    // BeiDou: the B3I clock's TGD1 taken to the B1I/B3I datum
    double c2 = bias('C', 20, "2I", src), c6 = bias('C', 20, "6I", src);
    EXPECT_NEAR(c2 - c6, clight * 4e-9, 1e-6);
    EXPECT_NEAR(ifcomb(c2, c6, fb1, fb3), 0.0, 1e-6);
    // nothing known: GLONASS, and a satellite without a record
    EXPECT_EQ(bias('R', 1, "1C", src), 0.0);
    EXPECT_EQ(src, 0);
    EXPECT_EQ(bias('G', 9, "1C", src), 0.0);
    EXPECT_EQ(src, 0);
}

// The datum's codes per system, the ones the analysis centres' clocks refer to
TEST(clkdatum, the_reference_pairs)
{
    struct {
        char sys;
        const char *a, *b;
    } cases[] = {{'G', "1W", "2W"},
                 {'R', "1P", "2P"},
                 {'E', "1C", "5Q"},
                 {'C', "2I", "6I"},
                 {'J', "1C", "2L"}};
    for (auto &c : cases) {
        char ref[2][3];
        clkdatum(c.sys, ref);
        EXPECT_STREQ(ref[0], c.a) << c.sys;
        EXPECT_STREQ(ref[1], c.b) << c.sys;
    }
}

// The receiver's antenna from the header's lines: type and radome apart, the serial, and the
// offsets as east, north, up
TEST(hdrantenna, type_radome_serial_and_offsets)
{
    obsheader h;
    h.keep = {"31050604            TRM55971.00     TZGD                    ANT # / TYPE",
              "        1.2000        0.0100       -0.0200                  ANTENNA: DELTA H/E/N"};
    rcvantenna a = hdrantenna(h);
    EXPECT_EQ(a.type, "TRM55971.00");
    EXPECT_EQ(a.radome, "TZGD");
    EXPECT_EQ(a.serial, "31050604");
    EXPECT_DOUBLE_EQ(a.enu[0], 0.01);
    EXPECT_DOUBLE_EQ(a.enu[1], -0.02);
    EXPECT_DOUBLE_EQ(a.enu[2], 1.2);
    // none given: none taken
    rcvantenna b = hdrantenna(obsheader{});
    EXPECT_TRUE(b.type.empty());
    EXPECT_EQ(b.enu[2], 0.0);
}

// The satellite's phase centre offset as the ionosphere-free combination of its two bands',
// turned into the Earth-fixed frame by its attitude; a band the antenna lacks refuses
TEST(satpco, the_ionosphere_free_offset_in_the_earth_fixed_frame)
{
    antenna a;
    a.sat = true;
    a.freqs.push_back({"G01", {0.394, 0.0, 1.60}, {}, {}});
    a.freqs.push_back({"G02", {0.394, 0.0, 1.70}, {}, {}});
    satframe f = {};
    // body x along ecef y, y along ecef z, z along ecef x
    f.ex[1] = 1.0, f.ey[2] = 1.0, f.ez[0] = 1.0;
    const double f1 = 1575.42e6, f2 = 1227.60e6;
    double off[3];
    ASSERT_TRUE(satpco(a, 'G', '1', '2', f1, f2, f, off));
    EXPECT_NEAR(off[0], ifcomb(1.60, 1.70, f1, f2), 1e-12);
    EXPECT_NEAR(off[1], 0.394, 1e-12);
    EXPECT_NEAR(off[2], 0.0, 1e-12);
    ASSERT_TRUE(satpco(a, 'G', '1', 0, f1, 0.0, f, off)); // one frequency
    EXPECT_NEAR(off[0], 1.60, 1e-12);
    EXPECT_FALSE(satpco(a, 'G', '1', '5', f1, 1176.45e6, f, off));
}

// A receiver antenna's band without its own calibration takes the GPS band nearest, and says so
TEST(rcvfreq, bands_without_a_calibration_take_the_nearest_gps_one)
{
    antenna a;
    a.freqs.push_back({"G01", {0.0, 0.0, 0.067}, {}, {}});
    a.freqs.push_back({"G02", {0.0, 0.0, 0.058}, {}, {}});
    a.freqs.push_back({"E01", {0.0, 0.0, 0.070}, {}, {}});
    struct {
        char sys, band;
        const char *code;
        bool fell;
    } cases[] = {{'G', '1', "G01", false}, {'E', '1', "E01", false}, {'E', '5', "G02", true},
                 {'C', '2', "G01", true},  {'R', '2', "G02", true},  {'G', '5', "G02", true}};
    for (auto &c : cases) {
        bool fell;
        const antfreq *q = rcvfreq(a, c.sys, c.band, 0, fell);
        ASSERT_NE(q, nullptr) << c.sys << c.band;
        EXPECT_STREQ(q->code, c.code) << c.sys << c.band;
        EXPECT_EQ(fell, c.fell) << c.sys << c.band;
    }
}

// The Sun and the Moon between their 300 s marks: within an arcsecond and 1e-6 of the distance
// for the Sun, a few arcseconds and 1e-5 for the Moon, of sunmoon's own at that time
TEST(sunmoonat, within_arcseconds_of_sunmoon)
{
    auto c = std::make_unique<precsats>();
    for (double dt = 0.0; dt < 4000.0; dt += 137.0) {
        double t = day0 + dt, s0[3], m0[3], s1[3], m1[3];
        sunmoon(t, s0, m0);
        sunmoonat(*c, t, s1, m1);
        EXPECT_LT(dist3(s0, s1), 5e-6 * std::sqrt(s0[0] * s0[0] + s0[1] * s0[1] + s0[2] * s0[2]))
            << dt;
        EXPECT_LT(dist3(m0, m1), 3e-5 * std::sqrt(m0[0] * m0[0] + m0[1] * m0[1] + m0[2] * m0[2]))
            << dt;
    }
}

// The convergence against a final position: the time after which every position stays within r
// of it, to the boxes' 1 cm; the formal sigma's times; memory bounded whatever the length
TEST(convtime, the_last_time_farther_than_a_distance)
{
    convtrack c;
    const double fin[3] = {3149785.0, 598261.0, 5495348.0};
    // 1 m falling with a time constant of 600 s from the first epoch, 30 s apart, for a day
    for (int k = 0; k < 2880; k++) {
        double t = day0 + 30.0 * k, d = 1.0 * std::exp(-30.0 * k / 600.0);
        double x[3] = {fin[0] + d, fin[1], fin[2]};
        convadd(c, t, x, 2.0 * d);
    }
    // 1 m e^-t/600 falls below 10 cm at 600 ln 10 = 1382 s, below 5 cm at 1797 s
    EXPECT_NEAR(convtime(c, fin, 0.10), 600.0 * std::log(10.0), 40.0);
    EXPECT_NEAR(convtime(c, fin, 0.05), 600.0 * std::log(20.0), 40.0);
    EXPECT_NEAR(c.sigt[0] - c.first, 600.0 * std::log(20.0), 31.0);
    EXPECT_NEAR(c.sigt[1] - c.first, 600.0 * std::log(40.0), 31.0);
    EXPECT_LE(static_cast<int>(c.b.size()), convmax);
    // still farther at the end: never converged; within from the start: at once
    convtrack d;
    const double x0[3] = {fin[0] + 1.0, fin[1], fin[2]};
    convadd(d, day0, fin, 0.01);
    convadd(d, day0 + 30.0, x0, 0.01);
    EXPECT_EQ(convtime(d, fin, 0.1), -1.0);
    EXPECT_EQ(convtime(d, x0, 2.0), 0.0);
    // a week at 1 Hz of positions that wander: the boxes stay bounded
    convtrack w;
    for (int k = 0; k < 604800; k++) {
        double x[3] = {fin[0] + 0.05 * std::sin(k * 1e-3), fin[1], fin[2]};
        convadd(w, day0 + k, x, 0.01);
    }
    EXPECT_LE(static_cast<int>(w.b.size()), convmax);
}

// Saastamoinen's single point takes its hydrostatic delay from tropzhd: the same number to the
// last bit as the expression it had of its own
TEST(saastamoinen, its_hydrostatic_part_is_tropzhd_to_the_bit)
{
    for (double h : {-50.0, 0.0, 62.6, 1750.0, 4500.0})
        for (double lat : {-1.2, 0.0, 0.5, 1.05}) {
            double hs = h < 0.0 ? 0.0 : h, el = 0.4;
            double p = 1013.25 * std::pow(1.0 - 2.2557e-5 * hs, 5.2568);
            double T = 15.0 - 6.5e-3 * hs + 273.16;
            double e = 6.108 * 0.7 * std::exp((17.15 * T - 4684.0) / (T - 38.45));
            double z = pi / 2.0 - el;
            double dry = 0.0022768 * p /
                         (1.0 - 0.00266 * std::cos(2.0 * lat) - 0.00028 * hs / 1e3) / std::cos(z);
            double wet = 0.002277 * (1255.0 / T + 0.05) * e / std::cos(z);
            double llh[3] = {lat, 0.3, h};
            EXPECT_EQ(saastamoinen(llh, el), dry + wet) << h << " " << lat;
        }
}
