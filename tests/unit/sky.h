// tests/unit/sky.h: a sky of sample satellites over a sample station, and a store holding them
#pragma once
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <vector>

static const double t0 = 349200.0; // Thursday 01:00:00, an hour after toe

static tv::vector here()
{
    tv::vector p = {};
    p.n = 4;
    tv::geo2uvw(-26.2, 28.0, 1750.0, p.a[0], p.a[1], p.a[2]);
    return p;
}

static double elev(const tv::ephemeris &e, tv::vector p)
{
    tv::vector s = {};
    tv::onesat(s, e, t0);
    return tv::elevation(s, p);
}

// orbits whose elevation from here at t0 lies in (lo, hi), PRNs from prn0 on
static std::vector<tv::ephemeris> pick(double lo, double hi, size_t n, int16_t prn0)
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

static tv::ephemeris pool[20];

// the tv::ephemeris store holding pool[0 .. n-1]
static void store(int n)
{
    tv::ephrec[0] = static_cast<int16_t>(n);
    for (int k = 0; k < n; k++) {
        tv::ephrec[k + 1] = pool[k].prn;
        tv::ethelot[k] = &pool[k];
    }
}
