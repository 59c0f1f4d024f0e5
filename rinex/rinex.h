// rinex/rinex.h: readers of RINEX observation files (2.00 to 2.11, 3.00 to 3.05, 4.00 to
// 4.02) and GPS navigation records (RINEX 2, 3 and 4), on the text streams of textio

// Observation files are streamed epoch by epoch; navigation files are small and read whole.
// A failure is a message "FILE:LINE: what is wrong" in the reader's err, never an exception.
#pragma once
#include "gpstime/gpstime.h"
#include "textio/textio.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// ---- RINEX header lines -----------------------------------------------------------------------

// the label of a header line (columns 61 to 80, trailing blanks dropped)
std::string_view label(std::string_view line);
// what the first line of a RINEX file says it is: version, type letter, system letter; 1 when
// the line is a RINEX VERSION / TYPE line
int rinexkind(std::string_view line, double &version, char &type, char &sys);
// "RINEX 3.04 observation data, mixed systems" and the like, for messages
std::string kindtext(double version, char type, char sys);

// ---- observation files ------------------------------------------------------------------------

struct obsheader {
    double version = {};             // 2.11, 3.04, ...
    char sys = {};                   // file system letter: G, R, E, M, ... (G when blank)
    std::string marker;              // MARKER NAME, trimmed
    std::vector<std::string> keep;   // the lines carried into a converted file (marker, observer,
                                     // receiver, antenna, approximate position, antenna offsets)
    bool haspos = {};                // APPROX POSITION XYZ present and not all zero
    double pos[3] = {};              // its x, y, z, m
    std::vector<std::string> types2; // RINEX 2: the types, in order
    std::array<std::vector<std::string>, 26> types3; // RINEX 3 and 4: by system letter - 'A'
    double interval = {};                            // INTERVAL, s (0 when absent)
    int64_t firstline = {}; // the TIME OF FIRST OBS line (0 when the header has none)
    bool firstok = {};      // it holds a real date and time, in first
    caltime first = {};
    std::string timesys; // its time system ("GPS" where the line names none)
    int64_t lines = {};  // header lines
    // GLONASS SLOT / FRQ #: the frequency number of each slot (index slot - 1), 99 when the
    // header gives none
    std::array<int8_t, 32> glofrq = {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
};

struct satrec {
    char sys = {};       // system letter (G for a blank one in RINEX 2)
    int16_t prn = {};    // 1..99
    int16_t ntypes = {}; // fields of 16 characters at off: F14.3 value, LLI, signal strength
    uint32_t off = {};   // into obsepoch.data
    int64_t line = {};   // where its observations start
};

struct obsepoch {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double sec = {};       // seconds, with fraction
    char sectext[12] = {}; // the seconds as written (F11.7)
    bool dated = {};       // the date fields were present (event records may leave them blank)
    double t = {};         // seconds from the start of GPS time (when dated)
    int flag = {};         // epoch flag 0..6
    int count = {};        // satellites, or special records of an event
    bool hasclk = {};      // a receiver clock offset was given
    double clk = {};       // it, s
    int64_t line = {};     // the epoch line
    std::vector<satrec> sats;
    std::string data;               // the satellites' fields
    std::vector<std::string> extra; // the header lines of an event record (flags 2 to 5)
    // what those header lines say, as the reader took them:
    bool newtypes = {};                 // new observation types (# / TYPES OF OBSERV, SYS / # /
                                        // OBS TYPES): the header's lists replaced from here on
    std::string typesys;                // the systems whose types they replaced (RINEX 2: "G")
    bool newmarker = {};                // a MARKER NAME, trimmed in marker
    std::string marker;                 //
    bool newpos = {};                   // an APPROX POSITION XYZ, readable and not zero, in pos
    double pos[3] = {};                 // m
    std::vector<std::string> sitelines; // with a MARKER NAME: it, then the event's APPROX POSITION
                                        // XYZ and ANTENNA: DELTA H/E/N lines (80 columns at most)
};

// what the lines of a list of observation types still owe its continuation lines
struct typeparse {
    int want2 = {};    // RINEX 2: types still expected
    char lastsys = {}; // RINEX 3, 4: the system of the last SYS / # / OBS TYPES line
    size_t want3 = {}; // ... and the count it declared
};

struct obsreader {
    std::string path;
    textstream t;
    obsheader h;
    std::string err; // "FILE:LINE: what is wrong"
    // the file ended early (cut short): "FILE:LINE: where, why: what was left out", "" when it
    // ended whole
    std::string cut;
    std::string pending; // a line read ahead
    bool haspending = {};
};

// the longest header line an event record may carry, characters (trailing blanks aside)
constexpr size_t eventline = 80;

// opens an observation file and reads its header: 1 good, 0 failed (err)
int obsopen(obsreader &r, const std::string &path);
// the next epoch record: 1 read, 0 the end, -1 bad input (err). A file that ends inside a record
// (cut short: a transfer broken off, a last line without its line end, a compressed stream that
// stops) ends after its last whole record, cut saying where and what was left out. An event
// record's header lines are taken as the header's are: new observation types replace the
// header's lists (the epochs after it are read by them), a new site's lines are gathered; a bad
// list of types is bad input.
int obsnext(obsreader &r, obsepoch &e);
// the observation types of a satellite's system
const std::vector<std::string> &typesof(const obsheader &h, char sys);

// ---- navigation files -------------------------------------------------------------------------

constexpr int navfields = 31; // af0 af1 af2, then four on each of the seven orbit lines

struct navrecord {
    int16_t prn = {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double sec = {};            // the clock reference time (toc) as written
    double tabs = {};           // it, s from the start of GPS time
    char f[navfields][20] = {}; // the fields as written (19 characters), blank when absent
    double v[navfields] = {};   // their values (0 for a blank one)
    int16_t blanks = {};        // fields that were blank
    int64_t line = {};          // where the record starts
    int16_t file = {};          // which input it came from
};

// field indices of the values the converter looks at (line L of the record, field j: 3 +
// 4 (L - 2) + j)
constexpr int niode = 3, nsqrta = 10, necc = 8, ntoe = 11, nweek = 21, nhealth = 24, nfit = 28;

// a GPS ionosphere record of RINEX 4 ("> ION G01 LNAV": the broadcast Klobuchar coefficients)
struct ionrec {
    double t = {};      // its transmission time, s from the start of GPS time
    std::string ion[2]; // ION ALPHA and ION BETA in RINEX 2 form (60 columns)
    int64_t line = {};  // where the record starts
    int16_t file = {};  // which input it came from
};

// ---- navigation records of every system ------------------------------------------------------

// the fields of a record: the first line's three, then four on each of up to nine more lines
constexpr int navmaxfields = 39;

// One ephemeris record of any system, its fields as numbers in file order (v[0..2] the clock
// line's, then four a line). The meaning of a field is the system's (RINEX 3.05 and 4.02 tables):
// for GPS, QZSS, Galileo and BeiDou the Keplerian set as GPS writes it (v[3] IODE/IODnav/AODE,
// v[10] square root of A, v[11] toe, ...); for GLONASS -TauN, +GammaN, tk then X, dX, d2X,
// health; Y, dY, d2Y, frequency number; Z, dZ, d2Z, age (km, km/s, km/s^2).
struct navrec {
    char sys = {};               // G R E C J S I
    int16_t prn = {};            // 1..99
    char type[6] = {};           // RINEX 4 message ("LNAV", "INAV", "FNAV", "D1", "D2", "FDMA");
                                 // "" in RINEX 2 and 3
    caltime toc = {};            // the epoch of the first line as written, in the system's own
                                 // time scale (BDT for BeiDou, UTC for GLONASS)
    double tocs = {};            // it as seconds from 1980-01-06 00:00 of that scale
    int16_t nf = {};             // fields present
    double v[navmaxfields] = {}; // their values (0 for a blank one)
    int64_t line = {};           // where the record starts
    int16_t file = {};           // which input it came from
};

// a record refused as it was read: which, where and why
struct navbad {
    char sys = {};
    int16_t prn = {};
    int64_t line = {};
    int16_t file = {};
    std::string why; // "an eccentricity of 1 (outside 0 to 1)", ...
};

// a time offset between two systems' time scales (TIME SYSTEM CORR, RINEX 4 STO): a0 + a1 (t -
// tref), s
struct timecorr {
    std::string code; // "GPUT", "GAGP", "BDUT", "GLGP", ...
    double a0 = {}, a1 = {};
    double tref = {}; // the reference time, s from the start of GPS time (0 when not given)
};

// the reasons a record of its system cannot be used (an orbit or clock no satellite of the
// system has: e outside [0, 1), an orbit radius far from the system's, a clock offset or drift
// beyond any real clock, rates beyond any real orbit): "" when it can be
std::string navcheck(const navrec &r);
// Some writers give BeiDou's angles and angular rates in semicircles (as broadcast) where RINEX
// has radians: a file whose MEO and IGSO records all carry inclinations near 0.3 (55 degrees in
// semicircles) is one. Its BeiDou records' angles and rates are then turned into radians: true
// when that was done.
bool bdssemicircles(std::vector<navrec> &recs);

struct navfile {
    std::string path;
    double version = {};
    char sys = {};
    std::string packing;         // as tpacking gives it
    std::string nogps;           // a file of other systems only: what it is ("" otherwise)
    std::vector<navrecord> recs; // the distinct GPS records read, in file order
    int64_t duplicates = {};     // GPS records read again (the first one read stays)
    int64_t other = {};          // records of other systems skipped
    int64_t otherkinds = {};     // RINEX 4 records other than GPS ephemerides and ionosphere
    int64_t rejected = {};       // GPS records that could not be used
    std::string rejectwhy;       // the first reason, "LINE: why"
    std::string ion[2];          // ION ALPHA and ION BETA in RINEX 2 form ("" when absent)
    std::vector<ionrec> ions;    // RINEX 4: the distinct GPS ionosphere records, in file order
    int64_t ionbad = {};         // such records that could not be read
    std::string leap;            // LEAP SECONDS in RINEX 2 form ("" when absent)
    // the file ended early: "FILE:LINE: where, why: what was left out" ("" when whole)
    std::string cut;

