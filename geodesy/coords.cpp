// geodesy/coords.cpp: WGS84 geodetic and Earth-centred co-ordinates
#include "geodesy/geodesy.h"
#include <cmath>
#include <limits>

namespace tv {

void geo2uvw(double phi, double lam, double h, double &u, double &v, double &w)
{
    double ph = phi * 0.017453292519943334;
    double la = lam * 0.017453292519943334;
    double e = std::sqrt(2 * wgsf - wgsf * wgsf);
    double sp = std::sin(ph);
    double N = wgsa / std::sqrt(1 - e * e * sp * sp); // radius of curvature in the prime vertical
    u = (N + h) * std::cos(ph) * std::cos(la);
    v = (N + h) * std::cos(ph) * std::sin(la);
    w = (N * (1 - e * e) + h) * sp;
}

int16_t uvw3geo(double u, double v, double w, double &Po, double &Lo, double &ho)
{
    double e2 = 2 * wgsf - wgsf * wgsf;
    double r = std::sqrt(u * u + v * v); // distance from the polar axis

    // the Earth's centre (the zero vector of a failed fix) has no geodetic position; the NaN is
    // the positive one so that it prints as "nan"
    if (r == 0.0 && w == 0.0) {
        Po = Lo = ho = std::numeric_limits<double>::quiet_NaN();
        return 1;
    }
    // v + 0.0 turns a negative zero into a positive one, so a point on the 180th meridian gets
    // +180 and never -180
    double L = std::atan2(v + 0.0, u);
    Lo = L * 180.0 / pi;
    if (r == 0.0) { // on the polar axis: the iteration would divide by r
        Po = w > 0 ? 90.0 : -90.0;
        Lo = 0.0;
        ho = std::fabs(w) - wgsa * (1 - wgsf);
        return 0;
    }
    if (w == 0.0) { // in the equatorial plane: the iteration would divide by w
        Po = 0.0;
        ho = r - wgsa;
        return 0;
    }

    // fixed-point iteration on the latitude; a surface point meets the threshold in one pass
    double P1 = std::atan(w / ((1 - e2) * r));
    double P = P1, N = wgsa;
    int16_t res = 0;
    for (int n = 0;; n++) {
        double sp = std::sin(P1);
        N = wgsa / std::sqrt(1 - e2 * sp * sp);
        P = std::atan((w / r) * (1 + e2 * N * sp / w));
        if (std::fabs(1 - P1 / P) < 1e-12) break;
        // more than 100 repeats end it whatever the change, so a change stuck between the two
        // thresholds, or a NaN, cannot loop forever
        if (n > 100) {
            res = 1;
            break;
        }
        P1 = P;
    }
    ho = r / std::cos(P) - N; // N of the last pass, from the latitude before its update
    Po = P * 180.0 / pi;
    return res;
}

} // namespace tv
