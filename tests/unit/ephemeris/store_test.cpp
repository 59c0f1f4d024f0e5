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

// Writes RINEX navigation text to files, builds the ephemeris store from them and checks which
// record each satellite keeps, when a rebuild happens and what is printed. A list of navrec goes
// through navtext and rec into text, tmpnav puts the text in a file, and fresh hands the file's
// name to the store through ename. updeph then reads it for an epoch made by epochat, and feph or
// stored looks up the result. The store lives in program-wide records shared by the tests, so a
// test that builds calls fresh before its first build.
static std::string tmpnav(const std::string &text)
{
    return fixture(text, ".99n");
}

// one navigation record of satellite prn with time of ephemeris toe of GPS week week (991: the
// week of the fixture epochs)
static std::string rec(int prn, double toe, int week = 991)
{
    char b[400];
    // The toe is the first value of the fourth line and the week the third value of the sixth. The
    // clock date in the first line is the same in every record, so two records of one satellite
    // differ only in toe and week.
    std::snprintf(b, sizeof b,
                  "%2d 99  1  3  4  0  0.0 1.0D-05 2.0D-12 0.0D+00\n"
                  "  1.0 2.0 3.0 4.0\n  1.0 0.01 3.0 5153.0\n  %.3f 2.0 3.0 4.0\n"
                  "  1.0 2.0 3.0 4.0\n  1.0 2.0 %d.0 4.0\n  1.0 2.0 3.0 4.0\n  583200.0 4.0\n",
                  prn, toe, week);
    return b;
}

struct navrec {
    int prn;
    double toe;
    int week = 991;
};

static std::string navtext(const std::vector<navrec> &recs)
{
    std::string s =
        "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n";
    // The records keep the order of the list; ties between records and the order of satellites in
    // the store depend on it.
    for (auto r : recs) s += rec(r.prn, r.toe, r.week);
    return s;
}

// an observation epoch at time of week tow (s) of the week that begins on Sunday 3 Jan 1999 (GPS
// week 991; a tow beyond 604800 falls in a later week)
static matrix epochat(double tow)
{
    matrix m = {};
    m.n = 3, m.m = 10;
    // The casts cut towards zero, so tow must not be negative. 345600.5 gives day 4 and 0.5 s
    // left, that is 7 Jan 00:00:00.5. The day is not carried into February, so tow has to stay
    // below 29 days.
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
    // snprintf cuts a name too long for the array and still ends it with a null byte.
    std::snprintf(ename, sizeof ename, "%s", nav.c_str());
    std::snprintf(ename2, sizeof ename2, "%s", nav2.c_str());
    t_last = dt_up = t_now = 0.0;
    w_last = 0;
}

// runs f with the screen captured; the screen output
template <class F> static std::string screen(F f)
{
    testing::internal::CaptureStdout();
    f();
    // cflush runs before the capture is read, or text still held back would be missing from the
    // result.
    cflush();
    return testing::internal::GetCapturedStdout();
}

static const ephemeris *stored(int16_t prn)
{
    // feph counts from 0 while ephrec holds its count in cell 0, so index k belongs to ephrec[k +
    // 1] and ethelot[k]. Use the pointer before the next updeph or killeph, which empty the store.
    int16_t k = feph(prn);
    return k < 0 ? nullptr : ethelot[k];
}

// the fixture epochs carry the times of week they are made for
TEST(updeph, fixture_epochs)
{
    const double tows[] = {0.0, 10000.0, 10800.0, 604000.0, 345600.5};
    for (double t : tows) {
        matrix m = epochat(t);
        double got = -1;
        getime(&got, &m);
        EXPECT_NEAR(got, t, 1e-9) << "t=" << t;
    }
}

