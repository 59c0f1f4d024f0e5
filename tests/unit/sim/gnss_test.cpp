// tests of the simulator's multi-system recordings: each system's orbit against checks of its
// own, the layout of the RINEX 3 and 4, SP3-d and clock files, the files read back with the
// house's RINEX reader, the integer ambiguities against the phases written, and the faults

#include "rinex/rinex.h"
#include "tools/sim/gnss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tv::sim;

static std::string tmpdir(const std::string &name)
{
    // one folder per run: two runs at once (another build's, another worktree's) must not
    // write and remove each other's files
    static const std::string run = std::to_string(std::random_device{}());
    auto p = std::filesystem::temp_directory_path() / ("tvsimg_" + name + "_" + run);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

static std::vector<std::string> lines(const std::string &path)
{
    std::ifstream f(path);
    std::vector<std::string> v;
    std::string l;
    while (std::getline(f, l)) v.push_back(l);
    return v;
}

// a recording of the given options into a fresh folder: the configuration it was made from
static simcfg run(const std::string &name, std::vector<std::string> args)
{
    simcfg c = defaults();
    args.insert(args.begin(), {"talvex-sim", "--out", tmpdir(name)});
    std::vector<const char *> av;
    for (auto &a : args) av.push_back(a.c_str());
    EXPECT_EQ(readargs(static_cast<int>(av.size()), av.data(), c), -1) << name;
    std::string err;
    EXPECT_EQ(simulate(c, err), 0) << name << ": " << err;
    return c;
}

static std::vector<std::string> base(const char *systems)
{
    return {"--systems", systems, "--start", "2024 05 01 00 00 00", "--duration", "1800"};
}

static double dist3(xyz a, xyz b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

static gworld world(const std::vector<std::string> &extra = {})
{
    static simcfg c; // the world keeps a pointer to its configuration
    c = defaults();
    std::vector<std::string> args = base("GRECJ");
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.begin(), "talvex-sim");
    std::vector<const char *> av;
    for (auto &a : args) av.push_back(a.c_str());
    EXPECT_EQ(readargs(static_cast<int>(av.size()), av.data(), c), -1);
    gworld w;
    std::string err;
    EXPECT_TRUE(mkworld(c, w, err)) << err;
    return w;
}

TEST(keprecord, consecutive_records_describe_one_orbit)
{
    // each record of a Keplerian satellite, evaluated on its system's formulas (the BeiDou GEO
    // ones in the frame of their own toe), gives the position of the next one at their midpoint
    gworld w = world();
    int checked[3] = {0, 0, 0};
    for (size_t i = 0; i < w.sats.size(); i++) {
        const gsat &s = w.sats[i];
        if (s.sys == 'R') continue;
        bool g = s.sys == 'C' && s.kind == geo;
        const std::vector<kep> &rs = w.recs[i];
        for (size_t k = 0; k + 1 < rs.size(); k++) {
            double mid = (rs[k].tabs + rs[k + 1].tabs) / 2;
            xyz a = keppos(rs[k], mid - rs[k].tabs, s.sys, g);
            xyz b = keppos(rs[k + 1], mid - rs[k + 1].tabs, s.sys, g);
            ASSERT_LT(dist3(a, b), 1e-3) << satname(s) << " record " << k;
        }
        checked[s.kind]++;
    }
    EXPECT_GT(checked[meo], 80);
    EXPECT_GE(checked[igso], 13);
    EXPECT_GE(checked[geo], 8);
}

TEST(keppos, geostationary_satellites_stay_over_their_longitude)
{
    // the BeiDou GEO formulas (rotated frame) and QZSS's GEO (the usual ones) both keep the
    // satellite within two degrees of its longitude, at the geostationary radius, all day
    gworld w = world();
    struct {
        const char *sat;
        double lon;
    } cases[] = {{"C01", 140.0}, {"C02", 80.0},  {"C03", 110.5},
                 {"C05", 58.75}, {"C59", 144.5}, {"J03", 127.0}};
    for (auto k : cases) {
        size_t i = 0;
        while (i < w.sats.size() && satname(w.sats[i]) != k.sat) i++;
        ASSERT_LT(i, w.sats.size()) << k.sat;
        for (double t = w.tstart; t < w.tstart + 86400; t += 3600) {
            xyz p = satat(w, i, t).r;
            llh g = xyz2geo(p);
            EXPECT_NEAR(g.lon, k.lon, 2.0) << k.sat << " t=" << t;
            EXPECT_NEAR(g.lat, 0.0, 3.0) << k.sat << " t=" << t;
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 42164e3, 60e3) << k.sat;
        }
    }
}

