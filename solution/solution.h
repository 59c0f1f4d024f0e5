// solution/solution.h: position fix, GDOP and elevation, satellite selection, differential
// corrections
#pragma once
#include "ephemeris/ephemeris.h"
#include "numerics/numerics.h"
#include "observations/observations.h"
#include <cstdint>

namespace tv {

// ---- records ----------------------------------------------------------------------------------

struct rinex {
    double t;      // epoch time, s of the GPS week
    double prs[4]; // pseudoranges of the four selected satellites, m
};

// The records a pass works on are thread_local: a thread that makes passes ahead of the driver
// (session's processing ahead) has its own, and what is set once at the start stays shared.
extern vector xjohannesburg;                // starting point of every fix: x, y, z in m and clock 0
extern thread_local constinit vector rl;    // reference position of the selection, m
extern thread_local constinit matrix csats; // satellite positions of the last fix, 4 by 3, m
extern thread_local constinit rinex cobs;   // clock-corrected pseudoranges of the last fix
// selected observations: mode 0; stationary; roving
extern thread_local constinit rinex anobs, anobs1, anobs2;
// GDOP of the last fix: mode 0; stationary; roving
extern thread_local constinit double gdop0, gdop1, gdop2;

// ---- position fix -----------------------------------------------------------------------------

// fix from four pseudoranges: xx[0..3] = x, y, z (m) and clock term (s), *xdop the GDOP; 1
// converged, 0 not (xx[0..3] = 0; also when a Newton step cannot invert, GDOP then at the
// estimate before it). Transmission times come from the pseudoranges of *ttx (obs itself when
// null; its t is not read). Leaves csats and cobs.
int16_t findrec(rinex obs, const ephemeris (&alleph)[4], vector &xx, double *xdop,
                const rinex *ttx = nullptr);
// the acceptance of the last step: 1 when each of x, y, z moved from prev by at most 1e-10
// relatively and the clock term is finite; 0 otherwise (a zero or NaN divisor included)
int16_t fixok(const vector &x, const vector &prev);
// satellite positions at transmission time, 4 by 3
matrix fsats(const rinex &obs, const ephemeris (&alleph)[4]);
// one Newton step from x0 with satellite matrix s and corrected pseudoranges prs; the step
// fails (err = 1) when the 4 by 4 inversion does
vector findk(const matrix &s, const vector &prs, const vector &x0);

// ---- GDOP and elevation -----------------------------------------------------------------------

// GDOP of the four rows of s seen from x0 (first three elements); a singular normal matrix
// gives the square root of its own trace (about 6e8)
double gdop(const matrix &s, const vector &x0);
// the same on plain arrays, the same operations in the same order (the selection's form)
double gdop4(const double (&s)[4][3], const double (&x0)[3]);
// elevation in degrees of s seen from p, against the plane normal to p's radius; sets
// s.n = p.n = 3; NaN when p is the Earth's centre
double elevation(vector &s, vector &p);
// position of the satellite at t less its clock offset into s; returns 1
int16_t onesat(vector &s, const ephemeris &oneph, double t);

// The GDOP rating of the selection in pieces, for a converter that orders satellites as the
// program will choose them: the very operations of gdop4, formed once per satellite and summed
// per four. One satellite's share: the products H[i] H[j] (i <= j, upper triangle in row order)
// of its row of H (the unit vector from the satellite towards x0, and the clock column -c).
struct hprod {
    double p[10];
};
void hrow(hprod &h, const double (&s)[3], const double (&x0)[3]);
// The normal matrices of fours of satellites, each element the sum from 0.0 over the four in
// order, as gdop4 forms it; the partial sums after the first, second and third satellite are
// kept, and a four that begins with the same satellites as the one before continues from them
// (the very same numbers).
struct normals {
    double s[3][10]; // partial sums after the first 1, 2, 3 satellites of the last four
    int16_t q[3];    // those satellites; -1 when none (set them so before the first four)
};
// the upper triangle of the normal matrix of the four satellites q of h into u
void normal(normals &nm, const hprod *h, const int16_t *q, double (&u)[10]);
// the GDOP of eight normal matrices (upper triangles) as gdop4 gives it: the square root of the
// trace of the inverse, of the matrix itself where it is singular
void rate8(const double (&u)[8][10], double (&g)[8]);

// ---- satellite selection ----------------------------------------------------------------------

// cell 0 the candidate count C, cells 1..C the PRNs
extern thread_local constinit int16_t zthesats[20];
extern thread_local constinit double zanobs[20];    // candidate pseudoranges, m
extern thread_local constinit ephemeris *zaeph[20]; // candidate store records
extern thread_local constinit int16_t thesats[4];   // selected PRNs
extern thread_local constinit ephemeris aeph[4];    // selected ephemerides (copies)
extern double elmask; // elevation mask, degrees: a candidate stays when strictly above (5)
// The mask's range, degrees: from the program's 5 (raised, never lowered) to below 90. Every
// command line that takes a mask (talvex, talvex-prep) checks it here.
constexpr double maskmin = 5.0, maskmax = 90.0;
// whether deg can be the elevation mask: maskmin <= deg < maskmax (NaN cannot)
bool maskok(double deg);
// A converged fix more than farheight from the ellipsoid's surface is no place a receiver can be
// (a wrong week's orbits, a pseudorange read from the wrong satellite's line): it is written as
// it is, but it never becomes the reference of the elevations, and it does not count among the
// first two fixes the mask waits for, so that one such fix cannot reject every later satellite.
constexpr double farheight = 100000.0; // m above or below the ellipsoid
// fixes shown so far whose reference fix lay farther than farheight from the ellipsoid
extern thread_local constinit int32_t offground;
// the elevation mask applies: more than one fix shown, those beyond farheight left out (before
// that the reference of the elevations is no fix yet, or one that was not the receiver's)
bool maskon();
// the notes this thread's selection printed so far: satellites rejected on elevation, and
// warnings of ephemerides more than 2.5 hours from the epoch ("oldish", "very old")
extern thread_local constinit int32_t elnotes, agenotes;

extern const int16_t L1[1][4], L2[5][4], L3[15][4], L4[35][4], L5[70][4];

// the satellites of an epoch matrix that the store holds, in epoch order: PRNs into zs[1..],
// pseudoranges into za, store records into ze; returns the count, also left in zs[0]
int16_t candidates(const matrix &aobs, int16_t (&zs)[20], double (&za)[20], ephemeris *(&ze)[20]);
// selection for xobs: 4 when four were chosen, else the count left (0..3); -1 when no four
// could be chosen from four or more (more than 8, or no row below 100000.0): then the selected
// set is stale and no age warnings are printed
int16_t checkselect();
int16_t maskselect(); // elevation mask over the candidate list (strictly above elmask); returns 1
// least-GDOP four of the candidate list into thesats, aeph, anobs.prs: 1 chosen; 0 when the
// count is not 4..8 ("Too many sats" message) or no row rates below 100000.0 (set untouched)
int16_t dopselect();
int16_t maskselect12(); // the mask over the common list; returns 1
// least-GDOP four of the common list into thesats, aeph, anobs1.prs, anobs2.prs; 0 as dopselect
int16_t dopselect12();
// the age warnings of the four selected ephemerides against the epoch time t, s
void agewarn(double t);

// ---- common satellites of two receivers ------------------------------------------------------

// cell 0 the count, cells 1.. the PRNs
extern thread_local constinit int16_t zthesats1[20], zthesats2[20];
// pseudoranges of the listed satellites, m
extern thread_local constinit double zanobs1[20], zanobs2[20];
extern thread_local constinit ephemeris *zaeph1[20], *zaeph2[20]; // their store records
extern thread_local constinit int16_t comcount;                   // entries of the common list
extern thread_local constinit int16_t comrec;                     // comcount capped at 4
extern thread_local constinit int16_t thesats1[20], thesats2[20]; // PRNs of the common satellites
// their stationary and roving pseudoranges, m
extern thread_local constinit double anobsx1[20], anobsx2[20];
extern thread_local constinit ephemeris *aephx[20]; // their records (from the stationary list)

int16_t checkselect1(); // stationary candidate list from xobs1 (at most 8); returns 1
int16_t checkselect2(); // roving candidate list from xobs2 (at most 8); returns 1
// common list (at most 19), mask, selection, age warnings; anobs1.t and t_now the stationary
// time, anobs2.t the roving one; returns comrec (0..4), or -1 when four or more common
// satellites gave no selection (more than 8, or no row below 100000.0; no age warnings)
int16_t commons12();

// ---- differential corrections -----------------------------------------------------------------

extern vector rc;                            // station latitude, longitude (degrees) and height (m)
extern vector rcr;                           // station x, y, z, m
extern thread_local constinit matrix csats1; // satellite positions of the stationary fix
extern thread_local constinit rinex cobs1;   // corrected pseudoranges of the stationary fix
extern thread_local constinit vector rs;     // station-to-satellite ranges, m
extern thread_local constinit vector re;     // range corrections, m
extern thread_local constinit rinex anobsrr; // roving observation with corrected pseudoranges

// reads the station file name (three lines, each led by a number: latitude, longitude in
// degrees, height in m) into r.a[0..2], r.n = 3: 1 good, 0 cannot be opened, -1 corrupted
// (a line missing, not led by a number, or not finite)
int16_t ralice(const char *name, vector &r);
// right after the stationary fix: cobs1, csats1 from cobs, csats; rs, re from rcr; anobsrr =
// anobs2 corrected by re, with anobs2's time; returns 1
int16_t prcorrect();

// ---- signal corrections -----------------------------------------------------------------------
// The corrected fix, used only when the user asks for it: the Earth's rotation during the signal's
// travel, the satellite clock's relativistic term and group delay, the broadcast ionosphere and a
// standard troposphere. These operations keep no state of their own and write no program-wide
// record (the orbit they evaluate through eph2uvw keeps its tables of recent records, as for
// every fix), so that epochs can be worked on side by side.

struct msats {
    double x[4][3]; // Earth-fixed positions at transmission, in the frame of that instant, m
    double dts[4];  // satellite clock offsets for L1: polynomial + relativistic term - TGD, s
};

// the four satellites of pseudoranges p (m) received at time of week t (s): each position at its
// transmission time t - p / c less its clock offset, and that offset
msats txsats(double t, const double (&p)[4], const ephemeris (&alleph)[4]);
// the satellite position s (m) turned about the Earth's axis by the Earth's rotation during the
// travel time tau (s): the position at transmission in the Earth-fixed frame of reception
void rotsat(const double (&s)[3], double tau, double (&r)[3]);
// azimuth (clockwise from north, 0..2 pi) and elevation (rad) of the point s seen from the point
// x (m), x at geodetic latitude lat and longitude lon (rad), against x's ellipsoidal horizon
void azel(const double (&x)[3], double lat, double lon, const double (&s)[3], double &az,
          double &el);
// L1 ionospheric delay (s) of the broadcast model ion for a receiver at geodetic latitude lat
// and longitude lon (rad), a satellite at azimuth az and elevation el (rad), GPS time t (s of
// the week)
double klobuchar(const ionpar &ion, double lat, double lon, double az, double el, double t);
// the standard atmosphere at height h (m) with relative humidity rh (0..1): pressure p (hPa),
// temperature tk (K) and partial pressure of water vapour e (hPa)
void stdatmos(double h, double rh, double &p, double &tk, double &e);
// Saastamoinen's zenith delay (m), hydrostatic and wet, in the standard atmosphere at geodetic
// latitude lat (rad) and height h (m) with relative humidity rh
double ztd(double lat, double h, double rh);
// the mapping from the zenith to elevation el (rad): 1.001 / sqrt(0.002001 + sin^2 el)
double tropmap(double el);
// tropospheric delay (m) for a receiver at geodetic latitude lat (rad) and height h (m) and a
// satellite at elevation el (rad): ztd at 70 % humidity times tropmap; 0 when el <= 0 or h lies
// outside -1000..10000 m
double tropo(double lat, double h, double el);
// the fix of findrec (same start, stop and acceptance tests, xx, *xdop and the return value
// alike) with every correction: the satellite clocks of txsats, and at every step the satellites
// turned into the frame of reception and their atmospheric delays at the current estimate (no
// ionosphere when ion.ok is 0). Transmission times from the pseudoranges of *ttx (obs when null).
// Up to 20 steps; leaves no record.
int16_t findrecm(rinex obs, const ephemeris (&alleph)[4], const ionpar &ion, vector &xx,
                 double *xdop, const rinex *ttx = nullptr);
// prcorrect with the corrections, for the station at st (x, y, z, m) and its observation obs1:
// rsm the modelled station ranges (satellites turned into the frame of reception), rem = rsm less
// the corrected station pseudoranges (clocks of txsats, atmospheric delays at st); returns obs2
// plus rem, with obs2's time, for findrecm with obs2 for the transmission times
rinex prcorrectm(const rinex &obs1, const rinex &obs2, const ephemeris (&alleph)[4],
                 const ionpar &ion, const vector &st, vector &rsm, vector &rem);

// ---- the all-in-view fix ----------------------------------------------------------------------
// Beside the four of least GDOP, a fix from every satellite above the mask by weighted least
// squares, with every signal correction, the ionosphere that the two frequencies measure, a
// robust start that finds gross errors, a residual test and the exclusion of faults. It keeps no
// state between epochs and writes no program-wide record, so that epochs can be worked on side by
// side; its settings come as a parameter.
//
// The rules an epoch goes through, in order (another estimator that follows them gives the same
// fixes):
// 1. The satellites: a record in the store that describes a possible orbit and clock (ephsane),
//    a code within codemax, the same code and phase as a satellite before it in the epoch (one
//    satellite under two PRNs: the second left out), in mode c a station's correction.
// 2. The robust start: the unweighted fix without the atmosphere, to a metre, from the starting
//    point. When a satellite's residual there exceeds gross, the fixes with one (then two)
//    satellites left out are tried, each needing five satellites or more that agree within gross
//    while those left out do not; of those that pass, the one of the least sum of squared
//    residuals is taken and its satellites are excluded. None passes: not fixable (the test
//    cannot pass).
// 3. The mask decided at that fix (unless it leaves fewer than four: then at the converged fix
//    alone); the atmosphere, the weights and the ionosphere's fit formed there and wherever the
//    estimate moves a metre; converged when a step is below 0.1 mm (40 steps at most); the mask
//    decided again at the converged fix, and the fix made again where it changed.
// 4. The test: with five satellites or more, the weighted sum of squared residuals against the
//    chi-square quantile of n - 4 degrees of freedom at alpha; while it fails and six or more
//    are in the fix, the satellite of the largest normalised residual (the w-test) is excluded
//    and the fix made again; five that fail cannot pass, nor a set that has lost maxexcl
//    satellites (the robust start's among them) and still fails.
// 5. After any exclusion the fix must keep five satellites or more, pass the test and have a
//    GDOP of at most gdopmax, or the epoch is not fixable (the test cannot pass).

enum : int16_t {
    ionmodel = 1,  // L1 codes, the broadcast ionosphere as it is
    ionscaled = 2, // L1 codes, the broadcast ionosphere scaled to the delays the two frequencies
                   // measure (as it is where fewer than three satellites have them)
    ionfreec = 3   // the ionosphere-free code where a satellite has both frequencies and its
                   // measured delay passes the fit's test (else L1 and the model)
};

struct wlscfg {
    int16_t weights; // 1: weights from the variance model (wlsvar); 0: all equal
    int16_t fde;     // 1: the robust start, the residual test, and the exclusion of the
                     // satellites that fail them
    int16_t iono;    // ionmodel, ionscaled or ionfreec
    double alpha;    // the test's false-alarm probability for a sound epoch
    double mask;     // elevation mask, degrees: a satellite must stand strictly above it
    double sigma;    // m: the code's noise at the zenith (the a of a^2 (1 + 1 / sin^2 E))
    double keep;     // the share of the code's variance that smoothing cannot take out
    double lambda;   // ionscaled: the share of a satellite's own measured delay, against the
                     // scaled model, in its correction
    double sigk;     // ionscaled: the model's own accuracy as a scale, the fit's prior about 1
    double sigb;     // ionscaled: m, a satellite's bias in its measured delay (its codes' biases)
    double ionout;   // ionscaled: a measured delay whose normalised departure from the fit of
                     // the others exceeds this is left out of the fit
    double gross;    // m: a residual of the robust start beyond this is a gross error
    double gdopmax;  // the largest GDOP of a fix after exclusions
    int16_t maxexcl; // the most satellites one epoch may lose to exclusions (more faults than
                     // that: not fixable)
    double limits[allcap + 1]; // the test's thresholds by degrees of freedom, for alpha (wlsinit)
};
// every setting at its default (the thresholds made)
wlscfg wlsdefaults();
// the test's thresholds for cfg.alpha into cfg.limits; after any change of alpha, before a fix
void wlsinit(wlscfg &cfg);

// what the variance of one range depends on
struct wlsterms {
    double el;    // elevation, rad
    int16_t ss;   // signal strength digit 1..9 (0 not known)
    int16_t dual; // the ionosphere-free code
    int16_t diff; // a differential range: a station's correction applied
    int32_t n;    // epochs the code's smoothing filter holds (1: the raw code)
    double ura;   // the record's user range accuracy, m (6 m where it gives none)
    double iono;  // the ionospheric correction applied, m
};
// the variance (m^2) of a range: the code's noise sigma^2 (1 + 1 / sin^2 E) with E at least
// 0.57 degrees, times 10^(0.3 (7 - ss)) with a signal strength, nine times on the
// ionosphere-free code, times 1 / n + keep when smoothed over n epochs; plus the URA squared,
// (half the ionospheric correction)^2 on L1 and (0.3 / (sin E + 0.1))^2 for the troposphere. A
// differential range: twice the code's part and (0.2 m)^2.
double wlsvar(const wlscfg &cfg, const wlsterms &q);
// the upper alpha quantile of the chi-square distribution of dof degrees of freedom (NaN for
// dof < 1 or alpha outside (0, 1))
double chi2q(double alpha, int dof);

// The residual test of a solution of four unknowns: the rows h of its design matrix, its
// residuals v and weights w for n satellites (at most allcap), and the inverse cov of its
// weighted normal matrix. chi2 the weighted sum of squared residuals; pass when there are four
// satellites (nothing to test) or chi2 is at most cfg.limits[n - 4]; worst the satellite of the
// largest normalised residual v^2 w / (1 - w h cov h'), the w-test squared, z its value (-1 and
// 0 where no satellite has a redundancy above 1e-9)
struct wtest {
    double chi2;
    int16_t pass;
    int16_t worst;
    double z;
};
wtest wlstest(const wlscfg &cfg, int n, const double (*h)[4], const double *v, const double *w,
              const double (&cov)[4][4]);

// one satellite in the ionosphere's fit
struct ionsat {
    double klob; // the broadcast model's L1 delay (without one, its slant factor), m
    double ilev; // the measured L1 delay less the satellite's group delay, m
    int32_t ngf; // epochs it was levelled over
    int16_t use; // in: 1 a candidate; out: 1 in the fit, 0 left out (it departs from the others)
};
struct ionfitres {
    double k;     // the model's scale (1 with the model's coefficients and no fit, 0 without)
    double b;     // the receiver's constant between its codes, m
    int16_t n;    // satellites in the fit (0: no fit, fewer than three candidates)
    int16_t nout; // candidates left out
};
// The delays the two frequencies measure fitted as k times the model's plus one constant b (the
// receiver's own bias between its codes): weights 1 / (sigb^2 + 0.6 / ngf), with the prior
// k = 1 +- sigk where there is a model (model true); k held to 0..5. While a candidate's
// normalised departure from the fit (the w-test of the fit) exceeds cfg.ionout, four or more are
// in it and fewer than cfg.maxexcl have been left out, the largest is left out and the fit made
// again. Fewer than three candidates, or a fit whose weighted squared departures (and the
// prior's) then fail the chi-square test at cfg.alpha: no fit (every candidate left out, nout
// counting them).
ionfitres ionfit(const wlscfg &cfg, ionsat *s, int n, bool model);

struct wlsfix {
    double x[4];          // x, y, z (m) and the receiver clock term (m)
    double gdop;          // of the satellites in the fix
    double chi2;          // the last test's weighted sum of squared residuals
    double ionk;          // the scale of the broadcast ionosphere used
    int16_t prn[4];       // the four satellites of the highest weight (0 where fewer)
    int16_t conv;         // 1 a fix that converged and passed the test
    int16_t why;          // 0 a fix; 1 fewer than four satellites; 2 no convergence; 3 the test
                          // cannot pass (or the fix after exclusions is not sound); 4 a
                          // singular geometry
    int16_t weak;         // why 3 because the fix after its exclusions was too weak (fewer than
                          // five satellites, or a GDOP above gdopmax)
    int16_t nsat;         // satellites in the fix
    int16_t nif;          // ... of which on the ionosphere-free code
    int16_t nmeas;        // ... of which with a measured delay in the scaled model's fit
    int16_t nlow;         // satellites below the mask
    int16_t nexcl;        // satellites excluded (by the robust start and the test)
    int16_t ngross;       // ... of which by the robust start
    int16_t excl[allcap]; // their PRNs
    int16_t nionout;      // measured delays left out of the ionosphere's fit (their PRNs)
    int16_t ionout[allcap];
    int16_t ionrej;         // the measured delays failed their test as a whole (none fitted)
    int16_t nbadeph;        // satellites left out for a record that is impossible (ephsane)
    int16_t badeph[allcap]; // their PRNs
    int16_t badwhy[allcap]; // and what ephsane found
    int16_t ndup;           // satellites left out as a repeat of another under a second PRN
    int16_t dup[allcap];    // their PRNs (the second)
};
// the fix of epoch m, received at time of week t, by the rules above: its clock and orbit at
// transmission, the Earth's rotation, the troposphere and the ionosphere (of ion, scaled by the
// measured delays, or none on the ionosphere-free code). corr, when given (by PRN), adds a
// station's corrections to the L1 codes and takes only the satellites that have one; allow, when
// given (by PRN), takes only the satellites it marks.
wlsfix wlssolve(const wlscfg &cfg, const epochmeas &m, double t, const ionpar &ion,
                const double *corr, const bool *allow);
// a station's corrections at its known position x (m) from its epoch m at t: by PRN the modelled
// range less the corrected L1 code (clock, rotation, atmosphere at x); NaN where none, and where
// the satellite is left out by rule 1 (an impossible record, a repeat under a second PRN)
void wlscorr(const epochmeas &m, double t, const ionpar &ion, const double (&x)[3],
             double (&corr)[100]);

} // namespace tv
