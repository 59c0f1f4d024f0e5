// tests/unit/prep/sky_test.cpp: the program's view of an epoch in the converter: which of its
// satellites the record the store holds can serve
#include "geodesy/geodesy.h"
#include "tools/prep/prep.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::prep;

// an epoch of one GPS satellite, prn 5, with a plausible C1, at t s from the start of GPS time
static obsepoch epochat(double t)
{
    obsepoch e;
    int64_t day = static_cast<int64_t>(std::floor(t / 86400.0));
    double sod = t - static_cast<double>(day) * 86400.0;
    gpsdate(day, e.year, e.month, e.day);
    e.hour = static_cast<int>(sod / 3600);
    e.minute = static_cast<int>((sod - e.hour * 3600.0) / 60);
    e.sec = sod - e.hour * 3600.0 - e.minute * 60.0;
    e.t = t;
    e.dated = true;
    satrec s;
    s.sys = 'G', s.prn = 5, s.ntypes = 1, s.off = 0, s.line = 9;
    e.sats.push_back(s);
    e.data = "  21000000.000  ";
    return e;
}

// A record serves the epochs within half its fit interval of its time of ephemeris (the fit
// field in hours; 4 when it is 0 or not a fit interval at all): 1.9 h from it kept, 2.5 h
// dropped with the usual 4 h, 2.5 h kept with 6 h.
TEST(candidates, a_record_serves_within_half_its_fit_interval)
{
    struct {
        double fit, hours;
        bool kept;
    } cases[] = {
        {4, 1.9, true},  {4, -1.9, true},  {4, 2.0, true},     {4, -2.0, true}, {4, 2.001, false},
        {4, 2.5, false}, {4, -2.5, false}, {0, 1.9, true},     {0, 2.5, false}, {6, 2.5, true},
        {6, -2.9, true}, {6, 3.1, false},  {1000, 2.5, false}, {2, 0.9, true},  {2, 1.1, false},
    };
    const int32_t week = 1316;
    const double toe = 302400.0; // Wednesday noon
    for (auto c : cases) {
        navset ns = {};
        navrecord nr = {};
        nr.prn = 5;
        nr.v[ntoe] = toe, nr.v[nweek] = week, nr.v[nfit] = c.fit, nr.v[nhealth] = 0;
        ns.recs.push_back(nr);
        store s = {};
        s.ns = &ns;
        s.pick.fill(-1);
        s.pick[5] = 0;
        receiver r{};
        r.prlist = {0};
        r.e = epochat(week * 604800.0 + toe + c.hours * 3600.0);
        std::vector<cand> out;
        candidates(r, s, out);
        EXPECT_EQ(out.size(), c.kept ? 1u : 0u) << "fit " << c.fit << " h, " << c.hours << " h";
        EXPECT_EQ(r.st.outfit, c.kept ? 0 : 1) << "fit " << c.fit << " h, " << c.hours << " h";
    }
}
