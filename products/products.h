// products/products.h: readers of the precise products of analysis centres: SP3-c and SP3-d
// orbits and clocks, RINEX clock files (3.00 to 3.04), ANTEX 1.3 and 1.4 antenna files,
// Bias-SINEX and the older DCB files, and BLQ ocean-loading files; with the interpolation of
// orbits and clocks and the look-up of antennas, biases and stations

// Each file is read whole (a product is small beside an observation file) on the text streams of
// textio, so gzip and compress inputs read as plain text. A failure is a message "FILE:LINE: what
// is wrong" in err and a result of 0, never an exception; nothing read is ever taken as zero in
// silence. A file that ends early (cut short: a transfer broken off, a last line without its
// line end) keeps what was whole before the cut, and its cut says where and what was left out.
// Several files of one kind are joined into one record (a 3-day arc of daily files). Times are
// seconds from the start of GPS time (1980-01-06 00:00 GPS) whatever time system a file keeps;
// positions Earth-centred, Earth-fixed in metres, as the files give them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// ---- fields of fixed-column text --------------------------------------------------------------

// columns at..at+len-1 (0-based) of a line, shorter or empty where the line ends before
std::string_view fcol(std::string_view line, size_t at, size_t len);
// s without its leading and trailing blanks
std::string_view ftrim(std::string_view s);
// a decimal number (D or E exponent) filling the trimmed field: false when blank or not one
bool fnum(std::string_view f, double &v);
// a whole number filling the trimmed field: false when blank or not one
bool fint(std::string_view f, int &v);
// a satellite "G01" (a letter and one or two digits, a blank read as a zero): false if none
bool fsat(std::string_view f, char &sys, int &prn);
// GPS - UTC in whole seconds on the UTC day y-mo-d (the leap-second table of gpstime)
int gpsutc(int y, int mo, int d);
// seconds to add to a time of the named system to get GPS time ("GPS", "GAL", "QZS", "BDT",
// "TAI", "UTC", "GLO"; y-mo-d is the day, for UTC's leap seconds): false for a name not known
bool tsysoffset(std::string_view sys, int y, int mo, int d, double &add);

// ---- SP3-c and SP3-d orbits and clocks --------------------------------------------------------

constexpr double sp3badclk = 999999.0; // a clock at or above this (999999.999999 us) is bad

struct sp3point {
    double pos[3];  // m, Earth-fixed as the file gives it
    double clk;     // s (satellite clock offset)
    float sdpos;    // standard deviation of each co-ordinate, m (0: not given)
    float sdclk;    // standard deviation of the clock, s (0: not given)
    uint8_t flags;  // sp3okpos, sp3okclk: which of the two are present and usable
    uint8_t events; // sp3event, sp3manoeuvre, sp3predorb, sp3predclk: the record's flags
};
constexpr uint8_t sp3okpos = 1, sp3okclk = 2;
constexpr uint8_t sp3event = 1, sp3manoeuvre = 2, sp3predorb = 4, sp3predclk = 8;

struct sp3sat {
    char sys;    // system letter (G R E C J I S, L for low orbiters)
    int16_t prn; // number within the system
    int16_t acc; // the header's accuracy exponent (2^acc mm; 0 not given)
};

struct sp3data {
    std::vector<std::string> files;     // the files joined, in the order read
    char version = {};                  // 'c' or 'd' (of the first file; 'a', 'b' read as 'c')
    std::string timesys;                // the first file's time system ("GPS", "GAL", ...)
    std::string frame;                  // the first file's co-ordinate system ("IGS14")
    std::string agency;                 // its agency ("AIUB")
    double interval = {};               // the epoch interval, s (the smallest of the files)
    double pbase = {}, cbase = {};      // the bases of the accuracy exponents, mm and ps
    std::vector<sp3sat> sats;           // the satellites, in order of first appearance
    std::vector<double> t;              // the epochs, s of GPS time, increasing
    std::vector<sp3point> pts;          // t.size() x sats.size(): pts[epoch * sats.size() + sat]
    std::vector<int16_t> col;           // satellite key (letter - 'A') * 100 + prn to its column
    std::vector<int32_t> firstp, lastp; // by column: the first and last epochs with a usable
                                        // position (-1 when none)
    int64_t duplicates = {};            // records of an epoch read again from a later file (the
                                        // first read stays)
    int64_t nopos = {}, noclk = {};     // records whose position (0 0 0) or clock (999999) was bad
    std::string cut; // a file ended early: "FILE:LINE: why: what was left out" ("" when whole)
};