TEST(satat, system_time_scales_and_constants)
{
    // BeiDou's records are in BDT (GPS time less 14 s): the truth at GPS time t is the record's
    // position at t - 14 s; evaluated as if in GPS time it is 14 s of motion away. Galileo's
    // gravitational constant is its own: with GPS's the position moves by a metre in an hour.
    gworld w = world();
    for (size_t i = 0; i < w.sats.size(); i++) {
        const gsat &s = w.sats[i];
        if (s.sys != 'C' && s.sys != 'E') continue;
        double t = w.tstart + 1234.0;
        satnow n = satat(w, i, t);
        const kep &e = w.recs[i][static_cast<size_t>(n.rec)];
        bool g = s.sys == 'C' && s.kind == geo;
        double ts = t + consts(s.sys).whole + sysfrac(*w.c, s.sys);
        EXPECT_LT(dist3(n.r, keppos(e, ts - e.tabs, s.sys, g)), 1e-6) << satname(s);
        if (s.sys == 'C' && s.kind == meo) {
            EXPECT_GT(dist3(n.r, keppos(e, t - e.tabs, s.sys, g)), 14 * 1000.0) << satname(s);
        }
        if (s.sys == 'E') {
            xyz gps = keppos(e, 3600.0, 'G', false), gal = keppos(e, 3600.0, 'E', false);
            EXPECT_GT(dist3(gps, gal), 0.3) << satname(s);
        }
    }
}

TEST(glomove, records_integrated_as_a_receiver_would_give_the_truth)
{
    // a receiver's integration (fourth-order Runge-Kutta, 60 s steps) from the record as written
    // reproduces the truth to a centimetre over the record's quarter hour either side; the orbit
    // is GLONASS's: 25 500 km, 11 h 16 min
    gworld w = world();
    int n = 0;
    for (size_t i = 0; i < w.sats.size(); i++) {
        const gsat &s = w.sats[i];
        if (s.sys != 'R') continue;
        for (size_t k = 2; k + 2 < s.states.size(); k += 2) {
            const gstate &g = s.states[k];
            for (double dt : {-900.0, -450.0, 300.0, 899.0}) {
                double r[3] = {g.r[0], g.r[1], g.r[2]}, v[3] = {g.v[0], g.v[1], g.v[2]};
                glomove(r, v, g.a, dt, 60.0);
                double tgps = g.tb + dt - consts('R').whole - sysfrac(*w.c, 'R');
                satnow t = satat(w, i, tgps);
                EXPECT_LT(dist3(t.r, {r[0], r[1], r[2]}), 0.01) << satname(s) << " dt=" << dt;
                n++;
            }
            double rad = std::sqrt(g.r[0] * g.r[0] + g.r[1] * g.r[1] + g.r[2] * g.r[2]);
            EXPECT_NEAR(rad, 25508e3, 60e3) << satname(s);
        }
    }
    EXPECT_GT(n, 150);
}

TEST(simulate, multi_system_files_read_back_with_the_house_reader)
{
    for (const char *ver : {"3.05", "4.01"}) {
        std::vector<std::string> a = base("GRECJ");
        a.insert(a.end(), {"--rinex", ver, "--pair", "--baseline", "20"});
        simcfg c = run(std::string("read") + ver, a);
        for (const char *who : {"xx", "yy"}) {
            std::string obs = c.out + "/" + who + "_MO.rnx";
            tv::obsreader r;
            ASSERT_TRUE(tv::obsopen(r, obs)) << r.err;
            EXPECT_NEAR(r.h.version, std::stod(ver), 1e-9);
            EXPECT_EQ(r.h.sys, 'M');
            EXPECT_EQ(tv::typesof(r.h, 'G').size(), 18u);
            EXPECT_EQ(tv::typesof(r.h, 'C').size(), 20u);
            EXPECT_EQ(tv::typesof(r.h, 'R')[1], "L1C");
            tv::obsepoch e;
            int epochs = 0, rc;
            std::map<char, int> seen;
            while ((rc = tv::obsnext(r, e)) == 1) {
                epochs++;
                EXPECT_EQ(e.flag, 0);
                EXPECT_EQ(static_cast<int>(e.sats.size()), e.count);
                for (const tv::satrec &s : e.sats) {
                    seen[s.sys]++;
                    EXPECT_EQ(s.ntypes, static_cast<int>(tv::typesof(r.h, s.sys).size()));
                    // the first code is there, a number of the range's size
                    std::string f(e.data.data() + s.off, 14);
                    double v = std::stod(f);
                    EXPECT_GT(v, 18e6) << obs << " " << s.sys << s.prn;
                    EXPECT_LT(v, 42e6) << obs << " " << s.sys << s.prn;
                }
            }
            EXPECT_EQ(rc, 0) << r.err;
            EXPECT_EQ(epochs, 60);
            for (char sys : std::string("GREC")) EXPECT_GT(seen[sys], 60 * 4) << sys;
        }
    }
}

