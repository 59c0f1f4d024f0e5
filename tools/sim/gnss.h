// tools/sim/gnss.h: the simulator's multi-system recordings: the constellations of GPS, GLONASS,
// Galileo, BeiDou and QZSS with each system's constants and time scale, their signals, the
// broadcast records, RINEX 3 and 4 observation and navigation files, the truths of receivers,
// satellites and integer ambiguities, and the precise products made from the truth

// Written afresh like the rest of the simulator, apart from the program's and the positioning
// library's code, so that a fault in either shows against these files instead of hiding in both.
// Times on the simulator's scale: seconds of GPS time from the Sunday that starts the first GPS
// week of the recording ("tabs"); a system's own time is that plus its offset (whole seconds and
// a fraction, gnsscfg::sysoff).
#pragma once
#include "tools/sim/sim.h"
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::sim {

// ---- systems and signals ----

inline constexpr char gsys[] = "GRECJ"; // the systems in the order of the files
inline constexpr int ngsys = 5;
inline constexpr int maxsig = 6;   // signals of one system at most
inline constexpr int leapsec = 18; // GPS minus UTC, s (since 2017; the recordings start later)

// the index of a system letter in gsys, -1 for none
int sysno(char sys);

// one signal of a system: its RINEX observation code and its carrier
struct sigdef {
    const char *code; // "1C": the band and attribute of the C, L, D, S observations
    int band;         // 0, 1, 2: the first, second, third band of the system (for --cycle-slip)
    double f0, df;    // Hz: the carrier, f0 + df * (GLONASS frequency number)
    bool nophase;     // written as code and strength only (C1W S1W)
};
// the signals of a system in the order of its observation types
const std::vector<sigdef> &sigsof(char sys);
// a signal's carrier, Hz
double sigfreq(const sigdef &s, int fcn);

// ---- each system's constants ----

struct sysconst {
    double mu;    // m^3/s^2
    double we;    // Earth rotation rate, rad/s
    int whole;    // system time minus GPS time, whole s (BeiDou -14, GLONASS 3 h less the leap)
    int weekoff;  // the system's week number minus the GPS week (BeiDou -1356)
    double step;  // s between two broadcast records of a satellite
    double first; // the records' times of day lie on first + k step (s, system time)
};
const sysconst &consts(char sys);

// ---- satellites ----

enum { meo = 0, igso = 1, geo = 2 };

// Keplerian broadcast elements (GPS, Galileo, BeiDou, QZSS)
struct kep {
    double tabs; // toe on the system's own scale, s from the first GPS Sunday
    double toe;  // s of the system's week
    int week;    // the system's week of toe (Galileo: continuous with GPS's, as RINEX writes it)
    double sqrta, e, m0, dn, omega0, omegadot, w, i0, idot;
    double cuc, cus, crc, crs, cic, cis;
};

// a GLONASS record's state: position, velocity and luni-solar acceleration, PZ-90 (Earth-fixed)
struct gstate {
    double tb;               // on GLONASS time's scale (UTC(SU)), s from the first GPS Sunday
    double r[3], v[3], a[3]; // m, m/s, m/s^2
};

struct gsat {
    char sys;
    int prn;
    int kind;                     // meo, igso, geo
    int fcn;                      // GLONASS frequency number, -7..6
    uint32_t sigs;                // bit k: transmits the k-th signal of sigsof(sys)
    std::array<double, maxsig> d; // code group delay of each signal, s
    double clk[3];                // clock: offset, rate, ageing at tclk (system time), s, s/s, 1/s
    double tclk;                  // s from the first GPS Sunday, system time
    kep ref;                      // Keplerian reference elements
    std::vector<gstate> states;   // GLONASS: the records' states as written
};

// the constellation of a system (every satellite the navigation files hold), elements of
// reference at tref (the system's scale), GLONASS orbits integrated over [t0, t1]
std::vector<gsat> constellation(char sys, double tref, int gpsweek0, double t0, double t1);

// Keplerian position on the system's formulas (BeiDou GEO: the rotated frame) tk seconds after
// toe, Earth-fixed at that instant
xyz keppos(const kep &k, double tk, char sys, bool geo);
// the record of a satellite's orbit whose toe lies at tabs (its own scale), the same orbit
kep keprecord(const gsat &s, double tabs, int gpsweek0);
// the eccentric-anomaly relativistic clock term of a Keplerian orbit, s
double kepclockrel(const kep &k, double tk, char sys);
// a GPS record's elements as kep
kep tokep(const eph &e);
// a fixed stream of numbers in [0, 1) of a seed, never depending on --seed; one in [lo, hi)
double hashu(uint64_t &s);
double between(uint64_t &s, double lo, double hi);
// an angle into (-pi, pi]
double wrappi(double x);
// a number through the text a navigation file writes (D19.12 as E)
double q19(double v);
kep quantkep(kep k);

// GLONASS: the equations of motion of the interface document (central field, J2, the record's
// constant luni-solar acceleration) in PZ-90, Earth-fixed; the state integrated over dt seconds
// with steps of at most h (fourth-order Runge-Kutta)
void glomove(double r[3], double v[3], const double a[3], double dt, double h);
// the luni-solar acceleration at r (m, Earth-fixed) at GPS time tabs of week gpsweek0, m/s^2
void lunisolar(const double r[3], double tabs, int gpsweek0, double a[3]);
// the Sun's position, Earth-fixed, m (a low-precision series)
xyz sunpos(double tabs, int gpsweek0);

// ---- the simulated world: satellites, their records, the receivers' clocks ----

struct gworld {
    const simcfg *c;
    int64_t sunday;                     // the day count of the first GPS Sunday
    int week0;                          // its GPS week
    double tstart, tend;                // first and last epoch, GPS time
    int64_t nep;                        // epochs
    std::vector<gsat> sats;             // every satellite of the chosen systems, G R E C J
    std::vector<std::vector<kep>> recs; // per satellite its Keplerian records, in time order
    // GLONASS: per satellite the record whose half hour is cached, and the cache: states every
    // 10 s from 960 s before its time to 960 s after (position, velocity, acceleration)
    std::vector<int> cached;
    std::vector<std::vector<double>> nodes;
};

// a satellite at an instant
struct satnow {
    xyz r, v;   // Earth-fixed position (m) and velocity (m/s) of its antenna's phase centre
    double clk; // its clock minus its system's time, s: the broadcast polynomial and the
                // relativistic term, as its codes and phases carry it
    double rel; // that relativistic term, s
    int rec;    // the record that gives it (index into recs or states)
};

// the world of a configuration: its satellites and records; false with err
bool mkworld(const simcfg &c, gworld &w, std::string &err);
// satellite i at GPS time t (the system's time is t plus its offset)
satnow satat(gworld &w, size_t i, double t);
// a satellite's name, "G05"
std::string satname(const gsat &s);
// the clock of receiver r minus GPS time at the epoch whose time tag is tag, s
double rxclock(const simcfg &c, int r, double tag);
// the fraction of a system's time offset to GPS time, s (gnsscfg::sysoff)
double sysfrac(const simcfg &c, char sys);
// a broadcast clock polynomial's offset, rate and ageing at toc (system time) of a Keplerian
// satellite, as its navigation record (kind: 0, or Galileo's 1 I/NAV, 2 F/NAV) writes them
void bcclock(const gsat &s, double toc, int kind, double out[3]);

// the RINEX 3 or 4 observation header of receiver r, first at r0
void obsheader3(const gworld &w, simout &o, int r, xyz r0);
// the navigation files (mixed, per system or both) of the world: false with err
bool navfiles(gworld &w, const std::string &stem, std::vector<std::unique_ptr<simout>> &outs,
              std::string &err);
// the satellite truth (orbits, clocks, time offsets, group delays): false with err
bool orbittruth(gworld &w, simout &o, std::string &err);
// the SP3-d orbit and clock file and the RINEX 3.04 clock file from the truth: false with err
bool products(gworld &w, simout &sp3, simout &clk, std::string &err);

// ---- antennas (--antenna) ----

// the ANTEX frequency code of a signal ("G01", "C07")
std::string atxfreq(char sys, const sigdef &s);
// the receiver antenna's phase-centre offset of a signal from its reference point: north, east,
// up, m
xyz rxpco(char sys, const sigdef &s);
// a satellite antenna's phase-centre offset of a signal from the centre of mass: body x, y, z, m
xyz satpco(const gsat &s, const sigdef &sg);
// the same of the ionosphere-free pair the broadcast orbits and precise clocks refer to
xyz satpcoref(const gsat &s);
// a satellite's body axes in the Earth-fixed frame: z to the Earth's centre, y along the solar
// panels' axis (yaw steering; GEO satellites normal to their orbit), x completing them
void bodyaxes(const gsat &s, xyz r, xyz v, xyz sun, xyz &ex, xyz &ey, xyz &ez);
// a body offset in the Earth-fixed frame
xyz bodyvec(xyz b, xyz ex, xyz ey, xyz ez);
// the ANTEX 1.4 file of the receiver's and the satellites' offsets
void antexfile(const gworld &w, simout &o);
// the receiver antenna's type as the observation header and the ANTEX file name it
extern const char *const rxantenna;

// ---- the run ----

// writes the multi-system recording the configuration describes: 0 good, 1 failed (err; no
// file left)
int gnsssim(const simcfg &c, std::string &err);
// the options of the multi-system recording appended to the table
void gnssoptions(simcfg &c, std::vector<cli::option> &table);
// the checks of those options once the command line is read: "" or the usage error
std::string gnsssettle(simcfg &c, bool roverset);
// their --help text
extern const char *const gnssusage;

// ---- text ----

// "%19.12E" of v
std::string e19(double v);
// a navigation record's or an epoch's date: "YYYY MM DD HH MM SS" of a time (s from the first
// Sunday) on its own scale
std::string navdate(int64_t sunday, double t);

} // namespace tv::sim