// Of two records of one satellite, the one whose toe is nearer the epoch in whole seconds stays,
// and a tie keeps the one read first. At 10000 the distances are 2800 and 4400 s, so 7200 wins; at
// 10800 both are 3600 s. The last week's end is 1000 + 604800 - 597600 = 8200 s away, nearer than
// 14400 at 13400 s.
TEST(updeph, ages)
{
    struct {
        const char *what;
        navrec r1, r2;
        double t;
        int32_t kept, keptweek;
    } cases[] = {
        {"nearer first", {5, 7200}, {5, 14400}, 10000, 7200, 991},
        {"nearer second", {5, 14400}, {5, 7200}, 10000, 7200, 991},
        {"tie keeps the first", {5, 7200}, {5, 14400}, 10800, 7200, 991},
        {"tie keeps the first, reversed", {5, 14400}, {5, 7200}, 10800, 14400, 991},
        // 2800.7 and 2800.3 are both 2800 whole seconds
        {"whole seconds", {5, 7200}, {5, 12801}, 10000.7, 7200, 991},
        {"whole seconds, a second apart", {5, 7200}, {5, 12800}, 10000.7, 12800, 991},
        // Saturday: the start of the same week is 604000 s away, not 800
        {"no week wrap", {5, 597600}, {5, 0}, 604000, 597600, 991},
        {"no week wrap, reversed", {5, 0}, {5, 597600}, 604000, 597600, 991},
        // full GPS times: the record of the next week's start is 800 s away
        {"the next week's start", {5, 597600}, {5, 0, 992}, 604000, 0, 992},
        {"the last week's end", {5, 14400}, {5, 597600, 990}, 1000, 597600, 990},
        // the same time of week three weeks apart: the epoch's week, read first or not
        {"three weeks later", {5, 7200}, {5, 7200, 994}, 3 * 604800.0 + 7200, 7200, 994},
        {"three weeks earlier", {5, 7200, 994}, {5, 7200}, 7200, 7200, 991},
    };
    for (auto &c : cases) {
        fresh(tmpnav(navtext({c.r1, c.r2})));
        matrix ep = epochat(c.t);
        int32_t count = 0;
        std::string out = screen([&] { count = updeph(ep); });
        EXPECT_EQ(out, "") << c.what;
        // updeph counts the records read, so the one that lost is counted too, while ephrec[0]
        // counts satellites.
        EXPECT_EQ(count, 2) << c.what;
        EXPECT_EQ(ephrec[0], 1) << c.what;
        ASSERT_NE(stored(5), nullptr) << c.what;
        EXPECT_EQ(stored(5)->toe, c.kept) << c.what;
        EXPECT_EQ(stored(5)->wntoe, c.keptweek) << c.what;
        // The build time is kept as a time of week plus a week: 3 * 604800 + 7200 gives 7200 in
        // t_last and 994 in w_last.
        EXPECT_NEAR(t_last, std::fmod(c.t, 604800.0), 1e-9) << c.what;
        EXPECT_EQ(w_last, 991 + static_cast<int>(c.t / 604800.0)) << c.what;
    }
}

TEST(fullweek, a_week_written_modulo_1024)
{
    struct {
        int32_t wntoe, week, full;
    } cases[] = {
        {1316, 1316, 1316},
        {1317, 1316, 1317},
        {1315, 1316, 1315},
        {292, 1316, 1316},
        {293, 1316, 1317},
        {1020, 1021, 1020},
        {0, 1024, 1024},
        {1023, 1024, 1023},
        {2138, 2138, 2138},
        {90, 2138, 2138},
        {1316, 1316 + 511, 1316},
        // the boundary: 511 weeks on is ahead, 512 on is 512 back (the range is -512 .. 511)
        {1827, 1316, 1827},
        {1828, 1316, 804},
        {804, 1316, 804},
        {805, 1316, 805},
        {803, 1316, 1827},
        {292 + 511, 1316, 1827},
        {1316 - 511, 1316, 805},
    };
    for (auto c : cases)
        EXPECT_EQ(fullweek(c.wntoe, c.week), c.full) << c.wntoe << " near " << c.week;
}

// the age of a record by its full week: a week written modulo 1024 is the epoch's own, or the one
// before or after across the week's end, and the age is that of the full week
TEST(ephage, the_week_brought_to_the_full_week_first)
{
    struct {
        int32_t wntoe, toe, week;
        double t;
        int32_t age;
    } cases[] = {
        {1316, 7200, 1316, 10000, 2800},    {292, 7200, 1316, 10000, 2800},
        {2340, 7200, 1316, 10000, 2800},    {1317, 0, 1316, 604000, 800},
        {293, 0, 1316, 604000, 800},        {1315, 597600, 1316, 1000, 8200},
        {291, 597600, 1316, 1000, 8200},    {291, 14400, 1316, 14400.5, 604800},
        {1316, 14400, 1316, 10000.7, 4399}, {292, 12801, 1316, 10000.7, 2800},
        {1827, 0, 1316, 0, 511 * 604800},   {804, 0, 1316, 0, 512 * 604800},
    };
    for (auto c : cases)
        EXPECT_EQ(ephage(c.wntoe, c.toe, c.week, c.t), c.age)
            << "week " << c.wntoe << " toe " << c.toe << " from week " << c.week << " t " << c.t;
}

