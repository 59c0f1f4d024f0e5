// tests of the recording simulator: its orbit, geodesy and calendar, the layout of the files it
// writes, and a solve of its own from the written pseudoranges back to the truth

#include "tools/sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace tv::sim;

static constexpr double d2r = std::numbers::pi / 180.0;

static std::string tmpdir(const std::string &name)
{
    // one folder per run: two runs at once (another build's, another worktree's) must not
    // write and remove each other's files
    static const std::string run = std::to_string(std::random_device{}());
    auto p = std::filesystem::temp_directory_path() / ("tvsim_" + name + "_" + run);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

// lines of a file as written, line ends kept
static std::vector<std::string> rawlines(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> v;
    size_t a = 0;
    while (a < all.size()) {
        size_t b = all.find('\n', a);
        if (b == std::string::npos) b = all.size() - 1;
        v.push_back(all.substr(a, b - a + 1));
        a = b + 1;
    }
    return v;
}

static std::string chomp(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

static simcfg config(const std::string &out)
{
    simcfg c = defaults();
    c.rx[0].sites[0].name = "XX";
    c.out = out;
    c.duration = 1800;
    return c;
}

// the navigation records of a written file, read back from their text
static std::vector<eph> readnav(const std::string &path)
{
    std::vector<std::string> l = rawlines(path);
    size_t k = 0;
    while (k < l.size() && l[k].find("END OF HEADER") == std::string::npos) k++;
    std::vector<eph> v;
    for (k++; k + 8 <= l.size(); k += 8) {
        std::vector<double> r[8];
        for (int j = 0; j < 8; j++) r[j] = scannums(chomp(l[k + j]));
        eph e = {};
        e.prn = static_cast<int>(r[0][0]);
        e.af0 = r[0][7], e.af1 = r[0][8], e.af2 = r[0][9];
        e.iode = static_cast<int>(r[1][0]), e.crs = r[1][1], e.dn = r[1][2], e.m0 = r[1][3];
        e.cuc = r[2][0], e.e = r[2][1], e.cus = r[2][2], e.sqrta = r[2][3];
        e.toe = r[3][0], e.cic = r[3][1], e.omega0 = r[3][2], e.cis = r[3][3];
        e.i0 = r[4][0], e.crc = r[4][1], e.w = r[4][2], e.omegadot = r[4][3];
        e.idot = r[5][0], e.week = static_cast<int>(r[5][2]);
        v.push_back(e);
    }
    return v;
}

TEST(satpos, circular_orbit)
{
    eph e = {};
    e.sqrta = 5153.7, e.i0 = 55.0 * d2r, e.omega0 = 1.0, e.m0 = 0.3, e.toe = 7200.0;
    double a = e.sqrta * e.sqrta, n = std::sqrt(mu / (a * a * a));
    for (double tk : {0.0, 1000.0, -3600.0, 20000.0}) {
        xyz p = satpos(e, tk);
        double u = e.m0 + n * tk, om = e.omega0 - oedt * (e.toe + tk);
        xyz q = {a * (std::cos(u) * std::cos(om) - std::sin(u) * std::cos(e.i0) * std::sin(om)),
                 a * (std::cos(u) * std::sin(om) + std::sin(u) * std::cos(e.i0) * std::cos(om)),
                 a * std::sin(u) * std::sin(e.i0)};
        EXPECT_LT(dist(p, q), 1e-6) << "tk=" << tk;
    }
}

TEST(propagate, one_orbit_across_records)
{
    // records two hours apart, and across a week end, describe one orbit and one clock
    std::vector<eph> ref = refset(32, week - 4 * ephstep, 1000);
    for (const eph &r : ref) {
        eph a = quantise(propagate(r, week - 2 * ephstep, 1000));
        eph b = quantise(propagate(r, week + ephstep, 1000));
        EXPECT_EQ(b.week, 1001) << "prn " << r.prn;
        for (double t : {week - 1.5 * ephstep, week - 1.0, week + 10.0, week + 0.5 * ephstep}) {
            EXPECT_LT(dist(satpos(a, t - a.tabs), satpos(b, t - b.tabs)), 1e-4)
                << "prn " << r.prn << " t=" << t;
            EXPECT_NEAR(satclk(a, t - a.tabs), satclk(b, t - b.tabs), 1e-15) << "prn " << r.prn;
        }
        double rad = std::sqrt(satpos(a, 0).x * satpos(a, 0).x + satpos(a, 0).y * satpos(a, 0).y +
                               satpos(a, 0).z * satpos(a, 0).z);
        EXPECT_NEAR(rad, 26560e3, 600e3) << "prn " << r.prn;
    }
}

TEST(geo2xyz, round_trip)
{
    struct {
        llh p;
    } cases[] = {{{-26.2, 28.0, 1750.0}},   {{0.0, 0.0, 0.0}},       {{45.0, 120.0, 0.0}},
                 {{-89.9, -170.0, 3000.0}}, {{60.5, -45.25, -30.0}}, {{12.0, 179.99, 8000.0}}};
    for (auto c : cases) {
        llh q = xyz2geo(geo2xyz(c.p));
        EXPECT_NEAR(q.lat, c.p.lat, 1e-10) << c.p.lat << " " << c.p.lon;
        EXPECT_NEAR(q.lon, c.p.lon, 1e-10) << c.p.lat << " " << c.p.lon;
        EXPECT_NEAR(q.h, c.p.h, 1e-5) << c.p.lat << " " << c.p.lon;
    }
    xyz j = geo2xyz({-26.2, 28.0, 1750.0});
    EXPECT_NEAR(j.x, 5057651.4717, 1e-3);
    EXPECT_NEAR(j.y, 2689200.9895, 1e-3);
    EXPECT_NEAR(j.z, -2799732.9816, 1e-3);
}

TEST(weekday, known_dates)
{
    struct {
        int y, m, d, w;
    } cases[] = {{1980, 1, 6, 0}, {1993, 4, 20, 2}, {1993, 1, 1, 5}, {1996, 2, 29, 4},
                 {2005, 4, 2, 6}, {1999, 8, 1, 0},  {2000, 3, 1, 3}};
    for (auto c : cases) {
        EXPECT_EQ(weekday(civildays(c.y, c.m, c.d)), c.w) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        dayscivil(civildays(c.y, c.m, c.d), y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

TEST(simulate, layout_of_the_files)
{
    struct {
        const char *label;
        bool garmin, crlf;
        int maxsats;
    } cases[] = {{"leica", false, false, 8},
                 {"garmin", true, false, 8},
                 {"crlf", false, true, 8},
                 {"twelve", false, false, 12}};
    for (auto k : cases) {
        simcfg c = config(tmpdir(k.label));
        c.garmin = k.garmin, c.crlf = k.crlf, c.maxsats = k.maxsats;
        c.rx[0].clkoff = -1.23456789e-4;
        std::string err;
        ASSERT_EQ(simulate(c, err), 0) << k.label << ": " << err;
        std::string stem = c.out + "/xx.93";
        std::vector<truthrec> tr;
        ASSERT_TRUE(readtruth(c.out + "/xx.truth", tr, err)) << err;
        ASSERT_EQ(tr.size(), 60u) << k.label;

        // navigation: after the header, records of exactly 10, 4, 4, 4, 4, 4, 4, 1 numbers
        std::vector<std::string> nav = rawlines(stem + "n");
        size_t h = 0;
        while (chomp(nav[h]).find("END OF HEADER") == std::string::npos) h++;
        ASSERT_EQ((nav.size() - h - 1) % 8, 0u) << k.label;
        const size_t want[8] = {10, 4, 4, 4, 4, 4, 4, 1};
        for (size_t i = h + 1; i < nav.size(); i++) {
            EXPECT_EQ(nav[i].back(), '\n');
            EXPECT_EQ(nav[i].size() >= 2 && nav[i][nav[i].size() - 2] == '\r', k.crlf);
            EXPECT_EQ(scannums(chomp(nav[i])).size(), want[(i - h - 1) % 8])
                << k.label << " nav line " << i + 1 << ": " << nav[i];
        }

        // observations: the types line among the first 20 lines, then epochs by their columns
        std::vector<std::string> obs = rawlines(stem + "o");
        bool types = false;
        for (size_t i = 0; i < 20 && i < obs.size(); i++)
            types = types ||
                    obs[i].find(k.garmin ? "     2    C1    L1" : "4    C1    L1    L2    P2") !=
                        std::string::npos;
        EXPECT_TRUE(types) << k.label;
        size_t i = 0, epochs = 0;
        while (chomp(obs[i]).find("END OF HEADER") == std::string::npos) i++;
        for (i++; i < obs.size(); epochs++) {
            std::string e = chomp(obs[i]);
            size_t len = e.size() + 1; // as the reader counts it: one line-end character
            ASSERT_GT(len, k.garmin ? 32u : 78u) << k.label << ": " << e;
            std::vector<double> head = scannums(e);
            ASSERT_EQ(head.size(), 8u) << k.label << ": " << e;
            int n = static_cast<int>(head[7]);
            EXPECT_LE(n, k.maxsats);
            EXPECT_GE(n, 4);
            std::string sats = e.substr(30, 38);
            for (char &ch : sats)
                if (ch == 'G') ch = ' ';
            std::vector<double> prns = scannums(sats, 13);
            EXPECT_EQ(prns.size(), static_cast<size_t>(n) + 1) << k.label << ": " << e;
            for (int s = 2; s <= n && s < static_cast<int>(prns.size()); s++)
                EXPECT_LT(prns[s - 1], prns[s]) << "satellites in PRN order: " << e;
            if (!k.garmin) {
                std::vector<double> clk = scannums(e.substr(67, 13));
                if (n < 12) {
                    ASSERT_EQ(clk.size(), 1u) << e;
                    EXPECT_NEAR(clk[0], tr[epochs].dt, 1e-9);
                } else {
                    EXPECT_EQ(clk.size(), 2u) << "a twelfth satellite reaches column 67: " << e;
                }
            }
            for (int s = 0; s < n; s++)
                EXPECT_EQ(scannums(chomp(obs[i + 1 + s])).size(), k.garmin ? 2u : 6u)
                    << k.label << ": " << obs[i + 1 + s];
            i += 1 + static_cast<size_t>(n);
        }
        EXPECT_EQ(epochs, tr.size()) << k.label;
    }
}

// observations of one epoch as read back from the file
struct epochobs {
    double t; // time of week of the tag
    std::vector<int> prn;
    std::vector<double> p; // C1
};

static std::vector<epochobs> readobs(const std::string &path, int64_t sunday)
{
    std::vector<std::string> l = rawlines(path);
    size_t i = 0;
    while (chomp(l[i]).find("END OF HEADER") == std::string::npos) i++;
    std::vector<epochobs> v;
    for (i++; i < l.size();) {
        std::vector<double> h = scannums(chomp(l[i]));
        if (h[6] != 0) {
            i += 1 + static_cast<size_t>(h[7]);
            continue;
        }
        epochobs e;
        int64_t day = civildays(1900 + static_cast<int>(h[0]), static_cast<int>(h[1]),
                                static_cast<int>(h[2]));
        e.t = static_cast<double>(day - sunday) * 86400.0 + h[3] * 3600.0 + h[4] * 60.0 + h[5];
        std::string sats = chomp(l[i]).substr(32, 36);
        for (size_t s = 0; s + 3 <= sats.size() && sats[s] == 'G'; s += 3)
            e.prn.push_back(std::stoi(sats.substr(s + 1, 2)));
        for (size_t s = 0; s < e.prn.size(); s++) e.p.push_back(scannums(chomp(l[i + 1 + s]))[0]);
        i += 1 + e.prn.size();
        v.push_back(e);
    }
    return v;
}

TEST(simulate, pseudoranges_solve_back_to_the_truth)
{
    // an independent least-squares solve on the written files: satellites at their transmission
    // times from the written records, rotated into the frame of reception when the Earth turns
    struct {
        const char *label;
        bool rotation;
        double clkoff, drift, tagoff, speed;
    } cases[] = {{"still", false, 0.0, 0.0, 0.0, 0.0},
                 {"clock", false, 2.5e-4, 1e-8, 0.0, 0.0},
                 {"tagged", false, 0.0, 0.0, -0.004, 0.0},
                 {"moving", true, 1e-3, 0.0, 0.003, 15.0},
                 {"rotating", true, 0.0, 0.0, 0.0, 0.0}};
    for (auto k : cases) {
        simcfg c = config(tmpdir(std::string("pr_") + k.label));
        c.rotation = k.rotation, c.decimals = 4, c.maxsats = 9;
        c.rx[0].clkoff = k.clkoff, c.rx[0].clkdrift = k.drift, c.rx[0].tagoff = k.tagoff;
        c.rx[0].speed = k.speed, c.rx[0].heading = 30.0;
        std::string err;
        ASSERT_EQ(simulate(c, err), 0) << err;
        std::vector<truthrec> tr;
        ASSERT_TRUE(readtruth(c.out + "/xx.truth", tr, err)) << err;
        std::vector<eph> nav = readnav(c.out + "/xx.93n");
        int64_t sunday = civildays(1993, 4, 18);
        std::vector<epochobs> ep = readobs(c.out + "/xx.93o", sunday);
        ASSERT_EQ(ep.size(), tr.size());
        double worst = 0.0, worstclk = 0.0;
        for (size_t e = 0; e < ep.size(); e++) {
            EXPECT_NEAR(ep[e].t, tr[e].t, 1e-6) << k.label;
            double x[4] = {5247000.0, 2508000.0, -2611000.0, 0.0}; // x, y, z, c * clock
            std::vector<xyz> sp(ep[e].prn.size());
            std::vector<double> pc(ep[e].prn.size());
            for (size_t s = 0; s < sp.size(); s++) {
                const eph *best = nullptr;
                for (const eph &r : nav)
                    if (r.prn == ep[e].prn[s] &&
                        (!best || std::fabs(r.toe - ep[e].t) < std::fabs(best->toe - ep[e].t)))
                        best = &r;
                ASSERT_NE(best, nullptr);
                double tk = ep[e].t - best->toe;
                pc[s] = ep[e].p[s] + clight * satclk(*best, tk);
                // the transmission time follows from the tag and the corrected pseudorange alone
                sp[s] = satpos(*best, tk - pc[s] / clight);
            }
            for (int it = 0; it < 10; it++) {
                double nn[4][5] = {};
                for (size_t s = 0; s < sp.size(); s++) {
                    xyz q = sp[s];
                    if (k.rotation) {
                        double th = oedt * (pc[s] - x[3]) / clight;
                        q = {std::cos(th) * q.x + std::sin(th) * q.y,
                             -std::sin(th) * q.x + std::cos(th) * q.y, q.z};
                    }
                    double r = dist(q, {x[0], x[1], x[2]});
                    double row[5] = {(x[0] - q.x) / r, (x[1] - q.y) / r, (x[2] - q.z) / r, 1.0,
                                     pc[s] - r - x[3]};
                    for (int a = 0; a < 4; a++)
                        for (int b = 0; b < 5; b++) nn[a][b] += row[a] * row[b];
                }
                for (int a = 0; a < 4; a++)
                    for (int b = a + 1; b < 4; b++) {
                        double f = nn[b][a] / nn[a][a];
                        for (int j = a; j < 5; j++) nn[b][j] -= f * nn[a][j];
                    }
                double d[4];
                for (int a = 3; a >= 0; a--) {
                    double sum = nn[a][4];
                    for (int j = a + 1; j < 4; j++) sum -= nn[a][j] * d[j];
                    d[a] = sum / nn[a][a];
                }
                for (int a = 0; a < 4; a++) x[a] += d[a];
            }
            worst = std::max(worst, dist({x[0], x[1], x[2]}, tr[e].r));
            worstclk = std::max(worstclk, std::fabs(x[3] / clight - tr[e].dt));
        }
        EXPECT_LT(worst, 1e-3) << k.label;
        EXPECT_LT(worstclk, 1e-11) << k.label;
    }
}

TEST(nearest, across_the_week_end)
{
    // truth at 30 s steps across a week end; the epoch of a fix's time within 0.5 s, if any (the
    // errors of fixes against these epochs are talvex-stats's, tested with it)
    std::vector<truthrec> tr;
    for (int k = 0; k < 6; k++) {
        double t = std::fmod(604740.0 + 30.0 * k, week);
        llh g = {-26.2, 28.0, 1750.0};
        tr.push_back({t, geo2xyz(g), g, 0.0, 0.0});
    }
    unwrap(tr);
    struct {
        double t;
        int match; // truth index, -1 none
    } cases[] = {{604740.0, 0}, {604770.3, 1}, {0.0, 2}, {30.2, 3}, {45.0, -1}, {604785.0, -1}};
    for (auto c : cases) EXPECT_EQ(nearest(tr, c.t), c.match) << "t=" << c.t;
}

TEST(atmosphere, delays_and_clock_term)
{
    // the relativistic term against -2 r.v / c^2 of an unperturbed orbit (r.v the same in the
    // Earth-fixed frame), v from central differences of satpos
    eph e = {};
    e.sqrta = 5153.7, e.e = 0.02, e.m0 = 0.3, e.w = 1.1, e.i0 = 0.95, e.toe = 7200.0;
    for (double tk : {0.0, 1500.0, -4000.0, 7000.0}) {
        xyz r = satpos(e, tk), r1 = satpos(e, tk + 0.5), r0 = satpos(e, tk - 0.5);
        double rv = r.x * (r1.x - r0.x) + r.y * (r1.y - r0.y) + r.z * (r1.z - r0.z);
        EXPECT_NEAR(relclock(e, tk), -2 * rv / (clight * clight), 1e-12) << tk;
    }
    // the zenith troposphere at sea level on the equator: 2.31 m dry and 0.12 m wet
    EXPECT_NEAR(tropodelay({0.0, 0.0, 0.0}, 90 * d2r), 2.434, 0.002);
    EXPECT_NEAR(tropodelay({0.0, 0.0, 0.0}, 5 * d2r) / tropodelay({0.0, 0.0, 0.0}, 90 * d2r),
                10.218, 0.001);
    // straight up at local midnight: the night-time floor of 5 ns
    EXPECT_NEAR(ionodelay({0.0, 0.0, 0.0}, 0.0, 90 * d2r, 0.0), clight * 5e-9 * 1.000432, 1e-4);
    // near 14:00 local time the day's bulge adds metres
    EXPECT_GT(ionodelay({-26.2, 28.0, 1750.0}, 0.0, 90 * d2r, 43200.0), 3.0);
}

TEST(simulate, atmosphere_header)
{
    // the coefficients the delays use are the ones the header's text gives back
    simcfg c = config(tmpdir("atmos"));
    c.atmosphere = true;
    c.duration = 60;
    std::string err;
    ASSERT_EQ(simulate(c, err), 0) << err;
    std::vector<std::string> nav = rawlines(c.out + "/xx.93n");
    int found = 0;
    for (const std::string &l : nav) {
        const double *want = l.find("ION ALPHA") == 60  ? ionalpha
                             : l.find("ION BETA") == 60 ? ionbeta
                                                        : nullptr;
        if (!want) continue;
        found++;
        std::vector<double> v = scannums(l.substr(0, 60));
        ASSERT_EQ(v.size(), 4u) << l;
        for (int k = 0; k < 4; k++) EXPECT_EQ(v[k], want[k]) << l;
    }
    EXPECT_EQ(found, 2);
}

// a command line (words split at blanks, "_" within a word a blank) read into a recording: the
// status readargs returns
static int readline(const std::string &line, simcfg &c)
{
    std::vector<std::string> words = {"talvex-sim"};
    for (size_t p = 0; p < line.size();) {
        size_t e = line.find(' ', p);
        if (e == std::string::npos) e = line.size();
        std::string w = line.substr(p, e - p);
        for (char &ch : w)
            if (ch == '_') ch = ' ';
        if (!w.empty()) words.push_back(w);
        p = e + 1;
    }
    std::vector<const char *> argv;
    for (auto &w : words) argv.push_back(w.c_str());
    c = defaults();
    testing::internal::CaptureStderr();
    int r = readargs(static_cast<int>(argv.size()), argv.data(), c);
    testing::internal::GetCapturedStderr();
    return r;
}

TEST(readargs, optional_second_values_and_their_defaults)
{
    simcfg c;
    ASSERT_EQ(readline("--pair --clock-offset 0.001 -0.002 --tag-offset 0.003 --marker AA", c), -1);
    EXPECT_EQ(c.rx[0].clkoff, 0.001);
    EXPECT_EQ(c.rx[1].clkoff, -0.002);
    EXPECT_EQ(c.rx[0].tagoff, 0.003);
    EXPECT_EQ(c.rx[1].tagoff, 0.003) << "without a second value both take the first";
    EXPECT_EQ(c.rx[0].sites[0].name, "AA");
    EXPECT_EQ(c.rx[1].sites[0].name, "AA");
    ASSERT_EQ(readline("--marker AA BB --gap 10 20 yy --gap 30 40 --rover-name zz", c), -1);
    EXPECT_EQ(c.rx[1].sites[0].name, "BB");
    ASSERT_EQ(c.gaps.size(), 2u);
    EXPECT_EQ(c.gaps[0].who, 2);
    EXPECT_EQ(c.gaps[1].who, 0);
    EXPECT_EQ(c.rx[1].name, "zz");
    ASSERT_EQ(readline("--name ab", c), -1);
    EXPECT_EQ(c.rx[0].sites[0].name, "AB") << "the stem in capitals";
    EXPECT_NEAR(c.rx[1].sites[0].pos.lat, -26.19, 1e-12) << "the rover north-east of the station";
    // the start as one word or six, a site change sorted into the moving receiver's sites
    simcfg a, b;
    ASSERT_EQ(readline("--start 2016_12_31_23_50_17 --site-change 600 B -26 28 1 "
                       "--site-change 300 A -26 28 1",
                       a),
              -1);
    ASSERT_EQ(readline("--start 2016 12 31 23 50 17", b), -1);
    EXPECT_EQ(a.year * 10000 + a.month * 100 + a.day, 20161231);
    EXPECT_EQ(a.second, 17.0);
    EXPECT_EQ(b.year * 10000 + b.month * 100 + b.day, 20161231);
    ASSERT_EQ(a.rx[0].sites.size(), 3u);
    EXPECT_EQ(a.rx[0].sites[1].name, "A");
    EXPECT_EQ(a.rx[0].sites[2].name, "B");
}

TEST(readargs, refusals_are_usage_errors)
{
    for (const char *line :
         {"--bogus", "--max-sats 13", "--sats 3", "--start 1993 4 20", "--start 1993_13_1_0_0_0",
          "--duration x", "--duration 0", "--rotation maybe", "--seed 1.5", "--decimals 5",
          "--tag-offset 0.5", "--station 1 2", "xx.93o", "--site-change 10 A -95 0 0"}) {
        simcfg c;
        EXPECT_EQ(readline(line, c), 2) << line;
    }
    simcfg c;
    EXPECT_EQ(readline("--help", c), 0);
}

TEST(simulate, a_file_that_cannot_be_written_leaves_none)
{
    // the truth file's name is taken by a folder: neither the observation nor the navigation
    // file appears, and no temporary file stays
    for (bool rinex3 : {false, true}) {
        simcfg c = config(tmpdir(rinex3 ? "unwritable3" : "unwritable"));
        c.rinex3 = rinex3;
        std::filesystem::create_directory(c.out + (rinex3 ? "/xx_MN.rnx" : "/xx.truth"));
        std::string err;
        EXPECT_EQ(simulate(c, err), 1);
        EXPECT_NE(err.find(rinex3 ? "xx_MN.rnx: is a folder" : "xx.truth: is a folder"),
                  std::string::npos)
            << err;
        std::vector<std::string> left;
        for (auto &e : std::filesystem::directory_iterator(c.out))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{rinex3 ? "xx_MN.rnx" : "xx.truth"});
    }
}
