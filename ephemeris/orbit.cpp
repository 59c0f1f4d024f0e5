// ephemeris/orbit.cpp: satellite position from a broadcast ephemeris
#include "ephemeris/ephemeris.h"
#include <cmath>

namespace tv {

// A record with a = 0, e >= 1 or NaN fields gets no guard: its arithmetic runs into infinities
// and NaN, the Kepler iteration stops at its step limit, and the position comes out NaN, which
// the callers test for.
vector eph2uvw(const ephemeris &eph, double t)
{
    double A = eph.a * eph.a;
    double n0 = std::sqrt(mu / std::pow(A, 3.0));
    double toe = eph.toe;
    double tk = t - toe;
    if (tk > 302400) tk = tk - 604800;
    if (tk < -302400) tk = tk + 604800;
    double n = n0 + eph.n;
    double mk = eph.m0 + n * tk; // not reduced to one revolution
    double ek = nsolve(1.0, mk, eph.e).soln;

    double e = eph.e;
    double cek = std::cos(ek);
    double cfk = (cek - e) / (1 - e * cek);
    double sfk = std::sqrt(1 - e * e) * std::sin(ek) / (1 - e * cek);
    double fk = angle(cfk, sfk);
    double w = angle(eph.cosw, eph.sinw);
    double pk = fk + w;

    double s2 = std::sin(2 * pk), c2 = std::cos(2 * pk);
    double duk = eph.cus * s2 + eph.cuc * c2;
    double drk = eph.crc * c2 + eph.crs * s2;
    double dik = eph.cic * c2 + eph.cis * s2;

    double uk = pk + duk;
    double rk = A * (1 - e * cek) + drk;
    double ik = eph.i0 + dik + eph.idot * tk;
    double xkd = rk * std::cos(uk);
    double ykd = rk * std::sin(uk);
    double ok = eph.omega0 + (eph.omegadt - oedt) * tk - oedt * toe;

    double cok = std::cos(ok), sok = std::sin(ok), cik = std::cos(ik);
    vector r = {};
    r.n = 3;
    r.a[0] = xkd * cok - ykd * cik * sok;
    r.a[1] = xkd * sok + ykd * cik * cok;
    r.a[2] = ykd * std::sin(ik);
    return r;
}

nroot nsolve(double x0, double mk, double e)
{
    const int16_t imax = 20;
    const double eps = 1e-13;
    nroot r = {};
    r.err = 1;
    r.iterations = imax;         // stays so when the limit is reached
    double aeps = x0 * eps / 10; // fixed by the start value for the whole run
    double x1 = x0;
    for (int16_t i = 0; i < imax; i++) {
        double fx0 = nfunc(x0, mk, e);
        double dfdx0 = (nfunc(x0 + aeps, mk, e) - fx0) / aeps;
        x1 = x0 - fx0 / dfdx0;
        if (std::fabs(x1 - x0) < 10 * aeps) {
            r.err = 0;
            r.iterations = static_cast<int16_t>(i + 1);
            break;
        }
        x0 = x1;
    }
    r.soln = x1;
    return r;
}

double nfunc(double x, double mk, double e)
{
    return x - e * std::sin(x) - mk;
}

double angle(double x, double y)
{
    return std::atan2(y, x);
}

} // namespace tv
