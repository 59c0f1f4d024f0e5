// solution/solution.h: position fix, GDOP and elevation, satellite selection, differential
// corrections
#pragma once
#include "ephemeris/ephemeris.h"
#include "numerics/numerics.h"
#include <cstdint>

namespace tv {

// ---- records ----------------------------------------------------------------------------------

struct rinex {
    double t;      // epoch time, s of the GPS week
    double prs[4]; // pseudoranges of the four selected satellites, m
};

extern vector xjohannesburg;        // starting point of every fix: x, y, z in m and clock 0
extern vector rl;                   // reference position of the selection, m
extern matrix csats;                // satellite positions of the last fix, 4 by 3, m
extern rinex cobs;                  // clock-corrected pseudoranges of the last fix
extern rinex anobs, anobs1, anobs2; // selected observations: mode 0; stationary; roving
extern double gdop0, gdop1, gdop2;  // GDOP of the last fix: mode 0; stationary; roving

// ---- position fix -----------------------------------------------------------------------------

// fix from four pseudoranges: xx[0..3] = x, y, z (m) and clock term (s), *xdop the GDOP; 1
// converged, 0 not (xx[0..3] = 0). Transmission times come from the pseudoranges of *ttx
// (obs itself when null).
int16_t findrec(rinex obs, const ephemeris (&alleph)[4], vector &xx, double *xdop,
                const rinex *ttx = nullptr);
// satellite positions at transmission time, 4 by 3
matrix fsats(const rinex &obs, const ephemeris (&alleph)[4]);
// one Newton step from x0 with satellite matrix s and corrected pseudoranges prs; the step
// fails (err = 1) when the 4 by 4 inversion does
vector findk(const matrix &s, const vector &prs, const vector &x0);

// ---- GDOP and elevation -----------------------------------------------------------------------

double gdop(const matrix &s, const vector &x0); // GDOP of the four rows of s seen from x0
double elevation(vector &s, vector &p);         // degrees; sets s.n = p.n = 3
int16_t onesat(vector &s, const ephemeris &oneph, double t); // position at t less the clock

// ---- satellite selection ----------------------------------------------------------------------

extern int16_t zthesats[20]; // cell 0 the candidate count C, cells 1..C the PRNs
extern double zanobs[20];    // candidate pseudoranges, m
extern ephemeris *zaeph[20]; // candidate store records
extern int16_t thesats[4];   // selected PRNs
extern ephemeris aeph[4];    // selected ephemerides (copies)

extern const int16_t L1[1][4], L2[5][4], L3[15][4], L4[35][4], L5[70][4];

int16_t checkselect();  // selection for xobs: 4 when four were chosen, else the count left
int16_t maskselect();   // elevation mask over the candidate list; returns 1
int16_t dopselect();    // least-GDOP four of the candidate list; returns 1
int16_t maskselect12(); // the mask over the common list; returns 1
int16_t dopselect12();  // the least-GDOP four of the common list; returns 1

// ---- differential corrections -----------------------------------------------------------------

extern vector rc;     // station latitude, longitude (degrees) and height (m)
extern vector rcr;    // station x, y, z, m
extern matrix csats1; // satellite positions of the stationary fix
extern rinex cobs1;   // corrected pseudoranges of the stationary fix
extern vector rs;     // station-to-satellite ranges, m
extern vector re;     // range corrections, m
extern rinex anobsrr; // roving observation with corrected pseudoranges

// reads the station file: 1 good (rc filled), 0 cannot be opened, -1 corrupted
int16_t ralice(const char *name, vector &r);
// the corrections of the pair in cobs/csats into anobsrr from anobs2; returns 1
int16_t prcorrect();

} // namespace tv
