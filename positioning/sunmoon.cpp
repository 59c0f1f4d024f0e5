// positioning/sunmoon.cpp: the Sun's and the Moon's positions in the Earth-fixed frame, by the
// Essential Routines for Fundamental Astronomy (ERFA, Debian's liberfa)
#include "gpstime/gpstime.h"
#include "positioning/positioning.h"
#include <cmath>
#include <erfa.h>
#include <erfam.h>

namespace tv::pos {

// GPS time (s from 1980-01-06 00:00, JD 2444244.5) as a two-part Julian date
static void jd(double t, double &d1, double &d2)
{
    double days = std::floor(t / 86400.0);
    d1 = 2444244.5 + days;
    d2 = (t - days * 86400.0) / 86400.0;
}

double gpsleap(double t)
{
    // the leap seconds in force at the UTC instant t - n: the table's last step at or before it
    int n = 0;
    for (int k = 0; k < tv::nleaps; k++) {
        const tv::leapsec &l = tv::leaps[k];
        if (tv::gpssec(l.y, l.mo, l.d, 0, 0, 0.0) + l.n <= t) n = l.n;
    }
    return n;
}

void sunmoon(double t, double sun[3], double moon[3])
{
    // TT = GPS + 51.184 s; UT1 taken as UTC (|UT1 - UTC| < 0.9 s: 14 arcsec of the Earth's
    // rotation at most, 2 km at the Moon, 10 km at the Sun: far below what tides and the
    // attitude can tell); TDB as TT (2 ms)
    double tt1, tt2, ut1, ut2;
    jd(t + 51.184, tt1, tt2);
    jd(t - gpsleap(t), ut1, ut2);
    double pvh[2][3], pvb[2][3], pvm[2][3], rc2t[3][3];
    eraEpv00(tt1, tt2, pvh, pvb);
    eraMoon98(tt1, tt2, pvm);
    // celestial to terrestrial: IAU 2000B precession-nutation (1 mas), Earth rotation angle, the
    // pole's wobble left out (0.3 arcsec: 40 m at the Moon)
    eraC2t00b(tt1, tt2, ut1, ut2, 0.0, 0.0, rc2t);
    for (int i = 0; i < 3; i++) {
        sun[i] = moon[i] = 0.0;
        for (int j = 0; j < 3; j++) {
            sun[i] += rc2t[i][j] * -pvh[0][j] * ERFA_DAU;
            moon[i] += rc2t[i][j] * pvm[0][j] * ERFA_DAU;
        }
    }
}

} // namespace tv::pos
