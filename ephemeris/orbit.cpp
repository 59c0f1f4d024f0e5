// ephemeris/orbit.cpp: satellite position from a broadcast ephemeris
#include "ephemeris/ephemeris.h"
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tv {

// The mean motion and the argument of perigee depend on the record alone, yet every evaluation
// needs them: they are kept for the records seen last, in small tables indexed by a hash of the
// inputs and keyed on their exact bits (a NaN or a -0.0 included), so a hit returns the very
// number the computation gives.
namespace {

struct kept {
    uint64_t k1, k2; // bits of the inputs
    double v;
    bool full;
};

} // namespace
static thread_local constinit kept keptn0[16] = {}, keptw[16] = {};

static inline uint64_t bitsof(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

static inline unsigned slot(uint64_t k)
{
    return static_cast<unsigned>((k * 0x9E3779B97F4A7C15u) >> 60);
}

// sqrt(mu / (a^2)^3) for the square root of the semi-major axis a
static double meanmotion(double a, double A)
{
    uint64_t k = bitsof(a);
    kept &e = keptn0[slot(k)];
    if (e.full && e.k1 == k) return e.v;
    double n0 = std::sqrt(mu / std::pow(A, 3.0));
    e = {k, 0, n0, true};
    return n0;
}

// the argument of perigee from its cosine and sine
static double perigee(double cosw, double sinw)
{
    uint64_t k1 = bitsof(cosw), k2 = bitsof(sinw);
    kept &e = keptw[slot(k1 ^ (k2 * 0xC2B2AE3D27D4EB4Fu))];
    if (e.full && e.k1 == k1 && e.k2 == k2) return e.v;
    double w = angle(cosw, sinw);
    e = {k1, k2, w, true};
    return w;
}

// A record with a = 0, e >= 1 or NaN fields gets no guard: its arithmetic runs into infinities
// and NaN, the Kepler iteration stops at its step limit, and the position comes out NaN, which
// the callers test for.
vector eph2uvw(const ephemeris &eph, double t)
{
    double A = eph.a * eph.a;
    double n0 = meanmotion(eph.a, A);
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
    double w = perigee(eph.cosw, eph.sinw);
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

// The mean anomaly and Kepler's equation as eph2uvw forms and solves them, so that the term
// belongs to the very position eph2uvw gives at t. The mean motion is formed here without the
// kept tables: it is the same number, and this function keeps no state.
double relclk(const ephemeris &eph, double t)
{
    double A = eph.a * eph.a;
    double n0 = std::sqrt(mu / std::pow(A, 3.0));
    double tk = t - eph.toe;
    if (tk > 302400) tk = tk - 604800;
    if (tk < -302400) tk = tk + 604800;
    double mk = eph.m0 + (n0 + eph.n) * tk;
    double ek = nsolve(1.0, mk, eph.e).soln;
    return relf * eph.e * eph.a * std::sin(ek);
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
