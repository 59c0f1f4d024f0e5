#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "solution/solution.h"
#include "tests/unit/sky.h"
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace tv;

// an epoch of the given PRNs at Thursday 22 April 1999, 01:00:00, pseudorange 2e7 + prn
static void epoch(const std::vector<int16_t> &prns)
{
    xobs = matrix{};
    double row0[8] = {99, 4, 22, 1, 0, 0, 0, 0};
    for (int j = 0; j < 8; j++) xobs.a[0][j] = row0[j];
    xobs.a[1][0] = static_cast<double>(prns.size());
    for (size_t i = 0; i < prns.size(); i++) {
        xobs.a[1][i + 1] = prns[i];
        xobs.a[i + 2][0] = 2e7 + prns[i];
    }
    xobs.n = static_cast<int16_t>(prns.size() + 2);
    xobs.m = 10;
}

// the candidate list of pool entries idx
static void cands(const std::vector<int> &idx)
{
    zthesats[0] = static_cast<int16_t>(idx.size());
    for (size_t i = 0; i < idx.size(); i++) {
        zthesats[i + 1] = pool[idx[i]].prn;
        zanobs[i] = 1000.0 * static_cast<double>(i);
        zaeph[i] = &pool[idx[i]];
    }
}

static std::string captured(void (*f)())
{
    cflush();
    testing::internal::CaptureStdout();
    f();
    cflush();
    return testing::internal::GetCapturedStdout();
}

TEST(dopselect, tables)
{
    // every table holds each four-element subset once, ascending within the row; L2 and L5 in
    // lexicographic order, L4 in reverse lexicographic order, L3 in its own listed order
    struct {
        const int16_t (*t)[4];
        int rows, n, order; // order 1 ascending, -1 descending, 0 listed
    } tabs[] = {{L1, 1, 4, 1}, {L2, 5, 5, 1}, {L3, 15, 6, 0}, {L4, 35, 7, -1}, {L5, 70, 8, 1}};
    for (auto tb : tabs) {
        std::set<std::vector<int16_t>> seen;
        for (int r = 0; r < tb.rows; r++) {
            std::vector<int16_t> row(tb.t[r], tb.t[r] + 4);
            for (int j = 0; j < 3; j++) EXPECT_LT(row[j], row[j + 1]) << "n=" << tb.n << " r=" << r;
            EXPECT_LT(row[3], tb.n) << "n=" << tb.n << " r=" << r;
            EXPECT_GE(row[0], 0) << "n=" << tb.n << " r=" << r;
            if (r > 0 && tb.order != 0) {
                std::vector<int16_t> prev(tb.t[r - 1], tb.t[r - 1] + 4);
                EXPECT_EQ(tb.order > 0, prev < row) << "n=" << tb.n << " r=" << r;
            }
            seen.insert(row);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), tb.rows) << "n=" << tb.n;
    }
    const int16_t l3[15][4] = {{0, 1, 2, 3}, {0, 1, 2, 5}, {0, 1, 2, 4}, {0, 1, 4, 5},
                               {0, 1, 3, 5}, {0, 1, 3, 4}, {0, 3, 4, 5}, {0, 2, 4, 5},
                               {0, 2, 3, 5}, {0, 2, 3, 4}, {2, 3, 4, 5}, {1, 3, 4, 5},
                               {1, 2, 4, 5}, {1, 2, 3, 5}, {1, 2, 3, 4}};
    for (int r = 0; r < 15; r++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(L3[r][j], l3[r][j]) << "r=" << r;
    EXPECT_EQ(L4[0][0], 3);
    EXPECT_EQ(L4[34][3], 3);
}