// the fields of a RINEX 3 observation file: per epoch time and satellite, type -> (value, lli)
struct field {
    double v;
    int lli;
};
using obsmap = std::map<std::pair<double, std::string>, std::map<std::string, field>>;

static obsmap readobs(const std::string &path)
{
    tv::obsreader r;
    EXPECT_TRUE(tv::obsopen(r, path)) << r.err;
    obsmap m;
    tv::obsepoch e;
    while (tv::obsnext(r, e) == 1)
        for (const tv::satrec &s : e.sats) {
            char name[8];
            std::snprintf(name, sizeof name, "%c%02d", s.sys, s.prn);
            const auto &ts = tv::typesof(r.h, s.sys);
            auto &row = m[{e.t, name}];
            for (size_t k = 0; k < ts.size(); k++) {
                std::string f(e.data.data() + s.off + 16 * k, 16);
                if (f.substr(0, 14).find_first_not_of(' ') == std::string::npos) continue;
                row[ts[k]] = {std::stod(f.substr(0, 14)), f[14] == ' ' ? 0 : f[14] - '0'};
            }
        }
    return m;
}

// the ambiguity truth: per satellite and phase type its arcs
struct arcline {
    double from, to, n;
    std::string why;
    int lli;
};
static std::map<std::string, std::vector<arcline>> readamb(const std::string &path)
{
    std::map<std::string, std::vector<arcline>> m;
    for (const std::string &l : lines(path)) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        std::string sat, obs, why;
        int w0, w1, lli;
        double t0, t1, n;
        in >> sat >> obs >> w0 >> t0 >> w1 >> t1 >> n >> why >> lli;
        EXPECT_FALSE(in.fail()) << l;
        m[sat + " " + obs].push_back({w0 * 604800.0 + t0, w1 * 604800.0 + t1, n, why, lli});
    }
    return m;
}

// the code group delays of the satellite truth, per "G05 C1C"
static std::map<std::string, double> readdelays(const std::string &path)
{
    std::map<std::string, double> m;
    for (const std::string &l : lines(path)) {
        if (l.rfind("sat ", 0) != 0) continue;
        std::istringstream in(l);
        std::string w, sat, kind;
        int fcn;
        in >> w >> sat >> kind >> fcn;
        while (in >> w) {
            size_t eq = w.find('=');
            m[sat + " " + w.substr(0, eq)] = std::stod(w.substr(eq + 1));
        }
    }
    return m;
}