    // ---- every system (navreadall; navread leaves these empty) ----
    bool allonly = {}; // set by the caller: navreadall leaves the GPS list (recs) empty (a reader
                       // of every system needs all alone; a week's GPS records are 15 MB there)
    // set by the caller: only the records whose epoch (tocs, in the system's own scale) lies in
    // [from, to] are kept (looked at for repeats, checked); the others are counted in outside
    double from = -1e300, to = 1e300;
    int64_t outside[26] = {};           // records outside [from, to], by system letter - 'A'
    double tmin = 1e300, tmax = -1e300; // the epochs (tocs) of every record read
    std::vector<navrec> all;    // the distinct ephemeris records of every system, in file order
    int64_t alldup[26] = {};    // records read again, by system letter - 'A' (the first stays)
    std::vector<navbad> bad;    // records refused as they were read, each named with its reason
    int64_t unused[26] = {};    // records of kinds not read, by system letter - 'A' (SBAS, NavIC,
                                // the modernised messages, EOP)
    std::vector<timecorr> corr; // TIME SYSTEM CORR lines and RINEX 4 STO records
    std::string allion[4];      // header IONOSPHERIC CORR lines of BeiDou and QZSS (BDSA, BDSB,
                                // QZSA, QZSB), their 48 columns of coefficients ("" when absent)
    int leapsec = -1;           // LEAP SECONDS (GPS - UTC, s), -1 when absent
    // what was read otherwise than written, for a warning: "BeiDou records: angles and rates
    // in semicircles, read as such (...)"
    std::vector<std::string> notes;
};

// Reads a whole navigation file: 1 good, 0 failed (err: "FILE:LINE: what is wrong"). A file of
// other systems only is read as one without GPS records (nogps says what it is); a file that
// ends inside a record (cut short) keeps the records before it (cut says so). A record read
// again is dropped as it is read, so memory stays that of the distinct records.
int navread(const std::string &path, int16_t fileno, navfile &nf, std::string &err);
// a field's text as a number (D, d, E or e exponent; blank is 0): false when it is none
bool navnumber(std::string_view f, double &v, bool &blank);
// navread, and besides the GPS records every system's (nf.all): the records of GPS, QZSS,
// Galileo (I/NAV and F/NAV), BeiDou (D1, D2) and GLONASS (FDMA) of RINEX 2 (n and g files), 3 and
// 4, each checked by navcheck as it is read (a record refused is counted in bad, named), the
// records of other kinds counted in unused; files of other systems only are read too
int navreadall(const std::string &path, int16_t fileno, navfile &nf, std::string &err);
// the record of any system from its lines (the first with the satellite and its epoch; v2: the
// RINEX 2 layout, its system sys): "" good, else why it cannot be read
std::string navparse(const std::vector<std::string> &ls, bool v2, char sys, navrec &r);

} // namespace tv