// Reads an SP3-c or SP3-d file (any number of satellites, every system, positions and clocks,
// velocity records skipped) and joins it to d: 1 good, 0 failed (err: "FILE:LINE: what"). An
// epoch cut short by the end of the file is left out (cut says so). Several files are joined by
// time; the files' satellites are the union.
int sp3read(const std::string &path, sp3data &d, std::string &err);
// the column of a satellite in d, -1 when the files have none
int sp3col(const sp3data &d, char sys, int prn);

struct orbitpt {
    double pos[3]; // m, Earth-fixed
    double vel[3]; // m/s, Earth-fixed (the derivative of the interpolated position)
    double var;    // variance of each co-ordinate, m^2 (records' accuracy and interpolation)
};

// The position of a satellite at time t by Lagrange interpolation over sp3nodes epochs around
// t, in the Earth-fixed frame the file gives: 1 good; 0 refused, why saying so: no such
// satellite, t outside the satellite's span (never extrapolated: why names the span's end), a
// gap in its records (more than two intervals between two records used).
constexpr int sp3nodes = 10;
int sp3orbit(const sp3data &d, char sys, int prn, double t, orbitpt &o, std::string &why);
// The satellite's SP3 clock at t (s), linear between the two records around t, with its
// variance (s^2, as clkwalk and clksd below say): 1 good; 0 refused (why): a bad or missing clock
// in either of them, t outside the span of its clocks, more than one interval between them
int sp3clock(const sp3data &d, char sys, int prn, double t, double &clk, double &var,
             std::string &why);
// the first and last epochs at which a satellite's positions are usable, false when it has none
bool sp3span(const sp3data &d, char sys, int prn, double &first, double &last);

// ---- RINEX clock files ------------------------------------------------------------------------

// The variance of an interpolated clock: the records' own standard deviation (clksd where they
// give none) squared, and between records a random walk of clkwalk times the time to the nearer
// record (0.1 ns over 150 s, half a 5-minute interval; 0.045 ns over 15 s)
constexpr double clksd = 0.1e-9;     // s
constexpr double clkwalk = 6.67e-23; // s^2 per s

struct clkpt {
    double t;     // s of GPS time
    double bias;  // clock offset, s
    double sigma; // its standard deviation, s (0 when not given)
};

struct clkseries {
    char sys;               // satellite system letter; 0 for a receiver (station)
    int16_t prn;            // satellite number; 0 for a receiver
    std::string name;       // a receiver's name as the file gives it (4 or 9 characters)
    double interval;        // the commonest spacing of its records, s
    std::vector<clkpt> pts; // by time, each epoch once
};

struct clkdata {
    std::vector<std::string> files; // the files joined, in the order read
    double version = {};            // of the first file (3.00 ... 3.04; 2.00 also read)
    std::string timesys;            // "GPS" where the header names none
    std::string agency;             // ANALYSIS CENTER, trimmed
    std::vector<clkseries> sats;    // AS records, one series a satellite
    std::vector<clkseries> rcvs;    // AR records, one series a receiver
    int64_t other = {};             // CR, DR, MS records (read, not kept)
    int64_t duplicates = {};        // records of an epoch read again (the first read stays)
    std::string cut; // a file ended early: "FILE:LINE: why: what was left out" ("" when whole)
};

