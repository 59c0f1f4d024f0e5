// observations/observations.h: observation header, epoch reader, marker file, epoch pairing
#pragma once
#include "ephemeris/ephemeris.h"
#include "numerics/numerics.h"
#include "platform/platform.h"
#include <cstdint>

namespace tv {

// ---- observation header -----------------------------------------------------------------------

struct infotype {
    char rtype[40];     // receiver type: "Leica", "Garmin" or "Unknown"
    int16_t rtypen;     // 1 Leica, 2 Garmin, 0 unknown
    int16_t colums;     // numbers per observation line: 6 Leica, 2 Garmin
    int16_t ntypes;     // observation types found on the types line, 0..10
    int16_t gindex[10]; // code index (into refstr, description) of each type in line order
};

extern const char refstr[21];             // "L1L2C1C2P1P2D1D2T1T2"
extern const char *const description[10]; // text of each code index
extern infotype info, info1, info2;       // mode 0; stationary and roving in modes 1, 2

// finds the "# / TYPES OF OBSERV" line among the first 20 lines of the named file and fills inf:
// 1 found, 0 not (message printed when the file opened but had no types line)
int16_t datypes(const char *name, infotype &inf);

// What a RINEX file's header says of the file as a whole, for checks before a run: which RINEX it
// is and of what, whether it is packed, its observation types and its approximate position.
struct rnxhead {
    char version[10]; // columns 0..8 of "RINEX VERSION / TYPE" without blanks ("2.11"), or ""
    char filetype;    // column 20 of that line: 'O' observation, 'N' navigation; 0 without it
    char packing[16]; // "gzip", "compress", "compact RINEX" (none of them read here), or ""
    int16_t ntypes;   // the count of "# / TYPES OF OBSERV" as written; -1 when there is none
    char types[64];   // the codes of that line, blank-separated
    int16_t typeline; // the number of that line (the reader looks at the first 20 only)
    int16_t hasxyz;   // 1: "APPROX POSITION XYZ" present and not zero
    double xyz[3];    // that position, m
    int16_t hasfirst; // 1: "TIME OF FIRST OBS" holds a date and time
    double first;     // it, s from the start of GPS time (1980-01-06 00:00)
};
// reads the header of the named file (up to "END OF HEADER", at most 1000 lines) into h: 1 read,
// 0 the file cannot be opened (txwhy says why)
int16_t rdhead(const char *name, rnxhead &h);

// ---- epoch reader -----------------------------------------------------------------------------

// current epoch: mode 0; stationary; roving
extern thread_local constinit matrix xobs, xobs1, xobs2;
extern txfile obsfile, obsfile1, obsfile2; // open observation files
// the files this thread's epoch reader reads as the stationary and the roving receiver's (their
// tallies, their every-satellite records, the roving one's marker lines): obsfile1 and obsfile2,
// unless a reader working ahead on files of its own points them there
extern thread_local constinit txfile *rdfile1, *rdfile2;

// what the filters of one receiver met
struct smoothtally {
    int32_t sateps;  // satellite-epochs with a code
    int32_t dualeps; // ... of which with both frequencies' codes and phases
    int32_t slips;   // filters started again on a jump of the code or the geometry-free phase
    int32_t gaps;    // ... after a gap, or a phase that was missing
};

// what the reader of each observation file met, for the run's summary
struct readtally {
    int32_t epochs;   // epochs delivered
    int32_t rejected; // epochs abandoned: an observation line with the wrong count of numbers,
                      // or an epoch cut short by the end of the file
    int32_t firstrej; // line number of the first abandoning line (0 when none)
    smoothtally sm;   // what the smoothing filters met (the all-in-view solver)
};
extern thread_local constinit readtally tally, tally1, tally2; // obsfile; obsfile1; obsfile2
// where this thread's epoch reader hands the lines holding "MARKER NAME" that it meets: to
// domarkers when null, else to this function (a reader working ahead keeps them for later)
using markerfn = void (*)(const char *line);
extern thread_local constinit markerfn markerhook;
// reads the next epoch of f into aobs: 1 read, 0 none (end of file or unknown receiver type)
int16_t robs(txfile &f, infotype &inf, matrix &aobs);
int16_t rleica(txfile &f, infotype &inf, matrix &aobs);
int16_t rgarmin(txfile &f, infotype &inf, matrix &aobs);
// reads a satellite count and the satellite numbers (G becomes blank in place) into v: up to
// 13 integers are read, the first 10 kept; 1 when the count matches the numbers that follow
int16_t satstr2v(vector &v, char *text);

// ---- every satellite of an epoch --------------------------------------------------------------
// The epoch matrix keeps the first 8 satellites; the all-in-view solver wants every one the epoch
// line lists, with every number of its observation line. The reader keeps them here when keepall
// is set (it costs the copying of each line's numbers).

constexpr int16_t allcap = 12; // satellites an epoch line lists at most

struct epochall {
    int16_t n;           // satellites of the epoch (0..12)
    int16_t colums;      // numbers per satellite: 6 (Leica) or 2 (Garmin)
    int16_t prn[allcap]; // their PRNs in epoch-line order
    double v[allcap][6]; // their observation lines: Leica C1 L1 S1 L2 S2 P2, Garmin C1 L1
};
extern int16_t keepall; // 1: the reader fills xall, xall1, xall2 (0 at start)
// every satellite of the current epoch: mode 0; stationary; roving
extern thread_local constinit epochall xall, xall1, xall2;

// ---- carrier smoothing ------------------------------------------------------------------------
// Each satellite's code is smoothed by its carrier phase (a Hatch filter): the phase follows the
// range's change to millimetres, the code gives its level. On two frequencies the filters are
// those of the ionosphere-free code (smoothed by the ionosphere-free phase) and of the L1 code
// smoothed by the divergence-free phase (which changes with the L1 code's own ionosphere), so
// neither drifts from its code as the ionosphere changes and both may average over long windows;
// on one frequency the L1 phase runs ahead of the code by twice the ionosphere's change, so its
// window is kept short. The filters see only the observations, never a fix: the same epochs give
// the same smoothed codes whatever the processing does with them.

constexpr double fl1 = 1575.42e6;                   // GPS L1 frequency, Hz
constexpr double fl2 = 1227.60e6;                   // GPS L2 frequency, Hz
constexpr double gam12 = (fl1 / fl2) * (fl1 / fl2); // the L2 ionosphere over the L1 one, 1.6469
// the ionosphere-free combination of L1 and L2 values a1, a2 (m): (gam a1 - a2) / (gam - 1)
inline double ionfree(double a1, double a2)
{
    return (gam12 * a1 - a2) / (gam12 - 1.0);
}

struct smoothcfg {
    double window;  // s: the filters of two frequencies average over this (0: no smoothing)
    double window1; // s: the single-frequency filter's window (at most window)
    double cmcmax;  // m: a code farther than this from its carried-on smoothed value is a slip
    double gfmax;   // m: a change of the geometry-free phase beyond this (and 1 mm/s) is a slip
    double gapmax;  // s: a satellite missing longer than this starts its filters again
};
extern smoothcfg smcfg; // the run's settings (no smoothing until set)

// one satellite of an epoch, as the solver takes it
struct satmeas {
    int16_t prn;
    int16_t ss;  // signal strength digit of L1, 1..9 (0 not known)
    int32_t n1;  // epochs the L1 code's filter holds (1: the raw code)
    int32_t nif; // epochs the ionosphere-free filter holds (0: no second frequency)
    double p1;   // L1 code, m: smoothed when n1 > 1 (0: none)
    double pif;  // ionosphere-free code, m: smoothed when nif > 1 (0: none)
    double ilev; // L1 ionospheric delay the two frequencies measure, m, levelled over ngf epochs:
                 // the geometry-free phase, set to the mean level of the geometry-free code, with
                 // the satellite's and the receiver's inter-frequency biases still in it (0: none)
    int32_t ngf; // epochs of its arc (0: none)
    double c1;   // this epoch's L1 code as read, m, and its L1 phase, cycles (0: none): the same
    double l1;   // numbers under two PRNs are one satellite's
};
struct epochmeas {
    int16_t n; // satellites
    satmeas s[allcap];
};
// the smoothed codes of the current epoch: mode 0; stationary; roving
extern thread_local constinit epochmeas xmeas, xmeas1, xmeas2;

// one receiver's filters, by PRN
struct smoother {
    struct track {
        double t;    // time of week of the last epoch seen, s
        double p1s;  // smoothed L1 code, m
        double pifs; // smoothed ionosphere-free code, m
        double ph1;  // L1 phase, m
        double ph2;  // L2 phase, m (0: none)
        int32_t n1;  // epochs in the L1 filter (0: none)
        int32_t nif; // epochs in the ionosphere-free filter (0: none)
        int32_t ngf; // epochs of the geometry-free arc (0: none)
        double gfo;  // mean of the geometry-free code less the geometry-free phase over it, m
    } trk[100];
    double interval; // the shortest epoch spacing seen, s (0: none yet)
    double tlast;    // the last epoch's time of week, s
};
extern smoother smo, smo1, smo2; // obsfile; obsfile1; obsfile2

// A code is taken where it could be a receiver's on or near the Earth whatever its clock: not 0
// (missing) and within codemax of zero (a receiver clock within about a second of GPS time; the
// fix estimates the clock, and its first, robust step finds a code that disagrees with the
// others). Two frequencies are one satellite's only while their codes lie within gfcodemax of
// each other: the ionosphere puts L2 at most some tens of metres behind L1.
constexpr double codemax = 3e8;     // m
constexpr double gfcodemax = 150.0; // m
// every satellite of the epoch ea at time of week t through the filters of sm, into out; what
// the filters met counted in tl
void smoothepoch(smoother &sm, const epochall &ea, double t, epochmeas &out, smoothtally &tl);

// ---- marker file ------------------------------------------------------------------------------

extern thread_local constinit int32_t totalfixes; // fixes shown in this run
extern thread_local constinit int32_t presfixes;  // fixes shown since the last "MARKER NAME" line
extern char prevstr[102];                         // code text of the current site
extern char presstr[102];                         // code text of the name just met
extern char mkfilenm[80];                         // marker file name

// the sites whose marker lines were written, in order, for the run's summary: the first
// sitecap of them by name; nsites counts them all
constexpr int32_t sitecap = 1000;
struct sitecount {
    char name[21]; // the site name as written in the marker line, 20 characters
    int32_t fixes; // the count of its marker line
};
extern sitecount sitelist[sitecap];
extern int32_t nsites;
// acts on a line holding "MARKER NAME": writes the line of the site left (once fixes exist)
// and starts the new site; returns 0
int16_t domarkers(const char *line);
// the trimmed site name before the first "MARKER" into dest; returns 0
int16_t striso(char *dest, const char *line);
// the code text of src (" c1 c2 ... cn ") into dest; returns 0
int16_t str2asc(char *dest, const char *src);

// ---- epoch pairing of two receivers ----------------------------------------------------------

// time of week of the current stationary and roving epochs, s
extern thread_local constinit double tobs1, tobs2;
// advances both files (each at most once per turn) to epochs whose times, rounded to the second
// and taken within the week, agree: nonzero when paired, 0 when either file has ended
int16_t equaltimes();
// the same pairing over epochs that next(1) reads into xobs1 and next(2) into xobs2 (1 read, 0
// that file has ended), for a reader that takes them from elsewhere than the open files
int16_t pairnext(int16_t (*next)(int16_t unit));

} // namespace tv
