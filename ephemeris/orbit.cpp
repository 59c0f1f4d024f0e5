// ephemeris/orbit.cpp: satellite position from a broadcast ephemeris
#include "ephemeris/ephemeris.h"

namespace tv {

vector eph2uvw(const ephemeris &eph, double t)
{
    (void)eph, (void)t;
    vector r = {};
    r.n = 3;
    return r;
}

nroot nsolve(double x0, double mk, double e)
{
    (void)x0, (void)mk, (void)e;
    return nroot{};
}

double nfunc(double x, double mk, double e)
{
    (void)x, (void)mk, (void)e;
    return 0.0;
}

double angle(double x, double y)
{
    (void)x, (void)y;
    return 0.0;
}

} // namespace tv
