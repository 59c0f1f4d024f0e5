// tests of the ephemeris store
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tv;

static std::string tmpnav(const std::string &text)
{
    return fixture(text, ".99n");
}

// one navigation record of satellite prn with time of ephemeris toe
static std::string rec(int prn, double toe)
{
    char b[400];
    std::snprintf(b, sizeof b,
                  "%2d 99  1  3  4  0  0.0 1.0D-05 2.0D-12 0.0D+00\n"
                  "  1.0 2.0 3.0 4.0\n  1.0 0.01 3.0 5153.0\n  %.3f 2.0 3.0 4.0\n"
                  "  1.0 2.0 3.0 4.0\n  1.0 2.0 990.0 4.0\n  1.0 2.0 3.0 4.0\n  583200.0 4.0\n",
                  prn, toe);
    return b;
}

struct navrec {
    int prn;
    double toe;
};

static std::string navtext(const std::vector<navrec> &recs)
{
    std::string s =
        "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n";
    for (auto r : recs) s += rec(r.prn, r.toe);
    return s;
}

// an observation epoch at time of week tow (s) of the week that begins on Sunday 3 Jan 1999
static matrix epochat(double tow)
{
    matrix m = {};
    m.n = 3, m.m = 10;
    int day = static_cast<int>(tow / 86400);
    double s = tow - day * 86400.0;
    int h = static_cast<int>(s / 3600);
    s -= h * 3600.0;
    int mi = static_cast<int>(s / 60);
    s -= mi * 60.0;
    m.a[0][0] = 99, m.a[0][1] = 1, m.a[0][2] = 3 + day;
    m.a[0][3] = h, m.a[0][4] = mi, m.a[0][5] = s;
    return m;
}

// the store's program-wide records in the state the driver leaves them before the first build
static void fresh(const std::string &nav, int16_t mode = 0, const std::string &nav2 = "")
{
    killeph();
    ephrec[0] = 0;
    mm = mode;
    std::snprintf(ename, sizeof ename, "%s", nav.c_str());
    std::snprintf(ename2, sizeof ename2, "%s", nav2.c_str());
    t_last = dt_up = t_now = 0.0;
}

// runs f with the screen captured; the screen output
template <class F> static std::string screen(F f)
{
    testing::internal::CaptureStdout();
    f();
    cflush();
    return testing::internal::GetCapturedStdout();
}

static const ephemeris *stored(int16_t prn)
{
    int16_t k = feph(prn);
    return k < 0 ? nullptr : ethelot[k];
}

// the fixture epochs carry the times of week they are made for
TEST(updeph, fixtureepochs)
{
    const double tows[] = {0.0, 10000.0, 10800.0, 604000.0, 345600.5};
    for (double t : tows) {
        matrix m = epochat(t);
        double got = -1;
        getime(&got, &m);
        EXPECT_NEAR(got, t, 1e-9) << "t=" << t;
    }
}

TEST(updeph, ages)
{
    struct {
        const char *what;
        double toe1, toe2, t;
        int32_t kept;
    } cases[] = {
        {"nearer first", 7200, 14400, 10000, 7200},
        {"nearer second", 14400, 7200, 10000, 7200},
        {"tie keeps the first", 7200, 14400, 10800, 7200},
        {"tie keeps the first, reversed", 14400, 7200, 10800, 14400},
        // 2800.7 and 2800.3 are both 2800 whole seconds
        {"whole seconds", 7200, 12801, 10000.7, 7200},
        {"whole seconds, a second apart", 7200, 12800, 10000.7, 12800},
        // Saturday: the record of the next week's start is 604000 s away, not 800
        {"no week wrap", 597600, 0, 604000, 597600},
        {"no week wrap, reversed", 0, 597600, 604000, 597600},
    };
    for (auto &c : cases) {
        fresh(tmpnav(navtext({{5, c.toe1}, {5, c.toe2}})));
        matrix ep = epochat(c.t);
        int32_t count = 0;
        std::string out = screen([&] { count = updeph(ep); });
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(count, 2) << c.what;
        EXPECT_EQ(ephrec[0], 1) << c.what;
        ASSERT_NE(stored(5), nullptr) << c.what;
        EXPECT_EQ(stored(5)->toe, c.kept) << c.what;
        EXPECT_NEAR(t_last, c.t, 1e-9) << c.what;
    }
}

