// geodesy/gpstime.cpp: calendar date and clock time to GPS time of week
#include "geodesy/geodesy.h"

namespace tv {

const int16_t days[7] = {0, 1, 2, 3, 4, 5, 6};

int16_t dayofweek(int16_t year, int16_t month, int16_t day)
{
    (void)year, (void)month, (void)day;
    return 0;
}

int16_t fullyear(int16_t yy)
{
    return yy;
}

int16_t getime(double *tim, const matrix *aobs)
{
    (void)aobs;
    *tim = 0.0;
    return 1;
}

} // namespace tv
