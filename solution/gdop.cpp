// solution/gdop.cpp: GDOP of four satellites, elevation, one satellite's position
#include "solution/solution.h"

namespace tv {

double gdop(const matrix &s, const vector &x0)
{
    (void)s, (void)x0;
    return 0.0;
}

double elevation(vector &s, vector &p)
{
    s.n = 3, p.n = 3;
    return 0.0;
}

int16_t onesat(vector &s, const ephemeris &oneph, double t)
{
    s = eph2uvw(oneph, t);
    return 1;
}

} // namespace tv