TEST(updeph, summary)
{
    // 30 records of 8 satellites, PRNs in order of first appearance 14 3 27 8 1 22 9 31
    const int order[8] = {14, 3, 27, 8, 1, 22, 9, 31};
    std::vector<navrec> recs;
    for (int i = 0; i < 30; i++) recs.push_back({order[i % 8], 7200.0 * (i / 8)});
    fresh(tmpnav(navtext(recs)));
    matrix ep = epochat(14000);
    int32_t count = updeph(ep);
    EXPECT_EQ(count, 30);
    std::string out = screen([&] { ephinfo(count); });
    EXPECT_EQ(out, "\nNumber of eph records read: 30\nNumber of sats in eph database: 8"
                   "\nThe satellite prns are: 14   3   27   8   1   22   9   31   ");
    for (int p : order) {
        ASSERT_NE(stored(static_cast<int16_t>(p)), nullptr) << "prn " << p;
        EXPECT_EQ(stored(static_cast<int16_t>(p))->toe, 14400) << "prn " << p;
    }
}

TEST(updeph, capacity)
{
    struct {
        int sats;
        int16_t held;
    } cases[] = {{19, 19}, {20, 20}, {32, 32}, {99, 99}, {101, 99}};
    for (auto c : cases) {
        std::vector<navrec> recs;
        for (int p = 1; p <= c.sats; p++) recs.push_back({p, 7200});
        fresh(tmpnav(navtext(recs)));
        matrix ep = epochat(7200);
        int32_t count = updeph(ep);
        EXPECT_EQ(count, c.sats) << c.sats << " satellites";
        EXPECT_EQ(ephrec[0], c.held) << c.sats << " satellites";
        for (int p = 1; p <= c.sats; p++)
            EXPECT_EQ(feph(static_cast<int16_t>(p)), p <= c.held ? p - 1 : -1) << "prn " << p;
        if (c.sats == 32) {
            std::string out = screen([&] { ephinfo(count); });
            std::string want = "\nNumber of eph records read: 32\nNumber of sats in eph "
                               "database: 32\nThe satellite prns are: ";
            for (int p = 1; p <= 32; p++) want += std::to_string(p) + "   ";
            EXPECT_EQ(out, want);
        }
    }
}

TEST(updeph, rebuildempties)
{
    fresh(tmpnav(navtext({{3, 7200}, {4, 7200}})));
    matrix ep = epochat(7200);
    updeph(ep);
    ASSERT_EQ(ephrec[0], 2);
    std::snprintf(ename, sizeof ename, "%s", tmpnav(navtext({{9, 7200}})).c_str());
    EXPECT_EQ(updeph(ep), 1);
    EXPECT_EQ(ephrec[0], 1);
    EXPECT_EQ(feph(3), -1);
    EXPECT_EQ(feph(9), 0);
}

