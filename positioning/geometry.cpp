// positioning/geometry.cpp: Earth-centred and geodetic co-ordinates, local axes, azimuth and
// elevation
#include "positioning/positioning.h"
#include <cmath>

namespace tv::pos {

void ecef2llh(const double *r, double *llh)
{
    const double e2 = wgsf * (2.0 - wgsf);
    double p2 = r[0] * r[0] + r[1] * r[1], p = std::sqrt(p2);
    double z = r[2], zk = 0.0, v = wgsa, sinp = 0.0;
    for (int i = 0; i < 20 && std::fabs(z - zk) >= 1e-4; i++) {
        zk = z;
        double rr = std::sqrt(p2 + z * z);
        sinp = rr > 0.0 ? z / rr : 0.0;
        v = wgsa / std::sqrt(1.0 - e2 * sinp * sinp);
        z = r[2] + v * e2 * sinp;
    }
    llh[0] = p2 > 1e-12 ? std::atan(z / p) : (r[2] > 0.0 ? pi / 2.0 : -pi / 2.0);
    llh[1] = p2 > 1e-12 ? std::atan2(r[1], r[0]) : 0.0;
    llh[2] = std::sqrt(p2 + z * z) - v;
}

void llh2ecef(const double *llh, double *r)
{
    const double e2 = wgsf * (2.0 - wgsf);
    double sp = std::sin(llh[0]), cp = std::cos(llh[0]), sl = std::sin(llh[1]),
           cl = std::cos(llh[1]);
    double v = wgsa / std::sqrt(1.0 - e2 * sp * sp);
    r[0] = (v + llh[2]) * cp * cl;
    r[1] = (v + llh[2]) * cp * sl;
    r[2] = (v * (1.0 - e2) + llh[2]) * sp;
}

void enumat(const double *llh, double *E)
{
    double sp = std::sin(llh[0]), cp = std::cos(llh[0]), sl = std::sin(llh[1]),
           cl = std::cos(llh[1]);
    E[0] = -sl, E[1] = cl, E[2] = 0.0;
    E[3] = -sp * cl, E[4] = -sp * sl, E[5] = cp;
    E[6] = cp * cl, E[7] = cp * sl, E[8] = sp;
}

void azel(const double *rcv, const double *llh, const double *sat, double &az, double &el)
{
    double d[3] = {sat[0] - rcv[0], sat[1] - rcv[1], sat[2] - rcv[2]};
    double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (llh[2] < -1e6 || n <= 0.0) { // no position yet: every satellite overhead
        az = 0.0, el = pi / 2.0;
        return;
    }
    double E[9];
    enumat(llh, E);
    double e = (E[0] * d[0] + E[1] * d[1] + E[2] * d[2]) / n;
    double nn = (E[3] * d[0] + E[4] * d[1] + E[5] * d[2]) / n;
    double u = (E[6] * d[0] + E[7] * d[1] + E[8] * d[2]) / n;
    az = std::atan2(e, nn);
    if (az < 0.0) az += 2.0 * pi;
    el = std::asin(u < -1.0 ? -1.0 : u > 1.0 ? 1.0 : u);
}

} // namespace tv::pos
