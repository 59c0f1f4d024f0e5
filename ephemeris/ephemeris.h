// ephemeris/ephemeris.h: navigation file reader, ephemeris store, satellite orbit position
#pragma once
#include "numerics/numerics.h"
#include "platform/platform.h"
#include <cstdint>

namespace tv {

// ---- the ephemeris record ---------------------------------------------------------------------

struct ephemeris {
    int16_t prn;    // satellite PRN number
    int16_t wntoe;  // GPS week of toe
    int32_t toe;    // time of ephemeris, s of the GPS week
    double a;       // square root of the semi-major axis, m^(1/2)
    double e;       // eccentricity
    double m0;      // mean anomaly at toe, rad
    double omegadt; // rate of right ascension, rad/s
    double omega0;  // longitude of the ascending node at the start of the week, rad
    double sinw;    // sine of the argument of perigee
    double cosw;    // cosine of the argument of perigee
    double n;       // mean motion difference, rad/s
    double i0;      // inclination at toe, rad
    double idot;    // rate of inclination, rad/s
    double crc;     // cosine harmonic correction to the orbit radius, m
    double crs;     // sine harmonic correction to the orbit radius, m
    double cuc;     // cosine harmonic correction to the argument of latitude, rad
    double cus;     // sine harmonic correction to the argument of latitude, rad
    double cic;     // cosine harmonic correction to the inclination, rad
    double cis;     // sine harmonic correction to the inclination, rad
    double af0;     // clock bias, s
    double af1;     // clock drift, s/s
    double af2;     // clock drift rate, s/s^2
    double toc;     // clock reference time, s of the GPS week (the toe number, not truncated)
    double ura;     // user range accuracy, m
    double tgd;     // L1 group delay, s: taken off the satellite clock offset for L1 pseudoranges
    int16_t aode;   // issue of data
};

// ---- navigation file reader -------------------------------------------------------------------

// numbers expected on the eight lines of a record (10, 4 x 6, 1; line 8: 1..4)
extern thread_local constinit vector rsize;

// records dropped by reph since the count was last set to 0: a line after a record's first had
// the wrong count of numbers, or the file ended inside the record; rephline is the line number
// of the first of them (0 when none)
extern int32_t rephrej, rephline;
// reads the next complete eight-line record into eblock (rows 0..7): 1 read, 0 end of file
// (eblock message "End of file reached. Trash this data.", err 1); at, when given, receives the
// file offset of the record's first line
int16_t reph(txfile &anyfile, matrix *eblock, int64_t *at = nullptr);
// fills eph from a raw block; returns 1
int16_t puteph(ephemeris *eph, const matrix *z);

// ---- a record's plausibility ------------------------------------------------------------------
// A record of the right shape may still describe no orbit a GPS satellite can fly, or a clock it
// cannot have (a value garbled in transmission or in a file): every field is held to what the
// navigation message can carry (its bits and scale factors), the semi-major axis to the GPS
// orbits' 26 560 km give or take 1 500 km. The program's own fix takes every record as it is;
// the all-in-view solver and talvex-prep refuse what this finds.

// what makes a record impossible: ephsound (0) none, else the first group of fields found out
// of range
enum : int16_t {
    ephsound = 0,
    epheccentric = 1, // the eccentricity outside [0, 0.5)
    ephradius = 2,    // the square root of the semi-major axis outside 5000..5300 m^(1/2)
    ephclock = 3,     // af0, af1, af2 or the group delay beyond the message's range
    ephrates = 4,     // the mean motion difference, the rate of inclination or of right ascension
    ephharmonic = 5,  // a harmonic correction
    ephnumbers = 6    // a field not finite, an angle beyond 7 rad, toe outside the week
};
int16_t ephsane(const ephemeris &e);
extern const char *const ephwhy[7]; // the groups' names for messages ("eccentricity", ...)

// ---- navigation file header ------------------------------------------------------------------

// the broadcast ionosphere model's eight coefficients ("ION ALPHA", "ION BETA" lines)
struct ionpar {
    double alpha[4]; // amplitude: s, s per semicircle, s per semicircle^2, s per semicircle^3
    double beta[4];  // period: s, s per semicircle, s per semicircle^2, s per semicircle^3
    int16_t ok;      // 1 when both lines were read
};

// reads the header of the navigation file name (up to its "END OF HEADER" line) for the "ION
// ALPHA" and "ION BETA" lines, four finite numbers each: 1 both found (ion.ok = 1), 0 not (ion
// zeroed), -1 the file cannot be opened (ion zeroed)
int16_t rionpar(const char *name, ionpar &ion);

// ---- ephemeris store --------------------------------------------------------------------------

constexpr int16_t ephcap = 99; // satellites the store holds (every two-digit PRN); more: ignored

// cell 0 the count N, cells 1..N the PRNs in order met
extern thread_local constinit int16_t ephrec[ephcap + 1];
// entry k: record of the satellite in cell k + 1
extern thread_local constinit ephemeris *ethelot[ephcap + 1];
extern thread_local constinit matrix aeblock; // raw block of the reader, 8 by 10
extern thread_local constinit double t_last;  // time of week of the epoch of the last build, s
extern thread_local constinit int32_t w_last; // GPS week of that epoch
extern thread_local constinit double dt_up;   // distance of the current epoch from t_last, s
extern thread_local constinit double t_now;   // time of week of the current epoch, s
extern char ename[80];                        // navigation file (mode 0; stationary in modes 1, 2)
extern char ename2[80];                       // roving navigation file (modes 1, 2)
extern int16_t mm; // mode: 0 non-differential, 1 positional, 2 pseudorange

// what the first build read from each navigation file, for the run's summary
struct navtally {
    int16_t opened;   // the file could be opened
    int32_t records;  // complete records read
    int32_t rejected; // records dropped (see rephrej)
    int32_t firstrej; // line number of the first line that dropped one (0 when none)
};
extern navtally ntally, ntally2; // ename; ename2
// the records a build of this thread fills (pointed at by ethelot): a fixed pool of the store's
// own unless a reader working ahead gives each build a pool of its own
extern thread_local constinit ephemeris *ephpool;
// store builds made by this thread
extern thread_local constinit int32_t ephbuilds;
// The store's rule, which a converter that must know the program's choice uses too: every record
// and epoch placed by its full GPS time (week and time of week), so that a recording of several
// weeks finds each week's records
// the week of a record's wntoe (which some files write modulo 1024) nearest an epoch's week
int32_t fullweek(int32_t wntoe, int32_t week);
// age in whole seconds (truncated) of a record of week wntoe, time of ephemeris toe, from an
// epoch of week week and time of week t: the store keeps each satellite's least, the first read
// on a tie
int32_t ephage(int32_t wntoe, int32_t toe, int32_t week, double t);
// how far (s) an epoch of week week, time of week t, lies from the last build at (wlast, tlast):
// the difference of the times of week, as it was, wherever the weeks say it is the true one
double ephdist(int32_t week, double t, int32_t wlast, double tlast);
constexpr double ephspan = 3600; // a build serves the epochs up to this far from it (strict)
// builds the store for the epoch in aobs; returns the number of complete records read (a file
// that cannot be opened prints its message and gives none)
int32_t updeph(const matrix &aobs);
// rebuilds the store when aobs lies more than ephspan from the last build; returns 1
int16_t ephcheck(const matrix &aobs);
// index into ethelot of the record of prn, or -1
int16_t feph(int16_t prn);
// releases every record, N = 0; returns 1
int16_t killeph();
// prints the store summary with m records read; returns 1
int16_t ephinfo(int32_t m);

// ---- satellite orbit --------------------------------------------------------------------------

constexpr double mu = 3.986005e14;       // Earth's gravitational constant, m^3/s^2
constexpr double oedt = 7.2921151467e-5; // Earth rotation rate, rad/s

// Earth-fixed position (m) of the satellite at time of week t; n = 3, err = 0 (NaN elements for
// a record without an orbit: a = 0, e >= 1, NaN fields)
vector eph2uvw(const ephemeris &eph, double t);
constexpr double relf = -4.442807633e-10; // -2 sqrt(mu) / c^2, s per m^(1/2)

// the satellite clock's relativistic term (s) at time of week t: relf e sqrt(A) sin E, E the
// eccentric anomaly that eph2uvw solves for at t (NaN where eph2uvw gives NaN)
double relclk(const ephemeris &eph, double t);
// Newton root of nfunc from x0 (forward-difference derivative); err 1 with the last iterate
// after 20 steps
nroot nsolve(double x0, double mk, double e);
// Kepler's function x - e sin x - mk
double nfunc(double x, double mk, double e);
// four-quadrant arc tangent of y over x, in (-pi, pi]
double angle(double x, double y);

} // namespace tv
