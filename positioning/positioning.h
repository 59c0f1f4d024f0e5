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
#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <vector>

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

// ---- Kalman filter (filter.cpp) -------------------------------------------------------------

// The extended Kalman filter's pieces over dynamic Eigen matrices, for every estimator: x the
// state, P its covariance (kept symmetric), updated in place. A failure leaves x and P as they
// were. A linearised measurement's innovation v is z - h(x) with H = dh/dx at x.

// the time update x = F x, P = F P F' + Qn; 0, or 1 when the sizes disagree
int kftime(Eigen::VectorXd &x, Eigen::MatrixXd &P, const Eigen::MatrixXd &F,
           const Eigen::MatrixXd &Qn);
// the measurement update by innovation v, design H, noise R in Joseph's form (symmetric, positive
// semi-definite whatever the rounding); 0, 1 when the sizes disagree, 2 when H P H' + R is not
// positive definite
int kfupdate(Eigen::VectorXd &x, Eigen::MatrixXd &P, const Eigen::MatrixXd &H,
             const Eigen::MatrixXd &R, const Eigen::VectorXd &v);

// the innovations of a measurement set before its update
struct kfinn {
    int err;              // 0, 1 sizes disagree, 2 H P H' + R not positive definite
    Eigen::VectorXd norm; // each innovation over its own predicted sigma, sqrt((H P H' + R)_ii)
    double chi2;          // v' (H P H' + R)^-1 v, chi-square with v.size() degrees of freedom
};
// the normalised innovations and their chi-square; err as kfupdate's
kfinn kfinnov(const Eigen::MatrixXd &P, const Eigen::MatrixXd &H, const Eigen::MatrixXd &R,
              const Eigen::VectorXd &v);
// the index of the largest |norm| above k (an outlier to reject first), -1 when none is above
int kfworst(const kfinn &in, double k);
// the value the chi-square of dof degrees of freedom stays below with probability p (0 < p < 1,
// dof >= 1); NaN outside those
double chi2inv(double p, int dof);

// state i restarted at x0 with variance var and no covariance with the others (an ambiguity
// after a slip); 0, or 1 when i is out of range
int kfreset(Eigen::VectorXd &x, Eigen::MatrixXd &P, int i, double x0, double var);
// a state inserted before index i (i == x.size() appends) at x0 with variance var, uncorrelated;
// 0, or 1 when i is out of range
int kfinsert(Eigen::VectorXd &x, Eigen::MatrixXd &P, int i, double x0, double var);
// the states of the listed indices removed (any order, duplicates ignored); 0, or 1 when an
// index is out of range
int kfremove(Eigen::VectorXd &x, Eigen::MatrixXd &P, const std::vector<int> &idx);

// two independent estimates of one state combined (a forward filter's estimate with the
// backward filter's prediction of the same epoch, which has not used that epoch's measurements)
struct kfcomb {
    int err;           // 0, 1 sizes disagree, 2 Pf + Pb not positive definite
    Eigen::VectorXd x; // the combined estimate
    Eigen::MatrixXd P; // its covariance, (Pf^-1 + Pb^-1)^-1
};
// xf, Pf and xb, Pb combined by a solve with Pf + Pb (neither covariance is inverted, so either
// may be singular: a state the other run knows exactly)
kfcomb kfcombine(const Eigen::VectorXd &xf, const Eigen::MatrixXd &Pf, const Eigen::VectorXd &xb,
                 const Eigen::MatrixXd &Pb);

// ---- cycle slips (slips.cpp) ------------------------------------------------------------------

// A slip detector per satellite over the signals of up to slipnsig carriers (slot 0 the first
// frequency, L1 or its kind; the combinations pair it with each other slot), as pure functions
// over what it keeps between epochs. Missing values are 0, as RINEX leaves them blank.
constexpr int slipnsig = 3;

// one signal of one satellite at one epoch
struct slipsig {
    double freq_hz;    // carrier frequency, Hz (0: no signal in this slot)
    double phase_cyc;  // carrier phase, cycles (0: missing)
    double code_m;     // pseudorange of the same carrier, m (0: missing)
    double doppler_hz; // Doppler, Hz (0: missing); positive when the range shrinks
    int lli;           // loss-of-lock indicator: bit 0 lock lost, bit 1 half-cycle ambiguity
};