TEST(updeph, files)
{
    std::string sta = tmpnav(navtext({{3, 7200}, {4, 14400}}));
    std::string rov = tmpnav(navtext({{4, 7200}, {5, 7200}}));
    std::string none = std::filesystem::temp_directory_path().string() + "/tvstore_none.99n";
    struct {
        const char *what;
        std::string nav, nav2;
        int16_t mode;
        int32_t count;
        const char *prns; // the PRNs held, in order
        int32_t toe4;     // toe held for PRN 4 (0: none)
        std::string out;  // screen output of one build
    } cases[] = {
        {"mode 0 ignores the roving file", sta, rov, 0, 2, "3 4 ", 14400, ""},
        {"mode 1 reads both", sta, rov, 1, 4, "3 4 5 ", 7200, ""},
        {"mode 2 reads both", sta, rov, 2, 4, "3 4 5 ", 7200, ""},
        {"no stationary file", none, rov, 1, 2, "4 5 ", 7200,
         "\nCouldn't open ephfile successfully.  "},
        {"no roving file", sta, none, 2, 2, "3 4 ", 14400, "\nCouldn't open ephfile " + none},
        {"no file at all", none, none, 0, 0, "", 0, "\nCouldn't open ephfile successfully.  "},
    };
    for (auto &c : cases) {
        fresh(c.nav, c.mode, c.nav2);
        matrix ep = epochat(7200);
        for (int build = 0; build < 2; build++) { // the messages come at every build
            int32_t count = -1;
            std::string out = screen([&] { count = updeph(ep); });
            EXPECT_EQ(out, c.out) << c.what << " build " << build;
            EXPECT_EQ(count, c.count) << c.what << " build " << build;
        }
        std::string held;
        for (int k = 1; k <= ephrec[0]; k++) held += std::to_string(ephrec[k]) + " ";
        EXPECT_EQ(held, c.prns) << c.what;
        const ephemeris *e4 = stored(4);
        EXPECT_EQ(e4 ? e4->toe : 0, c.toe4) << c.what;
    }
}

TEST(ephcheck, rebuild)
{
    struct {
        double last, now;
        bool rebuild;
        double dt;
    } cases[] = {
        {604000, 604800 + 1000, false, 1800}, // across the week: 1000 s of the next week
        {10000, 13600, false, 3600},
        {10000, 13600.5, true, 3600.5},
        {13600.5, 10000, true, 3600.5},
        {1000, 604000, false, 1800}, // backwards across the week
        {0, 302400 + 3600.5, true, 298799.5},
    };
    std::string nav = tmpnav(navtext({{3, 7200}}));
    for (auto c : cases) {
        fresh(nav);
        t_last = c.last;
        matrix ep = epochat(c.now);
        int16_t r = 0;
        std::string out = screen([&] { r = ephcheck(ep); });
        std::string ctx = "last " + std::to_string(c.last) + " now " + std::to_string(c.now);
        EXPECT_EQ(r, 1) << ctx;
        EXPECT_NEAR(t_now, std::fmod(c.now, 604800.0), 1e-9) << ctx;
        EXPECT_NEAR(dt_up, c.dt, 1e-6) << ctx;
        EXPECT_EQ(out, c.rebuild ? "\nUpdating eph information ... " : "") << ctx;
        EXPECT_NEAR(t_last, c.rebuild ? std::fmod(c.now, 604800.0) : c.last, 1e-9) << ctx;
        EXPECT_EQ(ephrec[0], c.rebuild ? 1 : 0) << ctx;
    }
}

TEST(feph, lookup)
{
    ephrec[0] = 0;
    EXPECT_EQ(feph(3), -1);
    ephrec[0] = -2;
    EXPECT_EQ(feph(3), -1);
    ephrec[0] = 3, ephrec[1] = 7, ephrec[2] = 3, ephrec[3] = 7;
    EXPECT_EQ(feph(3), 1);
    EXPECT_EQ(feph(7), 0); // the first cell that holds it
    EXPECT_EQ(feph(8), -1);
    ephrec[0] = 0;
}

TEST(killeph, empties)
{
    fresh(tmpnav(navtext({{3, 7200}, {4, 7200}})));
    matrix ep = epochat(7200);
    updeph(ep);
    ASSERT_EQ(ephrec[0], 2);
    EXPECT_EQ(killeph(), 1);
    EXPECT_EQ(ephrec[0], 0);
    EXPECT_EQ(feph(3), -1);
    EXPECT_EQ(ethelot[0], nullptr);
    std::string out = screen([] { ephinfo(0); });
    EXPECT_EQ(out, "\nNumber of eph records read: 0\nNumber of sats in eph database: 0"
                   "\nThe satellite prns are: ");
}
