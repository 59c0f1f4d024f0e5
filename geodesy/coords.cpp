// geodesy/coords.cpp: WGS84 geodetic and Earth-centred co-ordinates
#include "geodesy/geodesy.h"

namespace tv {

void geo2uvw(double phi, double lam, double h, double &u, double &v, double &w)
{
    (void)phi, (void)lam, (void)h;
    u = v = w = 0.0;
}

int16_t uvw3geo(double u, double v, double w, double &Po, double &Lo, double &ho)
{
    (void)u, (void)v, (void)w;
    Po = Lo = ho = 0.0;
    return 0;
}

} // namespace tv
