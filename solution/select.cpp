// solution/select.cpp: the four satellites of least GDOP above the elevation mask
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "solution/solution.h"
#include <cmath>
#include <cstdint>

namespace tv {

thread_local constinit int16_t zthesats[20] = {};
thread_local constinit double zanobs[20] = {};
thread_local constinit ephemeris *zaeph[20] = {};
thread_local constinit int16_t thesats[4] = {};
thread_local constinit ephemeris aeph[4] = {};
thread_local constinit int32_t elnotes = 0, agenotes = 0;
thread_local constinit int32_t offground = 0;

bool maskon()
{
    return totalfixes - offground > 1;
}
double elmask = maskmin;

bool maskok(double deg)
{
    return deg >= maskmin && deg < maskmax;
}
thread_local constinit rinex anobs = {}, anobs1 = {}, anobs2 = {};

// Combination tables by candidate count 4 .. 8: rows of ascending candidate indices. The row
// order decides ties (the earlier row wins), so it is part of the result: L2 and L5 are
// lexicographic, L4 reverse lexicographic, L3 its own order.
const int16_t L1[1][4] = {{0, 1, 2, 3}};
const int16_t L2[5][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 3, 4}, {0, 2, 3, 4}, {1, 2, 3, 4},
};
const int16_t L3[15][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 5}, {0, 1, 2, 4}, {0, 1, 4, 5}, {0, 1, 3, 5},
    {0, 1, 3, 4}, {0, 3, 4, 5}, {0, 2, 4, 5}, {0, 2, 3, 5}, {0, 2, 3, 4},
    {2, 3, 4, 5}, {1, 3, 4, 5}, {1, 2, 4, 5}, {1, 2, 3, 5}, {1, 2, 3, 4},
};
const int16_t L4[35][4] = {
    {3, 4, 5, 6}, {2, 4, 5, 6}, {2, 3, 5, 6}, {2, 3, 4, 6}, {2, 3, 4, 5}, {1, 4, 5, 6},
    {1, 3, 5, 6}, {1, 3, 4, 6}, {1, 3, 4, 5}, {1, 2, 5, 6}, {1, 2, 4, 6}, {1, 2, 4, 5},
    {1, 2, 3, 6}, {1, 2, 3, 5}, {1, 2, 3, 4}, {0, 4, 5, 6}, {0, 3, 5, 6}, {0, 3, 4, 6},
    {0, 3, 4, 5}, {0, 2, 5, 6}, {0, 2, 4, 6}, {0, 2, 4, 5}, {0, 2, 3, 6}, {0, 2, 3, 5},
    {0, 2, 3, 4}, {0, 1, 5, 6}, {0, 1, 4, 6}, {0, 1, 4, 5}, {0, 1, 3, 6}, {0, 1, 3, 5},
    {0, 1, 3, 4}, {0, 1, 2, 6}, {0, 1, 2, 5}, {0, 1, 2, 4}, {0, 1, 2, 3},
};
const int16_t L5[70][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, 5}, {0, 1, 2, 6}, {0, 1, 2, 7}, {0, 1, 3, 4},
    {0, 1, 3, 5}, {0, 1, 3, 6}, {0, 1, 3, 7}, {0, 1, 4, 5}, {0, 1, 4, 6}, {0, 1, 4, 7},
    {0, 1, 5, 6}, {0, 1, 5, 7}, {0, 1, 6, 7}, {0, 2, 3, 4}, {0, 2, 3, 5}, {0, 2, 3, 6},
    {0, 2, 3, 7}, {0, 2, 4, 5}, {0, 2, 4, 6}, {0, 2, 4, 7}, {0, 2, 5, 6}, {0, 2, 5, 7},
    {0, 2, 6, 7}, {0, 3, 4, 5}, {0, 3, 4, 6}, {0, 3, 4, 7}, {0, 3, 5, 6}, {0, 3, 5, 7},
    {0, 3, 6, 7}, {0, 4, 5, 6}, {0, 4, 5, 7}, {0, 4, 6, 7}, {0, 5, 6, 7}, {1, 2, 3, 4},
    {1, 2, 3, 5}, {1, 2, 3, 6}, {1, 2, 3, 7}, {1, 2, 4, 5}, {1, 2, 4, 6}, {1, 2, 4, 7},
    {1, 2, 5, 6}, {1, 2, 5, 7}, {1, 2, 6, 7}, {1, 3, 4, 5}, {1, 3, 4, 6}, {1, 3, 4, 7},
    {1, 3, 5, 6}, {1, 3, 5, 7}, {1, 3, 6, 7}, {1, 4, 5, 6}, {1, 4, 5, 7}, {1, 4, 6, 7},
    {1, 5, 6, 7}, {2, 3, 4, 5}, {2, 3, 4, 6}, {2, 3, 4, 7}, {2, 3, 5, 6}, {2, 3, 5, 7},
    {2, 3, 6, 7}, {2, 4, 5, 6}, {2, 4, 5, 7}, {2, 4, 6, 7}, {2, 5, 6, 7}, {3, 4, 5, 6},
    {3, 4, 5, 7}, {3, 4, 6, 7}, {3, 5, 6, 7}, {4, 5, 6, 7},
};

