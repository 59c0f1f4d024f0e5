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
#include "rinex/rinex.h"
#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// ---- signals ----------------------------------------------------------------------------------

// A signal is its system and its RINEX 3 code without the type letter ("1C", "2W", "5Q"): the
// band digit and the tracking attribute. Bands as RINEX numbers them: GPS and QZSS 1 L1, 2 L2,
// 5 L5; GLONASS 1 G1, 2 G2 (FDMA: the frequency number k shifts them); Galileo 1 E1, 5 E5a, 7 E5b,
// 8 E5, 6 E6; BeiDou 2 B1I, 1 B1C, 5 B2a, 7 B2I/B2b, 6 B3I.
constexpr int maxsig = 12; // signals kept per satellite and epoch (more are counted, dropped)

// the carrier frequency of a band of a system, Hz; GLONASS G1 and G2 need the frequency number
// k (-7..6): 0 when unknown (k 99) or no such band
double sigfreq(char sys, char band, int k);

// The signals chosen for a satellite from the priority lists of its system: the first pair of
// the list whose codes the satellite has (dual frequency), and the first single signal (one
// frequency). Lists (first wins): GPS (1W|1P|1Y)+(2W|2P|2Y), then 1C+(2L|2S|2X), then 1C+(2W|2P),
// then 1C+(5Q|5X|5I); single 1C, 1W, 1P, 1X, 1L. GLONASS 1P+2P, 1C+2C, 1C+2P; single 1C, 1P.
// Galileo (1C|1X|1B)+(5Q|5X|5I), then +(7Q|7X|7I); single 1C, 1X, 1B. BeiDou (2I|2X|2Q)+(6I|6X|6Q),
// then (1P|1X|1D)+(5P|5X|5D), then 2I+7I; single 2I, 2X, 2Q, 1P, 1X. QZSS 1C+(2L|2S|2X), then
// 1C+(5Q|5X|5I); single 1C, 1X, 1L.
struct sigpick {
    int8_t single = -1;        // index into satobs.sig of the one-frequency signal, -1 none
    int8_t pair[2] = {-1, -1}; // the two of the dual-frequency pair, -1 none
    bool mixed = {};           // GPS: the pair is C1C with P(Y) on L2 (a C1-P1 bias enters it)
};
struct satobs;
sigpick picksig(const satobs &s);

// ---- observation epochs -----------------------------------------------------------------------

// one signal of one satellite at one epoch
struct sigobs {
    char code[3] = {}; // RINEX 3 code without the type letter: "1C", "2W" (RINEX 2 types mapped)
    double P = {};     // pseudorange, m (0: absent)
    double L = {};     // carrier phase, cycles (0: absent)
    double D = {};     // Doppler, Hz (0: absent)
    double S = {};     // signal strength, dB-Hz (0: absent; from the S type, else the strength
                       // digit of the phase or code field mapped to its band's middle, 6n + 3)
    uint8_t lli = {};  // loss-of-lock indicator of the phase: bit 1 lost lock (a possible
                       // slip), bit 2 half-cycle ambiguity possible, bit 4 (RINEX 2) under
                       // anti-spoofing or (RINEX 3) BOC tracking of an MBOC signal
};

// one satellite's signals at one epoch
struct satobs {
    char sys = {};     // G R E C J (S and I satellites are read and counted, not kept)
    int16_t prn = {};  // its number in the system
    int16_t sat = {};  // its dense index (satidx)
    int16_t nsig = {}; // signals in sig
    sigobs sig[maxsig] = {};
    // the carrier-smoothed codes of the epoch, by slot (0 the pair's ionosphere-free code, 1 and 2
    // the signals used alone or differenced), m, 0 where none; filled in the order of the epochs
    // (smoothcodes, smoothdgps) before the epochs are solved, on any thread
    double smP[3] = {};
    double smn[3] = {}; // the epochs each averages
    bool nopair = {};   // its second frequency found faulty (gfcheck): one signal, not the pair
};

// One epoch of observations. Its sats vector keeps its capacity from one epoch to the next: a
// run reads every epoch into one record, with no allocation after the first epochs.
struct epoch {
    double t = {};            // the time tag, s of GPS time (the receiver's clock)
    int16_t flag = {};        // epoch flag: 0 good, 1 a power failure before it
    bool hasclk = {};         // the receiver clock offset was given
    double clk_s = {};        // it, s
    int64_t line = {};        // its epoch line in the file
    std::vector<satobs> sats; // the satellites of the systems kept, in file order
};

// an observation file being read, with what the reading counted
struct obsin {
    obsreader r;            // the RINEX reader (its header in r.h)
    std::string path;       // as given
    int64_t epochs = {};    // epochs of observations read
    int64_t events = {};    // event records passed over (flags 2 to 5, and 6: cycle slip records)
    int64_t other[26] = {}; // satellite-epochs of systems not kept, by letter - 'A'
    int64_t dropped = {};   // signals beyond maxsig, dropped
    // per observation type of each system (letter - 'A'): its type letter and RINEX 3 code;
    // rebuilt when the header's types change (an event record's new types)
    struct col {
        char type; // C L D S (0: a type not read)
        char code[3];
    };
    std::array<std::vector<col>, 26> cols;
    std::array<std::vector<std::string>, 26> colsof; // the type lists cols was built from
};

// The RINEX 3 code of a RINEX 2 observation type of a system (the format document's mapping:
// GPS C1 1C, P1 1W, C2 2X, P2 2W, L1/D1/S1 1C, L2/D2/S2 2W, band 5 5X; GLONASS C1/L1 1C, P1 1P,
// C2 2C, P2/L2 2P; Galileo bands 1 5 6 7 8 attribute X; SBAS 1C and 5X; QZSS 1C 2X 5X; BeiDou
// (RINEX 2.12) 2I 6I 7I): the type letter (C L D S; 0 when the type is none of these) and code
bool code2to3(char sys, std::string_view t2, char &type, char code[3]);
// whether a file's header is that of a legacy GPS receiver: GPS alone, and of GPS no code but
// C/A on L1 and P(Y) on L2 (no P(Y) on L1, no L2C, no L5)
bool legacygps(const obsheader &h);
// opens an observation file (plain, CRINEX, gzip, compress, "-" standard input) and reads its
// header: 1 good, 0 failed (in.r.err)
int obsbegin(obsin &in, const std::string &path);
// the next epoch of observations (flags 0 and 1; event records passed over, counted): 1 read, 0 the
// end (a file cut short ends after its last whole epoch, in.r.cut saying so), -1 bad input
// (in.r.err)
int obsget(obsin &in, epoch &e);

// ---- the base station's epochs beside the rover's -----------------------------------------

