// tests/unit/positioning/simsys_test.cpp: every system's broadcast orbit, clock, time offset and
// group delays against the simulator's truth (atmosphere and noise off: a centimetre), each
// system alone and all together, on one frequency and on the pair; and the faults that must not
// cost an epoch on a multi-system recording
#include "positioning/positioning.h"
#include "tools/sim/sim.h"
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>

namespace {

namespace p = tv::pos;

// a fresh folder of this run's own (several checkouts may run the tests at once on one machine)
std::string tmpdir(const std::string &name)
{
    static const std::string run = std::to_string(std::random_device{}());
    auto d = std::filesystem::temp_directory_path() / ("tvpossim_" + name + "_" + run);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
}

// a folder removed when the test ends
struct gone {
    std::string dir;
    ~gone()
    {
        std::filesystem::remove_all(dir);
    }
};

// a recording of the simulator's options into a fresh folder
std::string record(const std::string &name, std::vector<std::string> args)
{
    std::string dir = tmpdir(name);
    tv::sim::simcfg c = tv::sim::defaults();
    args.insert(args.begin(), {"talvex-sim", "--out", dir});
    std::vector<const char *> av;
    for (auto &a : args) av.push_back(a.c_str());
    EXPECT_EQ(tv::sim::readargs(static_cast<int>(av.size()), av.data(), c), -1) << name;
    std::string err;
    EXPECT_EQ(tv::sim::simulate(c, err), 0) << name << ": " << err;
    return dir;
}

// the receiver's truth: GPS seconds of the week (rounded) -> position and clock
struct rxtruth {
    double x[3], dt;
};
std::map<long, rxtruth> receiver(const std::string &path)
{
    std::map<long, rxtruth> m;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        double t, lat, lon, h;
        rxtruth r;
        in >> t >> r.x[0] >> r.x[1] >> r.x[2] >> lat >> lon >> h >> r.dt;
        if (in) m[std::lround(t)] = r;
    }
    return m;
}

// each system's time offset (the fraction a code carries, s) from the satellite truth
std::map<char, double> offsets(const std::string &path)
{
    std::map<char, double> m;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) {
        if (l.rfind("sys ", 0) != 0) continue;
        std::istringstream in(l.substr(4));
        char s;
        double whole, frac;
        in >> s >> whole >> frac;
        m[s] = frac;
    }
    return m;
}

double dist(const double *a, const double *b)
{
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) +
                     std::pow(a[2] - b[2], 2));
}

// a recording's files opened: the navigation store and the observations
struct opened {
    p::navstore nav;
    p::obsin in;
    bool ok = false;
};
void openrec(opened &o, const std::string &dir)
{
    std::string err;
    o.ok = p::navload(o.nav, {dir + "/xx_MN.rnx"}, err) && p::obsbegin(o.in, dir + "/xx_MO.rnx");
    ASSERT_TRUE(o.ok) << err << o.in.r.err;
    p::navfreqs(o.nav, o.in.r.h);
}

} // namespace

// Each satellite's broadcast position and clock against the satellite truth at every line of it
// (GPS, GLONASS, BeiDou with its geostationary satellites, QZSS; Galileo's position): within a
// centimetre
TEST(satpos, every_system_against_the_simulators_truth)
{
    std::string dir =
        record("orbits", {"--systems", "GRECJ", "--start", "2024 05 01 00 00 00", "--duration",
                          "7200", "--interval", "300", "--station", "35.7", "139.7", "50"});
    gone cleanup{dir};
    opened o;
    openrec(o, dir);
    std::ifstream f(dir + "/xx_orbits.truth");
    std::map<char, int> checked;
    double worst[2] = {};
    for (std::string l; std::getline(f, l);) {
        if (l.empty() || l[0] == '#' || l.rfind("sys", 0) == 0 || l.rfind("sat", 0) == 0 ||
            l.rfind("bcast", 0) == 0)
            continue;
        std::istringstream in(l);
        int week;
        double tow, x[3], v[3], clk, rel;
        std::string sat;
        in >> week >> tow >> sat >> x[0] >> x[1] >> x[2] >> v[0] >> v[1] >> v[2] >> clk >> rel;
        if (!in) continue;
        double t = week * 604800.0 + tow;
        int s = p::satidx(sat[0], std::stoi(sat.substr(1)));
        ASSERT_GE(s, 0) << sat;
        p::satstate st;
        if (!p::satpos(o.nav, s, t, false, st)) continue; // no record covers it
        double d = dist(st.pos, x);
        EXPECT_LT(d, 0.01) << sat << " at " << tow;
        if (sat[0] != 'E') {
            // Galileo's I/NAV clock is off its E1-E5a reference by design: its group delay test
            // is the positions below
            EXPECT_LT(std::fabs(st.clk_s - clk) * p::clight, 0.01) << sat << " at " << tow;
            worst[1] = std::max(worst[1], std::fabs(st.clk_s - clk) * p::clight);
        }
        worst[0] = std::max(worst[0], d);
        checked[sat[0]]++;
    }
    for (char c : std::string("GRECJ")) EXPECT_GT(checked[c], 10) << c;
    std::printf("orbits within %.4f m, clocks within %.4f m\n", worst[0], worst[1]);
}

