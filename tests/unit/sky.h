// tests/unit/sky.h: a sky of sample satellites over a sample station, and a store holding them
#pragma once
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <vector>

inline const double t0 = 349200.0; // Thursday 01:00:00, an hour after toe

inline tv::vector here()
{
    tv::vector p = {};
    p.n = 4;
    tv::geo2uvw(-26.2, 28.0, 1750.0, p.a[0], p.a[1], p.a[2]);
    return p;
}

inline double elev(const tv::ephemeris &e, tv::vector p)
{
    tv::vector s = {};
    tv::onesat(s, e, t0);
    return tv::elevation(s, p);
}

// orbits whose elevation from here at t0 lies in (lo, hi), PRNs from prn0 on
inline std::vector<tv::ephemeris> pick(double lo, double hi, size_t n, int16_t prn0)
{
    std::vector<tv::ephemeris> r;
    for (int i = 0; i < 12 && r.size() < n; i++)
        for (int k = 0; k < 12 && r.size() < n; k++) {
            tv::ephemeris e = orbit(static_cast<int16_t>(prn0 + r.size()), 0.52 * i, 0.52 * k);
            double el = elev(e, here());
            bool far = true; // well apart from those taken, so that no row is degenerate
            for (auto &q : r)
                if (std::fabs(q.omega0 - e.omega0) + std::fabs(q.m0 - e.m0) < 1.0) far = false;
            if (el > lo && el < hi && far) r.push_back(e);
        }
    return r;
}

inline tv::ephemeris pool[20];

// the tv::ephemeris store holding pool[0 .. n-1]
inline void store(int n)
{
    tv::ephrec[0] = static_cast<int16_t>(n);
    for (int k = 0; k < n; k++) {
        tv::ephrec[k + 1] = pool[k].prn;
        tv::ethelot[k] = &pool[k];
    }
}

// five satellites in the store, pool[1] and pool[3] below the horizon, the others 20 degrees up
// or more; false when the sky has no such satellites
inline bool mixedsky()
{
    auto hi = pick(20, 90, 3, 1);
    auto lo = pick(-60, -5, 2, 4);
    if (hi.size() != 3 || lo.size() != 2) return false;
    pool[0] = hi[0], pool[1] = lo[0], pool[2] = hi[1], pool[3] = lo[1], pool[4] = hi[2];
    store(5);
    return true;
}

// pseudoranges of receiver P with clock ahead by clk seconds: fixed point of the travel time
inline tv::rinex observe(const tv::ephemeris (&e)[4], const double (&P)[3], double t, double clk)
{
    tv::rinex r = {};
    r.t = t;
    for (int i = 0; i < 4; i++) {
        double tk = tv::wkwrap(t - e[i].toe);
        double dt = e[i].af0 + e[i].af1 * tk + e[i].af2 * tk * tk;
        double pc = 0.07 * tv::c;
        for (int k = 0; k < 8; k++) {
            tv::vector s = tv::eph2uvw(e[i], t - pc / tv::c);
            double q = 0;
            for (int j = 0; j < 3; j++) q += (s.a[j] - P[j]) * (s.a[j] - P[j]);
            pc = std::sqrt(q) + tv::c * clk;
        }
        r.prs[i] = pc - tv::c * dt;
    }
    return r;
}
