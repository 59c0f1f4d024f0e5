// tools/sim/sim.h: the recording simulator's orbit, geodesy, calendar, command line, writers
// and truth reader

// The arithmetic here (orbit, light time, co-ordinates, calendar) is written afresh, apart from
// the program's own code, so that a fault in the program's orbit, fix or conversion code shows
// up against these results instead of hiding in both. Its command line and output files are the
// companions' common ones (tools/cli).
#pragma once

#include "tools/cli/cli.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::sim {

inline constexpr double mu = 3.986005e14;       // Earth's gravitational constant, m^3/s^2
inline constexpr double oedt = 7.2921151467e-5; // Earth rotation rate, rad/s
inline constexpr double clight = 299792458.0;   // speed of light, m/s
inline constexpr double wgsa = 6378137.0;       // WGS84 semi-major axis, m
inline constexpr double wgsf = 1.0 / 298.257223563;
inline constexpr double week = 604800.0;   // s
inline constexpr double ephstep = 7200.0;  // s between two records of one satellite
inline constexpr double freq1 = 1575.42e6; // L1, Hz
inline constexpr double freq2 = 1227.6e6;  // L2, Hz

// ---- calendar ----
// The simulator's own, not the program's: the dates it writes are then a check of the program's
// calendar rather than a copy of it.

// days since 1970-01-01 of a Gregorian date, and back
int64_t civildays(int y, int m, int d);
void dayscivil(int64_t z, int &y, int &m, int &d);
// day of the week of a day count, 0 = Sunday
int weekday(int64_t days);

// ---- geodesy ----

struct xyz {
    double x, y, z; // Earth-centred, Earth-fixed, m
};
struct llh {
    double lat, lon, h; // degrees north, degrees east, m above the WGS84 ellipsoid
};

xyz geo2xyz(llh p);
// full-quadrant longitude; latitude by iteration to 1e-14 rad
llh xyz2geo(xyz r);
// elevation of sat seen from rx, radians
double elevation(xyz rx, xyz sat);
double dist(xyz a, xyz b);
// metres per radian of latitude and of longitude at a point
double mradius(double latdeg, double h);
double nradius(double latdeg, double h);

// ---- broadcast orbit ----

struct eph {
    int prn;
    int week;      // GPS week of toe
    int iode;      // issue of data
    double tabs;   // toe, s from the Sunday that starts the recording's first week
    double toe;    // toe, s of its own GPS week
    double sqrta;  // m^1/2
    double e;      // eccentricity
    double m0;     // mean anomaly at toe, rad
    double dn;     // mean motion difference, rad/s
    double omega0; // longitude of the ascending node at the week start, rad
    double omegadot;
    double w; // argument of perigee, rad
    double i0, idot;
    double cuc, cus;      // rad
    double crc, crs;      // m
    double cic, cis;      // rad
    double af0, af1, af2; // s, s/s, s/s^2 (reference time toe)
    double tgd, ura;      // s, m
};

// Earth-fixed position tk seconds after toe, in the Earth-fixed frame of that instant
xyz satpos(const eph &e, double tk);
// satellite clock offset tk seconds after toe, s
double satclk(const eph &e, double tk);
// reference elements of a constellation of nsats satellites (PRN 1..nsats) with toe at tabs
std::vector<eph> refset(int nsats, double tabs, int week0);
// the same orbit and clock described by a record whose toe lies at tabs
eph propagate(const eph &ref, double tabs, int week0);
// a number as a navigation file writes it: 19 characters, 13 digits, D exponent
std::string fmtd(double v);
// the record as a reader of the written file sees it (every field through its text)
eph quantise(eph e);

// ---- text scanning (used to read back what was written) ----

// up to max numbers read from the start of a text, D exponents read as E; stops at the first
// item that is not a number
std::vector<double> scannums(std::string s, int max = 10);

// ---- the recording ----

struct site {
    double from;      // s after the start from which the receiver stands here
    std::string name; // MARKER NAME
    llh pos;
};

struct gapspan {
    double from, to; // s after the start; epochs in [from, to) are not written
    int who;         // 0 both receivers, 1 the first (xx), 2 the second (yy)
};

// a cycle slip: from s seconds after the start on, the phases of satellite prn gain l1 and l2
// cycles at every receiver
struct slipspec {
    double from;
    int prn;
    double l1, l2;
};

// a faulty satellite: from s seconds after the start up to to, its ranges (codes and phases
// alike, as a clock fault gives them) are metres longer at every receiver
struct faultspec {
    double from, to;
    int prn;
    double metres;
};

