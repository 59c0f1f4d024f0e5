// positioning/positioning.h: the positioning library of talvex-pos: satellites and signals of
// every system, broadcast and precise orbits and clocks, the models of the measurements, the
// estimators (single point, code differential, carrier-phase relative, precise point) and the
// solution file

// Beside the program's subsystems, never inside them: its records are not bound by the fixed
// records of the dialogue program. Plain records and free functions; the run's settings are one
// record built once from the options and passed down (no globals, no thread_local). Times are
// seconds from the start of GPS time (1980-01-06 00:00 GPS), whatever system a file keeps its
// time in; positions Earth-centred, Earth-fixed (ecef) in metres unless a name says otherwise.
#pragma once
#include "products/products.h"
#include <cstdint>
#include <string>

namespace tv::pos {

// ---- constants --------------------------------------------------------------------------------

constexpr double clight = 299792458.0; // speed of light, m/s
constexpr double pi = 3.14159265358979323846;
constexpr double wgsa = 6378137.0; // WGS84 semi-major axis, m
constexpr double wgsf = 1.0 / 298.257223563;

// ---- systems and satellites -------------------------------------------------------------------

// The systems by their RINEX letters: G GPS, R GLONASS, E Galileo, C BeiDou, J QZSS (and S SBAS,
// I NavIC, read and counted but not used). A satellite is its system letter and its number in
// that system (RINEX's PRN: G01..G32, R01..R27, E01..E36, C01..C63, J01..J10).
constexpr int nsys = 5;                      // the systems used: G R E C J, in that order
constexpr char syschars[nsys + 1] = "GRECJ"; // index of a system in the records by system
constexpr int maxprn = 64;                   // numbers 1..63 within a system
constexpr int nsatmax = nsys * maxprn;       // dense satellite indices 0..nsatmax-1

// the index of a system letter in syschars, -1 for a system not used
int sysidx(char sys);
// the dense index of a satellite (sysidx * maxprn + prn - 1), -1 when it has none
int satidx(char sys, int prn);

// ---- models of the measurements: Sun and Moon, tides, troposphere, attitude, antennas --------
// Each is a plain function of the time (s of GPS time) and Earth-fixed positions (m); what each
// does to a position, and how well, is in README ("The models of precise point positioning").

// GPS - UTC at the GPS instant t, s (the leap-second table of gpstime)
double gpsleap(double t);
// The Sun's and the Moon's geocentric positions in the Earth-fixed frame at t, m (ERFA's
// ephemerides and IAU 2000B rotation, the pole's wobble left out): within 2 arcsec and 0.003 %
// of distance for the Sun, 10 arcsec and 0.01 % for the Moon against the IERS tide test cases
void sunmoon(double t, double sun[3], double moon[3]);

// the six Doodson arguments tau, s, h, p, N', ps at t, degrees in [0, 360) (the IERS 2010
// conventions' expressions; tau from UT taken as UTC)
void doodson(double t, double arg[6]);
// The solid Earth tide's displacement of the station r at t, Earth-fixed, m (IERS Conventions
// 2010: degree 2 and 3, latitude-dependent Love and Shida numbers, the out-of-phase and l(1)
// terms, the frequency dependence of the diurnal and long-period bands); the permanent tide is
// kept, as the conventional tide-free frames (ITRF, IGS) have it. Up to 40 cm up, 5 cm across.
void soltide(double t, const double r[3], const double sun[3], const double moon[3], double d[3]);
// the pole tide's displacement, m, from the pole's co-ordinates xp, yp (arcsec, as an Earth
// orientation file gives them) against the secular pole: up to 25 mm up, 7 mm across
void poletide(double t, const double r[3], double xp, double yp, double d[3]);
// the 11 constituents' astronomical arguments chi (rad, from the speeds and the mean
// longitudes of 0 h UT), nodal factors f and phase corrections u (rad) at t
void blqargs(double t, double chi[nblq], double f[nblq], double u[nblq]);
// ocean loading's displacement of a BLQ station at t: east, north, up, m
void oceanenu(double t, const blqsite &s, double enu[3]);
// the same as Earth-fixed components at the station r, m
void oceanload(double t, const blqsite &s, const double r[3], double d[3]);

// the standard atmosphere's pressure at height h (m above the ellipsoid, taken as above the
// sea), hPa
double stdpressure(double h);
// Saastamoinen's zenith hydrostatic delay at latitude lat (rad) and height h (m), m, from the
// pressure p (hPa; p <= 0: the standard atmosphere's)
double tropzhd(double lat, double h, double p);
// an a priori zenith wet delay at height h, m (10 cm at sea level, scale height 2 km)
double tropzwd(double h);
// The Niell mapping functions (1996) at t, latitude lat (rad), height h (m) and elevation el
// (rad): hydrostatic mh (with its height correction) and wet mw
void nmf(double t, double lat, double h, double el, double &mh, double &mw);
// the mapping of horizontal gradients (Chen and Herring 1997): the slant delay gains
// gradmf(el) (gn cos az + ge sin az) from gradients gn, ge (m)
double gradmf(double el);

// A satellite's nominal attitude: the body frame in Earth-fixed unit vectors, z toward the
// Earth's centre, y along the solar panels' axis, x toward the Sun's side (the IGS convention
// of the antenna offsets' x, y, z), and where the nominal yaw cannot be trusted
struct satframe {
    double ex[3], ey[3], ez[3];
    double beta;    // the Sun's elevation above the orbit plane, rad
    double mu;      // the orbit angle from orbit midnight, in the sense of motion, rad
    double yaw;     // the nominal yaw angle, rad
    double yawrate; // its rate, rad/s
    uint8_t flags;  // attseason, attshadow, attturn
};
constexpr uint8_t attseason = 1; // eclipse season: the Earth's shadow crosses the orbit
constexpr uint8_t attshadow = 2; // in the Earth's shadow now (a cylinder): attitude unknown
constexpr uint8_t attturn = 4;   // the nominal yaw turns faster than the satellite can (noon or
                                 // midnight turn): the attitude departs from the nominal one

// the largest yaw rate of a satellite block (ANTEX's type: "BLOCK IIF"), rad/s; 0.1 deg/s
// where the block is not known, so that uncertain turns are flagged rather than trusted
double yawratemax(const std::string &block);
// The nominal attitude of a satellite at r with Earth-fixed velocity v (m, m/s) and the Sun's
// position, flags set against the yaw rate maxrate (rad/s): 1 good, 0 degenerate input
int satattitude(const double r[3], const double v[3], const double sun[3], double maxrate,
                satframe &f);

// a satellite-receiver pair's phase wind-up, carried on from epoch to epoch (a value: one a
// pair, reset after a loss of lock if the caller likes)
struct windup {
    double cyc;   // the last value, cycles
    bool started; // a value has been given
};
// The phase wind-up (Wu et al. 1993) of the receiver at rrcv (its dipole north and west) and the
// satellite at rsat in attitude f, cycles, continuous with w's last value; w updated. Half a
// cycle at most between epochs; a yaw flip of the satellite is a jump the caller sees.
double windupcyc(windup &w, const satframe &f, const double rsat[3], const double rrcv[3]);
// The satellite antenna's correction to the range from its centre of mass on one frequency, m:
// minus the offset along the line of sight plus the variation at the nadir angle and azimuth
double satantrange(const antenna &a, const antfreq &fq, const satframe &f, const double rsat[3],
                   const double rrcv[3]);
// the receiver antenna's correction to the range from its reference point, m, at azimuth az
// and elevation el (rad): minus the offset (north, east, up) along the line of sight plus the
// variation at zenith angle 90 - el
double rcvantrange(const antenna &a, const antfreq &fq, double az, double el);
// the ionosphere-free combination of two frequencies' corrections c1, c2 (f1, f2 in Hz)
double ifcomb(double c1, double c2, double f1, double f2);
// the relativistic (Shapiro) path delay between the satellite and the receiver, m (up to 19 mm
// for a medium orbit)
double shapiro(const double rsat[3], const double rrcv[3]);

} // namespace tv::pos