TEST(simulate, ambiguity_truth_matches_the_phases_written)
{
    // Without atmosphere and noise a phase less its integer ambiguity is the code less the
    // code's group delay: (L - N) lambda = C - c D, to the written millimetre, for every system,
    // signal and epoch; slips, losses of lock and half cycles change N exactly where the
    // indicator says so (or where it is silent, as asked)
    std::vector<std::string> a = base("GRECJ");
    a.insert(a.end(),
             {"--interval", "10",  "--pair", "--cycle-slip", "300",   "G10",  "3",
              "-2",         "7",   "yy",     "--cycle-slip", "600",   "E13",  "5",
              "0",          "0",   "silent", "--lock-loss",  "900",   "C29",  "--half-cycle",
              "1200",       "G11", "100",    "xx",           "--gap", "1500", "1530",
              "yy"});
    simcfg c = run("amb", a);
    std::map<std::string, double> delay = readdelays(c.out + "/xx_orbits.truth");
    int checked = 0, flagged = 0;
    for (const char *who : {"xx", "yy"}) {
        obsmap om = readobs(c.out + "/" + who + "_MO.rnx");
        auto amb = readamb(c.out + "/" + who + "_amb.truth");
        std::map<std::string, std::string> whys;
        for (auto &[key, row] : om) {
            const std::string &sat = key.second;
            double t = key.first;
            for (auto &[type, f] : row) {
                if (type[0] != 'L') continue;
                std::string code = "C" + type.substr(1);
                ASSERT_TRUE(row.count(code)) << sat << " " << type;
                auto arcs = amb.find(sat + " " + type);
                ASSERT_NE(arcs, amb.end()) << who << " " << sat << " " << type;
                const arcline *in = nullptr;
                for (const arcline &al : arcs->second)
                    if (t >= al.from - 1e-6 && t <= al.to + 1e-6) in = &al;
                ASSERT_NE(in, nullptr) << who << " " << sat << " " << type << " t=" << t;
                const std::vector<sigdef> &sg = sigsof(sat[0]);
                int fcn = 0;
                if (sat[0] == 'R') {
                    for (const std::string &l : lines(c.out + "/xx_orbits.truth"))
                        if (l.rfind("sat " + sat + " ", 0) == 0) fcn = std::stoi(l.substr(12));
                }
                double f0 = 0;
                for (const sigdef &s : sg)
                    if (type.substr(1) == s.code) f0 = sigfreq(s, fcn);
                double lam = clight / f0;
                double d = delay[sat + " " + code];
                double res = (f.v - in->n) * lam - (row[code].v - clight * d);
                EXPECT_NEAR(res, 0.0, 2e-3) << who << " " << sat << " " << type << " t=" << t;
                checked++;
                // the indicator: bit 0 at an arc's first epoch (unless silent), bit 1 inside a
                // half-cycle arc
                bool first = std::fabs(t - in->from) < 1e-6;
                bool half = in->n != std::floor(in->n);
                EXPECT_EQ(f.lli & 1, first && in->lli ? 1 : 0)
                    << who << " " << sat << " " << type << " t=" << t << " " << in->why;
                EXPECT_EQ((f.lli & 2) != 0, half) << who << " " << sat << " " << type;
                if (first) whys[sat + " " + type + " " + in->why] = who;
                flagged += f.lli != 0;
            }
        }
        if (std::string(who) == "yy") {
            EXPECT_TRUE(whys.count("G10 L1C slip"));
            EXPECT_TRUE(whys.count("G10 L5Q slip"));
            EXPECT_TRUE(whys.count("E13 L1C slip"));
            EXPECT_FALSE(whys.count("E13 L5Q slip")) << "a band without cycles does not slip";
            EXPECT_TRUE(whys.count("C29 L2I lock"));
            bool gap = false;
            for (auto &[k, v] : whys) gap = gap || k.find(" gap") != std::string::npos;
            EXPECT_TRUE(gap);
        } else {
            EXPECT_TRUE(whys.count("G11 L1C half"));
            EXPECT_TRUE(whys.count("G11 L2W resolved"));
            EXPECT_FALSE(whys.count("G10 L1C slip")) << "the slip was the rover's";
        }
    }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(flagged, 50);
    // the slip's size: the arc after it carries the cycles more
    auto amb = readamb(c.out + "/yy_amb.truth");
    const auto &g10 = amb["G10 L1C"];
    ASSERT_GE(g10.size(), 2u);
    EXPECT_EQ(g10[1].n - g10[0].n, 3.0);
    const auto &e13 = amb["E13 L1C"];
    ASSERT_GE(e13.size(), 2u);
    EXPECT_EQ(e13[1].lli, 0) << "a silent slip";
}

TEST(simulate, geometry_free_phase_and_code_agree_with_the_atmosphere_on)
{
    // with the ionosphere the codes are late and the phases early by the same delay: the
    // geometry-free phase plus the geometry-free code is the group delays' difference alone
    std::vector<std::string> a = base("GEC");
    a.insert(a.end(), {"--atmosphere", "--iono-scale", "3", "--multipath", "0"});
    simcfg c = run("gf", a);
    std::map<std::string, double> delay = readdelays(c.out + "/xx_orbits.truth");
    auto amb = readamb(c.out + "/xx_amb.truth");
    obsmap om = readobs(c.out + "/xx_MO.rnx");
    int n = 0;
    double largest = 0;
    for (auto &[key, row] : om) {
        const std::string &sat = key.second;
        const std::vector<sigdef> &sg = sigsof(sat[0]);
        const sigdef &s1 = sg[0], &s2 = sg[sat[0] == 'G' || sat[0] == 'C' ? 2 : 1];
        std::string l1 = std::string("L") + s1.code, l2 = std::string("L") + s2.code;
        if (!row.count(l1) || !row.count(l2)) continue;
        double n1 = amb[sat + " " + l1][0].n, n2 = amb[sat + " " + l2][0].n;
        double lam1 = clight / s1.f0, lam2 = clight / s2.f0;
        double gfphase = (row[l1].v - n1) * lam1 - (row[l2].v - n2) * lam2;
        double gfcode = row[std::string("C") + s1.code].v - row[std::string("C") + s2.code].v;
        double dd = clight * (delay[sat + " C" + s1.code] - delay[sat + " C" + s2.code]);
        EXPECT_NEAR(gfphase + gfcode - dd, 0.0, 2e-3) << sat << " t=" << key.first;
        largest = std::max(largest, std::fabs(gfcode - dd));
        n++;
    }
    EXPECT_GT(n, 1000);
    EXPECT_GT(largest, 1.0) << "the ionosphere is there";
}