constexpr int16_t listcap = 19; // candidates and common satellites a list holds

// Satellite positions of a list at t_now, computed once per candidate and epoch: the mask
// computes them and keeps them in step as it closes up the list, and the search that follows
// on the same list and time uses them instead of evaluating the orbits again.
namespace {
struct poscache {
    double x[listcap][3];        // position of list entry i, m
    const ephemeris *e[listcap]; // the record each was computed from
    int16_t n;                   // entries valid; 0 once used or the list rebuilt
    double t;                    // t_now they were computed for
};
} // namespace
static thread_local constinit poscache zpos = {}, xpos = {}; // candidate list; common list

static void onepos(double (&x)[3], const ephemeris &e)
{
    vector s = {};
    onesat(s, e, t_now);
    x[0] = s.a[0], x[1] = s.a[1], x[2] = s.a[2];
}

// The elevation mask over a list of C entries: positions into pc, survivors (strictly above
// elmask degrees) reported through keep(i, k), which moves entry i down to k; returns the count
// left.
template <class Keep>
static int16_t mask(int16_t C, ephemeris *const *eph, const int16_t *prn, poscache &pc, Keep keep)
{
    if (C > listcap) C = listcap;
    if (C < 0) C = 0;
    int16_t k = 0;
    for (int16_t i = 0; i < C; i++) {
        onepos(pc.x[i], *eph[i]);
        pc.e[i] = eph[i];
        vector s = {};
        s.a[0] = pc.x[i][0], s.a[1] = pc.x[i][1], s.a[2] = pc.x[i][2];
        if (elevation(s, rl) > elmask) {
            if (k != i) {
                keep(i, k);
                for (int j = 0; j < 3; j++) pc.x[k][j] = pc.x[i][j];
                pc.e[k] = pc.e[i];
            }
            k++;
        } else {
            cprintf("\nSatellite %d was rejected on elevation.", prn[i]);
            elnotes++;
        }
    }
    pc.n = k;
    pc.t = t_now;
    return k;
}

// whether pc holds the positions of the C entries of eph at t_now
static bool cached(const poscache &pc, int16_t C, ephemeris *const *eph)
{
    if (pc.n != C || pc.t != t_now) return false;
    for (int16_t i = 0; i < C; i++)
        if (pc.e[i] != eph[i]) return false;
    return true;
}

// row and column of the upper triangle's elements in that order
static const int8_t ui[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
static const int8_t uj[10] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};