// A base observation file read beside the rover's: each rover epoch is matched with the base
// epoch of its time or the latest before it (within tol), reading the base ahead one epoch
// at a time (memory of two epochs)
struct basein {
    obsin in;
    epoch cur, next; // the base epoch matched last, and the one read ahead
    bool hascur = {}, hasnext = {}, ended = {};
    double tol = 0.1; // a base epoch up to this much after the rover's time counts as its, s
};
// the base epoch for a rover time t: 1 with b (its age t - b->t may still be beyond a limit), 0
// when the base has none at or before t, -1 bad input in the base file (in.r.err)
int basematch(basein &bs, double t, const epoch *&b);

// ---- the navigation store ---------------------------------------------------------------------

// a Keplerian broadcast ephemeris: GPS and QZSS LNAV, Galileo I/NAV and F/NAV, BeiDou D1 and D2
struct keph {
    int16_t sat = {}; // dense index
    char sys = {};
    int16_t prn = {};
    int16_t src = {}; // Galileo: 1 I/NAV (clock for E1/E5b), 2 F/NAV (E1/E5a); BeiDou: 1 D1,
                      // 2 D2; else 0
    double toc = {};  // clock reference time, s of GPS time (BeiDou's BDT converted)
    double toe = {};  // ephemeris reference time, s of GPS time
    double toes = {}; // it as written: s of the week of the system's time (BDT for BeiDou)
    double ttr = {};  // transmission time, s of GPS time (0 when not given)
    double af0 = {}, af1 = {}, af2 = {}; // clock offset s, drift s/s, drift rate s/s^2
    double sqrta = {}, e = {}, i0 = {}, omg0 = {}, omg = {}, m0 = {};  // m^0.5, -, rad
    double deln = {}, omgd = {}, idot = {};                            // rad/s
    double crc = {}, crs = {}, cuc = {}, cus = {}, cic = {}, cis = {}; // m, rad
    double tgd[2] = {}; // GPS, QZSS TGD; Galileo BGD E1/E5a, E1/E5b; BeiDou TGD1 B1I, TGD2 B2I (s)
    int32_t iode = {}, iodc = {}, week = {};
    int32_t health = {}; // 0 healthy
    double sva = {};     // signal-in-space accuracy, m
    double fit = {};     // the record's span of validity around toe, s
    int16_t file = {};
    int64_t line = {};
};

// a GLONASS broadcast ephemeris: the state vector at toe in PZ-90 (m, m/s, m/s^2)
struct geph {
    int16_t sat = {};
    int16_t prn = {}; // slot
    double toe = {};  // s of GPS time (UTC + the leap seconds)
    double taun = {}; // clock offset -TauN taken back to +TauN, s
    double gamn = {}; // relative frequency offset
    double pos[3] = {}, vel[3] = {}, acc[3] = {};
    int16_t frq = {}; // frequency number
    int32_t health = {};
    double age = {}; // age of the data, days
    int16_t file = {};
    int64_t line = {};
};

// what the navigation files gave of one system
struct navcount {
    int64_t read = {};       // records read (refused and duplicates included)
    int64_t kept = {};       // distinct records kept
    int64_t duplicates = {}; // records read again (in one file or another): dropped
    int64_t refused = {};    // records refused as read (an impossible orbit or clock, unreadable)
    int64_t unhealthy = {};  // kept records marked unhealthy (never used)
    int64_t outside = {};    // records outside the store's window of time: read, not kept
};

struct navstore {
    std::vector<std::string> files;           // the inputs, in order
    std::array<std::vector<keph>, nsatmax> k; // Keplerian records by satellite, by toe
    std::array<std::vector<geph>, maxprn> g;  // GLONASS records by slot, by toe
    std::array<int16_t, maxprn> glofrq = {};  // frequency numbers by slot (index prn), 99 unknown
    navcount count[nsys] = {};
    int64_t unused[26] = {}; // records of kinds not used, by system letter - 'A'
    std::vector<navbad> bad; // refused records, each named (file index in navbad.file)
    double ion[8] = {};      // GPS broadcast ionosphere: alpha 0..3, beta 0..3
    bool hasion = {};
    int leap = -1;                    // GPS - UTC from the files, s (-1: none given)
    double first = {}, last = {};     // the span of the toe values of all records, s of GPS time
                                      // (of every record read, the window's or not)
    double from = -1e300, to = 1e300; // the window of record epochs kept (s, each system's own
                                      // time scale)
    std::vector<std::string> notes;   // "FILE: what was read otherwise than written", to warn of
};

// Reads navigation files of any system and version (RINEX 2 n and g, 3, 4; packed as textio
// reads them) into one store: records of every file merged, duplicates dropped, records that
// no satellite could fly refused (counted, named in bad), GLONASS frequency numbers taken from
// the records. 1 good (at least one usable record), 0 failed (err "FILE:LINE: what", or "no
// usable ephemeris" naming what the files held)
int navload(navstore &nav, const std::vector<std::string> &paths, std::string &err);
// the same for a window of time: only the records whose epoch lies in [from, to] (s of GPS time;
// each system's own scale, seconds apart) are kept, the others counted in outside; a window
// without usable records is no failure when the files hold records elsewhere. A run holds the
// store of 20 h about its epochs and reads the next as they move on: memory constant in the
// length of the files, the same records chosen as from the whole store (5 h either side of an
// epoch are in the window, more than any system's choice looks: 3 h)
int navload(navstore &nav, const std::vector<std::string> &paths, std::string &err, double from,
            double to);
// the GLONASS frequency numbers of an observation header where the records gave none
void navfreqs(navstore &nav, const obsheader &h);
// the record of a satellite for a time of GPS time: GPS and QZSS the healthy one of nearest toe
// (within 2 h, or half a longer fit interval), Galileo (3 h) and BeiDou (2 h) the latest healthy
// one before t, a later one only up to 30 min before its toe; null when none
const keph *selkeph(const navstore &nav, int sat, double t);
const geph *selgeph(const navstore &nav, int prn, double t);

// ---- broadcast orbits and clocks --------------------------------------------------------------

// a satellite's state at a time of transmission (GPS time)
struct satstate {
    double pos[3] = {}; // ecef at the time of transmission, m (the system's frame: WGS84,
                        // GTRF, CGCS2000, PZ-90 taken as one)
    double vel[3] = {}; // m/s (when asked)
    double clk_s = {};  // the satellite clock offset with the relativistic correction, s
    double rel_s = {};  // that correction (the orbit's eccentricity), s: precise clocks
                        // leave it out as the broadcast polynomial does
    double clkd = {};   // its drift, s/s
    double var = {};    // variance of the broadcast orbit and clock, m^2
    const keph *k = {}; // the record used (Keplerian), or
    const geph *g = {}; // (GLONASS)
};

