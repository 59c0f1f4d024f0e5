// session/session.h: the driver, the start-up dialogue and file set-up, the fix report
#pragma once
#include "ephemeris/ephemeris.h"
#include "numerics/numerics.h"
#include "observations/observations.h"
#include "platform/platform.h"
#include "solution/solution.h"
#include <cstdint>

namespace tv {

// ---- scripted runs ----------------------------------------------------------------------------
// Options that stand for the dialogue's answers. With them the program shows no start screen,
// notes or questions, never reads standard input and never waits for a key; everything after
// the set-up is what the dialogue with the same answers would give.

struct runopts {
    int16_t scripted;   // 1 when the answers come from the command line
    int16_t mode;       // 0 (-a), 1 (-b), 2 (-c)
    const char *nav1;   // navigation file (mode 0), the stationary unit's (modes 1, 2)
    const char *nav2;   // the roving unit's navigation file (modes 1, 2)
    int16_t alice;      // mode 2: 1 the station's co-ordinates from the file alice
    double station[3];  // mode 2 otherwise: latitude, longitude (degrees), height (m), or
                        // with stationxyz the Earth-centred x, y, z (m)
    int16_t stationxyz; // 1: station holds x, y, z
    const char *dir;    // -C: the folder to work in, or null
    int16_t quiet;      // -q: no line of the epochs on the screen (the fix file is written in full)
    int16_t summary;    // 0 none, 1 text, 2 JSON: a summary on standard error at the end
    int16_t threads;    // --threads: threads of the processing, 0 when not given
    int16_t models;     // --models: the signal corrections in every fix
    double mask;        // --mask: the elevation mask, degrees; 0 when not given (5 degrees)
    int16_t force;      // --force: the results of an earlier run are replaced
    int16_t solver;     // --solver: 0 the four of least GDOP, 1 wls (all in view)
    double smooth;      // --smooth: the smoothing window, s; -1 when not given (the default)
    int16_t iono;       // --iono: 0 auto (the default), 1 model, 2 scaled, 3 free
    int16_t weights;    // --weights: 1 model (the default), 0 equal
    int16_t fde;        // --fde: 1 on (the default), 0 off
};
extern runopts opts;
extern const char usage[]; // the usage text

// the program's arguments into o: 0 a run, 1 --help, 2 --version, -1 bad (why, cap bytes: what
// is wrong, in one line)
int16_t parseopts(int argc, const char *const *argv, runopts &o, char *why, int cap);
// a count of threads as --threads and TALVEX_THREADS give it: 1 to 1024, else 0 (not a count)
int16_t threadcount(const char *w);
constexpr int16_t threadcap = 64; // threads that work at most
// the threads a run works on, decided once: the count given (--threads, 0: none), else the
// environment's (TALVEX_THREADS, null: none), else the processors the process may run on (cpus),
// and never more than those processors or threadcap; 1 is the plain loop of one thread
int16_t runthreads(int16_t given, const char *env, int16_t cpus);

// ---- what a scripted run adds to the set-up ----------------------------------------------------

// a set-up failure whose message has been shown: a scripted run also gives name and why on
// standard error ("talvex: xx.93o: No such file or directory") and exits 1; the dialogue exits 0
[[noreturn]] void setupfail(const char *name, const char *why);
// a scripted run without --force ends (setupfail) when name is a regular file that is not empty
void keepresults(const char *name);
// a scripted run ends (setupfail) when the named observation file (of the receiver type and
// count of types its header gave the program) or navigation file is not one the program reads,
// saying what it is and what to do
// (the other of the run's pair named in the commands of what to do)
void readableobs(const char *name, const char *nav, int16_t rtypen, int16_t ntypes);
void readablenav(const char *name, const char *obs);
// why a name that does not end in n is refused (in why, cap bytes): what the file is, when it is
// one, and what to do (talvex-prep, talvex-pos for today's files; the navigation file of an
// observation file)
void notnav(const char *name, char *why, size_t cap);
// an observation file derived from the navigation file nav cannot be opened: setupfail, saying
// whence the name came
[[noreturn]] void noobs(const char *obs, const char *nav);
// a scripted run ends (setupfail) when the navigation file holds records and none of them lies
// within a day of the first observation of obs (its TIME OF FIRST OBS), with the dates of both
void navcovers(const char *nav, const char *obs);
// a scripted run's one warning, after the totals, of the fixes made on ephemerides more than
// 2.5 hours from their epochs
void oldwarn();
// a scripted run's warning on standard error ("talvex: warning: ..."); the run goes on
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// modes b and c of a scripted run: warns when the station lies more than stationgap from the
// stationary receiver's APPROX POSITION XYZ, or the two receivers' lie more than pairgap apart
// (files or co-ordinates swapped)
constexpr double stationgap = 1000.0, pairgap = 1000000.0; // m
void sanity();

// ---- file set-up ------------------------------------------------------------------------------

extern char ename1[80];                        // stationary navigation file as typed (lower-cased)
extern char oname[80], oname1[80], oname2[80]; // observation files
extern char opfile[80];                        // fix file
extern txfile outfile;                         // the open fix file
extern char str2[3]; // two-letter scratch text of the receiver-type report

void gintro();     // start-up screen, notes, mode question; sets mm
void opnfiles();   // mode 0 names and files; ends the program on a failure
void opnfiles12(); // modes 1 and 2 names and files; ends the program on a failure
void clsfiles();   // last marker line, observation and fix files closed
void clsfiles12(); // the same for two receivers
void station();    // mode 2: station co-ordinates from alice or typed, into rc and rcr

// ---- fix report -------------------------------------------------------------------------------

extern bool fixfailed; // a write of the fix file failed

// what a pass computed ahead shows and writes, kept for the driver's thread
struct passtext {
    capture scr;   // the screen text
    capture fix;   // the fix line
    int32_t fixat; // the length of the screen text when the fix line was written
};
// this thread's passes write their output here instead of to the screen and the fix file (null:
// to them)
extern thread_local constinit passtext *ptext;

void header();                               // the two column-header lines, screen only
void displayresult(vector result, double t); // one fix line to the fix file, then the screen
// the same with the GDOP g and the four PRNs prn given
void displayfix(vector result, double t, double g, const int16_t (&prn)[4]);
// formats a fix line into buf (room for 2048 characters: every field fits, whatever its value);
// returns its length
int fixline(char *buf, const double (&r)[3], double t, int16_t h, int16_t mi, int16_t s, double g,
            const int16_t (&prn)[4]);

// ---- summary ----------------------------------------------------------------------------------

// what the run met, beyond the tallies of the readers
struct runtally {
    int32_t passes;   // epochs (mode 0) or pairs of epochs (modes 1, 2) processed
    int32_t pairs;    // pairs of epochs of equal time read (modes 1, 2)
    int32_t notconv;  // fixes that did not converge
    int32_t fewsats;  // epochs with fewer than four usable satellites
    int32_t nogeom;   // epochs whose four or more satellites gave no usable geometry
    int32_t elnotes;  // notes of satellites rejected on elevation
    int32_t oldeph;   // warnings of old ephemerides
    int32_t oldfixes; // fixes made on an ephemeris more than 2.5 hours from their epoch
    int32_t far;      // fixes shown that rest on a fix farther than farheight from the ellipsoid
    double elapsed;   // s of processing, pauses left out
    double rate;      // the closing rate, fixes per second, as printed
    int16_t threads;  // threads the processing ran on (1: the plain loop)
    int16_t ionok;    // --models: 1 the navigation header gave the ionosphere's coefficients
    // the all-in-view solver
    int64_t wsats;          // satellites in its fixes (modes b and c: the roving receiver's)
    int64_t wif;            // ... of which on the ionosphere-free code
    int64_t wmeas;          // ... of which with a measured delay in the ionosphere's fit
    int32_t nk;             // fixes with a fitted scale of the broadcast ionosphere
    double sumk;            // the sum of those scales
    int32_t wexcl;          // satellites excluded by the robust start and the residual test
    int32_t wgross;         // ... of which by the robust start (gross errors)
    int32_t wexclep;        // epochs with an exclusion
    int32_t wfail;          // epochs whose test could not pass (written as not converged)
    int32_t wweak;          // ... of which for the geometry left after the exclusions
    int32_t exclprn[100];   // exclusions by PRN
    int32_t ionoutprn[100]; // measured delays left out of the ionosphere's fit, by PRN
    int32_t wionrej;        // epochs whose measured delays failed their test as a whole
    int32_t badephprn[100]; // epochs a satellite was left out for an impossible record, by PRN
    int16_t badephwhy[100]; // what was wrong with it (ephsane), the last seen
    int32_t dupprn[100];    // epochs a PRN was left out as a repeat of another, by PRN
};
extern runtally rtally;

// the summary of the run (opts.summary: text or JSON) on standard error
void summary();

// ---- driver -----------------------------------------------------------------------------------

// what one pass made: the counters the driver keeps from it
struct passout {
    int16_t counted; // a fix was shown (totalfixes and presfixes count it)
    int16_t notconv; // ... and it did not converge
    int16_t fewsats; // the epoch had fewer than four usable satellites
    int16_t nogeom;  // its four or more satellites gave no usable geometry
    int16_t elnotes; // satellites rejected on elevation (the screen's notes)
    int16_t oldeph;  // warnings of ephemerides more than 2.5 hours from the epoch
    int16_t far;     // a fix of the line lay farther than farheight from the ellipsoid
    int16_t farref;  // ... the one of the reference (mode 0 the fix, else the stationary one)
    // the all-in-view solver
    int16_t wsats;        // satellites in the fix
    int16_t wif;          // ... of which on the ionosphere-free code
    int16_t wmeas;        // ... of which with a measured delay in the ionosphere's fit
    double ionk;          // the broadcast ionosphere's scale as fitted (NaN: none)
    int16_t wfail;        // the residual test could not pass
    int16_t wweak;        // ... for the geometry left after the exclusions
    int16_t nexcl;        // satellites excluded by the robust start and the test
    int16_t ngross;       // ... of which by the robust start
    int16_t excl[allcap]; // their PRNs
    int16_t nionout;      // measured delays left out of the ionosphere's fit
    int16_t ionout[allcap];
    int16_t ionrej;  // ... all of them: they failed their test as a whole
    int16_t nbadeph; // satellites left out for an impossible record
    int16_t badeph[allcap], badwhy[allcap];
    int16_t ndup; // satellites left out as a repeat of another under a second PRN
    int16_t dup[allcap];
};

// a longitude difference (degrees) brought into (-180, 180], for receivers either side of the
// 180th meridian: exactly -180 becomes 180
double lonwrap(double d);
// What a pass takes from the passes before it, and all it takes: the reference position of the
// selection and whether the elevation mask applies. Two passes over the same epoch from equal
// states (rl bit for bit) give the same screen, fix line and counts.
struct passstate {
    vector rl;      // the last converged fix, m
    int16_t maskon; // the mask applies (two fixes made on the ground)
};
passstate passnow(); // the state of this thread's passes now
// a and b are the same state, bit for bit (so -0.0 and 0.0 differ, a NaN equals itself)
bool samestate(const passstate &a, const passstate &b);
// what the state of passes is made from, as the run starts it
struct passstart {
    vector rl;          // rl
    int32_t totalfixes; // fixes shown
    int32_t offground;  // ... of them far from the ellipsoid
};

// one pass over the epoch in hand (xobs; modes 1, 2: xobs1 and xobs2): selection, fix, report;
// reads rl and whether the mask applies (passnow), sets rl
passout pass();
// a fix shown: it counts, and one that did not converge says so on the screen
void shown(passout &po, int16_t conv);

// ---- the all-in-view solver ------------------------------------------------------------------

// the run's settings of the solver, made once from the options by wlssetup and passed to it
extern wlscfg wcfg;
// the settings of --solver wls into the subsystems' records (the reader keeps every satellite,
// the filters) and wcfg; after the elevation mask is set, before the first epoch is read
void wlssetup();
// the epoch (pair) just read through each receiver's smoothing filters into xmeas (xmeas1,
// xmeas2); nothing without the all-in-view solver
void smoothnext();
// one pass of the all-in-view solver over the epoch in hand, with the ionosphere ion
passout passwls(const ionpar &ion);
// the records a pass keeps between passes, as the run starts them: for every thread that makes
// passes (they are the thread's own)
void passinit();

int run(); // the whole program after the argument check; returns the exit status

// ---- processing ahead -------------------------------------------------------------------------
// With more than one thread, every thread but the driver's is a helper that takes whatever work
// there is: the plain loop's reading, one thread at a time, into a ring of records (the sequence);
// pieces of the observation files read ahead; blocks of passes, each the very pass of the plain
// loop from a state of its own. The driver's thread takes the records in epoch order and a
// helper's pass only when the state it was made from (passstate) is the one in hand, and otherwise
// runs the pass itself, so the screen, the files and the counts are those of the plain loop
// whatever the threads. Its parts: session/ahead.h (pieces.cpp, sequence.cpp, pipeline.cpp).

// with the first epoch in hand and the store built, on threads threads (runthreads, at least 2):
// the threads working (the driver's and its helpers'), 0 when none could be started (the plain
// loop goes on)
int16_t pipestart(int16_t threads);
passout pipepass();        // the pass of the epoch in hand, its output shown and written
int16_t pipenext();        // the next epoch in hand, with what its reading printed; 0 at the end
void pipestop();           // the threads ended (also after a quit: what was read ahead is dropped)
void pipehold(int16_t on); // on: a pause begins, the threads wait; off: it ended

} // namespace tv