TEST(simulate, navigation_files_layout)
{
    // RINEX 3.05: records of 8 lines (GLONASS 5), numbers in 19 columns from column 5; RINEX 4:
    // each record opened by "> EPH"; the split files hold each system's records and no other
    for (const char *ver : {"3.05", "4.01"}) {
        std::vector<std::string> a = base("GRECJ");
        a.insert(a.end(), {"--rinex", ver, "--nav-files", "both", "--atmosphere"});
        simcfg c = run(std::string("nav") + ver, a);
        bool v4 = ver[0] == '4';
        std::map<char, int> total;
        for (char f : std::string("MGRECJ")) {
            std::vector<std::string> l = lines(c.out + "/xx_" + std::string(1, f) + "N.rnx");
            ASSERT_GT(l.size(), 10u) << f;
            EXPECT_EQ(l[0].substr(60), "RINEX VERSION / TYPE");
            EXPECT_EQ(l[0].substr(0, 9), std::string("     ") + ver);
            EXPECT_EQ(l[0][40], f);
            size_t i = 0;
            while (l[i].find("END OF HEADER") == std::string::npos) i++;
            for (i++; i < l.size();) {
                if (v4 && l[i].rfind("> ION", 0) == 0) {
                    i += 4;
                    continue;
                }
                if (v4) {
                    ASSERT_EQ(l[i].substr(0, 6), "> EPH ") << f << " line " << i + 1;
                    i++;
                }
                char sys = l[i][0];
                if (f != 'M') { EXPECT_EQ(sys, f) << "line " << i + 1; }
                ASSERT_NE(sysno(sys), -1) << f << " line " << i + 1 << ": " << l[i];
                EXPECT_EQ(l[i].size(), 80u) << l[i];
                EXPECT_EQ(l[i][3], ' ');
                int n = sys == 'R' ? 5 : 8;
                for (int k = 1; k < n; k++) {
                    const std::string &o = l[i + static_cast<size_t>(k)];
                    EXPECT_EQ(o.substr(0, 4), "    ") << o;
                    EXPECT_EQ((o.size() - 4) % 19, 0u) << o;
                    for (size_t p = 4; p + 19 <= o.size(); p += 19)
                        EXPECT_NE(o.substr(p, 19).find('E'), std::string::npos) << o;
                }
                if (f == 'M') total[sys]++;
                i += static_cast<size_t>(n);
            }
        }
        // GPS two-hourly, Galileo I/NAV and F/NAV half-hourly, GLONASS every 30 minutes
        EXPECT_GE(total['G'], 32 * 3);
        EXPECT_GE(total['E'], 25 * 2 * 6);
        EXPECT_GE(total['R'], 24 * 6);
    }
}

// the satellite truth's positions, per seconds of the week and satellite ("259200G05")
static std::map<std::string, std::vector<double>> readorbits(const std::string &path)
{
    std::map<std::string, std::vector<double>> m;
    for (const std::string &l : lines(path)) {
        if (l.empty() || !std::isdigit(static_cast<unsigned char>(l[0]))) continue;
        std::istringstream in(l);
        int wk;
        double tow, x, y, z;
        std::string sat;
        in >> wk >> tow >> sat >> x >> y >> z;
        m[std::to_string(static_cast<long>(tow)) + sat] = {x, y, z};
    }
    return m;
}