// the state of a Keplerian record at t (GPS time); BeiDou GEO satellites (C01-C05, C59-C63)
// rotated from their inertial-like frame as the BeiDou interface document sets out
void kephpos(const keph &k, double t, satstate &s);
// the state of a GLONASS record at t: its state vector integrated with fourth-order Runge-Kutta
// (steps of at most 60 s) under the PZ-90 central field, J2 and the record's luni-solar
// accelerations, as the GLONASS interface document sets out
void gephpos(const geph &g, double t, satstate &s);
// a satellite's broadcast state at t from the store (velocity by a difference when vel): false
// when no usable record covers t
bool satpos(const navstore &nav, int sat, double t, bool vel, satstate &s);
// the satellite's code delay of a signal band relative to its broadcast clock, s (TGD, BGD): the
// pseudorange of that band is the range + c (dtr - dts) + c * this
double satdelay(const satstate &s, char sys, char band);

// ---- geometry and atmosphere ------------------------------------------------------------------

// latitude, longitude (rad), height (m) of an ecef position (WGS84)
void ecef2llh(const double *r, double *llh);
void llh2ecef(const double *llh, double *r);
// the rotation of ecef into local east, north, up at llh: enu = E * d (E row-major 3x3)
void enumat(const double *llh, double *E);
// azimuth and elevation (rad) of a satellite from a receiver
void azel(const double *rcv, const double *llh, const double *sat, double &az, double &el);
// the L1 ionospheric delay (m) of the broadcast model (GPS interface document's eight
// coefficients) at a receiver (llh), azimuth, elevation, GPS time
double klobuchar(const double *ion, const double *llh, double az, double el, double t);
// the tropospheric delay (m) of the Saastamoinen model over a standard atmosphere (1013.25 hPa
// at sea level, 15 C, 70 % humidity) at llh and elevation (its hydrostatic part tropzhd's at the
// height held to sea level, mapped by the secant); 0 below 0 elevation or far outside the
// atmosphere's heights
double saastamoinen(const double *llh, double el);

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

// ---- the run's settings -----------------------------------------------------------------------

enum posmode : int16_t { mode_single = 0, mode_dgps = 1 };
enum ionomode : int16_t {
    iono_auto = 0, // per satellite: the dual-frequency combination where it has two, else the model
    iono_model = 1, // the broadcast model on one frequency
    iono_free = 2,  // the dual-frequency combination only (satellites with one frequency left out)
    iono_off = 3,   // none (tests)
};

// ---- the precise modes' settings (precise.cpp, ppp.cpp) -------------------------------------

// the models of precise point positioning, each of which --without can switch off (the
// simulator's recordings have no tides, no ocean loading, no wind-up and flat antennas)
enum : uint32_t {
    pm_soltide = 1,  // solid Earth tides (soltide)
    pm_ocean = 2,    // ocean loading, where a BLQ file holds the station (oceanload)
    pm_windup = 4,   // the phase wind-up (windupcyc)
    pm_satant = 8,   // satellite antenna offsets and variations (satantrange)
    pm_rcvant = 16,  // receiver antenna offsets and variations (rcvantrange)
    pm_shapiro = 32, // the relativistic path delay (shapiro)
    pm_eclipse = 64, // satellites in the Earth's shadow or a fast yaw turn left out
    pm_biases = 128, // code biases (Bias-SINEX, DCB, else the broadcast group delays)
    pm_all = 255,
};

struct pppopts {
    int16_t mode = 0;         // 0 none (the code estimators), 1 kinematic, 2 static
    bool precise = {};        // orbits and clocks from the precise products (--sp3)
    uint32_t models = pm_all; // the models applied
    double errphase = 0.003;  // phase noise at the zenith, m (a + a / sin el, as errcode)
    double errratio = 100.0;  // code noise over phase noise (the code's errcode in single)
    double walk = 1.0;        // kinematic: the position's random walk, m / sqrt(s)
    double zwdwalk = 1e-4;    // the zenith wet delay's random walk, m / sqrt(s)
    bool gradients = {};      // estimate the troposphere's north and east gradients
    double gradwalk = 1e-5;   // their random walk, m / sqrt(s)
    double reject = 4.0;      // an innovation beyond this many of its sigmas is an outlier
    double ambgap = 300.0;    // a satellite unseen longer has its ambiguity dropped, s
    bool skipnoant = {};      // a satellite without antenna offsets in the ANTEX files left out
                              // (else used with none, and named)
};

// one record built once from the options and passed down
struct settings {
    posmode mode = mode_single;
    bool use[nsys] = {true, true, true, true, true}; // the systems asked for (G R E C J)
    double mask = 10.0 * pi / 180.0;                 // elevation mask, rad
    ionomode iono = iono_auto;
    // auto: the broadcast model in place of a pair of C/A code with P(Y) on L2 (a legacy
    // receiver's file: legacygps; their codeless L2 biases the pair by metres in height)
    bool mixedmodel = {};
    bool tropo = true;    // the Saastamoinen model
    double errcode = 0.3; // code noise at the zenith, m (a + b / sin el, a = b)
    // weight by strength: below snrmin (dB-Hz) a code's variance grows tenfold per 10 dB-Hz; 0
    // off, the default (on geodetic files it moved nothing at 25-30 and lost at 35: their weak
    // signals are the low ones the elevation weight already has)
    double snrmin = 0.0;
    double maxgdop = 30.0;  // a fix beyond is refused
    double chi2p = 0.001;   // the residual test's false-alarm probability
    int16_t maxexclude = 8; // satellites excluded at most in an epoch
    double maxage = 30.0;   // dgps: the oldest base data used, s
    bool hasbase = {};      // dgps: the base position is known
    double basepos[3] = {}; // it, ecef m
    pppopts ppp = {};       // the precise modes (ppp.cpp)
};

// ---- solutions --------------------------------------------------------------------------------

enum solq : int16_t { q_none = 0, q_fixed = 1, q_float = 2, q_dgps = 4, q_single = 5, q_ppp = 6 };

// why an epoch was left without a solution (counted by the run)
enum nofix : int16_t {
    nofix_none = 0,
    nofix_fewsats,  // fewer usable satellites than unknowns
    nofix_geometry, // the geometry (GDOP) beyond the limit
    nofix_residual, // the residual test failed with every exclusion allowed
    nofix_nobase,   // dgps: no base epoch within the age limit
    nofix_count
};

// one epoch's solution, as the solution file writes it
struct solution {
    double t = {}; // time, s of GPS time
    solq q = q_none;
    double pos[3] = {};       // ecef, m
    double cov[9] = {};       // its covariance, ecef, m^2 (row-major, symmetric)
    double clk[nsys] = {};    // receiver clock per system (GPS, then the offsets' sums), m
    int16_t ns = {};          // satellites used
    int16_t bysys[nsys] = {}; // of them by system
    int16_t excluded = {};    // satellites excluded by the fault tests
    int16_t duplicates = {};  // satellites left out as the same ranges under another number
    double gdop = {};
    double chi2 = {};       // weighted sum of squared residuals
    int16_t dof = {};       // its degrees of freedom
    double ratio = {};      // ambiguity ratio test (0: none)
    double age = {};        // age of differential, s (0: none)
    nofix why = nofix_none; // when q is q_none
};