// Reads a RINEX clock file (2.00, 3.00 to 3.04: the 3.04 names of 9 characters and header
// labels in columns 66 to 85) and joins it to d: 1 good, 0 failed (err: "FILE:LINE: what").
int clkread(const std::string &path, clkdata &d, std::string &err);
// a satellite's clock at t, linear between its two records around t (exact at a record): 1
// good; 0 refused (why): no such satellite, t outside its span (why names its end), a gap of
// more than 1.5 of its intervals between the two records
int clkat(const clkdata &d, char sys, int prn, double t, double &bias, double &var,
          std::string &why);
// the same for a receiver by name (the first four characters compared when either name is of
// four, case ignored)
int rclkat(const clkdata &d, const std::string &name, double t, double &bias, double &var,
           std::string &why);

// ---- ANTEX antenna files ----------------------------------------------------------------------

struct antfreq {
    char code[4];              // "G01", "E05", "C02", ...
    double off[3];             // phase-centre offset, m: north, east, up (receiver); x, y, z in
                               // the satellite body frame (satellite)
    std::vector<double> noazi; // variations by zenith (receiver) or nadir (satellite) angle, m
    std::vector<double> azi;   // by azimuth and angle: azi[ia * nzen + iz], m (empty: none)
};

struct antenna {
    bool sat = {};      // a satellite antenna (else a receiver's)
    std::string type;   // the 20 columns: antenna type and radome (receiver), or the
                        // satellite's block ("BLOCK IIF")
    std::string radome; // receiver: columns 17 to 20 trimmed ("NONE")
    std::string serial; // receiver: its serial number ("" for a type's mean); satellite: the
                        // satellite code "G01"
    std::string svn;    // satellite: "G063"
    std::string cospar; // satellite: "2011-036A"
    char sys = {};      // satellite: system letter
    int16_t prn = {};   // satellite: number
    double from = {};   // VALID FROM, s of GPS time (0 when absent)
    double until = {};  // VALID UNTIL (0 when absent: still valid)
    double dazi = {};   // azimuth step, degrees (0: no azimuth table)
    double zen1 = {}, zen2 = {}, dzen = {}; // zenith or nadir range and step, degrees
    int16_t nzen = {};                      // values on each row: (zen2 - zen1) / dzen + 1
    std::vector<antfreq> freqs;
    int64_t line = {}; // START OF ANTENNA
    int16_t file = {}; // which of the files joined
};

struct antexdata {
    std::vector<std::string> files; // the files joined, in the order read
    double version = {};            // 1.3, 1.4 (of the first file)
    char pcvtype = {};              // 'A' absolute, 'R' relative (of the first file)
    std::vector<antenna> ants;      // satellite and receiver antennas, in file order
    std::string cut; // a file ended early: "FILE:LINE: why: what was left out" ("" when whole)
};

// Reads an ANTEX 1.3 or 1.4 file and joins it to d: 1 good, 0 failed (err: "FILE:LINE: what").
int antexread(const std::string &path, antexdata &d, std::string &err);
// the antenna of satellite sys prn valid at t, nullptr when the files have none (why names the
// satellite and the files)
const antenna *satant(const antexdata &d, char sys, int prn, double t, std::string &why);
// A receiver antenna by type and radome (blank radome: NONE) and, where given, serial number
// (an individual calibration first, else the type's): nullptr when the files have none (why
// names it). With radomenone, an antenna whose radome is missing falls back to the same type
// with radome NONE, why saying so (the returned antenna is then not of the radome asked).
const antenna *rcvant(const antexdata &d, const std::string &type, const std::string &radome,
                      const std::string &serial, bool radomenone, std::string &why);
// an antenna's offsets and variations on frequency code ("G01"), nullptr when it has none
const antfreq *antfreqof(const antenna &a, std::string_view code);
// The phase-centre variation of f at zenith (receiver) or nadir (satellite) angle zen and
// azimuth azi (degrees; receiver azimuth from north toward east, satellite from the body x axis
// toward y), m: linear in the angle and in azimuth between the table's values (the no-azimuth
// row where the antenna has no azimuth table); beyond the table's last angle its last value.
double antpcv(const antenna &a, const antfreq &f, double zen, double azi);