TEST(products, sp3_and_clock_files_agree_with_the_truth)
{
    std::vector<std::string> a = base("GRECJ");
    a.insert(a.end(), {"--products", "--sp3-interval", "900", "--orbit-interval", "900"});
    simcfg c = run("products", a);
    std::vector<std::string> sp3 = lines(c.out + "/xx.sp3");
    ASSERT_GT(sp3.size(), 40u);
    EXPECT_EQ(sp3[0].substr(0, 3), "#dP");
    int nep = std::stoi(sp3[0].substr(32, 7));
    int nsat = std::stoi(sp3[2].substr(3, 3));
    EXPECT_GT(nsat, 85) << "more than SP3-c can hold";
    size_t plus = 0, pp = 0;
    for (const std::string &l : sp3) plus += l.rfind("+ ", 0) == 0, pp += l.rfind("++", 0) == 0;
    EXPECT_EQ(plus, static_cast<size_t>((nsat + 16) / 17));
    EXPECT_EQ(pp, plus);
    EXPECT_EQ(sp3.back(), "EOF");
    // the positions against the satellite truth at the epochs both hold
    std::map<std::string, std::vector<double>> truth = readorbits(c.out + "/xx_orbits.truth");
    int epochs = 0, matched = 0;
    std::string now;
    std::map<std::string, double> sp3clk;
    for (const std::string &l : sp3) {
        if (l.rfind("*  ", 0) == 0) {
            epochs++;
            int hh = std::stoi(l.substr(14, 2)), mi = std::stoi(l.substr(17, 2));
            int dd = std::stoi(l.substr(11, 2));
            long tow = 3 * 86400 + (dd - 1) * 86400 + hh * 3600 + mi * 60; // 2024-05-01 Wednesday
            now = std::to_string(tow);
            continue;
        }
        if (l[0] != 'P') continue;
        EXPECT_EQ(l.size(), 60u) << l;
        std::string sat = l.substr(1, 3);
        double x = std::stod(l.substr(4, 14)) * 1e3, y = std::stod(l.substr(18, 14)) * 1e3,
               z = std::stod(l.substr(32, 14)) * 1e3;
        sp3clk[now + sat] = std::stod(l.substr(46, 14)) * 1e-6;
        auto it = truth.find(now + sat);
        if (it == truth.end()) continue;
        EXPECT_NEAR(x, it->second[0], 1e-3) << sat;
        EXPECT_NEAR(y, it->second[1], 1e-3) << sat;
        EXPECT_NEAR(z, it->second[2], 1e-3) << sat;
        matched++;
    }
    EXPECT_EQ(epochs, nep);
    EXPECT_GE(matched, nsat * 2);
    // the clock file: its satellite clocks are the SP3's
    std::vector<std::string> clk = lines(c.out + "/xx.clk");
    EXPECT_EQ(clk[0].substr(0, 9), "     3.04");
    EXPECT_EQ(clk[0][20], 'C');
    size_t i = 0;
    while (clk[i].find("END OF HEADER") == std::string::npos) i++;
    int as = 0, same = 0;
    for (i++; i < clk.size(); i++) {
        const std::string &l = clk[i];
        ASSERT_TRUE(l.rfind("AS ", 0) == 0 || l.rfind("AR ", 0) == 0) << l;
        EXPECT_EQ(l.size(), 64u) << l;
        if (l[1] != 'S') continue;
        as++;
        std::string sat = l.substr(3, 3);
        int hh = std::stoi(l.substr(24, 2)), mi = std::stoi(l.substr(27, 2));
        double sec = std::stod(l.substr(29, 10));
        long tow = 3 * 86400 + hh * 3600 + mi * 60;
        if (sec != 0.0) continue;
        auto it = sp3clk.find(std::to_string(tow) + sat);
        if (it == sp3clk.end()) continue;
        EXPECT_NEAR(std::stod(l.substr(45)), it->second, 2e-12) << l;
        same++;
    }
    EXPECT_EQ(as, 60 * nsat);
    EXPECT_GE(same, nsat);
}