// what one epoch's estimator reports per satellite (for --summary and the carrier-phase modes)
struct satuse {
    int16_t sat = -1;
    double az = {}, el = {}; // rad
    double resid = {};       // post-fit residual, m
    bool used = {};
    int16_t why = {};         // 0 used, 1 no ephemeris, 2 below the mask, 3 no signal, 4 excluded
                              // by the fault test, 5 duplicate, 6 no base data (dgps), 7 system
                              // not asked for (0 too in an epoch the estimator could not solve)
    int8_t sig[2] = {-1, -1}; // the signals used (indices into satobs.sig)
};

// ---- carrier smoothing ------------------------------------------------------------------------

// The carrier-smoothed code of one satellite's measurement (a signal, or the ionosphere-free
// pair): the code averaged over the epochs of an unbroken phase, the phase carrying it from one
// epoch to the next (Hatch's filter)
struct smstate {
    double t = {};    // the last epoch, s of GPS time (0: none)
    double Ps = {};   // the smoothed code then, m
    double raw = {};  // the code then, m
    double phi = {};  // the phase then, m
    double n = {};    // epochs averaged
    double var = {};  // the running mean square of the code's step less the phase's, m^2
                      // (twice the code's noise variance, multipath aside)
    char key[5] = {}; // the signals ("1C", "1W2W"): a change of signal starts again
};
struct smoother {
    std::array<smstate, nsatmax * 3> s = {}; // by satellite and slot (0: the pair, 1, 2: signals)
    double window = 300.0;                   // the longest averaging, s
    double maxgap = 120.0;                   // a gap longer starts again, s
    int64_t resets = {};                     // smoothing started again on a slip or a jump
    double sumvar[3] = {};                   // by slot: the sum and count of the squared steps
    int64_t nvar[3] = {};
};
// the smoothed code of P (m) with its phase phi (m, 0 when absent) of a satellite's slot at t;
// lli: the phases' loss-of-lock bits; n gets the epochs averaged (1: the raw code). A phase lost,
// a gap, a change of signal or a jump of code minus phase of more than 20 m starts again.
double smoothed(smoother &sm, int sat, int slot, const char *key, double t, double P, double phi,
                int lli, double &n);

// The carrier smoothing of one satellite's codes at t, for the row single point positioning
// makes of it (its pair or its single signal, as the settings choose): o.smP and o.smn set, the
// smoother's state carried on
void smoothsat(satobs &o, const navstore &nav, const settings &set, double t, smoother &sm);
// the same for every satellite of an epoch, in the order of the epochs
void smoothcodes(epoch &e, const navstore &nav, const settings &set, smoother &sm);
// the carrier smoothing of a rover epoch and its base epoch for dgps: each receiver's codes of
// the frequencies both share, by its own phase (slots 1 and 2 of each satellite)
void smoothdgps(epoch &rov, epoch &base, const navstore &nav, const settings &set, smoother &smr,
                smoother &smb);

// The test of each satellite's second frequency, in the order of the epochs, and the recording's
// measured ionosphere. Every `every` seconds each pair's delay on L1 measured by its two codes
// (less the group delays) is set against the broadcast model at the receiver's position (st.pos,
// else a fix on one frequency): per system the median takes the receiver's bias and the model's
// mean error (GLONASS, whose receivers' biases go by channel, is left out), and a satellite
// beyond 3 m plus half its model delay (and four times the spread) at two tests in a row is held
// faulty (its one signal serves) until a test finds it within half that. The sound delays fit the
// model scaled (measured = the system's bias + k model, k with a prior of 0.2 about 1), for the
// summary: on the shared files the scale came out 0.4-0.7 and the scaled model put every station
// further off than the unscaled one, the pairs or the legacy rule: it is measured, not used.
struct gfstate {
    double every = 300.0, last = {};       // s between the tests; the last one's time
    double pos[3] = {};                    // the receiver (ecef, m; a header's) if known
    std::array<uint8_t, nsatmax> bad = {}; // by satellite: tests beyond in a row (2: faulty)
    int64_t flagged = {};                  // satellite-epochs on one signal for it
    double sn[nsys] = {}, sm[nsys] = {}, sd[nsys] = {};    // the fit's sums by system: count,
    double smm[nsys] = {}, smd[nsys] = {}, sdd[nsys] = {}; // model m, delay less model d (m)
    std::array<uint8_t, nsatmax> seen = {};                // satellites in the fit
    double first = {}, lastfit = {}; // the span of the fit's delays, s of GPS time
    double k = 1.0;                  // the model's scale that fits the delays
    double misfit = {};              // the fit's rms, m of L1 delay
    bool fitted = {};                // k, misfit and codes are from the data
};
// the test at an epoch (at the interval) and each satellite's nopair set from the state; a run
// without the broadcast model's coefficients tests nothing
void gfcheck(epoch &e, const navstore &nav, const settings &set, gfstate &st);

// ---- the weighted least squares of the code estimators ----------------------------------------

// One code measurement of one satellite as the estimator sees it: its model is range + the
// troposphere + iono * the broadcast model's L1 delay - base + the clock unknown clk
struct coderow {
    int16_t sat = {};    // dense index
    int16_t use = {};    // its entry in the satuse list
    double t = {};       // the time of reception, s of GPS time
    double spos[3] = {}; // the satellite at transmission, ecef of that instant, m
    double y = {};       // the measurement with the satellite's clock and group delay taken out, m
    double iono = {};    // the broadcast ionosphere's factor (f_L1 / f)^2, 0 when none is modelled
    double base = {};    // dgps: the base's modelled range and troposphere, m (0: single point)
    double var0 = {};    // variance of the orbit, clock and base, m^2
    double fact = {};    // the code noise's factor (1 for one frequency, about 3 for the
                         // ionosphere-free combination)
    double snr = {};     // strength, dB-Hz (0 unknown)
    int16_t clk = {};    // the clock unknown: system * 2 + frequency slot
};

// The estimate of a set of rows with the fault tests (exclusion while the residual test fails,
// a gross error found first by leaving each satellite out, at most a third of the satellites
// and never below two degrees of freedom, the geometry and residual tests after exclusions): sol's
// position, covariance, clocks, counts and q (qok, or q_none with why); the use entries of the rows
// get their azimuth, elevation, residual and use
void codefix(const std::vector<coderow> &rows, const navstore &nav, const settings &set,
             const double *prior, solq qok, solution &sol, std::vector<satuse> &use);
// the satellite's state at its time of transmission for a pseudorange P (m) received at t (the
// satellite's clock taken out of the time of transmission): false without a usable record
bool sattx(const navstore &nav, int sat, double t, double P, satstate &s);
// a satellite's row for single-point positioning (its signals by picksig, the ionosphere as the
// settings ask; its smoothed code where o.smP has it, or smoothed now by sm) with its state s:
// false with u.why when it has none
bool coderowof(const satobs &o, const navstore &nav, const settings &set, double t, coderow &r,
               satuse &u, satstate &s, smoother *sm = nullptr);