// how far an epoch lies from the last build, by full GPS time: within one week the wrap of the
// times of week as before; across weeks, forwards and backwards, the weeks between them count
TEST(ephdist, the_weeks_between_count_and_within_a_week_the_wrap)
{
    struct {
        int32_t week;
        double t;
        int32_t wlast;
        double tlast, dist;
    } cases[] = {
        {991, 13600, 991, 10000, 3600},    {991, 10000, 991, 13600.5, 3600.5},
        {992, 1000, 991, 604000, 1800},    {991, 604000, 992, 1000, 1800},
        {992, 10000, 991, 10000, 604800},  {991, 10000, 992, 10000, 604800},
        {993, 10000, 991, 10000, 1209600}, {991, 100, 991, 604500, 400},
        {991, 604500, 991, 100, 400},      {992, 400000, 991, 10000, 994800},
        {990, 500000, 991, 100, 104900},   {991, 302400, 991, 0, 302400},
    };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(ephdist(c.week, c.t, c.wlast, c.tlast), c.dist)
            << "week " << c.week << " t " << c.t << " from week " << c.wlast << " t " << c.tlast;
}

// A satellite's records whose weeks lie 511 and 512 weeks from the epoch's (written modulo 1024 or
// not): 512 weeks on is 512 weeks back, so of two records written there the later time of week is
// the nearer; 511 weeks on is ahead, so there the earlier one is
TEST(updeph, records_at_the_512_week_boundary)
{
    struct {
        const char *what;
        navrec r1, r2;
        int32_t kept;
    } cases[] = {
        {"512 weeks on is 512 back", {5, 0, 991 + 512}, {5, 604000, 991 + 512}, 604000},
        {"512 weeks back", {5, 0, 991 - 512}, {5, 604000, 991 - 512}, 604000},
        {"511 weeks on is ahead", {5, 604000, 991 + 511}, {5, 0, 991 + 511}, 0},
        {"511 weeks back", {5, 0, 991 - 511}, {5, 604000, 991 - 511}, 604000},
        {"511 weeks on, modulo 1024", {5, 604000, 991 + 511 - 1024}, {5, 0, 991 + 511 - 1024}, 0},
    };
    for (auto &c : cases) {
        fresh(tmpnav(navtext({c.r1, c.r2})));
        matrix ep = epochat(300000);
        updeph(ep);
        ASSERT_NE(stored(5), nullptr) << c.what;
        EXPECT_EQ(stored(5)->toe, c.kept) << c.what;
    }
}

