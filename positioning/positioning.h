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
#include <cstdint>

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

} // namespace tv::pos