// whether satellite i of an epoch repeats the ranges of an earlier one of its system (the same
// satellite under another number)
bool duplicate(const epoch &e, size_t i);
// the chi-square quantile of probability p (0.9 to 0.99999) for n degrees of freedom by the
// Wilson-Hilferty approximation, within 4 % from 1 degree on: cheap enough for every epoch's
// tests (chi2inv is the exact quantile)
double chi2wh(double p, int n);

// Single-point positioning of one epoch: the all-in-view weighted least squares over every
// system asked for (a clock unknown per system), weights by elevation (and strength where the
// settings ask), broadcast orbits and clocks, group delays, the codes carrier-smoothed (sm:
// the smoothing carried from epoch to epoch; null: raw codes), the ionosphere by the model or
// the dual-frequency combination, the Saastamoinen troposphere, then the fault tests: a robust
// start (a gross error found by leaving each satellite out in turn), exclusion while the
// residual test fails, and the geometry and residual tests after exclusions; identical ranges
// under two numbers counted as one. prior: a position to start from and to take the elevation
// mask from (null: a first fit without the mask). The smoothed codes of the epoch (smoothcodes)
// are used where it has them; a smoother given smooths a copy of the epoch first. sol.q
// q_single, or q_none with sol.why.
void single(const epoch &e, const navstore &nav, const settings &set, const double *prior,
            solution &sol, std::vector<satuse> &use, smoother *sm = nullptr);
// Code differential positioning of a rover epoch against a base epoch (its position in set):
// the differences of the codes of every frequency both receivers share, each receiver's codes
// smoothed by its own phase (smr, smb: copies smoothed now; null: the epochs' own smoothed codes
// of smoothdgps, or raw), with the same estimator (a clock unknown per system and frequency);
// sol.q q_dgps with sol.age (rover time less base time), or q_none
void dgps(const epoch &rov, const epoch &base, const navstore &nav, const settings &set,
          const double *prior, solution &sol, std::vector<satuse> &use, smoother *smr = nullptr,
          smoother *smb = nullptr);

// ---- threads ---------------------------------------------------------------------------------

// The ordered pipeline of a run over blocks of epochs, each in a slot of the caller's (0 to
// nslots - 1): read(slot) fills a slot in the order of the file on the calling thread (1 a block
// read, 0 the end, -1 failed), solve(slot) runs on nthreads threads at once (it must touch its
// slot and read-only data alone), write(slot) takes the blocks in the order they were read, on
// the calling thread (false: failed). At most nslots blocks are live; nthreads 1 runs every
// stage on the calling thread. 1 done, 0 when read or write failed (the solvers stopped first).
int pipeline(int nthreads, int nslots, const std::function<int(int)> &read,
             const std::function<void(int)> &solve, const std::function<bool(int)> &write);

// ---- the solution file ------------------------------------------------------------------------

// the header lines of a solution file ("% ..."), given its lines of inputs and settings, ending
// with the column line
std::string solheader(const std::vector<std::string> &lines);
// one epoch's line: GPS date and time to the millisecond, latitude and longitude (deg, 1e-9),
// height (m, 0.1 mm), quality, satellites, sigmas north east up and the signed square roots of
// the covariances ne, eu, un (m), age (s), ratio
std::string solline(const solution &s);

// ---- Kalman filter (filter.cpp) -------------------------------------------------------------

// The extended Kalman filter's pieces over dynamic Eigen matrices, for every estimator: x the
// state, P its covariance (kept symmetric), updated in place. A failure leaves x and P as they
// were. A linearised measurement's innovation v is z - h(x) with H = dh/dx at x.

// the time update x = F x, P = F P F' + Qn; 0, or 1 when the sizes disagree
int kftime(Eigen::VectorXd &x, Eigen::MatrixXd &P, const Eigen::MatrixXd &F,
           const Eigen::MatrixXd &Qn);
// the measurement update by innovation v, design H, noise R in Joseph's form (symmetric, positive
// semi-definite whatever the rounding); 0, 1 when the sizes disagree, 2 when H P H' + R is not
// positive definite
int kfupdate(Eigen::VectorXd &x, Eigen::MatrixXd &P, const Eigen::MatrixXd &H,
             const Eigen::MatrixXd &R, const Eigen::VectorXd &v);

// the innovations of a measurement set before its update
struct kfinn {
    int err;              // 0, 1 sizes disagree, 2 H P H' + R not positive definite
    Eigen::VectorXd norm; // each innovation over its own predicted sigma, sqrt((H P H' + R)_ii)
    double chi2;          // v' (H P H' + R)^-1 v, chi-square with v.size() degrees of freedom
};
// the normalised innovations and their chi-square; err as kfupdate's
kfinn kfinnov(const Eigen::MatrixXd &P, const Eigen::MatrixXd &H, const Eigen::MatrixXd &R,
              const Eigen::VectorXd &v);
// the index of the largest |norm| above k (an outlier to reject first), -1 when none is above
int kfworst(const kfinn &in, double k);
// the value the chi-square of dof degrees of freedom stays below with probability p (0 < p < 1,
// dof >= 1); NaN outside those
double chi2inv(double p, int dof);

// state i restarted at x0 with variance var and no covariance with the others (an ambiguity
// after a slip); 0, or 1 when i is out of range
int kfreset(Eigen::VectorXd &x, Eigen::MatrixXd &P, int i, double x0, double var);
// a state inserted before index i (i == x.size() appends) at x0 with variance var, uncorrelated;
// 0, or 1 when i is out of range
int kfinsert(Eigen::VectorXd &x, Eigen::MatrixXd &P, int i, double x0, double var);
// the states of the listed indices removed (any order, duplicates ignored); 0, or 1 when an
// index is out of range
int kfremove(Eigen::VectorXd &x, Eigen::MatrixXd &P, const std::vector<int> &idx);

// two independent estimates of one state combined (a forward filter's estimate with the
// backward filter's prediction of the same epoch, which has not used that epoch's measurements)
struct kfcomb {
    int err;           // 0, 1 sizes disagree, 2 Pf + Pb not positive definite
    Eigen::VectorXd x; // the combined estimate
    Eigen::MatrixXd P; // its covariance, (Pf^-1 + Pb^-1)^-1
};
// xf, Pf and xb, Pb combined by a solve with Pf + Pb (neither covariance is inverted, so either
// may be singular: a state the other run knows exactly)
kfcomb kfcombine(const Eigen::VectorXd &xf, const Eigen::MatrixXd &Pf, const Eigen::VectorXd &xb,
                 const Eigen::MatrixXd &Pb);

// ---- cycle slips (slips.cpp) ------------------------------------------------------------------

// A slip detector per satellite over the signals of up to slipnsig carriers (slot 0 the first
// frequency, L1 or its kind; the combinations pair it with each other slot), as pure functions
// over what it keeps between epochs. Missing values are 0, as RINEX leaves them blank.
constexpr int slipnsig = 3;