// The index of the navigation files gives what reading them whole at every build gives: many
// records of many satellites in no order of time, duplicates and equal ages among them, builds at
// epochs forwards and backwards over three weeks (a week modulo 1024 among them)
TEST(updeph, the_index_picks_what_a_whole_reading_picks)
{
    std::vector<navrec> recs;
    unsigned x = 12345;
    auto rnd = [&](unsigned n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    for (int i = 0; i < 600; i++) {
        int week = 990 + static_cast<int>(rnd(3));
        if (rnd(5) == 0) week -= 1024;
        recs.push_back({1 + static_cast<int>(rnd(12)), 3600.0 * rnd(168), week});
    }
    for (int i = 0; i < 40; i++) recs.push_back(recs[rnd(600)]); // duplicates, later in the file
    // records 512 weeks before the first build's week: from a later week's epoch they lie 512
    // weeks on, and the sorted lists of the first build no longer hold (the records one by one)
    for (int i = 0; i < 5; i++) recs.push_back({1 + static_cast<int>(rnd(12)), 7200, 991 - 512});
    // and a satellite of nothing else, 511 and 512 weeks back from the first build: from the next
    // week on the first are 511 weeks ahead, the nearer
    for (navrec r : {navrec{40, 7200, 479}, navrec{40, 86400, 479}, navrec{40, 7200, 480},
                     navrec{40, 300000, 480}})
        recs.push_back(r);
    std::string nav = tmpnav(navtext(recs));
    fresh(nav);
    for (int b = 0; b < 60; b++) {
        double tow = b == 0 ? 1000.0 : 1800.5 * rnd(1000) + (rnd(2) ? 0.0 : 0.7);
        matrix ep = epochat(tow);
        updeph(ep);
        int32_t week = getweek(&ep);
        double t = 0;
        getime(&t, &ep);
        // the rule read off the records in file order: least age, the first read on a tie
        for (int16_t k = 1; k <= ephrec[0]; k++) {
            int prn = ephrec[k];
            const navrec *best = nullptr;
            int32_t besta = 0;
            for (auto &r : recs) {
                if (r.prn != prn) continue;
                int32_t a = ephage(r.week, static_cast<int32_t>(r.toe), week, t);
                if (!best || a < besta) best = &r, besta = a;
            }
            ASSERT_NE(best, nullptr);
            EXPECT_EQ(ethelot[k - 1]->toe, static_cast<int32_t>(best->toe))
                << "prn " << prn << " build " << b << " at " << tow;
            EXPECT_EQ(ethelot[k - 1]->wntoe, best->week)
                << "prn " << prn << " build " << b << " at " << tow;
        }
    }
}

TEST(updeph, summary)
{
    // 30 records of 8 satellites, PRNs in order of first appearance 14 3 27 8 1 22 9 31
    const int order[8] = {14, 3, 27, 8, 1, 22, 9, 31};
    std::vector<navrec> recs;
    // i % 8 picks the satellite and i / 8 the round, so the toes are 0, 7200, 14400 and, for the
    // first six satellites only, 21600. At epoch 14000 the toe 14400 is 400 s away and wins for
    // each satellite.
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

// The store holds at most 99 satellites. Records of further ones are still read and counted, so
// 101 satellites give a count of 101, 99 held, and -1 from feph for PRNs 100 and 101.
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

TEST(updeph, rebuild_empties)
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

// PRN 4 shows which files were read: at epoch 7200 the stationary file's toe 14400 is 7200 s off
// and the roving file's 7200 is exact. When both are read the roving record replaces the other but
// keeps its place, hence the order 3 4 5.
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
        // 0 can stand for "not held" because no record of PRN 4 here has toe 0.
        EXPECT_EQ(e4 ? e4->toe : 0, c.toe4) << c.what;
    }
}

// A rebuild comes when dt_up is above 3600 s; exactly 3600 s is not enough. Across the week end,
// 604800 + 1000 - 604000 gives 1800 s. The gap of 306000.5 s inside one week is expected as 604800
// - 306000.5 = 298799.5, while 994800 s is expected whole.
TEST(ephcheck, rebuild)
{
    struct {
        double last;
        int32_t wlast;
        double now; // from the start of week 991
        bool rebuild;
        double dt;
    } cases[] = {
        {604000, 991, 604800 + 1000, false, 1800}, // across the week: 1000 s of the next week
        {10000, 991, 13600, false, 3600},
        {10000, 991, 13600.5, true, 3600.5},
        {13600.5, 991, 10000, true, 3600.5},
        {1000, 992, 604000, false, 1800}, // backwards across the week
        {0, 991, 302400 + 3600.5, true, 298799.5},
        // the same time of week two weeks later, and far into the next week
        {10000, 991, 2 * 604800.0 + 10000, true, 2 * 604800.0},
        {10000, 991, 604800 + 400000, true, 994800},
    };
    std::string nav = tmpnav(navtext({{3, 7200}}));
    for (auto c : cases) {
        fresh(nav);
        // This must follow fresh, which sets these to zero. The store is left empty, so ephrec[0]
        // below tells whether a build really ran.
        t_last = c.last, w_last = c.wlast;
        matrix ep = epochat(c.now);
        int16_t r = 0;
        std::string out = screen([&] { r = ephcheck(ep); });
        std::string ctx = "last " + std::to_string(c.last) + " now " + std::to_string(c.now);
        // The result is 1 with or without a rebuild, so it cannot tell the two apart.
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
    // A negative count is treated as an empty store.
    ephrec[0] = -2;
    EXPECT_EQ(feph(3), -1);
    ephrec[0] = 3, ephrec[1] = 7, ephrec[2] = 3, ephrec[3] = 7;
    EXPECT_EQ(feph(3), 1);
    EXPECT_EQ(feph(7), 0); // the first cell that holds it
    EXPECT_EQ(feph(8), -1);
    // The cells above were set by hand with no ephemerides behind them, so the count goes back to
    // 0 before other tests use the store.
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
    // The slot is cleared as well as the count, so no pointer to a dropped ephemeris stays behind.
    EXPECT_EQ(ethelot[0], nullptr);
    std::string out = screen([] { ephinfo(0); });
    EXPECT_EQ(out, "\nNumber of eph records read: 0\nNumber of sats in eph database: 0"
                   "\nThe satellite prns are: ");
}