// The faults of a recording, each in the files the way a receiver or a broadcast would have it
// (who: 0 both receivers, 1 the first (xx), 2 the second (yy)):
// every navigation record of prn written with field (e, sqrta, idot, af0, ...) set to value; the
// observations still follow the true orbit
struct navfault {
    int prn;
    std::string field;
    double value;
};
// from s seconds after the start up to to, the codes of prn (C1 and P2, not the phases) metres
// longer: a gross error in one channel's code
struct codefault {
    double from, to;
    int prn;
    double metres;
    int who;
    char sys; // the satellite's system letter (G; another only with --systems)
};
// the second frequency of prn (0: every satellite): its P2 metres longer for the whole
// recording, or (random) its P2 and L2 each off by a uniform random amount within metres at
// every epoch
struct l2fault {
    int prn;
    bool random;
    double metres;
    int who;
};
// the observations of prn written a second time under the PRN as, wherever as is not tracked
struct dupspec {
    int prn, as, who;
    char sys, assys; // their system letters (G; others only with --systems)
};
// from s seconds after the start on, the observation types in this order: an event record (flag
// 4) with the new # / TYPES OF OBSERV before the first epoch it concerns; types the simulator
// does not make are written blank
struct typechange {
    double from;
    std::vector<std::string> types;
};

struct rcvcfg {
    std::string name;        // file stem
    std::vector<site> sites; // sites[0] is the first site, from 0
    double speed, heading;   // m/s, degrees clockwise from north: a straight track from each site
    double clkoff, clkdrift; // receiver clock minus GPS time at the start, s; its rate, s/s
    double tagoff;           // epoch time tags this far off the nominal second, s
};

// ---- the multi-system recording's settings (tools/sim/gnss.h has its operations) ----

// a slip, loss of lock or half-cycle span of one satellite's phases at one or both receivers
struct gslip {
    int kind;        // 0 cycle slip, 1 loss of lock, 2 half-cycle ambiguity
    double from;     // s after the start
    std::string sat; // "G05"
    double n[3];     // kind 0: cycles added on the first, second and third band; kind 2: span, s
    int who;         // 0 both receivers (every receiver for a lock loss), 1 the first, 2 the second
    bool silent;     // no loss-of-lock indicator
};

// a fault of the multi-system outputs
struct gfault {
    int kind; // 0 bad navigation record, 1 code error, 2 clock jump, 3 code bias, 4 duplicate
              // (under the satellite sig names) or repeat (sig empty)
    double from, to; // s after the start
    std::string sat; // satellite ("" for a receiver's clock jump or code bias)
    std::string sig; // kind 3: system letter and observation code, "GC2W"; kind 0: what is bad
    double value;    // m (code error, bias), ms (clock jump)
    int who;         // 0 every receiver, 1 the first, 2 the second
};

struct gnsscfg {
    std::string systems;        // letters of G R E C J; empty: the RINEX 2 GPS recording
    double version = 3.05;      // RINEX version of the observation and navigation files
    int navfiles = 0;           // 0 one mixed file, 1 one per system, 2 both
    double baseline = -1.0;     // km from the station to the rover's first site (-1: --rover)
    double azimuth = 45.0;      // of the baseline, degrees clockwise from north
    double circle = 0.0;        // m: the rover drives round a circle of that radius
    double ionoscale = 1.0;     // the ionosphere's electron content, times the broadcast model's
    double ionoppm = 0.3;       // mm per km: gradient of its travelling disturbances (vertical L1)
    double tropoppm = 0.1;      // mm per km: gradient of the wet zenith delay's disturbances
    double phasenoise = 0.0;    // m at the zenith
    double randomslips = 0.0;   // slips per satellite and hour at each receiver
    bool silent = false;        // every slip without the loss-of-lock indicator
    std::vector<gslip> slips;   // in the order given
    std::vector<gfault> faults; // in the order given
    double sysoff[5] = {0.0, 45e-9, 3.5e-9, -8.2e-9, 1.2e-9}; // system time minus GPS time, s,
                                                              // beyond whole seconds: G R E C J
    bool products = false;                                    // SP3 and clock files from the truth
    double sp3interval = 300.0;                               // s
    double clkinterval = 30.0;                                // s
    double orbitinterval = 300.0; // s between the lines of the satellite truth
    bool antenna = false;         // antenna offsets, with an ANTEX file
    double antheight = 0.0;       // m from the marker up to the antenna's reference point
    double tstartabs = 0.0;       // set by the run: the first epoch, s from the first GPS Sunday
};