// one signal of one satellite at one epoch
struct slipsig {
    double freq_hz;    // carrier frequency, Hz (0: no signal in this slot)
    double phase_cyc;  // carrier phase, cycles (0: missing)
    double code_m;     // pseudorange of the same carrier, m (0: missing)
    double doppler_hz; // Doppler, Hz (0: missing); positive when the range shrinks
    int lli;           // loss-of-lock indicator: bit 0 lock lost, bit 1 half-cycle ambiguity
};

// what the detector keeps of one satellite between epochs; zero-initialised before its first
struct slipsat {
    std::array<double, slipnsig> t;      // time of each signal's last phase, s (0: none)
    std::array<slipsig, slipnsig> last;  // each signal as it was then
    std::array<double, slipnsig> gf_m;   // geometry-free phase of slots 0 and j, m (j >= 1)
    std::array<double, slipnsig> gft;    // its time, s (0: none)
    std::array<double, slipnsig> mwmean; // Melbourne-Wuebbena of slots 0 and j: mean, cycles
    std::array<double, slipnsig> mwm2;   // its sum of squared deviations, cycles^2
    std::array<int32_t, slipnsig> mwn;   // its count of epochs in the arc
};

// the thresholds of the tests
struct slipopts {
    double maxgap_s;      // a signal unseen longer than this has slipped
    double gfbase_m;      // geometry-free jump allowed at no gap, m
    double gfrate_m_s;    // and more per second of gap (the ionosphere's change), m/s, for GPS
                          // L1-L2; other pairs by their ionospheric coefficient
    double mwk;           // Melbourne-Wuebbena jump allowed in sigmas of the arc
    double mwmin_cyc;     // but never less than this, wide-lane cycles
    double mwsig0_cyc;    // the sigma taken until the arc has mwnmin epochs, cycles
    int32_t mwnmin;       // epochs before the arc's own sigma is trusted
    double dopbase_cyc;   // Doppler-predicted phase against the measured: allowed at no gap
    double doprate_cyc_s; // and more per second of gap, cycles/s
};
// the default thresholds (1 s to 30 s data, code noise of some decimetres)
slipopts slipdefaults();

// why a signal is taken to have slipped (bits of slipout.why)
enum : int {
    slipLLI = 1,  // the receiver's loss-of-lock bit
    slipHALF = 2, // the half-cycle flag changed (the half cycle resolved or lost)
    slipGF = 4,   // the geometry-free phase jumped
    slipMW = 8,   // the Melbourne-Wuebbena wide-lane jumped
    slipDOP = 16, // the phase moved otherwise than the Doppler says
    slipGAP = 32, // the signal was unseen longer than maxgap_s
    slipNEW = 64, // the signal's first phase (a new arc)
};

// the detector's verdict on one epoch of one satellite
struct slipout {
    std::array<int, slipnsig> why;   // per signal: 0 no slip, else the slip* bits of each test
    std::array<bool, slipnsig> half; // per signal: its half-cycle flag is set (not to be fixed)
    slipsat next;                    // what to keep for the next epoch
};
// the signals of one satellite at time t (s) tested against what prev kept; a signal without
// phase has why 0 and keeps its history (its gap grows)
slipout slipdetect(const slipsat &prev, double t, const std::array<slipsig, slipnsig> &sig,
                   const slipopts &o);
// the geometry-free phase of two signals, m (lambda1 phi1 - lambda2 phi2)
double gfphase(const slipsig &a, const slipsig &b);
// the Melbourne-Wuebbena combination of two signals, wide-lane cycles
double mwcomb(const slipsig &a, const slipsig &b);

// ---- integer ambiguities (lambda.cpp) ---------------------------------------------------------

// Integer least squares over a float ambiguity vector a (cycles) and its covariance Q: the
// decorrelating Z transformation (z = Z' a, Qz = Z' Q Z = L' diag(D) L, L unit lower
// triangular), the search of the decorrelated integers in a shrinking ellipsoid, the tests that
// a fix must pass, partial fixing and the float solution conditioned on the integers.

// Q = L' diag(D) L with L unit lower triangular; 0, or 1 when Q is not positive definite
int ltdl(const Eigen::MatrixXd &Q, Eigen::MatrixXd &L, Eigen::VectorXd &D);
// L and D reduced in place by integer Gauss transformations and permutations (the conditional
// variances D in descending order as far as they can be), Z the unimodular transformation
// that did it (L' D L of the result is Z' Q Z)
void zreduce(Eigen::MatrixXd &L, Eigen::VectorXd &D, Eigen::MatrixXi &Z);
// the m best integer vectors of min (z - zhat)' (L' D L)^-1 (z - zhat): columns of zs, best
// first, their squared norms in s; the count found (m, or fewer when there are not m), -1 when
// the search gave up after 10^7 steps (a Q too ill-conditioned to search)
int ilsearch(const Eigen::VectorXd &zhat, const Eigen::MatrixXd &L, const Eigen::VectorXd &D, int m,
             Eigen::MatrixXd &zs, Eigen::VectorXd &s);
// the bootstrapped (sequentially rounded) integers of zhat, from the last element to the first
Eigen::VectorXd zboot(const Eigen::VectorXd &zhat, const Eigen::MatrixXd &L);
// the success rate of bootstrapping with conditional variances D (a sharp lower bound of
// integer least squares' success rate): prod(2 Phi(1 / (2 sqrt(d))) - 1)
double psboot(const Eigen::VectorXd &D);

// the integer least-squares fix of one float vector
struct ilsres {
    int err;            // 0, 1 sizes disagree or empty, 2 Q not positive definite (or the
                        // search gave up)
    Eigen::VectorXd a1; // the best integer vector, cycles
    Eigen::VectorXd a2; // the second best
    double s1, s2;      // their squared norms (a - a1)' Q^-1 (a - a1), (a - a2)' Q^-1 (a - a2)
    double ratio;       // s2 / s1: the ratio test's statistic (infinite when s1 is 0)
    double ps;          // bootstrapped success rate of the decorrelated problem
    Eigen::MatrixXi Z;  // the Z transformation
    Eigen::VectorXd D;  // conditional variances of the decorrelated ambiguities, last the first
                        // searched
};
// LAMBDA: decorrelation, then the two best integer vectors and their norms
ilsres lambda(const Eigen::VectorXd &a, const Eigen::MatrixXd &Q);
// the ratio test: s2 / s1 >= thres (3 by custom; ffratio for a fixed failure rate)
bool ratiotest(const ilsres &r, double thres);
// the ratio threshold for a fixed failure rate pf (0.001 or 0.01, or between) with n ambiguities
// whose bootstrapped failure rate is pfb (1 - psboot), from a table made by simulation (bench/
// fftable.cpp): 1 when pfb <= pf (any fix keeps the failure rate), infinite where pfb is beyond
// the table (no fix can), NaN for pf out of range or n < 1
double ffratio(int n, double pf, double pfb);

