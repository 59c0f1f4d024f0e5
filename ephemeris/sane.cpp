// ephemeris/sane.cpp: whether a record describes an orbit and a clock a GPS satellite can have
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include <cmath>

namespace tv {

const char *const ephwhy[7] = {"",
                               "eccentricity",
                               "orbit radius",
                               "clock",
                               "orbit rates",
                               "harmonic corrections",
                               "a number that is not finite or an angle out of range"};

// within lim of zero, lim the largest value the message's field can carry (its bits times its
// scale factor) with a thousandth to spare for the rounding of the file's text
static bool within(double v, double lim)
{
    return std::fabs(v) <= lim * 1.001;
}

int16_t ephsane(const ephemeris &e)
{
    const double ang[] = {e.m0, e.omega0, e.i0, e.sinw, e.cosw};
    for (double a : ang)
        if (!(std::fabs(a) <= 7.0)) return ephnumbers; // NaN fails too
    if (!(e.toe >= 0 && e.toe <= 604800) || !std::isfinite(e.toc) || !std::isfinite(e.ura))
        return ephnumbers;
    // the message carries the eccentricity in [0, 0.5); a GPS orbit keeps it below 0.03
    if (!(e.e >= 0.0 && e.e < 0.5)) return epheccentric;
    // the semi-major axis of the GPS orbits, 26 560 km, give or take 1 500 km
    if (!(e.a >= 5000.0 && e.a <= 5300.0)) return ephradius;
    // 22, 16 and 8 bits of 2^-31 s, 2^-43 s/s and 2^-55 s/s^2; the group delay 8 bits of 2^-31 s
    if (!within(e.af0, 0x1p-10) || !within(e.af1, 0x1p-28) || !within(e.af2, 0x1p-48) ||
        !within(e.tgd, 0x1p-24))
        return ephclock;
    // the mean motion difference (16 bits), the rate of inclination (14 bits) and of right
    // ascension (24 bits), each of 2^-43 semicircles per second
    if (!within(e.n, 0x1p-28 * pi) || !within(e.idot, 0x1p-30 * pi) ||
        !within(e.omegadt, 0x1p-20 * pi))
        return ephrates;
    // 16 bits of 2^-5 m for the radius, of 2^-29 rad for the latitude and the inclination
    if (!within(e.crc, 1024.0) || !within(e.crs, 1024.0) || !within(e.cuc, 0x1p-14) ||
        !within(e.cus, 0x1p-14) || !within(e.cic, 0x1p-14) || !within(e.cis, 0x1p-14))
        return ephharmonic;
    return ephsound;
}

} // namespace tv