// ---- Bias-SINEX and DCB files -----------------------------------------------------------------

struct biasrec {
    char kind[4];     // "OSB", "DSB", "ISB" (DCB files: "DSB")
    char sys;         // satellite system letter (a station's system where PRN has only it)
    int16_t prn;      // satellite number, 0 for a station's bias
    std::string svn;  // "G063" ("" when blank)
    std::string site; // station name ("" for a satellite's bias)
    char obs1[4];     // observation codes: "C1C"; obs2 "" for an OSB
    char obs2[4];
    double start, end; // the span of validity, s of GPS time (0: open; an end of 0 with a
                       // start: a time stamp, linear between stamps of one bias)
    double value;      // m for a bias in ns (ns x 0.299792458), cycles for one in cycles
    double sigma;      // the same units (0 when not given)
    bool cycles;       // the unit was "cyc"
    int64_t line;
};

struct biasdata {
    std::vector<std::string> files; // the files joined, in the order read
    std::string timesys;            // Bias-SINEX TIME_SYSTEM ("G" where none is given)
    std::string mode;               // BIAS_MODE: "ABSOLUTE", "RELATIVE" ("" not given)
    std::vector<biasrec> recs;      // in file order
    std::map<std::string, std::vector<int32_t>> index; // kind, satellite or station and codes
                                                       // to their records, by start
    std::string cut; // a file ended early: "FILE:LINE: why: what was left out" ("" when whole)
};

// Reads a Bias-SINEX 1.00 file (the OSB, DSB and ISB records of BIAS/SOLUTION) or one of the
// older DCB files (P1-P2, P1-C1, P2-C2 by satellite and station; P1 as C1W, C1 as C1C, P2 as
// C2W, C2 as C2L for GPS, C1P C1C C2P C2C for GLONASS; valid at any time), told apart by their
// first line, and joins it to d: 1 good, 0 failed (err: "FILE:LINE: what").
int biasread(const std::string &path, biasdata &d, std::string &err);
// A satellite's bias of one kind ("OSB": obs2 ""; "DSB": obs1 - obs2) valid at t: 1 found
// (value and sigma in the record's unit, cycles saying which), 0 none (why names it). Where the
// records are time stamps, linear between the two around t.
int biasat(const biasdata &d, const char *kind, char sys, int prn, const char *obs1,
           const char *obs2, double t, double &value, double &sigma, bool &cycles,
           std::string &why);
// the same for a station's bias by name (case ignored)
int sitebiasat(const biasdata &d, const char *kind, const std::string &site, char sys,
               const char *obs1, const char *obs2, double t, double &value, double &sigma,
               bool &cycles, std::string &why);

// ---- BLQ ocean-loading files ------------------------------------------------------------------

constexpr int nblq = 11; // M2 S2 N2 K2 K1 O1 P1 Q1 Mf Mm Ssa, the order of a BLQ file
extern const char *const blqwaves[nblq];

struct blqsite {
    std::string name;      // the station's name as the file gives it, trimmed
    double amp[3][nblq];   // amplitudes, m: up, west, south (the file's order)
    double phase[3][nblq]; // Greenwich phase lags, degrees
    int64_t line;          // the name's line
};

struct blqdata {
    std::vector<std::string> files;
    std::vector<blqsite> sites;
    std::string cut; // a file ended early: "FILE:LINE: why: what was left out" ("" when whole)
};

// Reads a BLQ file (a name line, then six lines of 11 numbers a station; $$ lines are
// comments) and joins it to d: 1 good, 0 failed (err: "FILE:LINE: what").
int blqread(const std::string &path, blqdata &d, std::string &err);
// a station by name (its first word, case ignored, against the name's first word), nullptr
// when none (why names it)
const blqsite *blqfind(const blqdata &d, const std::string &name, std::string &why);

} // namespace tv