// the partial fix: a subset of the decorrelated ambiguities, or all of them
struct parres {
    int err;            // as ilsres'
    int nfix;           // decorrelated ambiguities fixed (0: none passed)
    bool full;          // the whole set passed
    Eigen::MatrixXd Zs; // n x nfix: the fixed combinations are Zs' a (columns of Z)
    Eigen::VectorXd zf; // their integer values
    double ratio;       // the ratio of the set fixed (or of the last set tried)
    double ps;          // its bootstrapped success rate
};
// the whole set fixed when its ratio passes thres (thres <= 0: the fixed-failure-rate threshold
// for pf); else the largest set of the most precise decorrelated ambiguities whose bootstrapped
// success rate is at least ps0, searched and tested alone; nothing when fewer than nmin pass
parres parfix(const Eigen::VectorXd &a, const Eigen::MatrixXd &Q, double thres, double pf,
              double ps0, int nmin);
// the full fix as a parres (Zs the identity, zf = a1) when its ratio passes, else nfix 0
parres fullfix(const ilsres &r, double thres);

// the float state conditioned on integer combinations: Zs' x(ia) = zf (ia the indices of the
// ambiguity states, Zs ia.size() x k): x = x - P H' (H P H')^-1 (H x - zf), P likewise; 0, 1
// sizes disagree or an index out of range, 2 H P H' not positive definite
int fixcond(Eigen::VectorXd &x, Eigen::MatrixXd &P, const std::vector<int> &ia,
            const Eigen::MatrixXd &Zs, const Eigen::VectorXd &zf);

// the validation of a fix, every test that it must pass to be output as fixed
struct fixcheck {
    bool ratio;   // s2 / s1 at least the threshold
    bool chi2;    // s1 (fixed minus float, in the float's covariance) within chi2inv(1 - alpha, n)
    bool resid;   // every fixed phase residual within k sigmas
    bool ok;      // all three
    double worst; // the largest |residual / sigma|
};
// the tests of a fix: its ratio against thres, the chi-square of the fixed minus float
// ambiguities at significance alpha, the fixed phase residuals res (m) against their sigmas sig
// (m) at k sigmas (empty res: that test passes)
fixcheck fixvalid(double s1, double s2, int n, double thres, double alpha,
                  const Eigen::VectorXd &res, const Eigen::VectorXd &sig, double k);

// ---- precise orbits and clocks (precise.cpp) --------------------------------------------------

// The precise products of a run, read once: the orbits (SP3) and clocks (RINEX clock files, else
// the SP3 file's own), the antennas (ANTEX), code biases (Bias-SINEX or DCB), ocean loading (BLQ)
struct precise {
    sp3data sp3;
    clkdata clk; // clock files; none: the SP3 clocks
    antexdata atx;
    biasdata bias;
    blqdata blq;
    bool hasclk = {}, hasatx = {}, hasbias = {}, hasblq = {};
    double first = {}, last = {}; // the span both the orbits and the clocks cover, s of GPS time
                                  // (first 0.2 s late: the signals' times of transmission)
    std::string firstof, lastof;  // the products that begin and end it ("FILE (orbits)")
    std::array<double, nsatmax> clkq = {};    // each satellite's clock as a random walk, s^2/s
                                              // (from its records' second differences)
    std::array<int16_t, nsatmax> clkser = {}; // its series in clk.sats, -1 none
};

// Reads the products (several files of a kind joined): 1 good, 0 failed (err "FILE:LINE: what",
// or why the files cannot serve: no satellite with both an orbit and a clock)
int precload(precise &p, const std::vector<std::string> &sp3, const std::vector<std::string> &clk,
             const std::vector<std::string> &atx, const std::vector<std::string> &bias,
             const std::vector<std::string> &blq, std::string &err);
// whether t lies inside the span of the orbits and clocks (never extrapolated)
bool precspan(const precise &p, double t);

// the datum of the precise clocks of a system: the codes of its ionosphere-free reference pair
// (GPS C1W C2W, GLONASS C1P C2P, Galileo C1C C5Q, BeiDou C2I C6I, QZSS C1C C2L)
void clkdatum(char sys, char ref[2][3]);
// The code bias of a satellite's signal ("1C") against the precise clocks' datum, m, to be taken
// from its pseudorange: the Bias-SINEX OSB; else by DSBs to the datum's pair (DCB files: P1-P2,
// P1-C1); else the broadcast group delay of its band (TGD, BGD; none for GLONASS) taken to that
// datum; src gets 1 (OSB), 2 (DSB), 3 (broadcast) or 0 (none known: 0 returned)
double codebias(const precise &p, const navstore &nav, int sat, const char *code, double t,
                int16_t &src);

// the ANTEX frequency code of a system's band ("G01", "E05", "C06")
void antcode(char sys, char band, char code[4]);
// A receiver antenna's offsets on a band, or the nearest GPS band's where its calibration has
// none (L1 for bands above 1.5 GHz, L2 below; fell set then): nullptr when neither
const antfreq *rcvfreq(const antenna &a, char sys, char band, int k, bool &fell);

// the receiver's antenna as an observation header gives it
struct rcvantenna {
    std::string type, radome, serial; // ANT # / TYPE
    double enu[3] = {};               // ANTENNA: DELTA H/E/N as east, north, up, m
};
rcvantenna hdrantenna(const obsheader &h);

// the state of precise single-point positioning carried between epochs (the satellites'
// antennas looked up once per validity)
struct precsats {
    std::array<const antenna *, nsatmax> ant = {};
    std::array<double, nsatmax> from = {}, until = {}; // the validity looked up (until 0: none)
    std::array<bool, nsatmax> looked = {};
    std::array<double, nsatmax> txt = {}, txP = {}; // prectx's last time and range, its answer
    std::array<int16_t, nsatmax> txr = {};
    std::array<satstate, nsatmax> txs = {};
    double smt = -1.0;       // the Sun and the Moon (ecef, m) at smt and smt + 300 s, for the
    double sm[2][2][3] = {}; // epochs between (sunmoon's series cost a fifth of an epoch)
};
// why a satellite has no precise state
enum : int16_t { prec_ok = 0, prec_noorbit = 1, prec_noclock = 2 };
// The satellite's precise state for a pseudorange P (m) received at t: its centre of mass at
// the time of transmission (t - P / c less its clock), its velocity, its clock with the
// relativistic term -2 r.v / c^2 (precise clocks leave it out), the variance of orbit and clock
// (m^2; the clock's 20 ps at a record and the readers' random walk away from it): prec_ok, else
// prec_noorbit or prec_noclock with why. The last answer of each satellite is kept in c: the
// same time and range again cost nothing.
int16_t prectx(const precise &p, precsats &c, int sat, double t, double P, satstate &s,
               std::string &why);
