// tools/sim/atmosphere.cpp: the simulator's signal delays for --atmosphere: broadcast ionosphere,
// standard troposphere and the satellite clock's relativistic term, written from the published
// models and apart from the program's own code

#include "tools/sim/gnss.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::sim {

static constexpr double d2r = std::numbers::pi / 180.0;
static constexpr double semi = std::numbers::pi; // radians per semicircle

// values of the kind broadcast in 2005; each has four significant digits, so the header's
// D12.4 text carries them exactly
const double ionalpha[4] = {1.118e-08, 1.490e-08, -5.960e-08, -5.960e-08};
const double ionbeta[4] = {8.806e+04, 1.638e+04, -1.966e+05, -1.311e+05};

double relclock(const eph &e, double tk)
{
    // -2 sqrt(mu a) e sin E / c^2: the clock runs fast at apogee, slow at perigee
    return kepclockrel(tokep(e), tk, 'G');
}

void lookangle(llh at, xyz rx, xyz sat, double &az, double &el)
{
    double la = at.lat * d2r, lo = at.lon * d2r;
    xyz d = {sat.x - rx.x, sat.y - rx.y, sat.z - rx.z};
    double up = std::cos(la) * (std::cos(lo) * d.x + std::sin(lo) * d.y) + std::sin(la) * d.z;
    double north = -std::sin(la) * (std::cos(lo) * d.x + std::sin(lo) * d.y) + std::cos(la) * d.z;
    double east = std::cos(lo) * d.y - std::sin(lo) * d.x;
    az = std::atan2(east, north);
    if (az < 0.0) az += 2.0 * std::numbers::pi;
    el = std::asin(up / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

double ionodelay(llh at, double az, double el, double t)
{
    double e = el / semi;
    double central = 0.0137 / (e + 0.11) - 0.022;
    double plat = std::clamp(at.lat / 180.0 + central * std::cos(az), -0.416, 0.416);
    double plon = at.lon / 180.0 + central * std::sin(az) / std::cos(plat * semi);
    double mlat = plat + 0.064 * std::cos((plon - 1.617) * semi);
    double local = std::fmod(43200.0 * plon + t, 86400.0);
    if (local < 0.0) local += 86400.0;
    double amp = 0.0, per = 0.0, pw = 1.0;
    for (int n = 0; n < 4; n++, pw *= mlat) {
        amp += ionalpha[n] * pw;
        per += ionbeta[n] * pw;
    }
    amp = std::max(amp, 0.0);
    per = std::max(per, 72000.0);
    double slant = 1.0 + 16.0 * std::pow(0.53 - e, 3);
    double x = 2.0 * std::numbers::pi * (local - 50400.0) / per;
    double vertical = 5e-9;
    if (std::fabs(x) < 1.57) vertical += amp * (1.0 - x * x / 2.0 + std::pow(x, 4) / 24.0);
    return clight * slant * vertical;
}

double tropodelay(llh at, double el)
{
    // standard atmosphere at the receiver's height, 70 % relative humidity
    double h = at.h;
    double kelvin = 288.15 - 0.0065 * h;
    double hpa = 1013.25 * std::pow(1.0 - 2.2557e-5 * h, 5.2568);
    double vapour = 0.7 * 6.108 * std::exp((17.15 * kelvin - 4684.0) / (kelvin - 38.45));
    // Saastamoinen's zenith delays, dry (with the gravity term of latitude and height) and wet
    double dry = 0.0022768 * hpa / (1.0 - 0.00266 * std::cos(2.0 * at.lat * d2r) - 2.8e-7 * h);
    double wet = 0.002277 * (1255.0 / kelvin + 0.05) * vapour;
    double s = std::sin(el);
    return (dry + wet) * 1.001 / std::sqrt(0.002001 + s * s);
}

} // namespace tv::sim