TEST(dopselect, ties)
{
    // Equal positions give equal GDOP to the last bit. Three good satellites, a fourth good one
    // listed twice at the end, the rest with a NaN orbit (its rows rate NaN and never win): only
    // the two rows ending in the twins rate, and the table order decides.
    auto good = pick(15, 90, 4, 1);
    ASSERT_EQ(good.size(), 4u);
    struct {
        int C, winner; // the twin chosen: the candidate index in column 3
    } cases[] = {{6, 5}, {7, 6}, {8, 6}, {5, 3}};
    for (auto cs : cases) {
        for (int i = 0; i < cs.C; i++) {
            pool[i] = i < 3 ? good[i] : good[3];
            if (i >= 3 && i < cs.C - 2) pool[i].a = NAN;
            pool[i].prn = static_cast<int16_t>(10 + i);
        }
        std::vector<int> idx;
        for (int i = 0; i < cs.C; i++) idx.push_back(i);
        cands(idx);
        rl = here();
        t_now = t0;
        for (auto &s : thesats) s = 0;
        EXPECT_EQ(dopselect(), 1) << "C=" << cs.C;
        int16_t want[4] = {10, 11, 12, static_cast<int16_t>(10 + cs.winner)};
        for (int j = 0; j < 4; j++) EXPECT_EQ(thesats[j], want[j]) << "C=" << cs.C << " j=" << j;
        EXPECT_EQ(anobs.prs[3], 1000.0 * cs.winner) << "C=" << cs.C;
        EXPECT_EQ(aeph[3].prn, 10 + cs.winner) << "C=" << cs.C;
    }
}

TEST(dopselect, no_usable_row)
{
    // four copies of one satellite rate far above 100000.0; more than 8 candidates have no
    // table: the selected set stays as it was and the result is 0
    auto good = pick(15, 90, 1, 1);
    for (int i = 0; i < 9; i++) pool[i] = good[0], pool[i].prn = static_cast<int16_t>(20 + i);
    rl = here();
    t_now = t0;
    struct {
        int C;
        const char *msg;
    } cases[] = {{4, ""},
                 {9, "\nToo many sats in dopselect() !!"},
                 {3, "\nToo many sats in dopselect() !!"}};
    for (auto cs : cases) {
        std::vector<int> idx;
        for (int i = 0; i < cs.C; i++) idx.push_back(i);
        cands(idx);
        for (int j = 0; j < 4; j++) thesats[j] = static_cast<int16_t>(j + 1);
        int16_t r = -5;
        cflush();
        testing::internal::CaptureStdout();
        r = dopselect();
        cflush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), cs.msg) << "C=" << cs.C;
        EXPECT_EQ(r, 0) << "C=" << cs.C;
        for (int j = 0; j < 4; j++) EXPECT_EQ(thesats[j], j + 1) << "C=" << cs.C;
    }
}

TEST(dopselect, least_gdop_of_the_table)
{
    // the row chosen is the first row of least gdop4 over the candidates' positions, for every
    // table, on sets of satellites spread over the sky and on sets with twins (exact ties)
    auto sky = pick(5, 90, 12, 1);
    ASSERT_GE(sky.size(), 12u);
    const int16_t(*tabs[])[4] = {L1, L2, L3, L4, L5};
    const int rows[] = {1, 5, 15, 35, 70};
    for (int C = 4; C <= 8; C++)
        for (int set = 0; set < 12; set++) {
            for (int i = 0; i < C; i++) {
                int k = (set * 5 + i * (set % 3 + 1)) % 12;
                // sets 8 and up repeat a satellite: rows that differ only in the twin tie
                if (set >= 8 && i == C - 1) k = (set * 5) % 12;
                pool[i] = sky[k];
                pool[i].prn = static_cast<int16_t>(40 + i);
            }
            std::vector<int> idx;
            for (int i = 0; i < C; i++) idx.push_back(i);
            cands(idx);
            rl = here();
            t_now = t0 + 60.0 * set;
            double x0[3] = {rl.a[0], rl.a[1], rl.a[2]}, pos[8][3];
            for (int i = 0; i < C; i++) {
                vector v = {};
                onesat(v, pool[i], t_now);
                for (int j = 0; j < 3; j++) pos[i][j] = v.a[j];
            }
            double best = 100000.0;
            int bi = -1;
            for (int r = 0; r < rows[C - 4]; r++) {
                double s4[4][3];
                for (int m = 0; m < 4; m++)
                    for (int j = 0; j < 3; j++) s4[m][j] = pos[tabs[C - 4][r][m]][j];
                double g = gdop4(s4, x0);
                if (g < best) best = g, bi = r;
            }
            for (auto &t : thesats) t = 0;
            // no usable row (four candidates, two of them twins): nothing chosen
            EXPECT_EQ(dopselect(), bi >= 0 ? 1 : 0) << "C=" << C << " set " << set;
            for (int j = 0; j < 4 && bi >= 0; j++)
                EXPECT_EQ(thesats[j], 40 + tabs[C - 4][bi][j])
                    << "C=" << C << " set " << set << " j=" << j;
        }
}

