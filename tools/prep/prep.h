// tools/prep/prep.h: talvex-prep, today's receiver files converted into the two layouts the
// program reads: the options, the navigation set, the conversion and its report
#pragma once
#include "ephemeris/ephemeris.h"
#include "tools/rinex/rinex.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// ---- options ----------------------------------------------------------------------------------

enum order { ordfile, ordprn, ordelevation, ordgdop };

struct prepopts {
    std::string out;         // folder of the written files
    std::string name, rover; // file stems
    bool pair, garmin, alice, force, quiet;
    order ord;
    bool hasfrom, hasto;
    std::string fromtext, totext; // --from, --to as given
    int every;                    // keep every N-th epoch (1: all)
    bool hasstation;
    double station[3];            // --station: latitude, longitude (degrees), height (m)
    std::vector<std::string> obs; // observation files (two with --pair)
    std::vector<std::string> nav; // navigation files
};

// the names of the orders, for the options and the report
extern const char *const ordernames[4];

// ---- navigation -------------------------------------------------------------------------------

struct navset {
    std::vector<navrecord> recs;   // merged, in time order, duplicates removed: what is written
    std::vector<ephemeris> eph;    // each as the program will read it from the written file
    std::vector<std::string> text; // each record's lines as written
    int64_t read, duplicates, rejected, other, otherkinds, blanks;
    std::string ion[2], leap;
};

// reads and merges the navigation files, reporting each: 1 good, 0 failed (message printed)
int navload(const prepopts &o, navset &ns);

// ---- conversion -------------------------------------------------------------------------------

// converts the observation file(s) of o with the navigation set, writes every output file and
// the report: 0 done, 1 failed (message printed, nothing left behind)
int convert(const prepopts &o, navset &ns);

// the four of least GDOP (gdop4's figure) among the satellites at pos seen from x0: their
// indices in ascending order, the earliest such four (in the order a < b < c < d) on a tie;
// false when there are fewer than four or none rates (best untouched)
bool leastgdop(const std::vector<std::array<double, 3>> &pos, const double (&x0)[3],
               size_t (&best)[4]);

// a time given to --from or --to ("YYYY-MM-DD hh:mm:ss", "YYYY-MM-DDThh:mm:ss", "YYYY MM DD hh
// mm ss" or "hh:mm[:ss]" on the day of day0): seconds from the start of GPS time, or false
bool parsetime(const std::string &s, double day0, double &t);

// the program name in messages
extern const char *const progname;

} // namespace tv