TEST(simulate, faults_of_the_multi_system_files)
{
    std::vector<std::string> a = base("GE");
    a.insert(a.end(), {"--interval", "30"});
    simcfg plain = run("fault0", a);
    std::vector<std::string> f = a;
    f.insert(f.end(), {"--code-error", "600", "G10", "150", "900", "--clock-jump", "1200", "1",
                       "--code-bias", "GC2W", "2.5", "--repeat", "300", "E13", "360", "--bad-nav",
                       "G05", "0", "health"});
    simcfg bad = run("fault1", f);
    obsmap p = readobs(plain.out + "/xx_MO.rnx"), q = readobs(bad.out + "/xx_MO.rnx");
    // a phase's ambiguity starts near its code: the runs' integers differ where the codes do
    auto ap = readamb(plain.out + "/xx_amb.truth"), aq = readamb(bad.out + "/xx_amb.truth");
    auto nat = [](std::map<std::string, std::vector<arcline>> &m, const std::string &k, double t) {
        for (const arcline &al : m[k])
            if (t >= al.from - 1e-6 && t <= al.to + 1e-6) return al.n;
        return 1e300;
    };
    ASSERT_EQ(p.size(), q.size());
    int n = 0;
    for (auto &[key, row] : p) {
        auto &other = q[key];
        double t = key.first - p.begin()->first.first;
        const std::string &sat = key.second;
        for (auto &[type, fl] : row) {
            double d = other[type].v - fl.v;
            if (type[0] == 'L')
                d -= nat(aq, sat + " " + type, key.first) - nat(ap, sat + " " + type, key.first);
            double want = 0;
            if (type[0] == 'C' && sat == "G10" && t >= 600 && t < 900) want += 150.0;
            if (type == "C2W" && sat[0] == 'G') want += 2.5;
            // the clock a millisecond on: the signals received a millisecond earlier, the
            // range shorter by its rate (from the first Doppler) times that
            const std::vector<sigdef> &sg = sigsof(sat[0]);
            double rate = -row["D" + std::string(sg[0].code)].v * clight / sg[0].f0;
            if (t >= 1200 && type[0] == 'C') want += (clight - rate) * 1e-3;
            if (t >= 1200 && type[0] == 'L') {
                for (const sigdef &s : sg)
                    if (type.substr(1) == s.code) want += (clight - rate) * 1e-3 / (clight / s.f0);
            }
            if (type[0] == 'D' || type[0] == 'S') want = 0;
            EXPECT_NEAR(d, want, 2e-3) << sat << " " << type << " t=" << t;
            n++;
        }
    }
    EXPECT_GT(n, 5000);
    // the duplicate: E13 twice in the epochs of its span, counted
    std::vector<std::string> l = lines(bad.out + "/xx_MO.rnx");
    int twice = 0;
    for (size_t i = 0; i < l.size(); i++) {
        if (l[i][0] != '>') continue;
        int count = std::stoi(l[i].substr(32, 3)), e13 = 0, k = 0;
        for (size_t j = i + 1; j < l.size() && l[j][0] != '>'; j++, k++)
            e13 += l[j].rfind("E13", 0) == 0;
        EXPECT_EQ(count, k) << l[i];
        twice += e13 == 2;
    }
    EXPECT_EQ(twice, 2);
    // the truth carries the clock's jump
    std::vector<truthrec> tr;
    std::string err;
    ASSERT_TRUE(readtruth(bad.out + "/xx.truth", tr, err)) << err;
    EXPECT_EQ(tr[39].dt, 0.0);
    EXPECT_EQ(tr[40].dt, 1e-3);
    // the bad record: G05's first record unhealthy, the next ones healthy
    std::vector<std::string> nav = lines(bad.out + "/xx_MN.rnx");
    std::vector<double> health;
    for (size_t i = 0; i < nav.size(); i++)
        if (nav[i].rfind("G05 ", 0) == 0) health.push_back(std::stod(nav[i + 6].substr(23, 19)));
    ASSERT_GE(health.size(), 3u);
    EXPECT_EQ(health[1], 1.0) << "the record in force at the start (the one before is 2 h earlier)";
    EXPECT_EQ(health[0] + health[2], 0.0);
}

TEST(readargs, multi_system_refusals)
{
    struct {
        std::vector<std::string> args;
    } cases[] = {{{"--products"}},
                 {{"--systems", "GX"}},
                 {{"--systems", "G", "--rinex", "3.04"}},
                 {{"--systems", "G", "--rinex3"}},
                 {{"--systems", "G", "--start", "2010 01 01 00 00 00"}},
                 {{"--systems", "G", "--cycle-slip", "10", "X05", "1"}},
                 {{"--systems", "G", "--cycle-slip", "10", "G05", "1.5"}},
                 {{"--systems", "G", "--bad-nav", "G05", "0", "wrong"}},
                 {{"--systems", "G", "--code-bias", "GC9Z", "1"}},
                 {{"--systems", "G", "--pair", "--baseline", "5", "--rover", "1", "2", "3"}}};
    for (auto &k : cases) {
        simcfg c = defaults();
        std::vector<std::string> args = k.args;
        args.insert(args.begin(), "talvex-sim");
        std::vector<const char *> av;
        for (auto &s : args) av.push_back(s.c_str());
        EXPECT_EQ(readargs(static_cast<int>(av.size()), av.data(), c), 2) << args[1];
    }
}

