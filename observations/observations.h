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
};
// reads the header of the named file (up to "END OF HEADER", at most 1000 lines) into h: 1 read,
// 0 the file cannot be opened (txwhy says why)
int16_t rdhead(const char *name, rnxhead &h);

// ---- epoch reader -----------------------------------------------------------------------------

// current epoch: mode 0; stationary; roving
extern thread_local constinit matrix xobs, xobs1, xobs2;
extern txfile obsfile, obsfile1, obsfile2; // open observation files

// what the reader of each observation file met, for the run's summary
struct readtally {
    int32_t epochs;   // epochs delivered
    int32_t rejected; // epochs abandoned: an observation line with the wrong count of numbers,
                      // or an epoch cut short by the end of the file
    int32_t firstrej; // line number of the first abandoning line (0 when none)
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

} // namespace tv