// The lower triangle needs no products of its own: they are the same numbers, the factors
// swapped.
void hrow(hprod &h, const double (&s)[3], const double (&x0)[3])
{
    double r = 0.0;
    for (int j = 0; j < 3; j++) {
        double d = s[j] - x0[j];
        r += d * d;
    }
    r = std::sqrt(r);
    double H[4];
    for (int j = 0; j < 3; j++) H[j] = (x0[j] - s[j]) / r;
    H[3] = -c;
    for (int k = 0; k < 10; k++) h.p[k] = H[ui[k]] * H[uj[k]];
}

// lexicographic tables share the first three satellites from row to row
void normal(normals &nm, const hprod *h, const int16_t *q, double (&u)[10])
{
    if (nm.q[0] != q[0]) {
        for (int k = 0; k < 10; k++) nm.s[0][k] = 0.0 + h[q[0]].p[k];
        nm.q[0] = q[0], nm.q[1] = -1;
    }
    if (nm.q[1] != q[1]) {
        for (int k = 0; k < 10; k++) nm.s[1][k] = nm.s[0][k] + h[q[1]].p[k];
        nm.q[1] = q[1], nm.q[2] = -1;
    }
    if (nm.q[2] != q[2]) {
        for (int k = 0; k < 10; k++) nm.s[2][k] = nm.s[1][k] + h[q[2]].p[k];
        nm.q[2] = q[2];
    }
    for (int k = 0; k < 10; k++) u[k] = nm.s[2][k] + h[q[3]].p[k];
}

// invtraces: the operations of invtrace on eight matrices at once
void rate8(const double (&u)[8][10], double (&g)[8])
{
    double t[8];
    int16_t ok[8];
    invtraces(u, t, ok);
    for (int l = 0; l < 8; l++) {
        if (!ok[l]) { // singular: the trace of N itself, as gdop4
            t[l] = 0.0;
            t[l] += u[l][0], t[l] += u[l][4], t[l] += u[l][7], t[l] += u[l][9];
        }
        g[l] = std::sqrt(t[l]);
    }
}

// The least-GDOP row of the table for C candidates (4 .. 8), or null when no row rates below
// 100000.0 or C is out of range. Positions are reused from pc when the mask just left them.
// Rows are rated eight at a time (invtraces, the operations of invtrace on eight matrices at
// once); the rows are then compared in table order.
static const int16_t *search(int16_t C, ephemeris *const *eph, poscache &pc)
{
    const int16_t(*tab)[4];
    int16_t rows;
    switch (C) {
    case 4:
        tab = L1, rows = 1;
        break;
    case 5:
        tab = L2, rows = 5;
        break;
    case 6:
        tab = L3, rows = 15;
        break;
    case 7:
        tab = L4, rows = 35;
        break;
    case 8:
        tab = L5, rows = 70;
        break;
    default:
        return nullptr;
    }
    if (!cached(pc, C, eph))
        for (int16_t i = 0; i < C; i++) onepos(pc.x[i], *eph[i]);
    pc.n = 0; // used up: the next list is a new one
    double x0[3] = {rl.a[0], rl.a[1], rl.a[2]};
    hprod h[8];
    for (int16_t i = 0; i < C; i++) hrow(h[i], pc.x[i], x0);
    normals nm;
    nm.q[0] = nm.q[1] = nm.q[2] = -1;
    double best = 100000.0;
    int16_t bi = -1;
    // all the table's normal matrices first, then the inversions: loading the elements across
    // eight rows right after storing them one by one would wait for the stores to drain
    double u[9][8][10];
    for (int16_t r = 0; r < rows; r++) normal(nm, h, tab[r], u[r / 8][r % 8]);
    for (int r = rows; r % 8 != 0; r++) // lanes past the end repeat the last row, unused
        for (int k = 0; k < 10; k++) u[r / 8][r % 8][k] = u[(rows - 1) / 8][(rows - 1) % 8][k];
    for (int16_t r0 = 0; r0 < rows; r0 += 8) {
        int16_t nl = static_cast<int16_t>(rows - r0 < 8 ? rows - r0 : 8);
        double g[8];
        rate8(u[r0 / 8], g);
        for (int l = 0; l < nl; l++) {
            if (g[l] < best) { // strict: on a tie the earlier row wins; a NaN never wins
                best = g[l];
                bi = static_cast<int16_t>(r0 + l);
            }
        }
    }
    return bi < 0 ? nullptr : tab[bi];
}

