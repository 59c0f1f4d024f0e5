#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "solution/solution.h"
#include "tests/unit/sky.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace tv;

// Sunday 18 April 1999 is the first day of a GPS week; t may run into the next week
static void date(double t, int &dd, int &hh, int &mi, double &sec)
{
    int day = static_cast<int>(t / 86400);
    double r = t - 86400.0 * day;
    dd = 18 + day;
    hh = static_cast<int>(r / 3600);
    mi = static_cast<int>((r - 3600.0 * hh) / 60);
    sec = r - 3600.0 * hh - 60.0 * mi;
}

// a Leica observation file: an epoch line (80 characters, clock offset in columns 68..79) and
// six-number observation lines for each epoch time, PRNs 3, 6, 9, 12
static std::string leica(const char *name, const std::vector<double> &times)
{
    std::string path = testing::TempDir() + name;
    FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(
        f, "     2.10           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n");
    for (double t : times) {
        int dd, hh, mi;
        double sec;
        date(t, dd, hh, mi, sec);
        char line[120];
        int n = std::snprintf(line, sizeof line, " 99  4 %2d %2d %2d%11.7f  0  4G03G06G09G12", dd,
                              hh, mi, sec);
        while (n < 68) line[n++] = ' ';
        std::snprintf(line + n, sizeof line - n, "%12.9f", -0.000123456);
        std::fprintf(f, "%s\n", line);
        for (int k = 0; k < 4; k++)
            std::fprintf(f, "  %14.3f %14.3f %14.3f %14.3f %14.3f %14.3f\n", 2.1e7 + k, 1.0, 2.0,
                         3.0, 4.0, 5.0);
    }
    std::fclose(f);
    return path;
}

TEST(equaltimes, pairs)
{
    struct {
        const char *what;
        std::vector<double> s, r;
        std::vector<std::pair<double, double>> pairs;
    } cases[] = {
        {"same first second", {10, 11, 12}, {10, 11, 12}, {{10, 10}, {11, 11}, {12, 12}}},
        {"stationary three ahead", {10, 11, 12, 13, 14}, {13, 14}, {{13, 13}, {14, 14}}},
        {"ms either side",
         {29.996, 30.996},
         {30.005, 31.005},
         {{29.996, 30.005}, {30.996, 31.005}}},
        {"10.9 with 11.0", {10.9}, {11.0}, {{10.9, 11.0}}},
        {"10.2 not with 10.9", {10.2, 11.2}, {10.9, 11.9}, {{11.2, 10.9}}},
        {"across the week",
         {604798.004, 604799.004, 604800.004, 604801.004},
         {604799.996, 604800.996, 604801.996},
         {{0.004, 604799.996}, {1.004, 0.996}}},
        {"roving ends behind", {20, 21}, {10, 11}, {}},
        {"stationary ends behind", {10, 11}, {20, 21}, {}},
    };
    info1 = infotype{};
    info1.rtypen = 1, info1.colums = 6;
    info2 = info1;
    mm = 1;
    for (auto &cs : cases) {
        std::string p1 = leica("stat.99o", cs.s), p2 = leica("rov.99o", cs.r);
        ASSERT_EQ(txopen(obsfile1, p1.c_str(), 'r'), 1);
        ASSERT_EQ(txopen(obsfile2, p2.c_str(), 'r'), 1);
        std::vector<std::pair<double, double>> got;
        for (int k = 0; k < 10 && equaltimes(); k++) got.push_back({tobs1, tobs2});
        txclose(obsfile1);
        txclose(obsfile2);
        ASSERT_EQ(got.size(), cs.pairs.size()) << cs.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].first, cs.pairs[i].first, 1e-6) << cs.what << " pair " << i;
            EXPECT_NEAR(got[i].second, cs.pairs[i].second, 1e-6) << cs.what << " pair " << i;
        }
        if (!got.empty()) { EXPECT_EQ(xobs2.a[2][0], 2.1e7) << cs.what; }
    }
    mm = 0;
}

// an epoch at t (s after Thursday 01:00:00 on) of the given PRNs, pseudorange base + prn
static void epoch(matrix &x, double dt, const std::vector<int16_t> &prns, double base)
{
    x = matrix{};
    double row0[8] = {99, 4, 22, 1, 0, dt, 0, 0};
    for (int j = 0; j < 8; j++) x.a[0][j] = row0[j];
    x.a[1][0] = static_cast<double>(prns.size());
    for (size_t i = 0; i < prns.size(); i++) {
        x.a[1][i + 1] = prns[i];
        x.a[i + 2][0] = base + prns[i];
    }
    x.n = static_cast<int16_t>(prns.size() + 2);
    x.m = 10;
}

