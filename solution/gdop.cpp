// solution/gdop.cpp: GDOP of four satellites, elevation, one satellite's position
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

// The chain transpose, matmat, matinv, trace on plain 4 by 4 arrays: the same operations in the
// same order (every sum starts from 0.0 and runs in index order), without the 10 by 10 records;
// invtrace forms only the diagonal of the inverse, which is all the trace reads.
double gdop4(const double (&s)[4][3], const double (&x0)[3])
{
    double H[4][4], N[4][4] = {};
    for (int i = 0; i < 4; i++) {
        double r = 0.0; // frange: the length of (row i - x0)
        for (int j = 0; j < 3; j++) {
            double d = s[i][j] - x0[j];
            r += d * d;
        }
        r = std::sqrt(r);
        for (int j = 0; j < 3; j++) H[i][j] = (x0[j] - s[i][j]) / r;
        H[i][3] = -c; // the clock column in metres per second, not -1
    }
    // N = transpose(H) H; transpose(H)[i][k] is H[k][i]
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) N[i][j] += H[k][i] * H[k][j];
    double t = 0.0;
    if (!invtrace(N,
                  t)) // singular: the trace of N itself, about 6e8, far above any usable geometry
        for (int i = 0; i < 4; i++) t += N[i][i];
    return std::sqrt(t);
}

double gdop(const matrix &s, const vector &x0)
{
    double sa[4][3], xa[3] = {x0.a[0], x0.a[1], x0.a[2]};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++) sa[i][j] = s.a[i][j];
    return gdop4(sa, xa);
}

double elevation(vector &s, vector &p)
{
    s.n = 3, p.n = 3;
    vector a = svecvec(s, p); // line of sight
    double x = vecvec(a, p);
    double y = mag(a) * mag(p);
    double q = x / y; // NaN when p is the Earth's centre or s equals p
    // rounding can put a satellite straight overhead a hair beyond 1; arcsin would give NaN
    if (q > 1.0) q = 1.0;
    if (q < -1.0) q = -1.0;
    return std::asin(q) * 180 / pi;
}

int16_t onesat(vector &s, const ephemeris &oneph, double t)
{
    double tk = wkwrap(t - static_cast<double>(oneph.toe));
    double dt = oneph.af0 + oneph.af1 * tk + oneph.af2 * tk * tk; // satellite clock, s
    s = eph2uvw(oneph, t - dt);
    return 1;
}

} // namespace tv