// what the detector keeps of one satellite between epochs; zero-initialised before its first
struct slipsat {
    std::array<double, slipnsig> t;      // time of each signal's last phase, s (0: none)
    std::array<slipsig, slipnsig> last;  // each signal as it was then
    std::array<double, slipnsig> gf_m;   // geometry-free phase of slots 0 and j, m (j >= 1)
    std::array<double, slipnsig> gft;    // its time, s (0: none)
    std::array<double, slipnsig> mwmean; // Melbourne-Wuebbena of slots 0 and j: mean, cycles
    std::array<double, slipnsig> mwm2;   // its sum of squared deviations, cycles^2
    std::array<int32_t, slipnsig> mwn;   // its count of epochs in the arc
};

// the thresholds of the tests
struct slipopts {
    double maxgap_s;      // a signal unseen longer than this has slipped
    double gfbase_m;      // geometry-free jump allowed at no gap, m
    double gfrate_m_s;    // and more per second of gap (the ionosphere's change), m/s, for GPS
                          // L1-L2; other pairs by their ionospheric coefficient
    double mwk;           // Melbourne-Wuebbena jump allowed in sigmas of the arc
    double mwmin_cyc;     // but never less than this, wide-lane cycles
    double mwsig0_cyc;    // the sigma taken until the arc has mwnmin epochs, cycles
    int32_t mwnmin;       // epochs before the arc's own sigma is trusted
    double dopbase_cyc;   // Doppler-predicted phase against the measured: allowed at no gap
    double doprate_cyc_s; // and more per second of gap, cycles/s
};
// the default thresholds (1 s to 30 s data, code noise of some decimetres)
slipopts slipdefaults();

// why a signal is taken to have slipped (bits of slipout.why)
enum : int {
    slipLLI = 1,  // the receiver's loss-of-lock bit
    slipHALF = 2, // the half-cycle flag changed (the half cycle resolved or lost)
    slipGF = 4,   // the geometry-free phase jumped
    slipMW = 8,   // the Melbourne-Wuebbena wide-lane jumped
    slipDOP = 16, // the phase moved otherwise than the Doppler says
    slipGAP = 32, // the signal was unseen longer than maxgap_s
    slipNEW = 64, // the signal's first phase (a new arc)
};

// the detector's verdict on one epoch of one satellite
struct slipout {
    std::array<int, slipnsig> why;   // per signal: 0 no slip, else the slip* bits of each test
    std::array<bool, slipnsig> half; // per signal: its half-cycle flag is set (not to be fixed)
    slipsat next;                    // what to keep for the next epoch
};
// the signals of one satellite at time t (s) tested against what prev kept; a signal without
// phase has why 0 and keeps its history (its gap grows)
slipout slipdetect(const slipsat &prev, double t, const std::array<slipsig, slipnsig> &sig,
                   const slipopts &o);
// the geometry-free phase of two signals, m (lambda1 phi1 - lambda2 phi2)
double gfphase(const slipsig &a, const slipsig &b);
// the Melbourne-Wuebbena combination of two signals, wide-lane cycles
double mwcomb(const slipsig &a, const slipsig &b);

// ---- integer ambiguities (lambda.cpp) ---------------------------------------------------------

// Integer least squares over a float ambiguity vector a (cycles) and its covariance Q: the
// decorrelating Z transformation (z = Z' a, Qz = Z' Q Z = L' diag(D) L, L unit lower
// triangular), the search of the decorrelated integers in a shrinking ellipsoid, the tests that
// a fix must pass, partial fixing and the float solution conditioned on the integers.

// Q = L' diag(D) L with L unit lower triangular; 0, or 1 when Q is not positive definite
int ltdl(const Eigen::MatrixXd &Q, Eigen::MatrixXd &L, Eigen::VectorXd &D);
// L and D reduced in place by integer Gauss transformations and permutations (the conditional
// variances D in descending order as far as they can be), Z the unimodular transformation
// that did it (L' D L of the result is Z' Q Z)
void zreduce(Eigen::MatrixXd &L, Eigen::VectorXd &D, Eigen::MatrixXi &Z);
// the m best integer vectors of min (z - zhat)' (L' D L)^-1 (z - zhat): columns of zs, best
// first, their squared norms in s; the count found (m, or fewer when there are not m), -1 when
// the search gave up after 10^7 steps (a Q too ill-conditioned to search)
int ilsearch(const Eigen::VectorXd &zhat, const Eigen::MatrixXd &L, const Eigen::VectorXd &D, int m,
             Eigen::MatrixXd &zs, Eigen::VectorXd &s);
