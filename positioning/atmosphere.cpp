// positioning/atmosphere.cpp: the broadcast ionosphere and a model troposphere
#include "positioning/positioning.h"
#include <cmath>

namespace tv::pos {

// The GPS interface document's single-frequency model (its user algorithm in semicircles):
// the delay at the pierce point's geomagnetic latitude and local time from the eight broadcast
// coefficients, mapped by the obliquity factor
double klobuchar(const double *ion, const double *llh, double az, double el, double t)
{
    if (llh[2] < -1e3 || el <= 0.0) return 0.0;
    double E = el / pi, phiu = llh[0] / pi, lamu = llh[1] / pi;
    double psi = 0.0137 / (E + 0.11) - 0.022;
    double phii = phiu + psi * std::cos(az);
    if (phii > 0.416) phii = 0.416;
    if (phii < -0.416) phii = -0.416;
    double lami = lamu + psi * std::sin(az) / std::cos(phii * pi);
    double phim = phii + 0.064 * std::cos((lami - 1.617) * pi);
    double tod = std::fmod(43200.0 * lami + t, 86400.0);
    if (tod < 0.0) tod += 86400.0;
    double F = 1.0 + 16.0 * std::pow(0.53 - E, 3.0);
    double amp = ion[0] + phim * (ion[1] + phim * (ion[2] + phim * ion[3]));
    double per = ion[4] + phim * (ion[5] + phim * (ion[6] + phim * ion[7]));
    if (amp < 0.0) amp = 0.0;
    if (per < 72000.0) per = 72000.0;
    double x = 2.0 * pi * (tod - 50400.0) / per;
    double d = std::fabs(x) < 1.57 ? 5e-9 + amp * (1.0 - x * x / 2.0 + x * x * x * x / 24.0) : 5e-9;
    return clight * F * d;
}

// Saastamoinen's zenith delays over a standard atmosphere at the receiver's height, mapped by
// the secant of the zenith angle with his bending term
double saastamoinen(const double *llh, double el)
{
    double h = llh[2];
    if (el <= 0.0 || h < -100.0 || h > 1e4) return 0.0;
    double hs = h < 0.0 ? 0.0 : h;
    double p = 1013.25 * std::pow(1.0 - 2.2557e-5 * hs, 5.2568);
    double T = 15.0 - 6.5e-3 * hs + 273.16;
    double e = 6.108 * 0.7 * std::exp((17.15 * T - 4684.0) / (T - 38.45));
    double z = pi / 2.0 - el;
    double dry =
        0.0022768 * p / (1.0 - 0.00266 * std::cos(2.0 * llh[0]) - 0.00028 * hs / 1e3) / std::cos(z);
    double wet = 0.002277 * (1255.0 / T + 0.05) * e / std::cos(z);
    return dry + wet;
}

} // namespace tv::pos