void agewarn(double t)
{
    int32_t it = trunc32(t);
    for (int j = 0; j < 4; j++) {
        int64_t tk = static_cast<int64_t>(aeph[j].toe) - it; // 64 bits: toe can be anything
        if (tk > 302400) tk = tk - 604800;
        if (tk < -302400) tk = tk + 604800;
        if (tk < 0) tk = -tk;
        if (tk > 86400)
            cprintf("\nWarning: satellite %d data is very old.", aeph[j].prn);
        else if (tk > 9000)
            cprintf("\nWarning: satellite %d data is oldish.", aeph[j].prn);
        if (tk > 9000) agenotes++;
    }
}

int16_t candidates(const matrix &aobs, int16_t (&zs)[20], double (&za)[20], ephemeris *(&ze)[20])
{
    int16_t C = 0;
    int16_t m = trunc16(aobs.a[1][0]);
    if (m > 8) m = 8; // the matrix has observation rows for 8 satellites
    for (int16_t i = 1; i <= m; i++) {
        int16_t prn = trunc16(aobs.a[1][i]);
        int16_t k = feph(prn);
        if (k < 0) continue; // no ephemeris: left out silently
        C++;
        zs[C] = prn;
        za[C - 1] = aobs.a[i + 1][0];
        ze[C - 1] = ethelot[k];
    }
    zs[0] = C;
    return C;
}

int16_t checkselect()
{
    int16_t C = candidates(xobs, zthesats, zanobs, zaeph);
    zpos.n = 0;

    double t = 0.0;
    getime(&t, &xobs);
    anobs.t = t;
    t_now = t;
    if (maskon()) maskselect();
    C = zthesats[0];
    int16_t n = C >= 4 ? 4 : C;
    if (C > 3 && !dopselect()) return -1;
    if (n > 3) agewarn(t);
    return n;
}

int16_t maskselect()
{
    zthesats[0] = mask(zthesats[0], zaeph, zthesats + 1, zpos, [](int16_t i, int16_t k) {
        zthesats[k + 1] = zthesats[i + 1];
        zanobs[k] = zanobs[i];
        zaeph[k] = zaeph[i];
    });
    return 1;
}

int16_t dopselect()
{
    int16_t C = zthesats[0];
    if (C < 4 || C > 8) {
        cprintf("\nToo many sats in dopselect() !!");
        return 0;
    }
    const int16_t *row = search(C, zaeph, zpos);
    if (!row) return 0;
    for (int j = 0; j < 4; j++) {
        int16_t i = row[j];
        thesats[j] = zthesats[i + 1];
        aeph[j] = *zaeph[i];
        anobs.prs[j] = zanobs[i];
    }
    return 1;
}

int16_t maskselect12()
{
    comcount = mask(comcount, aephx, thesats1, xpos, [](int16_t i, int16_t k) {
        thesats1[k] = thesats1[i];
        thesats2[k] = thesats2[i];
        aephx[k] = aephx[i];
        anobsx1[k] = anobsx1[i];
        anobsx2[k] = anobsx2[i];
    });
    return 1;
}

int16_t dopselect12()
{
    int16_t C = comcount;
    if (C < 4 || C > 8) {
        cprintf("\nToo many sats in dopselect12() !!");
        return 0;
    }
    const int16_t *row = search(C, aephx, xpos);
    if (!row) return 0;
    for (int j = 0; j < 4; j++) {
        int16_t i = row[j];
        thesats[j] = thesats1[i];
        aeph[j] = *aephx[i];
        anobs1.prs[j] = anobsx1[i];
        anobs2.prs[j] = anobsx2[i];
    }
    return 1;
}

} // namespace tv