// the bootstrapped (sequentially rounded) integers of zhat, from the last element to the first
Eigen::VectorXd zboot(const Eigen::VectorXd &zhat, const Eigen::MatrixXd &L);
// the success rate of bootstrapping with conditional variances D (a sharp lower bound of
// integer least squares' success rate): prod(2 Phi(1 / (2 sqrt(d))) - 1)
double psboot(const Eigen::VectorXd &D);

// the integer least-squares fix of one float vector
struct ilsres {
    int err;            // 0, 1 sizes disagree or empty, 2 Q not positive definite (or the
                        // search gave up)
    Eigen::VectorXd a1; // the best integer vector, cycles
    Eigen::VectorXd a2; // the second best
    double s1, s2;      // their squared norms (a - a1)' Q^-1 (a - a1), (a - a2)' Q^-1 (a - a2)
    double ratio;       // s2 / s1: the ratio test's statistic (infinite when s1 is 0)
    double ps;          // bootstrapped success rate of the decorrelated problem
    Eigen::MatrixXi Z;  // the Z transformation
    Eigen::VectorXd D;  // conditional variances of the decorrelated ambiguities, last the first
                        // searched
};
// LAMBDA: decorrelation, then the two best integer vectors and their norms
ilsres lambda(const Eigen::VectorXd &a, const Eigen::MatrixXd &Q);
// the ratio test: s2 / s1 >= thres (3 by custom; ffratio for a fixed failure rate)
bool ratiotest(const ilsres &r, double thres);
// the ratio threshold for a fixed failure rate pf (0.001 or 0.01, or between) with n ambiguities
// whose bootstrapped failure rate is pfb (1 - psboot), from a table made by simulation (bench/
// fftable.cpp): 1 when pfb <= pf (any fix keeps the failure rate), infinite where pfb is beyond
// the table (no fix can), NaN for pf out of range or n < 1
double ffratio(int n, double pf, double pfb);

// the partial fix: a subset of the decorrelated ambiguities, or all of them
struct parres {
    int err;            // as ilsres'
    int nfix;           // decorrelated ambiguities fixed (0: none passed)
    bool full;          // the whole set passed
    Eigen::MatrixXd Zs; // n x nfix: the fixed combinations are Zs' a (columns of Z)
    Eigen::VectorXd zf; // their integer values
    double ratio;       // the ratio of the set fixed (or of the last set tried)
    double ps;          // its bootstrapped success rate
};
// the whole set fixed when its ratio passes thres (thres <= 0: the fixed-failure-rate threshold
// for pf); else the largest set of the most precise decorrelated ambiguities whose bootstrapped
// success rate is at least ps0, searched and tested alone; nothing when fewer than nmin pass
parres parfix(const Eigen::VectorXd &a, const Eigen::MatrixXd &Q, double thres, double pf,
              double ps0, int nmin);
// the full fix as a parres (Zs the identity, zf = a1) when its ratio passes, else nfix 0
parres fullfix(const ilsres &r, double thres);

// the float state conditioned on integer combinations: Zs' x(ia) = zf (ia the indices of the
// ambiguity states, Zs ia.size() x k): x = x - P H' (H P H')^-1 (H x - zf), P likewise; 0, 1
// sizes disagree or an index out of range, 2 H P H' not positive definite
int fixcond(Eigen::VectorXd &x, Eigen::MatrixXd &P, const std::vector<int> &ia,
            const Eigen::MatrixXd &Zs, const Eigen::VectorXd &zf);

// the validation of a fix, every test that it must pass to be output as fixed
struct fixcheck {
    bool ratio;   // s2 / s1 at least the threshold
    bool chi2;    // s1 (fixed minus float, in the float's covariance) within chi2inv(1 - alpha, n)
    bool resid;   // every fixed phase residual within k sigmas
    bool ok;      // all three
    double worst; // the largest |residual / sigma|
};
// the tests of a fix: its ratio against thres, the chi-square of the fixed minus float
// ambiguities at significance alpha, the fixed phase residuals res (m) against their sigmas sig
// (m) at k sigmas (empty res: that test passes)
fixcheck fixvalid(double s1, double s2, int n, double thres, double alpha,
                  const Eigen::VectorXd &res, const Eigen::VectorXd &sig, double k);

} // namespace tv::pos
