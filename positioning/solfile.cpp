// positioning/solfile.cpp: the solution file's header and epoch lines
#include "positioning/positioning.h"
#include <cmath>
#include <cstdio>

namespace tv::pos {

std::string solheader(const std::vector<std::string> &lines)
{
    std::string h;
    for (const std::string &l : lines) h += "% " + l + "\n";
    h += "%\n";
    h += "% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,2:float,4:dgps,5:single,6:ppp,"
         "ns=# of satellites, nsG..nsJ=of them GPS, GLONASS, Galileo, BeiDou, QZSS)\n";
    h += "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)   "
         "sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio nsG nsR nsE nsC nsJ\n";
    return h;
}

// a covariance as the file writes it: the square root of its size with its sign
static double sqrtsigned(double c)
{
    return c < 0.0 ? -std::sqrt(-c) : std::sqrt(c);
}

std::string solline(const solution &s)
{
    // the time rounded to the millisecond, then split into the calendar
    double t = std::floor(s.t * 1000.0 + 0.5) / 1000.0;
    double days = std::floor(t / 86400.0);
    double sod = t - days * 86400.0;
    std::string date = timestr(days * 86400.0).substr(0, 10);
    for (char &c : date)
        if (c == '-') c = '/';
    int hh = static_cast<int>(sod / 3600.0), mm = static_cast<int>((sod - hh * 3600.0) / 60.0);
    double ss = sod - hh * 3600.0 - mm * 60.0;
    double llh[3];
    ecef2llh(s.pos, llh);
    double E[9], Q[9] = {};
    enumat(llh, E);
    // Q = E C E'
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            double x = 0.0;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) x += E[3 * a + i] * s.cov[3 * i + j] * E[3 * b + j];
            Q[3 * a + b] = x;
        }
    // Q rows are east, north, up
    char b[256];
    std::snprintf(b, sizeof b,
                  "%s %02d:%02d:%06.3f %14.9f %14.9f %10.4f %3d %3d %8.4f %8.4f %8.4f %8.4f %8.4f "
                  "%8.4f %6.2f %6.1f %3d %3d %3d %3d %3d\n",
                  date.c_str(), hh, mm, ss, llh[0] * 180.0 / pi, llh[1] * 180.0 / pi, llh[2],
                  static_cast<int>(s.q), s.ns, std::sqrt(std::fabs(Q[4])),
                  std::sqrt(std::fabs(Q[0])), std::sqrt(std::fabs(Q[8])), sqrtsigned(Q[1]),
                  sqrtsigned(Q[2]), sqrtsigned(Q[5]), s.age, s.ratio, s.bysys[0], s.bysys[1],
                  s.bysys[2], s.bysys[3], s.bysys[4]);
    return b;
}

} // namespace tv::pos