// a reference position from which satellite s stands at elevation el, to the last bit when
// exact (searched over neighbouring doubles)
static vector aimed(const vector &s, double el, bool exact)
{
    double sh[3], v[3], m = std::sqrt(s.a[0] * s.a[0] + s.a[1] * s.a[1] + s.a[2] * s.a[2]);
    for (int j = 0; j < 3; j++) sh[j] = s.a[j] / m;
    v[0] = -sh[1], v[1] = sh[0], v[2] = 0; // perpendicular to s
    double n = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    v[0] /= n, v[1] /= n;
    auto at = [&](double th) {
        vector p = {};
        p.n = 3;
        for (int j = 0; j < 3; j++)
            p.a[j] = 6378137.0 * (std::cos(th) * sh[j] + std::sin(th) * v[j]);
        return p;
    };
    double lo = 0, hi = 1.5; // elevation falls as th grows
    for (int k = 0; k < 200; k++) {
        double mid = (lo + hi) / 2;
        vector p = at(mid), q = s;
        if (elevation(q, p) > el)
            lo = mid;
        else
            hi = mid;
    }
    vector p = at(lo);
    if (!exact) return p;
    for (int i = -60; i <= 60; i++)
        for (int k = -60; k <= 60; k++) {
            vector r = p, q = s;
            r.a[0] = p.a[0] + i * 1e-9;
            r.a[1] = p.a[1] + k * 1e-9;
            if (elevation(q, r) == el) return r;
        }
    ADD_FAILURE() << "no reference position at exactly " << el;
    return p;
}

TEST(maskselect, five_degrees)
{
    auto good = pick(15, 90, 1, 1);
    pool[0] = good[0];
    vector s = {};
    onesat(s, pool[0], t0);
    struct {
        double el;
        bool exact;
        int16_t left;
    } cases[] = {{5.0, true, 0}, {5.0001, false, 1}, {4.9999, false, 0}};
    for (auto cs : cases) {
        rl = aimed(s, cs.el, cs.exact);
        vector q = s, p = rl;
        if (cs.exact) { EXPECT_EQ(elevation(q, p), 5.0); }
        cands({0});
        t_now = t0;
        std::string out = captured([] { maskselect(); });
        EXPECT_EQ(zthesats[0], cs.left) << "el=" << cs.el;
        std::string msg =
            "\nSatellite " + std::to_string(pool[0].prn) + " was rejected on elevation.";
        EXPECT_EQ(out, cs.left ? "" : msg) << "el=" << cs.el;
    }
}

