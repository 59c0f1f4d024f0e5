// positioning/atmosphere.cpp: the atmosphere's delays: the broadcast ionosphere, the
// troposphere's zenith delays (Saastamoinen's) and their mapping to the line of sight (his own
// secant, the Niell mapping functions from the date, the latitude and the height, and the
// mapping of horizontal gradients)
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
    double T = 15.0 - 6.5e-3 * hs + 273.16;
    double e = 6.108 * 0.7 * std::exp((17.15 * T - 4684.0) / (T - 38.45));
    double z = pi / 2.0 - el;
    // the hydrostatic delay of the precise modes' own model, at the height held to sea level
    double dry = tropzhd(llh[0], hs, 0.0) / std::cos(z);
    double wet = 0.002277 * (1255.0 / T + 0.05) * e / std::cos(z);
    return dry + wet;
}

double stdpressure(double h)
{
    return 1013.25 * std::pow(1.0 - 2.2557e-5 * h, 5.2568);
}

// the one home of the hydrostatic delay: Saastamoinen's single point takes it over the standard
// atmosphere, the precise modes with their own mapping (the expression as the single point has
// always evaluated it, so its fixes stay the same to the last bit)
double tropzhd(double lat, double h, double p)
{
    if (p <= 0.0) p = stdpressure(h);
    return 0.0022768 * p / (1.0 - 0.00266 * std::cos(2.0 * lat) - 0.00028 * h / 1e3);
}

double tropzwd(double h)
{
    // 10 cm at sea level, falling with a scale height of 2 km: an a priori value only
    return 0.1 * std::exp(-std::fmax(h, 0.0) / 2000.0);
}

// Marini's continued fraction normalised to 1 at the zenith
static double marini(double el, double a, double b, double c)
{
    double s = std::sin(el);
    return (1.0 + a / (1.0 + b / (1.0 + c))) / (s + a / (s + b / (s + c)));
}

void nmf(double t, double lat, double h, double el, double &mh, double &mw)
{
    // Niell (1996), tables 3 and 4: the coefficients at latitudes 15 to 75 degrees
    static const double lats[5] = {15, 30, 45, 60, 75};
    static const double avg[3][5] = {
        {1.2769934e-3, 1.2683230e-3, 1.2465397e-3, 1.2196049e-3, 1.2045996e-3},
        {2.9153695e-3, 2.9152299e-3, 2.9288445e-3, 2.9022565e-3, 2.9024912e-3},
        {62.610505e-3, 62.837393e-3, 63.721774e-3, 63.824265e-3, 64.258455e-3}};
    static const double amp[3][5] = {{0.0, 1.2709626e-5, 2.6523662e-5, 3.4000452e-5, 4.1202191e-5},
                                     {0.0, 2.1414979e-5, 3.0160779e-5, 7.2562722e-5, 11.723375e-5},
                                     {0.0, 9.0128400e-5, 4.3497037e-5, 84.795348e-5, 170.37206e-5}};
    static const double wet[3][5] = {
        {5.8021897e-4, 5.6794847e-4, 5.8118019e-4, 5.9727542e-4, 6.1641693e-4},
        {1.4275268e-3, 1.5138625e-3, 1.4572752e-3, 1.5007428e-3, 1.7599082e-3},
        {4.3472961e-2, 4.6729510e-2, 4.3908931e-2, 4.4626982e-2, 5.4736038e-2}};
    const double aht = 2.53e-5, bht = 5.49e-3, cht = 1.14e-3;
    double la = std::fabs(lat) * 180.0 / pi;
    // the day of the year (1 on 1 January) and its fraction, the seasons half a year later in the
    // south: the civil date of the day count from 1970 (GPS day 0 is 1980-01-06, day 3657)
    int64_t z = static_cast<int64_t>(std::floor(t / 86400.0)) + 3657 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doyma = doe - (365 * yoe + yoe / 4 - yoe / 100); // from 1 March
    int64_t y = yoe + era * 400 + (doyma >= 306);
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int64_t doy0 = doyma >= 306 ? doyma - 306 : doyma + 59 + leap; // from 1 January, 0-based
    double doy = static_cast<double>(doy0 + 1) + std::fmod(t, 86400.0) / 86400.0;
    if (lat < 0.0) doy += 365.25 / 2.0;
    double cosd = std::cos(2.0 * pi * (doy - 28.0) / 365.25);
    // linear between the tabulated latitudes, the end values beyond them
    int i = 0;
    double w = 0.0;
    if (la <= lats[0]) {
        i = 0;
    } else if (la >= lats[4]) {
        i = 3, w = 1.0;
    } else {
        while (la > lats[i + 1]) i++;
        w = (la - lats[i]) / 15.0;
    }
    double ch[3], cw[3];
    for (int k = 0; k < 3; k++) {
        double a0 = avg[k][i] + w * (avg[k][i + 1] - avg[k][i]);
        double a1 = amp[k][i] + w * (amp[k][i + 1] - amp[k][i]);
        ch[k] = a0 - a1 * cosd;
        cw[k] = wet[k][i] + w * (wet[k][i + 1] - wet[k][i]);
    }
    // the hydrostatic function's height correction (h in km)
    mh = marini(el, ch[0], ch[1], ch[2]) +
         (1.0 / std::sin(el) - marini(el, aht, bht, cht)) * h / 1000.0;
    mw = marini(el, cw[0], cw[1], cw[2]);
}

double gradmf(double el)
{
    // Chen and Herring (1997), the hydrostatic constant
    return 1.0 / (std::sin(el) * std::tan(el) + 0.0032);
}

} // namespace tv::pos