// the satellite's antenna at t from the ANTEX files (cached in c), nullptr when none
const antenna *precsatant(const precise &p, precsats &c, int sat, double t);
// The Sun and the Moon at t (ecef, m) from their positions at the 300 s marks around it (cached
// in c), each turned with the Earth to t and the two weighted by time: within 0.1 arcsec of the
// Sun's, a few of the Moon's (0.01 mm of tide)
void sunmoonat(precsats &c, double t, double sun[3], double moon[3]);
// The satellite's phase centre offset of its ionosphere-free pair (or one frequency, fb 0) as an
// Earth-fixed vector, m, in its nominal attitude f: false when the antenna has none of the bands
bool satpco(const antenna &a, char sys, char ba, char bb, double fa, double fb, const satframe &f,
            double off[3]);

// Single-point positioning of one epoch on precise orbits and clocks (the estimator of single,
// its weights, fault tests and smoothing): the satellites' phase centres from their centres of
// mass by the ANTEX offsets in their nominal attitude, the code biases by codebias; a satellite
// without a precise orbit or clock left out (why 1). The position is the marker's: the header's
// antenna offset (ANTENNA: DELTA H/E/N) taken off.
void singlep(const epoch &e, const navstore &nav, const precise &p, precsats &c,
             const rcvantenna &ra, const settings &set, const double *prior, solution &sol,
             std::vector<satuse> &use, smoother *sm = nullptr);

// ---- precise point positioning (ppp.cpp) ------------------------------------------------------

// what the filter keeps of one satellite between epochs
struct pppsat {
    int16_t ia = -1;   // its ambiguity's state index, -1 none
    slipsat slip = {}; // the cycle-slip detector's memory
    windup wu = {};    // its phase wind-up
    double last = {};  // the last epoch with its phase, s (0: none)
    int32_t arc = {};  // epochs of its current ambiguity
    bool out = {};     // left out last epoch by its attitude (eclipse, turn): starts again
    char key[5] = {};  // the pair of signals of its ambiguity ("1W2W")
};

// why a satellite-epoch of a precise mode was not used (pppcount.left)
enum : int16_t {
    pl_noorbit = 0, // no precise orbit at its time
    pl_noclock,     // no precise clock
    pl_nopair,      // not two frequencies with code and phase
    pl_mask,        // below the elevation mask
    pl_eclipse,     // in the Earth's shadow or a yaw turn faster than its block
    pl_code,        // its code rejected as an outlier
    pl_geo,         // a BeiDou geostationary satellite (orbit and attitude too poor)
    pl_noant,       // no satellite antenna offsets and --skip-no-antenna
    pl_count
};

// what a run of the filter counted (for --summary)
struct pppcount {
    int64_t left[nsys][pl_count] = {}; // satellite-epochs left out, by system and why
    int64_t used[nsys] = {};           // satellite-epochs used
    int64_t slips = {};                // ambiguities restarted on a detected slip
    int64_t phaseout = {};             // phases rejected by the innovation test (restarted)
    int64_t codeout = {};              // codes rejected by the innovation test
    int64_t clockjumps = {};           // receiver clock jumps (every phase off its Doppler)
    int64_t biassrc[4] = {};           // code biases by source: none, OSB, DSB, broadcast
    std::vector<int16_t> noclock;      // satellites without a precise clock at some epoch
    std::vector<int16_t> noant;        // satellites without antenna offsets (used with none)
    std::vector<std::string> rcvfell;  // "E05": bands given the GPS calibration of the antenna
    int64_t moving = {};               // static: epochs whose phases say the receiver moves
    double movingfrom = {};            // the first of them, s of GPS time
};

// The filter of one run: the states are the marker's position (ecef, m), a receiver clock per
// system (m), the zenith wet delay (m), the troposphere's gradients north and east (m, when
// asked) and one float ambiguity per satellite on its ionosphere-free phase (m)
struct pppstate {
    Eigen::VectorXd x;
    Eigen::MatrixXd P;
    std::vector<int16_t> ambsat; // the satellite of each ambiguity state, from index namb0
    int namb0 = {};              // the first ambiguity state's index
    std::array<pppsat, nsatmax> sats = {};
    precsats cache;
    double t = {}; // the last epoch solved, s of GPS time (0: none yet)
    rcvantenna ra;
    const antenna *rant = {}; // the receiver's antenna in the ANTEX files (nullptr: none)
    std::string rantwhy;      // why none, or the fallback used
    const blqsite *blq = {};  // the station's ocean loading (nullptr: none)
    std::string blqwhy;
    double rejrate = {};  // static: the share of phases rejected, a running mean over 20 epochs
    int32_t nepochs = {}; // epochs of the filter
    std::vector<double> chi2tab; // the global test's limits by the count of measurements
    pppcount n;
};
constexpr int pppclk = 3;  // the first clock state (GPS; then R E C J)
constexpr int pppzwd = 8;  // the zenith wet delay's state
constexpr int pppgrad = 9; // the gradients' states, north then east (when asked)

// the filter's start: the receiver's antenna and ocean loading looked up from the header
void pppinit(pppstate &st, const obsheader &h, const precise &p, const settings &set);
// One epoch of precise point positioning: the time update (position constant in static, a
// random walk in kinematic; clocks afresh; the wet delay a random walk), the satellites'
// precise states and every model, slips restarting ambiguities, the innovation tests (the worst
// outlier rejected while any is beyond set.ppp.reject sigmas: a code left out, a phase's
// ambiguity restarted), the update; sol.q q_ppp or q_none with why; use per satellite of e
void ppp(pppstate &st, const epoch &e, const navstore &nav, const precise &p, const settings &set,
         solution &sol, std::vector<satuse> &use);
// the zenith total delay of the filter's state at its position, m, and its sigma
void pppztd(const pppstate &st, double &ztd, double &sd);

// The convergence of a run's positions against a final one, in constant memory: the epochs are
// kept as boxes of positions (a box grows while it stays within convbig on each axis; at most
// convmax boxes, when full a quarter merged, the neighbours of the smallest union first), so the
// last time a position lay farther than a distance from the final one is known to the boxes' few
// millimetres
constexpr int convmax = 2048;
constexpr double convbig = 0.002; // m
struct convbox {
    double t0, t1;       // the first and last epochs in it, s
    double lo[3], hi[3]; // the bounds of its positions, ecef m
};
struct convtrack {
    std::vector<convbox> b;
    double first = {};             // the first epoch, s
    double sigt[2] = {-1.0, -1.0}; // the epoch after which the formal 3-D sigma stayed below 10
                                   // and 5 cm (-1: it never did)
};
// an epoch's position and its formal 3-D sigma (m) added
void convadd(convtrack &c, double t, const double x[3], double sd3);
// the time from the first epoch until every later position lies within r (m) of fin: s, -1
// when the last epoch is still farther
double convtime(const convtrack &c, const double fin[3], double r);

} // namespace tv::pos