TEST(checkselect, mask_after_the_second_fix)
{
    // three high satellites and two below the horizon; the mask only once two fixes are made,
    // fixes far from the ground (offground) not counted among them
    ASSERT_TRUE(mixedsky());
    epoch({pool[0].prn, pool[1].prn, pool[2].prn, pool[3].prn, pool[4].prn, 77});
    struct {
        int32_t fixes, far;
        int16_t result;
    } cases[] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 3}, {40, 0, 3}, {2, 1, 4}, {3, 2, 4}, {3, 1, 3}};
    for (auto cs : cases) {
        totalfixes = cs.fixes;
        offground = cs.far;
        rl = here();
        for (int j = 0; j < 4; j++) thesats[j] = 0;
        int16_t r = -5;
        cflush();
        testing::internal::CaptureStdout();
        r = checkselect();
        cflush();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, cs.result) << "fixes=" << cs.fixes << " far=" << cs.far;
        EXPECT_EQ(t_now, t0) << "fixes=" << cs.fixes;
        EXPECT_EQ(anobs.t, t0) << "fixes=" << cs.fixes;
        if (cs.result == 3) {
            std::string want = "\nSatellite " + std::to_string(pool[1].prn) +
                               " was rejected on elevation.\nSatellite " +
                               std::to_string(pool[3].prn) + " was rejected on elevation.";
            EXPECT_EQ(out, want) << "fixes=" << cs.fixes;
            EXPECT_EQ(zthesats[1], pool[0].prn);
            EXPECT_EQ(zthesats[2], pool[2].prn);
            EXPECT_EQ(zthesats[3], pool[4].prn);
            EXPECT_EQ(zanobs[1], 2e7 + pool[2].prn);
            EXPECT_EQ(zaeph[2], &pool[4]);
            for (int j = 0; j < 4; j++) EXPECT_EQ(thesats[j], 0) << "no search";
        } else {
            EXPECT_EQ(out, "") << "fixes=" << cs.fixes;
            EXPECT_EQ(zthesats[0], 5) << "PRN 77 has no ephemeris";
            for (int j = 0; j < 4; j++) EXPECT_NE(thesats[j], 0) << "fixes=" << cs.fixes;
        }
    }
    totalfixes = 0;
    offground = 0;
}

TEST(checkselect, four_candidates)
{
    auto good = pick(15, 90, 4, 30);
    for (int i = 0; i < 4; i++) pool[i] = good[i];
    store(4);
    epoch({good[2].prn, good[0].prn, good[3].prn, good[1].prn});
    totalfixes = 0;
    rl = here();
    EXPECT_EQ(checkselect(), 4);
    int16_t want[4] = {good[2].prn, good[0].prn, good[3].prn, good[1].prn};
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(thesats[j], want[j]);
        EXPECT_EQ(aeph[j].prn, want[j]);
        EXPECT_EQ(anobs.prs[j], 2e7 + want[j]);
    }

    // four copies of one orbit: no row rates below 100000.0, so -1 and no age warnings
    for (int i = 1; i < 4; i++) pool[i] = pool[0], pool[i].prn = static_cast<int16_t>(50 + i);
    pool[0].toe = 0; // very old, but never reported
    store(4);
    epoch({pool[0].prn, 51, 52, 53});
    int16_t r = 0;
    cflush();
    testing::internal::CaptureStdout();
    r = checkselect();
    cflush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r, -1);
    for (int j = 0; j < 4; j++) EXPECT_EQ(thesats[j], want[j]);
}

TEST(agewarn, ages)
{
    struct {
        double t;
        int32_t toe;
        const char *what; // "" none
    } cases[] = {
        {t0, static_cast<int32_t>(t0) - 9000, ""},
        {t0, static_cast<int32_t>(t0) + 9000, ""},
        {t0, static_cast<int32_t>(t0) - 9001, "oldish"},
        {t0, static_cast<int32_t>(t0) + 86400, "oldish"},
        {t0, static_cast<int32_t>(t0) - 86401, "very old"},
        {t0, static_cast<int32_t>(t0) + 90000, "very old"},
        {t0 + 0.9, static_cast<int32_t>(t0) + 9000, ""}, // the epoch time truncated
        {1000, 597600, ""},                              // 596600 wraps to -8200
        {604000, 3600, ""},                              // across the week: 4400
        {604000, 9800, "oldish"},                        // across the week: 10600
        {1000, 300000, "very old"},
    };
    for (auto cs : cases) {
        for (int j = 0; j < 4; j++) aeph[j] = orbit(static_cast<int16_t>(j + 1), 0, 0);
        aeph[2].toe = cs.toe;
        aeph[2].prn = 17;
        cflush();
        testing::internal::CaptureStdout();
        for (int j : {0, 1, 3}) aeph[j].toe = static_cast<int32_t>(cs.t);
        agewarn(cs.t);
        cflush();
        std::string out = testing::internal::GetCapturedStdout();
        std::string want =
            *cs.what ? std::string("\nWarning: satellite 17 data is ") + cs.what + "." : "";
        EXPECT_EQ(out, want) << "t=" << cs.t << " toe=" << cs.toe;
    }
}
