// geodesy/geodesy.h: WGS84 Earth co-ordinates and GPS time of week
#pragma once
#include "numerics/numerics.h"
#include <cstdint>

namespace tv {

// ---- constants --------------------------------------------------------------------------------

constexpr double c = 299792458.0;              // speed of light, m/s
constexpr double pi = 3.1415926535898;         // the program's pi, for every degree conversion
constexpr double wgsa = 6378137.0;             // WGS84 semi-major axis, m
constexpr double wgsf = 0.0033528106647474805; // WGS84 flattening, 1/298.257223563

// ---- Earth co-ordinates -----------------------------------------------------------------------

// latitude phi and longitude lam in degrees, height h in m, to Earth-centred u, v, w in m
void geo2uvw(double phi, double lam, double h, double &u, double &v, double &w);
// Earth-centred u, v, w in m to latitude Po, longitude Lo in degrees (-180, 180] and height ho
// in m; 0 when the latitude iteration converged, 1 when it gave up or the point has no
// geodetic position (the Earth's centre: all three NaN)
int16_t uvw3geo(double u, double v, double w, double &Po, double &Lo, double &ho);

// ---- GPS time ---------------------------------------------------------------------------------

extern const int16_t days[7]; // remainder of the day congruence to day of week (identity)

// day of week of a Gregorian date, 0 = Sunday (valid 1900..2099)
int16_t dayofweek(int16_t year, int16_t month, int16_t day);
// full year of a two-digit year field: 80..99 are 1980..1999, 0..79 are 2000..2079
int16_t fullyear(int16_t yy);
// time of week in s of the epoch in row 0 of an observation epoch matrix into *tim; returns 1
int16_t getime(double *tim, const matrix *aobs);
// days from the start of GPS time (Sunday 1980-01-06) to a Gregorian date, negative before it
int64_t gpsdays(int y, int m, int d);
// the Gregorian date of a count of days from the start of GPS time
void gpsdate(int64_t n, int &y, int &m, int &d);
// the GPS week (counted from 1980-01-06, no roll-over) of the epoch in row 0 of an observation
// epoch matrix, its date read as getime reads it
int32_t getweek(const matrix *aobs);
// the week wrap of a difference of two times of week: above 302400 minus 604800, then below
// -302400 plus 604800 (strict tests, in that order)
inline double wkwrap(double d)
{
    if (d > 302400) d = d - 604800;
    if (d < -302400) d = d + 604800;
    return d;
}

// the same rule on whole seconds
inline int32_t wkwrapi(int32_t d)
{
    if (d > 302400) d = d - 604800;
    if (d < -302400) d = d + 604800;
    return d;
}

} // namespace tv
