// solution/fix.cpp: receiver position and clock from four pseudoranges by Newton iteration
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

vector xjohannesburg;
thread_local constinit vector rl = {};
thread_local constinit matrix csats = {};
thread_local constinit rinex cobs = {};
thread_local constinit double gdop0 = 0, gdop1 = 0, gdop2 = 0;

// satellite clock offset (s) of each ephemeris at epoch t, reckoned from the 32-bit toe
static void clocks4(double t, const ephemeris (&alleph)[4], double (&dt)[4])
{
    for (int i = 0; i < 4; i++) {
        const ephemeris &e = alleph[i];
        double tk = wkwrap(t - static_cast<double>(e.toe));
        dt[i] = e.af0 + e.af1 * tk + e.af2 * tk * tk;
    }
}

// satellite matrix at the transmission times t - p[i] / c, p the clock-corrected pseudoranges
static matrix satmat(double t, const double (&p)[4], const ephemeris (&alleph)[4])
{
    matrix s = {};
    s.n = 4, s.m = 3;
    for (int i = 0; i < 4; i++) {
        vector x = eph2uvw(alleph[i], t - p[i] / c);
        for (int j = 0; j < 3; j++) s.a[i][j] = x.a[j];
    }
    return s;
}

matrix fsats(const rinex &obs, const ephemeris (&alleph)[4])
{
    double dt[4], p[4];
    clocks4(obs.t, alleph, dt);
    for (int i = 0; i < 4; i++) p[i] = obs.prs[i] + c * dt[i];
    return satmat(obs.t, p, alleph);
}

vector findk(const matrix &s, const vector &prs, const vector &x0)
{
    double H[10][10] = {}, Hi[10][10];
    double r[4];
    for (int i = 0; i < 4; i++) {
        double q = 0.0;
        for (int j = 0; j < 3; j++) {
            double d = s.a[i][j] - x0.a[j];
            q += d * d;
        }
        r[i] = std::sqrt(q);
        for (int j = 0; j < 3; j++) H[i][j] = (x0.a[j] - s.a[i][j]) / r[i];
        H[i][3] = -c;
    }
    vector nx = x0;
    nx.n = 4;
    nx.a[3] = 0.0; // the step yields the whole clock term, not an increment
    if (!invert(H, 4, Hi)) {
        nx.err = 1;
        return nx;
    }
    double w[4];
    for (int i = 0; i < 4; i++) w[i] = prs.a[i] - r[i]; // misclosure
    for (int i = 0; i < 4; i++) {
        double d = 0.0;
        for (int j = 0; j < 4; j++) d += Hi[i][j] * w[j];
        nx.a[i] = nx.a[i] + d;
    }
    nx.err = 0;
    return nx;
}

// |1 - a / b|: the relative change of one co-ordinate (infinite or NaN when b is 0)
static double relch(double a, double b)
{
    return abs1(1 - a / b);
}

int16_t fixok(const vector &x, const vector &prev)
{
    // written so that a NaN or infinite quotient (a zero divisor) fails, and a non-finite clock
    bool ok = std::isfinite(x.a[3]);
    for (int j = 0; j < 3 && ok; j++) ok = abs1(x.a[j] / prev.a[j] - 1) <= 1e-10;
    return ok;
}

int16_t findrec(rinex obs, const ephemeris (&alleph)[4], vector &xx, double *xdop, const rinex *ttx)
{
    if (!ttx) ttx = &obs;
    // the satellite clocks, once: the same offsets correct the range pseudoranges and the
    // pseudoranges of the transmission times (both belong to the epoch obs.t)
    double dt[4];
    clocks4(obs.t, alleph, dt);
    vector p = {};
    p.n = 4;
    double pt[4];
    for (int i = 0; i < 4; i++) {
        p.a[i] = obs.prs[i] + c * dt[i];
        pt[i] = ttx->prs[i] + c * dt[i];
    }
    csats = satmat(obs.t, pt, alleph);
    cobs.t = obs.t;
    for (int i = 0; i < 4; i++) cobs.prs[i] = p.a[i];

    vector x = xjohannesburg;
    x.n = 4;
    x.a[0] = 5247000.0, x.a[1] = 2508000.0, x.a[2] = -2611000.0, x.a[3] = 0.0;
    vector prev = x;
    bool failed = false;
    for (int k = 0; k < 10; k++) {
        vector nx = findk(csats, p, x);
        if (nx.err) { // singular step: GDOP at the estimate it started from
            failed = true;
            break;
        }
        prev = x;
        x = nx;
        double s = relch(x.a[0], prev.a[0]) + relch(x.a[1], prev.a[1]) + relch(x.a[2], prev.a[2]);
        if (s < 1e-12) break;
    }
    *xdop = gdop(csats, x);

    // the stop test above is stricter than this one: an early stop is always accepted
    if (failed || !fixok(x, prev)) {
        for (int i = 0; i < 4; i++) xx.a[i] = 0.0;
        return 0;
    }
    for (int i = 0; i < 4; i++) xx.a[i] = x.a[i];
    return 1;
}

} // namespace tv