TEST(antexfile, offsets_listed_and_taken_off_the_precise_orbits)
{
    // with --antenna the SP3 file holds the centres of mass: the broadcast orbit's point less
    // the reference pair's offset, turned with the satellite; the ANTEX file lists every
    // satellite's frequencies and the receiver's, the frequency in columns 4 to 6
    std::vector<std::string> a = base("GRECJ");
    a.insert(a.end(), {"--antenna", "--antenna-height", "1.5", "--products", "--sp3-interval",
                       "900", "--orbit-interval", "900"});
    simcfg c = run("antenna", a);
    std::vector<std::string> atx = lines(c.out + "/xx.atx");
    int antennas = 0, freqs = 0;
    for (const std::string &l : atx) {
        if (l.size() < 61) continue;
        std::string label = l.substr(60);
        antennas += label.rfind("START OF ANTENNA", 0) == 0;
        if (label.rfind("START OF FREQUENCY", 0) == 0) {
            freqs++;
            EXPECT_EQ(l.substr(0, 3), "   ") << l;
            EXPECT_NE(sysno(l[3]), -1) << l;
        }
    }
    EXPECT_EQ(antennas, 129 + 1);
    EXPECT_GT(freqs, 129 * 2);
    std::vector<std::string> obs = lines(c.out + "/xx_MO.rnx");
    bool typed = false, height = false;
    for (const std::string &l : obs) {
        typed = typed || (l.find(rxantenna) != std::string::npos &&
                          l.find("ANT # / TYPE") != std::string::npos);
        height = height || l.rfind("        1.5000        0.0000        0.0000", 0) == 0;
    }
    EXPECT_TRUE(typed);
    EXPECT_TRUE(height);
    // the first SP3 epoch in the truth, 2024-05-01 00:00
    std::map<std::string, std::vector<double>> truth = readorbits(c.out + "/xx_orbits.truth");
    gworld w = world();
    std::vector<std::string> sp3 = lines(c.out + "/xx.sp3");
    size_t i = 0;
    while (sp3[i].rfind("*  2024  5  1  0  0", 0) != 0) i++;
    int n = 0;
    for (i++; i < sp3.size() && sp3[i][0] == 'P'; i++) {
        std::string sat = sp3[i].substr(1, 3);
        double x = std::stod(sp3[i].substr(4, 14)) * 1e3,
               y = std::stod(sp3[i].substr(18, 14)) * 1e3,
               z = std::stod(sp3[i].substr(32, 14)) * 1e3;
        const std::vector<double> &t = truth["259200" + sat];
        double d =
            std::sqrt((x - t[0]) * (x - t[0]) + (y - t[1]) * (y - t[1]) + (z - t[2]) * (z - t[2]));
        for (const gsat &s : w.sats)
            if (satname(s) == sat) {
                xyz p = satpcoref(s);
                EXPECT_NEAR(d, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2e-3) << sat;
                EXPECT_GT(d, 0.7) << sat;
                n++;
            }
    }
    EXPECT_EQ(n, 129);
}

TEST(navread, the_house_reader_takes_the_gps_records_of_the_mixed_files)
{
    // the converter's reader: every GPS record read and usable, the other systems' skipped, the
    // broadcast ionosphere from the RINEX 3 header or the RINEX 4 record
    for (const char *ver : {"3.05", "4.01"}) {
        std::vector<std::string> a = base("GRECJ");
        a.insert(a.end(), {"--rinex", ver, "--atmosphere", "--bad-nav", "E11", "0", "unusable"});
        simcfg c = run(std::string("navread") + ver, a);
        tv::navfile nf;
        std::string err;
        ASSERT_EQ(tv::navread(c.out + "/xx_MN.rnx", 0, nf, err), 1) << err;
        EXPECT_EQ(nf.recs.size(), 32u * 3) << ver;
        EXPECT_EQ(nf.rejected, 0) << nf.rejectwhy;
        EXPECT_EQ(nf.duplicates, 0);
        EXPECT_GT(nf.other, 24 * 6 + 25 * 12);
        EXPECT_EQ(nf.cut, "");
        if (ver[0] == '3') {
            EXPECT_NE(nf.ion[0], "") << ver;
        } else {
            EXPECT_EQ(nf.ions.size(), 1u) << ver;
        }
        // the last line holds the transmission time and the fit interval, its spares left out
        for (const tv::navrecord &r : nf.recs) EXPECT_EQ(r.blanks, 2) << r.line;
    }
}
