// tests/unit/positioning/orbits_test.cpp: every system's broadcast orbit and clock against the
// analysis centre's precise orbits of 2022-01-01, and GPS against the reference positions
#include "positioning/positioning.h"
#include "tests/testdata.h"
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace tv;
using namespace tv::pos;

namespace {

// The few lines of SP3-c/d these tests need (the products reader is another piece of work):
// "*  yyyy mm dd hh mm ss" epochs and "PG01 x y z clk" positions in km and microseconds
struct sp3pos {
    double pos[3];
    double clk; // s (0: none)
};
using sp3 = std::map<std::pair<int, double>, sp3pos>; // (dense satellite, GPS time)

sp3 readsp3(const std::string &path)
{
    sp3 m;
    std::ifstream f(path);
    std::string l;
    double t = 0.0;
    while (std::getline(f, l)) {
        if (l.rfind("*  ", 0) == 0) {
            int y, mo, d, h, mi;
            double s;
            if (std::sscanf(l.c_str() + 1, "%d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &s) == 6)
                t = gpssec(y, mo, d, h, mi, s);
        } else if (l.size() > 46 && l[0] == 'P') {
            int sat = satidx(l[1], std::atoi(l.substr(2, 2).c_str()));
            if (sat < 0) continue;
            sp3pos p;
            std::istringstream in(l.substr(4));
            double c;
            in >> p.pos[0] >> p.pos[1] >> p.pos[2] >> c;
            for (double &x : p.pos) x *= 1e3;
            p.clk = std::fabs(c) < 999999.0 ? c * 1e-6 : 0.0;
            m[{sat, t}] = p;
        }
    }
    return m;
}

const std::string opec = "/modern/opec2022001/OPEC00NOR_S_20220010000_01D_";

} // namespace

// Per system: the 3-D difference of broadcast and precise positions over the day's first 4 h
// (the broadcast orbits are of the antenna's phase centre for some systems, the precise of the
// centre of mass: a metre or two apart), and the clocks' spread once each system's common offset
// (a time scale and a reference signal apart) is taken out
TEST(satpos, every_system_against_precise_orbits)
{
    std::string d = testdata();
    if (d.empty()) GTEST_SKIP() << nodata("test data folder");
    std::string sp = d + "/ppp/COD0MGXFIN_20220010000_01D_05M_ORB.SP3";
    std::ifstream probe(sp);
    if (!probe) GTEST_SKIP() << nodata(sp);
    sp3 m = readsp3(sp);
    ASSERT_GT(m.size(), 10000u);
    navstore nav;
    std::string err;
    ASSERT_TRUE(navload(
        nav, {d + opec + "GN.rnx", d + opec + "RN.rnx", d + opec + "EN.rnx", d + opec + "CN.rnx"},
        err))
        << err;
    struct lim {
        char sys;
        double pos;  // the worst 3-D difference allowed, m
        double clk;  // the worst clock difference from the system's median, m
        int minsats; // satellites that must be compared
    } lims[] = {
        {'G', 6.0, 3.0, 20}, {'R', 15.0, 12.0, 12}, {'E', 6.0, 3.0, 14}, {'C', 15.0, 6.0, 12}};
    double t0 = gpssec(2022, 1, 1, 0, 0, 0.0);
    for (const lim &L : lims) {
        std::vector<double> dpos;
        std::map<int, std::vector<double>> dclk;
        double worst = 0.0;
        int wsat = -1;
        for (const auto &p : m) {
            int sat = p.first.first;
            double t = p.first.second;
            if (syschars[sat / maxprn] != L.sys || t < t0 + 1800.0 || t > t0 + 4 * 3600.0) continue;
            satstate s;
            if (!satpos(nav, sat, t, false, s)) continue;
            double dd = 0.0;
            for (int j = 0; j < 3; j++) dd += std::pow(s.pos[j] - p.second.pos[j], 2);
            dd = std::sqrt(dd);
            dpos.push_back(dd);
            if (dd > worst) worst = dd, wsat = sat;
            // the precise clocks are of each system's ionosphere-free pair (GPS L1/L2, GLONASS
            // G1/G2, Galileo E1/E5a, BeiDou B1I/B3I): the broadcast clock taken to that pair by
            // the group delays
            char ba = L.sys == 'C' ? '2' : '1', bb = L.sys == 'C' ? '6' : L.sys == 'E' ? '5' : '2';
            double fa = sigfreq(L.sys, ba, 0), fb = sigfreq(L.sys, bb, 0);
            double dif = (fa * fa * satdelay(s, L.sys, ba) - fb * fb * satdelay(s, L.sys, bb)) /
                         (fa * fa - fb * fb);
            if (p.second.clk != 0.0)
                dclk[sat].push_back((s.clk_s - s.rel_s - dif - p.second.clk) * clight);
        }
        EXPECT_LT(worst, L.pos) << L.sys << ": worst at satellite " << wsat % maxprn + 1;
        EXPECT_GE(static_cast<int>(dclk.size()), L.minsats) << L.sys;
        // the clocks: each satellite's difference less the system's median
        std::vector<double> all;
        for (auto &c : dclk)
            for (double x : c.second) all.push_back(x);
        ASSERT_FALSE(all.empty()) << L.sys;
        std::sort(all.begin(), all.end());
        double med = all[all.size() / 2];
        std::vector<double> dev;
        for (double x : all) dev.push_back(std::fabs(x - med));
        std::sort(dev.begin(), dev.end());
        EXPECT_LT(dev[dev.size() * 95 / 100], L.clk) << L.sys << ": 95 % of clock differences";
    }
}

// the GPS user algorithm against an independent library's positions (no clock, no light time)
TEST(kephpos, gps_against_reference_positions)
{
    std::string d = testdata();
    if (d.empty()) GTEST_SKIP() << nodata("test data folder");
    std::ifstream f(d + "/orbit-reference.txt");
    if (!f) GTEST_SKIP() << nodata("orbit-reference.txt");
    std::string l;
    int n = 0;
    double worst = 0.0;
    while (std::getline(f, l)) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        keph k;
        double prn, t, x[3];
        k.sys = 'G';
        in >> prn >> k.toes >> k.sqrta >> k.e >> k.m0 >> k.omgd >> k.omg0 >> k.omg >> k.deln >>
            k.i0 >> k.idot >> k.crc >> k.crs >> k.cuc >> k.cus >> k.cic >> k.cis >> t >> x[0] >>
            x[1] >> x[2];
        ASSERT_TRUE(in) << l;
        k.prn = static_cast<int16_t>(prn);
        k.toe = k.toes;
        k.toc = k.toes;
        double tt = t;
        if (tt - k.toe < -302400.0) tt += 604800.0; // t in the week after toe's
        satstate s;
        kephpos(k, tt, s);
        double dd = 0.0;
        for (int j = 0; j < 3; j++) dd += std::pow(s.pos[j] - x[j], 2);
        worst = std::max(worst, std::sqrt(dd));
        n++;
    }
    EXPECT_EQ(n, 160);
    EXPECT_LT(worst, 1e-3) << "m";
}

// BeiDou's geostationary satellites (no precise orbit of them that day): turned out of their
// record's frame as the interface document says, C05 stays over its longitude (58.75 E) near the
// equator at the geostationary radius all day, and two hourly records agree where one takes over
// from the other; left in the record's frame it would sweep the sky at 3 km/s
TEST(kephpos, bds_geostationary_satellites_stand_still)
{
    std::string d = testdata();
    if (d.empty()) GTEST_SKIP() << nodata("test data folder");
    navstore nav;
    std::string err;
    ASSERT_TRUE(navload(nav, {d + opec + "CN.rnx"}, err)) << err;
    int sat = satidx('C', 5);
    const auto &recs = nav.k[static_cast<size_t>(sat)];
    ASSERT_GE(recs.size(), 20u);
    for (size_t i = 0; i < recs.size(); i++) {
        for (double dt : {0.0, 1800.0, 3599.0}) {
            satstate s;
            kephpos(recs[i], recs[i].toe + dt, s);
            double r = std::sqrt(s.pos[0] * s.pos[0] + s.pos[1] * s.pos[1] + s.pos[2] * s.pos[2]);
            EXPECT_NEAR(r, 42164e3, 100e3) << "record " << i;
            EXPECT_LT(std::fabs(std::asin(s.pos[2] / r)) * 180.0 / pi, 5.0) << "record " << i;
            EXPECT_NEAR(std::atan2(s.pos[1], s.pos[0]) * 180.0 / pi, 58.75, 1.0) << "record " << i;
        }
        if (i + 1 < recs.size() && recs[i + 1].toe - recs[i].toe == 3600.0) {
            satstate a, b;
            kephpos(recs[i], recs[i + 1].toe, a);
            kephpos(recs[i + 1], recs[i + 1].toe, b);
            double jump =
                std::sqrt(std::pow(a.pos[0] - b.pos[0], 2) + std::pow(a.pos[1] - b.pos[1], 2) +
                          std::pow(a.pos[2] - b.pos[2], 2));
            EXPECT_LT(jump, 10.0) << "from record " << i << " to the next";
        }
    }
}