struct simcfg {
    int year, month, day, hour, minute;
    double second;
    bool weekend;    // start on the Saturday 23:30 of the start's GPS week
    double duration; // s
    double interval; // s
    std::string out; // folder
    bool pair, garmin, crlf, rotation;
    bool rinex3;  // also the RINEX 3.04 files xx_MO.rnx and xx_MN.rnx
    gnsscfg gnss; // the multi-system recording (with --systems)
    int maxsats, nsats, decimals;
    double mask;  // degrees
    double noise; // m, standard deviation of each pseudorange
    uint64_t seed;
    rcvcfg rx[2]; // rx[1] only with pair
    std::vector<gapspan> gaps;
    bool atmosphere;  // ionosphere, troposphere, relativistic clock term and group delay applied
    double multipath; // m: amplitude of each code's slowly changing error, larger when low
    std::vector<slipspec> slips;
    std::vector<faultspec> faults;
    std::vector<navfault> navfaults;
    std::vector<codefault> codefaults;
    std::vector<l2fault> l2faults;
    std::vector<dupspec> dups;
    std::vector<typechange> typechanges; // in time order
};

// the navigation field of a --nav-fault name (e, sqrta, ...), null when there is none
double *navfield(eph &e, const std::string &name);
// the observation line(s) of a satellite in the order of types: C1, L1 with the strength digit
// ss, L2 with it, P2, the others blank (F14.3 and the two flag columns each, five to a line,
// trailing blanks dropped); dec the decimals of the codes
std::vector<std::string> obslines(const std::vector<std::string> &types, int dec, double c1,
                                  double l1, double l2, double p2, int ss);
// the # / TYPES OF OBSERV lines of a list of types (nine to a line)
std::vector<std::string> typelines(const std::vector<std::string> &types);

simcfg defaults();
// reads the command line into cfg (tools/cli's rules: --help, --version, usage errors): -1 when
// the recording is to be written, else the exit status
int readargs(int argc, const char *const *argv, simcfg &cfg);
extern const char *const usage;
// writes the navigation, observation and truth files (and the RINEX 3.04 twins), all put in
// place together when every one is written: 0 good, 1 failed (err says why, nothing is left)
int simulate(const simcfg &cfg, std::string &err);
// two-digit year extension letters of the files, e.g. "93"
std::string yearext(const simcfg &cfg);

// ---- the files' text ----

// a recording time: seconds from the Sunday 00:00 that starts the first GPS week, in units of
// 1e-7 s so the printed seconds and the computed times agree exactly
struct stamp {
    int yy, mo, dd, hh, mi;
    double sec;  // with its fraction, as printed
    double tow;  // s of the GPS week
    double tabs; // s from the first Sunday
};
stamp mkstamp(int64_t sunday, int64_t ticks);

// one of the recording's files and the line end its lines take
struct simout {
    cli::outfile f;
    const char *le = "\n";
};
// a line and its line end
void put(simout &o, std::string_view line);
void navheader(simout &o, const simcfg &c);
void navrecord(simout &o, const eph &e, int64_t sunday);
void obsheader(simout &o, const simcfg &c, const rcvcfg &rc, xyz r0, const stamp &first);
// an epoch line's date, flag and count into b; its length
int epochhead(char *b, size_t nb, const stamp &s, int flag, int n);
// fixed-point text of v with dec decimals, right-aligned in width characters (as %*.*f, apart
// from the rounding of exact halves); its length
int putfix(char *p, int width, int dec, double v);
// the RINEX 3.04 twins of a receiver's observation and navigation files just written (read back
// from their text) into o3 and n3, with a few GLONASS and Galileo satellites: false with err
bool rinex3(const simcfg &c, simout &obs, simout &nav, simout &o3, simout &n3, std::string &err);

// ---- the signal delays of --atmosphere ----

// the broadcast ionosphere coefficients written into the navigation header
extern const double ionalpha[4], ionbeta[4];
// the satellite clock's relativistic term tk seconds after toe, s
double relclock(const eph &e, double tk);
// azimuth (clockwise from north, 0..2 pi) and elevation (rad) of sat seen from rx, the point at
// geodetic position at
void lookangle(llh at, xyz rx, xyz sat, double &az, double &el);
// the broadcast model's ionospheric delay on L1 (m) at at for a ray of azimuth az and elevation
// el (rad), at GPS time t (s)
double ionodelay(llh at, double az, double el, double t);
// the tropospheric delay (m) at at for a ray of elevation el (rad)
double tropodelay(llh at, double el);

// ---- the truth file, read back ----

struct truthrec {
    double t; // epoch time tag, s of the GPS week
    xyz r;    // true position
    llh g;
    double dt; // receiver clock offset, s
    double tu; // t made continuous across a week end (set by unwrap)
};

// sets tu: t plus a week for every week end passed since the first line
void unwrap(std::vector<truthrec> &tr);
// reads a truth file (and unwraps it)
bool readtruth(const std::string &path, std::vector<truthrec> &out, std::string &err);
// index of the truth epoch nearest t (week wrap respected) within 0.5 s, or -1
int nearest(const std::vector<truthrec> &tr, double t);

} // namespace tv::sim
