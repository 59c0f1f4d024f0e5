// tools/figures/figures.h: the statistics of a fix file's sites, and the errors of its fixes
// against a known position or a simulated recording's truth
//
// Shared by talvex-stats and talvex-report. The co-ordinate arithmetic is the simulator's (its
// library uses none of the program's code), so a fault in the program's conversions cannot hide
// in the figures that judge it.
#pragma once
#include "tools/fixfile/fixfile.h"
#include "tools/sim/sim.h"
#include <string>
#include <utility>
#include <vector>

namespace tv::figures {

// ---- settings ---------------------------------------------------------------------------------

// what the fixes are compared with
struct truth {
    enum kinds { none, point, file, files } kind = none;
    tv::sim::llh at = {};               // point: the position (with differences: the true ones)
    std::vector<tv::sim::truthrec> tr1; // file: the receiver's; files: the stationary unit's
    std::vector<tv::sim::truthrec> tr2; // files: the roving unit's
    std::string what;                   // the position or the file names, for the reader
};

struct config {
    bool differences = false; // the fix lines hold roving minus stationary differences
    double scalelat = 0.0;    // differences: latitude (degrees) and height (m) at which degrees
    double scaleh = 0.0;      // of a difference become metres
    double outlierk = 5.0;    // outliers: farther from the median than outlierk times the
    double outliermin = 1.0;  // median distance, and than outliermin metres
    truth tr;
};

// the truth named on the command line: each entry the words of one --truth (three numbers a
// position: latitude, longitude in degrees and height, or Earth-centred X Y Z in metres, either
// within nearground of the ellipsoid; with differences the true differences; one word a truth
// file); two files only with differences (the stationary unit's, then the roving unit's).
// false with err set; usage tells a wrong command line (true) from a file that could not be
// read (false).
constexpr double nearground = 100e3; // m
bool loadtruth(const std::vector<std::vector<std::string>> &args, bool differences, truth &out,
               std::string &err, bool &usage);
// with differences: the latitude and height at which they become metres: lat when it is finite,
// else the alice file beside the fix file (the stationary unit's position, as the program reads
// it), else the first epoch of the stationary unit's truth file. false with err set when none
// gives one.
bool scaleat(config &cfg, double lat, const std::string &fixpath, std::string &err);
// everything a statistics run (talvex-stats, talvex-report) reads before it works: the truth,
// the fix and marker files (markpath as readset takes it), the observation file (obspath, or
// the one beside the fix file when "", which may be missing) and the scale latitude (lat NaN
// when not given; only with differences). The fix lines are checked against the observation
// file's position (fixfile::kindcheck; note gets its note). 0 when all is read, else the exit
// status with err: 2 a wrong command line, 1 a file that could not be read, a fix file without
// any fix, or fix lines that are not what the command line says
int loadrun(const std::vector<std::vector<std::string>> &truths, double lat,
            const std::string &fixpath, const std::string &markpath, const std::string &obspath,
            config &cfg, fixfile::fixset &set, fixfile::obsinfo &obs, std::string &note,
            std::string &err);

// ---- results ----------------------------------------------------------------------------------

struct enu {
    double e, n, u; // m east, north, up
};

struct trio {
    double median, p95, max; // m; NaN when there is no value
};

struct truthstats {
    long n;         // fixes compared
    long unmatched; // converged fixes with no truth epoch within 0.5 s
    enu bias;       // the mean of the errors: the site mean's offset from the truth
    trio hor, ver, d3;
};

// what a solution file's epochs add to a block's figures
struct solfigs {
    bool sol;                        // the block is of a solution file's epochs
    long byq[7];                     // its epochs by quality (1 fixed ... 6 ppp; byq[0] unused)
    double nsmed;                    // satellites used: the median,
    int nsmin, nsmax;                // the fewest and the most
    bool bysys;                      // the file counts them by system:
    double sysmed[fixfile::nsolsys]; // the median count of each system (NaN: the file says none)
    int sysmax[fixfile::nsolsys];    // and the most
    enu sigrms;                      // the root mean square of the epochs' own standard
                                     // deviations east, north, up, m (to set beside sd)
    enu sigmed;                      // their medians, m
    double agemed, agemax;           // age of differential, s, over the epochs that have one
    double ratiomed, ratiomin;       // the ratio over the fixed epochs that give one
    double firstgps, lastgps;        // the first and last epoch, s of GPS time
};

// One site's (or the whole file's) figures. Everything is over the converged fixes; a figure
// that cannot be formed (no fix, a standard deviation of one fix) is NaN.
struct block {
    std::string name;
    bool named;
    long fixes;                     // fix lines
    long nan;                       // of those, not converged
    double first, last;             // time of week of the first and last fix line, s
    double meanlat, meanlon, meanh; // degrees, m (differences: the mean differences)
    double medlat, medlon, medh;
    enu meanm, medm;   // differences only: the mean and median differences in metres
    enu sd;            // standard deviations (divisor n - 1) in the local horizontal plane at the
                       // mean, m
    double cep50, r95; // median and 95th percentile of the horizontal distance from the mean, m
    double drms2;      // 2 sqrt(sd.e^2 + sd.n^2), m
    double v95;        // 95th percentile of the vertical distance from the mean, m
    double gdopmed, gdopmax;
    std::vector<std::pair<int, long>> sats; // PRN and the fixes that used it, by PRN
    double outlimit;                        // the outlier distance, m
    std::vector<double> outliertimes;       // time of week of each outlier, s
    std::vector<long> outlierlines;         // and its line in the fix file
    bool hastruth;
    truthstats truth;
    int quality; // the quality the block is of (0: every epoch)
    solfigs sf;  // a solution file's
};

// one converged fix seen from a reference: for the plots
struct point {
    double t;       // time of week made continuous across a week end from the site's first fix
    double e, n, u; // m from the reference
    const fixfile::fixrec *fix;
};

// the figures of the fixes f[0..n)
block summarise(const std::string &name, bool named, const fixfile::fixrec *f, long n,
                const config &cfg);
// a solution file's figures per quality: a block for each quality that f[0..n) holds, in the
// order 1 fixed, 2 float, 3 sbas, 4 dgps, 5 single, 6 ppp (named by qname)
std::vector<block> byquality(const fixfile::fixrec *f, long n, const config &cfg);
// a fix's error against the truth (east, north, up, m): false when the truth has none for it
bool errorof(const fixfile::fixrec &f, const config &cfg, enu &e);
// the converged fixes of f[0..n) about the block's mean, or about the truth when one is set
// (then a fix without a truth epoch is left out)
std::vector<point> points(const fixfile::fixrec *f, long n, const config &cfg, const block &b);

// a time of week as "Tue 08:00:00" (fractions of a second shown when there are any), "-" for NaN
std::string weektime(double t);

// ---- the pieces, for their tests --------------------------------------------------------------

// the value below which a fraction p of the values lie, interpolated linearly between the
// sorted values (rank p (n - 1) from 0); NaN when v is empty; sorts v
double quantile(std::vector<double> &v, double p);
// east, north, up of a position from a reference position (both geodetic), m: through
// Earth-centred co-ordinates, rotated into the reference's local horizontal plane
enu local(tv::sim::llh at, tv::sim::llh ref);
// a difference's metres: latitude and longitude differences (degrees) scaled at the latitude and
// height of cfg, the height difference as it is
enu metres(double dlat, double dlon, double dh, const config &cfg);
// x brought into (-180, 180]
double wrap180(double x);

} // namespace tv::figures
