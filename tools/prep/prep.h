// tools/prep/prep.h: talvex-prep, today's receiver files converted into the two layouts the
// program reads: the options, the navigation set, the window, one receiver's epochs, the
// program's view of them (its store, the usable satellites, their order), the written files and
// the report
#pragma once
#include "ephemeris/ephemeris.h"
#include "rinex/rinex.h"
#include "tools/cli/cli.h"
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::prep {

// ---- options ----------------------------------------------------------------------------------

enum order { ordfile, ordprn, ordelevation, ordgdop };

// the names of the orders, for the options and the report
extern const char *const ordernames[4];

// a time given to --from or --to, read once: a GPS time, or a time of the first epoch's day
struct when {
    bool set;
    bool ofday; // hh:mm[:ss]: a time of the day
    double t;   // s from the start of GPS time, or the whole hours and minutes of the day
    double sec; // of a time of the day, its seconds
};

struct prepopts {
    std::string out;         // folder of the written files
    std::string name, rover; // file stems ("": stemof, the marker name's)
    bool pair, garmin, alice, force, quiet;
    order ord;
    when from, to;
    int every;   // keep every N-th epoch (1: all)
    double mask; // --mask: the elevation mask of the run to come, degrees (maskok)
    bool hasstation;
    double station[3];            // --station: latitude, longitude (degrees), height (m)
    std::vector<std::string> obs; // observation files (two with --pair)
    std::vector<std::string> nav; // navigation files
};

// writes a file's plain text to standard output (CRINEX decoded, the packing undone): 0 done,
// 1 failed (message said)
int cat(const std::string &path);

// ---- navigation -------------------------------------------------------------------------------

struct navset {
    std::vector<navrecord> recs;   // merged, in time order, duplicates removed: what is written
    std::vector<ephemeris> eph;    // each as the program will read it from the written file
    std::vector<std::string> text; // each record's lines as written
    int64_t read, duplicates, rejected, other, otherkinds, blanks;
    int64_t impossible;        // records refused: beyond what the message carries (ephsane)
    std::string impossiblewhy; // the first of them: satellite, time, file and line, what
    std::string ion[2], leap;  // the header lines written (ion: "" when there is none)
    std::string ionfile;       // the file whose header gave ion ("" when none did)
    std::vector<ionrec> ions;  // RINEX 4 ionosphere records of every file, in file order
    std::string ionfrom;       // where the written ion came from, for the report
};

// reads and merges the navigation files, reporting each: 1 good, 0 failed (message said; only
// no GPS record in any of them is a failure, a file of other systems is named as such)
int navload(const prepopts &o, navset &ns);
// The ionosphere of the written navigation files: a header's ION ALPHA / ION BETA (or
// IONOSPHERIC CORR GPSA / GPSB), else of the RINEX 4 ionosphere records the last one sent at or
// before t0 (the first epoch written, s from the start of GPS time: the one in force then),
// else the first one; ionfrom says which
void pickion(navset &ns, const prepopts &o, double t0);

// ---- the window -------------------------------------------------------------------------------

// a time for --from or --to ("YYYY-MM-DD hh:mm:ss", "YYYY-MM-DDThh:mm:ss", "YYYY MM DD hh mm
// ss" or "hh:mm[:ss]" of the first epoch's day) into w: false when it is none
bool parsetime(const std::string &s, when &w);

struct window {
    bool resolved;
    double from, to; // s from the start of GPS time
    double day0;     // start of the day the --every steps count from
};

// whether an epoch at t (s from the start of GPS time; interval s) is kept: 1 kept, 0 outside
// --from/--to, -1 thinned by --every. The first call places the times of day on t's day.
int inwindow(window &w, const prepopts &o, double t, double interval);

// ---- one receiver -----------------------------------------------------------------------------

struct stats {
    int64_t epochsin, epochsout, events[7], sitechanges, window, thinned, backwards, nosat;
    int64_t again;  // epochs of the same time as the one before (the first one stays)
    int64_t common; // a pair: epochs of the two receivers at the same second, in the window
    int64_t other[26], nopr, badpr, noeph, outfit, unhealthy, repeated, overflow;
    int64_t zeros, wide, clockzero, lost; // lost: phases with loss of lock written as 0.000
    int64_t maxlisted, overcap, under4;
    int64_t below; // satellites written at or below the mask
    int64_t gaps;
    double gapfrom, gaplen; // the longest gap: where it starts, how long, s
    double first, last;     // first and last epoch read, s from the start of GPS time
    double firstout;        // the first epoch written, s from the start of GPS time
    std::vector<std::pair<std::string, int64_t>> prused; // pseudorange types used, by name
                                                         // in order of first use: satellites
    int64_t typechanges;  // event records that changed the observation types
    int64_t typeline;     // the line of the last of them
    std::string typesnow; // the GPS types from it on
    std::string cut;      // the file ended early: where, and what was left out
};

// a satellite of an epoch the program can use
struct cand {
    int16_t prn;
    int16_t src; // index in the source epoch
    int eph;     // index of the program's record
    double elev; // degrees (NaN when no reference position is known yet)
    double x[3]; // the satellite's Earth-fixed position the elevation was found from, m
    bool up;     // above the program's elevation mask (or not known to be below)
    std::string_view pr;
    int prtype;
    const char *rec;
    int64_t line;
};

// the four of least GDOP last found, kept for 5 minutes while they stay usable
struct gdopcache {
    bool valid;
    double t; // the time of week they were found at, s
    int16_t prn[4];
};

struct receiver {
    std::string path, stem;
    obsreader rd;
    std::vector<int> prlist, l1list, l2list, p2list; // GPS type indices in order of preference
    std::string prfirst; // the header's first pseudorange type (C1, C1C, ...)
    obsepoch e;
    bool have; // e holds the next epoch
    bool hasref, fixtried;
    double ref[3];
    std::string refsrc;
    std::string marker;
    std::vector<std::string> sitelines; // MARKER NAME etc. of a pending site change
    double interval;                    // s: the header's, else the first difference met
    double lastt;                       // last data epoch read
    bool anyread;
    stats st;
    std::unique_ptr<cli::outfile> out; // the observation file, from the first epoch written
    std::string buf;                   // output of the current epoch
    gdopcache gcache;
    int yy; // the first epoch's two-digit year: the files' names
};

// the stem of a receiver's files when --name does not give it: its MARKER NAME, else the station
// part of its file's name (SSSSMRCCC of today's long names, ssss of ssssdddf.yyt, else the name
// before its first dot), lower-cased and made a file name (blanks and other characters as '_');
// fallback when neither gives one (standard input without a marker name)
std::string stemof(const std::string &marker, const std::string &path, const char *fallback);
// opens a receiver's observation file and takes the types it will use (stem "": stemof with
// fallback): 1 good, 0 failed (message said)
int open(receiver &r, const std::string &path, const std::string &stem, const char *fallback);
// the next data epoch into r.e (event records and cycle-slip records handled on the way): 1,
// 0 the end, -1 bad input (message said)
int fetch(receiver &r);

// the 14 characters of an observation's value: blank, or F14.3 text (blanks, a sign, digits
// and one point)
bool blankfield(const char *p);
bool goodvalue(const char *p);

// ---- the program's view: its store, the usable satellites and their order ----------------

// The program keeps one record per satellite, chosen by the store's rule (ephage: the least age
// from the epoch of its last build, full GPS times, the first read on a tie), rebuilt when an
// epoch lies more than ephspan from that build (ephdist). Knowing its choice tells which
// satellites it will be able to use.
struct store {
    const navset *ns;
    const std::vector<std::vector<int>> *byprn; // record indices of each PRN, in written order
    bool built;
    double tlast;  // time of week of the last build, s
    int32_t wlast; // and its GPS week
    std::array<int, 100> pick;
};

// the GPS week and time of week (s) of an epoch as the program reads them from its epoch line
struct gpstime {
    int32_t week;
    double tow;
};
gpstime programtime(const obsepoch &e);
// the store as the program has it when it reads an epoch at t
void advance(store &s, gpstime t);
// the epoch's usable GPS satellites with their ephemerides (those dropped counted in r.st)
void candidates(receiver &r, const store &s, std::vector<cand> &out);
// whether every value the candidates' copied fields hold is a number (else said, with its line)
bool checkfields(const receiver &r, const std::vector<cand> &cs);
// the reference position for the elevations: the header's, checked against a first fix of the
// receiver's own (at time of week t)
void reference(receiver &r, const std::vector<cand> &cs, const navset &ns, double t);
// the candidates' elevations seen from the reference, and whether each is above the mask (deg)
void elevations(receiver &r, std::vector<cand> &cs, const navset &ns, double t, double mask);

// the satellites in the order given: usable ones (above the mask) first, then the rest; with
// gdop the four of least GDOP first (found again after 5 minutes, or when one is no longer up).
// Where more are usable than an epoch has places (cap), the places go to the highest: with
// gdop and elevation they come first anyway, with prn and file the highest cap keep their
// order in front of the others.
void arrange(std::vector<cand> &cs, order ord, receiver &r, double t, size_t cap);
// a pair's epochs: the satellites both receivers can use first, in the stationary one's order
void paired(std::vector<cand> &station, std::vector<cand> &rover);
// the four of least GDOP (gdop4's figure) among the satellites at pos seen from x0: their
// indices in ascending order, the earliest such four (in the order a < b < c < d) on a tie;
// false when there are fewer than four or none rates (best untouched)
bool leastgdop(const std::vector<std::array<double, 3>> &pos, const double (&x0)[3],
               size_t (&best)[4]);

// ---- the written files ------------------------------------------------------------------------

// the satellites an epoch of the layout holds: 11 in the Leica one (a twelfth would reach the
// clock offset's columns), 12 in the Garmin one
size_t places(const prepopts &o);

// the epoch and its candidates (the first cap of them) in the layout; the first epoch opens
// the observation file and writes its header: 1 good, 0 the file cannot be made (said)
int writeepoch(receiver &r, const prepopts &o, const std::vector<cand> &cs);
// the navigation copy of a receiver, named after its observation file's year: false (said)
// when it cannot be made
bool writenav(cli::outfile &f, const navset &ns, const prepopts &o, const receiver &r);
// the station file alice: --station, else the stationary header's APPROX POSITION XYZ: false
// (said) when there is neither or it cannot be made
bool writealice(cli::outfile &f, const prepopts &o, const receiver &station);

// ---- the report -------------------------------------------------------------------------------

// a receiver's report on standard error (nothing with --quiet)
void report(const receiver &r, const prepopts &o);
// why a receiver gave no epoch to write, after its report
void noepochs(const receiver &r);
// that no epoch a receiver wrote has four usable satellites, with the counts of why, after its
// report
void nofix(const receiver &r, const prepopts &o);

// the share of the input read, shown on a terminal while a conversion takes long
struct progress {
    bool on;
    double start, last; // s, the platform's clock
    bool shown;
};
// the progress line: the share of the file read, or for a pipe the megabytes read, and the
// epochs
std::string progresstext(const receiver &r);
void tick(progress &p, const receiver &r);
void untick(progress &p);

// ---- the conversion ---------------------------------------------------------------------------

// converts the observation file(s) of o with the navigation set, writes every output file and
// the report: 0 done, 1 failed (message said, nothing left behind, no file replaced)
int convert(const prepopts &o, navset &ns);

} // namespace tv::prep