// Positions of every epoch of a recording without atmosphere or noise, with no smoothing and no
// troposphere: each system alone and all five together, on each system's pair and on its one
// signal (the group delays: TGD, BGD, TGD1 taken out), within a centimetre of the truth; the
// receiver clock and each system's time offset within a centimetre of theirs
TEST(single, every_system_its_clock_offset_and_group_delays_to_a_centimetre)
{
    std::string dir =
        record("systems", {"--systems", "GRECJ", "--start", "2024 05 01 00 00 00", "--duration",
                           "900", "--interval", "30", "--station", "35.7", "139.7", "50"});
    gone cleanup{dir};
    auto truth = receiver(dir + "/xx.truth");
    auto off = offsets(dir + "/xx_orbits.truth");
    ASSERT_EQ(off.size(), 5u);
    // QZSS (three satellites in view) beside GPS; iono_model without the model's coefficients:
    // one signal and no ionosphere
    struct {
        const char *systems;
        p::ionomode iono; // iono_auto: the pairs; iono_model: one signal
    } cases[] = {
        {"G", p::iono_auto},   {"R", p::iono_auto},     {"E", p::iono_auto},
        {"C", p::iono_auto},   {"GJ", p::iono_auto},    {"G", p::iono_model},
        {"R", p::iono_model},  {"E", p::iono_model},    {"C", p::iono_model},
        {"GJ", p::iono_model}, {"GRECJ", p::iono_auto}, {"GRECJ", p::iono_model},
    };
    for (auto &c : cases) {
        opened o;
        openrec(o, dir);
        o.nav.hasion = false;
        p::settings set;
        set.tropo = false;
        set.iono = c.iono;
        for (int k = 0; k < p::nsys; k++)
            set.use[k] = std::string(c.systems).find(p::syschars[k]) != std::string::npos;
        p::epoch e;
        p::solution sol;
        std::vector<p::satuse> use;
        int n = 0, solved = 0;
        double worst = 0.0, worstclk = 0.0;
        while (p::obsget(o.in, e) == 1) {
            n++;
            p::single(e, o.nav, set, nullptr, sol, use);
            if (sol.q != p::q_single) continue;
            solved++;
            auto it = truth.find(std::lround(std::fmod(e.t, 604800.0)));
            ASSERT_NE(it, truth.end());
            double d = dist(sol.pos, it->second.x);
            worst = std::max(worst, d);
            for (int k = 0; k < p::nsys; k++) {
                if (!sol.bysys[k]) continue;
                double want = p::clight * (it->second.dt - off[p::syschars[k]]);
                worstclk = std::max(worstclk, std::fabs(sol.clk[k] - want));
            }
        }
        EXPECT_EQ(solved, n) << c.systems << " iono " << c.iono;
        EXPECT_GT(n, 20) << c.systems;
        EXPECT_LT(worst, 0.01) << c.systems << " iono " << c.iono;
        EXPECT_LT(worstclk, 0.01) << c.systems << " iono " << c.iono;
        std::printf("%-6s %-5s %3d of %3d epochs, within %.4f m, clocks within %.4f m\n", c.systems,
                    c.iono == p::iono_model ? "one" : "pair", solved, n, worst, worstclk);
    }
}

// A store of a window of time chooses, for every epoch 5 h or more inside the window, the record
// the whole store does: every system's state the same at every 10 minutes of three days, windows
// of 20 h taken as a run takes them (every 10 h); the records outside counted, not kept
TEST(navload, a_window_of_time_chooses_as_the_whole_store)
{
    std::string dir = record("window", {"--systems", "GRECJ", "--start", "2024 05 01 00 00 00",
                                        "--duration", "259200", "--interval", "3600"});
    gone cleanup{dir};
    std::string err;
    p::navstore whole;
    ASSERT_TRUE(p::navload(whole, {dir + "/xx_MN.rnx"}, err)) << err;
    // Galileo's I/NAV and F/NAV records of one issue (the same epoch, issue and toe, their clocks
    // apart) are two records, not one read again
    EXPECT_EQ(whole.count[p::sysidx('E')].duplicates, 0);
    int inav = 0, fnav = 0;
    for (int prn = 1; prn < p::maxprn; prn++)
        for (const p::keph &k : whole.k[static_cast<size_t>(p::satidx('E', prn))])
            (k.src == 2 ? fnav : inav)++;
    EXPECT_GT(inav, 100);
    EXPECT_EQ(fnav, inav);
    double t0 = whole.first, t1 = whole.last;
    ASSERT_GT(t1 - t0, 2.5 * 86400.0);
    int compared = 0;
    for (double w = t0; w < t1; w += 10 * 3600.0) {
        p::navstore win;
        ASSERT_TRUE(p::navload(win, {dir + "/xx_MN.rnx"}, err, w - 5 * 3600.0, w + 15 * 3600.0))
            << err;
        int64_t kept = 0, outside = 0, read = 0, all = 0;
        for (int k = 0; k < p::nsys; k++) {
            kept += win.count[k].kept, outside += win.count[k].outside, read += win.count[k].read;
            all += whole.count[k].read;
        }
        EXPECT_EQ(read, all) << "every record read is counted";
        EXPECT_GT(outside, 0);
        EXPECT_GT(kept, 0);
        for (double t = w; t < w + 10 * 3600.0 && t < t1; t += 600.0)
            for (int sat = 0; sat < p::nsatmax; sat++) {
                p::satstate a, b;
                bool ha = p::satpos(whole, sat, t, false, a), hb = p::satpos(win, sat, t, false, b);
                ASSERT_EQ(ha, hb) << sat << " at " << t - t0;
                if (!ha) continue;
                EXPECT_EQ(a.pos[0], b.pos[0]) << sat << " at " << t - t0;
                EXPECT_EQ(a.clk_s, b.clk_s) << sat << " at " << t - t0;
                compared++;
            }
    }
    EXPECT_GT(compared, 10000);
}