static std::string pass(int16_t &r)
{
    cflush();
    testing::internal::CaptureStdout();
    checkselect1();
    checkselect2();
    r = commons12();
    cflush();
    return testing::internal::GetCapturedStdout();
}

TEST(commons12, masked)
{
    // five common satellites, two of them low: after the second fix three remain, no search
    ASSERT_TRUE(mixedsky());
    int16_t p[5] = {pool[0].prn, pool[1].prn, pool[2].prn, pool[3].prn, pool[4].prn};
    epoch(xobs1, 0.004, {p[0], p[1], p[2], p[3], p[4]}, 2e7);
    epoch(xobs2, -0.003, {p[4], 40, p[3], p[2], p[1], p[0]}, 3e7);
    for (int j = 0; j < 4; j++) thesats[j] = 0;
    struct {
        int32_t fixes;
        int16_t result, count;
    } cases[] = {{0, 4, 5}, {2, 3, 3}};
    for (auto cs : cases) {
        totalfixes = cs.fixes;
        rl = here();
        for (int j = 0; j < 4; j++) thesats[j] = 0;
        int16_t r;
        std::string out = pass(r);
        EXPECT_EQ(r, cs.result) << "fixes=" << cs.fixes;
        EXPECT_EQ(comcount, cs.count) << "fixes=" << cs.fixes;
        EXPECT_EQ(comrec, cs.result) << "fixes=" << cs.fixes;
        EXPECT_NEAR(anobs1.t, t0 + 0.004, 1e-9);
        EXPECT_NEAR(t_now, t0 + 0.004, 1e-9);
        EXPECT_NEAR(anobs2.t, t0 - 0.003, 1e-9) << "the roving epoch's own time";
        EXPECT_EQ(zthesats2[0], 5) << "PRN 40 has no ephemeris";
        if (cs.result == 3) {
            std::string want = "\nSatellite " + std::to_string(p[1]) +
                               " was rejected on elevation.\nSatellite " + std::to_string(p[3]) +
                               " was rejected on elevation.";
            EXPECT_EQ(out, want);
            int16_t keep[3] = {p[0], p[2], p[4]};
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(thesats1[i], keep[i]) << i;
                EXPECT_EQ(thesats2[i], keep[i]) << i;
                EXPECT_EQ(anobsx1[i], 2e7 + keep[i]) << i;
                EXPECT_EQ(anobsx2[i], 3e7 + keep[i]) << i;
                EXPECT_EQ(aephx[i]->prn, keep[i]) << i;
            }
            for (int j = 0; j < 4; j++) EXPECT_EQ(thesats[j], 0) << "no search";
        } else {
            EXPECT_EQ(out, "");
            for (int j = 0; j < 4; j++) {
                EXPECT_EQ(aeph[j].prn, thesats[j]);
                EXPECT_EQ(anobs1.prs[j], 2e7 + thesats[j]);
                EXPECT_EQ(anobs2.prs[j], 3e7 + thesats[j]);
            }
        }
    }
    totalfixes = 0;
}

TEST(commons12, few_and_none)
{
    for (int i = 0; i < 8; i++) pool[i] = orbit(static_cast<int16_t>(i + 1), 0.7 * i, 0.9 * i);
    store(8);
    struct {
        std::vector<int16_t> s, r;
        int16_t result;
        const char *out;
    } cases[] = {
        {{1, 2, 3, 4}, {5, 6, 7, 8}, 0, ""},
        {{1, 2, 30, 40}, {1, 2, 3, 4}, 2, "\nStat record has only 2 sats with eph records."},
        {{1, 2, 3, 4}, {50, 3, 60}, 1, "\nRov record has only 1 sats with eph records."},
        {{},
         {},
         0,
         "\nStat record has only 0 sats with eph records.\nRov record has only 0 sats with eph "
         "records."},
    };
    totalfixes = 0;
    for (auto &cs : cases) {
        epoch(xobs1, 0, cs.s, 2e7);
        epoch(xobs2, 0, cs.r, 2e7);
        int16_t r;
        EXPECT_EQ(pass(r), cs.out);
        EXPECT_EQ(r, cs.result);
    }
}

TEST(commons12, capacity)
{
    // one PRN listed eight times in both epochs: the common list stops at 19, which no table
    // covers, so no selection is made
    pool[0] = orbit(5, 0, 0);
    store(1);
    epoch(xobs1, 0, {5, 5, 5, 5, 5, 5, 5, 5}, 2e7);
    epoch(xobs2, 0, {5, 5, 5, 5, 5, 5, 5, 5}, 2e7);
    totalfixes = 0;
    int16_t r;
    EXPECT_EQ(pass(r), "\nToo many sats in dopselect12() !!");
    EXPECT_EQ(comcount, 19);
    EXPECT_EQ(r, -1);
}
