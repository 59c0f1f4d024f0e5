// session/driver.cpp: the program's spine: start, the three processing loops, close-down
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tv {

static int16_t neoobs, carryon;
static ionpar ion; // --models: the broadcast ionosphere of the navigation header
static int qq;
static thread_local constinit vector result = {}, resultp = {}, result1 = {}, resultp1 = {},
                                     result2 = {}, resultp2 = {}, resultp12 = {};
static bool writestop; // processing ended because the fix file could not be written
// the rate's clock: it runs from just before the first epoch is processed, and the time spent
// in a pause is left out, so the rate measures the processing, not the keyboard
static double tstart = -1.0; // s on the monotonic clock; below 0 until processing starts
static double tpaused;       // s spent paused
static bool piped;           // epochs are processed ahead on other threads

// the fix file is written out before every flush of the screen, so a line on the screen is a
// line on disk
static bool flushfix()
{
    if (!txisopen(outfile)) return true;
    if (!txflush(outfile)) fixfailed = true;
    return !fixfailed;
}

static void start()
{
    neoobs = 1;
    carryon = 1;
    str2[2] = 0;
    xjohannesburg = vector{};
    xjohannesburg.n = 4;
    xjohannesburg.a[0] = 5247000.0;
    xjohannesburg.a[1] = 2508000.0;
    xjohannesburg.a[2] = -2611000.0;
    xjohannesburg.a[3] = 0.0;
    rc.n = rcr.n = 3;
    passinit();
    ephrec[0] = 0;
}

void passinit()
{
    rl = xjohannesburg;
    vector *rv[] = {&result, &resultp, &result1, &resultp1, &result2, &resultp2, &resultp12};
    for (vector *v : rv) {
        *v = vector{};
        v->n = 4;
    }
    rs.n = re.n = 4;
    csats.n = csats1.n = 4;
    csats.m = csats1.m = 3;
}

// the epoch's clock time from row 0 of an epoch matrix
static void clocktime(const matrix &ob, int &h, int &mi, int &s)
{
    h = trunc16(ob.a[0][3]);
    mi = trunc16(ob.a[0][4]);
    s = trunc16(ob.a[0][5]);
}

static void togeo(const vector &x, vector &g)
{
    uvw3geo(x.a[0], x.a[1], x.a[2], g.a[0], g.a[1], g.a[2]);
}

// once per pass: a signal or q ends the processing; any other key pauses until the next key
static void keys()
{
    if (fixfailed) {
        writestop = true;
        carryon = 0;
        return;
    }
    if (sigstop()) {
        carryon = 0;
        return;
    }
    if (opts.scripted || !kbhit()) return; // a scripted run never reads a key
    qq = getch();
    if (qq == 'q') {
        carryon = 0;
        return;
    }
    double t0 = clocks();
    if (piped) pipehold(1);
    int k = getch(); // the pause: the fix file is flushed with the screen before the read
    if (piped) pipehold(0);
    tpaused += clocks() - t0;
    if (k == 'q' || sigstop()) carryon = 0;
    if (fixfailed) writestop = true, carryon = 0;
}

runtally rtally;

// the counters of the driver after a pass
static void count(const passout &po)
{
    totalfixes += po.counted;
    presfixes += po.counted;
    rtally.notconv += po.notconv;
    rtally.fewsats += po.fewsats;
    rtally.nogeom += po.nogeom;
    rtally.elnotes += po.elnotes;
    rtally.far += po.far;
    offground += po.farref;
    rtally.oldeph += po.oldeph;
    rtally.oldfixes += po.counted && po.oldeph > 0;
    rtally.wsats += po.wsats;
    rtally.wif += po.wif;
    rtally.wmeas += po.wmeas;
    if (po.ionk == po.ionk) rtally.nk++, rtally.sumk += po.ionk; // not NaN
    rtally.wfail += po.wfail;
    rtally.wweak += po.wweak;
    rtally.wionrej += po.ionrej;
    rtally.wexcl += po.nexcl;
    rtally.wgross += po.ngross;
    rtally.wexclep += po.nexcl > 0;
    for (int i = 0; i < po.nexcl && i < allcap; i++)
        if (po.excl[i] > 0 && po.excl[i] < 100) rtally.exclprn[po.excl[i]]++;
    for (int i = 0; i < po.nionout && i < allcap; i++)
        if (po.ionout[i] > 0 && po.ionout[i] < 100) rtally.ionoutprn[po.ionout[i]]++;
    for (int i = 0; i < po.nbadeph && i < allcap; i++)
        if (po.badeph[i] > 0 && po.badeph[i] < 100) {
            rtally.badephprn[po.badeph[i]]++;
            rtally.badephwhy[po.badeph[i]] = po.badwhy[i];
        }
    for (int i = 0; i < po.ndup && i < allcap; i++)
        if (po.dup[i] > 0 && po.dup[i] < 100) rtally.dupprn[po.dup[i]]++;
}

// a fix shown: it counts, with the message when it did not converge
void shown(passout &po, int16_t conv)
{
    po.counted = 1;
    if (!conv) {
        po.notconv = 1;
        cputs("\n We have a convergence problem in the above dat. ");
    }
}

double lonwrap(double d)
{
    while (d > 180.0) d -= 360.0;
    while (d <= -180.0) d += 360.0;
    return d;
}

// a converged fix (its geodetic form g) farther than farheight from the ellipsoid
static int16_t faroff(int16_t conv, const vector &g)
{
    return conv && std::fabs(g.a[2]) > farheight ? 1 : 0;
}

static passout pass0()
{
    passout po = {};
    int16_t comrecn = checkselect();
    int h, mi, s;
    if (comrecn > 3) {
        int16_t conv = opts.models ? findrecm(anobs, aeph, ion, result, &gdop0)
                                   : findrec(anobs, aeph, result, &gdop0);
        togeo(result, resultp);
        po.far = po.farref = faroff(conv, resultp);
        if (conv && !po.farref) rl = result;
        displayresult(resultp, anobs.t);
        shown(po, conv);
    } else if (comrecn < 0) {
        po.nogeom = 1;
        clocktime(xobs, h, mi, s);
        cprintf("\nNo four satellites give a usable geometry at %d:%d:%d; no fix.", h, mi, s);
    } else {
        po.fewsats = 1;
        clocktime(xobs, h, mi, s);
        cprintf("\nOops, record has only %d sats with eph records, ", comrecn);
        cprintf(" %d:%d:%d", h, mi, s);
    }
    return po;
}

static void shortfall12(passout &po, int16_t comrec12)
{
    if (comrec12 < 0)
        po.nogeom = 1;
    else
        po.fewsats = 1;
    int h, mi, s;
    clocktime(xobs1, h, mi, s);
    cprintf("\nWhoops, records at %d:%d:%d have ", h, mi, s);
    if (comrec12 < 0)
        cputs("no four common sats of usable geometry.");
    else
        cprintf("only %d common sats.", comrec12);
}

static passout pass12()
{
    passout po = {};
    checkselect1();
    checkselect2();
    int16_t comrec12 = commons12();
    if (comrec12 > 3) {
        int16_t conv1 = opts.models ? findrecm(anobs1, aeph, ion, result1, &gdop1)
                                    : findrec(anobs1, aeph, result1, &gdop1);
        int16_t conv2;
        if (mm == 1) {
            togeo(result1, resultp1);
            po.farref = faroff(conv1, resultp1);
            if (conv1 && !po.farref) rl = result1;
            conv2 = opts.models ? findrecm(anobs2, aeph, ion, result2, &gdop2)
                                : findrec(anobs2, aeph, result2, &gdop2);
            togeo(result2, resultp2);
            resultp12 = svecvec(resultp2, resultp1);
            resultp12.a[1] = lonwrap(resultp12.a[1]);
            displayresult(resultp12, anobs1.t);
        } else {
            // with the corrections, the station's are formed at its known position
            if (opts.models)
                anobsrr = prcorrectm(anobs1, anobs2, aeph, ion, rcr, rs, re);
            else
                prcorrect();
            vector g1 = {}; // the stationary fix's height alone: this mode shows the roving fix
            togeo(result1, g1);
            po.farref = faroff(conv1, g1);
            if (conv1 && !po.farref) rl = result1;
            conv2 = opts.models ? findrecm(anobsrr, aeph, ion, result2, &gdop2, &anobs2)
                                : findrec(anobsrr, aeph, result2, &gdop2, &anobs2);
            togeo(result2, resultp2);
            displayresult(resultp2, anobs1.t);
        }
        po.far = po.farref || faroff(conv2, resultp2) ? 1 : 0;
        shown(po, conv1 && conv2 ? 1 : 0);
    } else {
        shortfall12(po, comrec12);
    }
    return po;
}

passstate passnow()
{
    return {rl, static_cast<int16_t>(maskon() ? 1 : 0)};
}

bool samestate(const passstate &a, const passstate &b)
{
    return a.maskon == b.maskon && a.rl.n == b.rl.n && a.rl.err == b.rl.err &&
           std::memcmp(a.rl.a, b.rl.a, sizeof a.rl.a) == 0;
}

passout pass()
{
    int32_t el0 = elnotes, age0 = agenotes;
    passout po = opts.solver ? passwls(ion) : mm == 0 ? pass0() : pass12();
    po.elnotes = static_cast<int16_t>(elnotes - el0);
    po.oldeph = static_cast<int16_t>(agenotes - age0);
    return po;
}

// --models: the ionosphere's coefficients from the first navigation file that has them; without
// them the fixes go without the ionosphere, and the screen says so once
static void models()
{
    if (!opts.models) return;
    rionpar(ename, ion);
    if (!ion.ok && mm > 0) rionpar(ename2, ion);
    rtally.ionok = ion.ok;
    if (!ion.ok) {
        cputs("\nNo ION ALPHA/BETA in the navigation file header: no ionosphere correction.");
        warn("no ION ALPHA/BETA in the navigation file header of %s%s%s: the fixes go without "
             "the ionosphere correction",
             ename, mm > 0 ? " nor of " : "", mm > 0 ? ename2 : "");
    }
}

// the next epoch (pair) of the plain loop, and the store checked against it; 0 at the end
static int16_t readnext()
{
    int16_t neo;
    if (mm == 0) {
        neo = robs(obsfile, info, xobs);
        ephcheck(xobs);
    } else {
        neo = equaltimes();
        ephcheck(xobs1);
    }
    if (neo) smoothnext();
    return neo;
}

// the set-up, the first epoch and the store; then epoch after epoch until the end or a stop
static void processing()
{
    // -q: the result lines alone; the set-up's report, the epochs' lines and the closing
    // messages are left out (a failure's reason still goes to standard error)
    if (opts.quiet) conmute(true);
    if (mm == 0) {
        opnfiles();
        neoobs = robs(obsfile, info, xobs);
        ephinfo(updeph(xobs));
    } else {
        opnfiles12();
        if (mm == 2) station();
        sanity();
        neoobs = equaltimes();
        ephinfo(updeph(xobs1));
    }
    if (neoobs) smoothnext();
    if (mm > 0 && neoobs) rtally.pairs++;
    models();
    header();
    sigprocessing(true);
    tstart = clocks();
    // no more threads than the processors the process may run on: a thread more would only take
    // turns with the others on them, and the one that runs the sequence or the block the driver
    // waits for would wait for its turn with all the others waiting on it
    int16_t threads = runthreads(opts.threads, std::getenv("TALVEX_THREADS"), cpucount());
    int16_t working = threads > 1 && neoobs ? pipestart(threads) : 0;
    piped = working > 0;
    rtally.threads = piped ? working : 1;
    while (neoobs && carryon) {
        rtally.passes++;
        count(piped ? pipepass() : pass());
        neoobs = piped ? pipenext() : readnext();
        if (mm > 0 && neoobs) rtally.pairs++;
        keys();
    }
    if (piped) pipestop();
}

int run()
{
    stdopen();
    siginit();
    conflushhook(flushfix);
    start();
    if (opts.mask > 0) elmask = opts.mask;
    if (opts.solver) wlssetup();
    if (opts.scripted)
        mm = opts.mode;
    else
        gintro();
    processing();
    double elapsed = tstart < 0 ? 0.0 : clocks() - tstart - tpaused;
    // -q keeps the lines of the results: a failed fix file is one, each such line ended
    const char *lead = opts.quiet ? "" : "\n", *end = opts.quiet ? "\n" : "";
    if (writestop) {
        conmute(false);
        cprintf("%sThe fix file %s could not be written (is the disk full?); processing stopped.%s",
                lead, opfile, end);
        if (opts.quiet) conmute(true);
    } else if (!carryon)
        cputs("\nYou quat.");
    if (!neoobs) cputs("\nEnd of obs file has been reached.");
    if (mm == 0)
        clsfiles();
    else
        clsfiles12();
    sigprocessing(false);
    conmute(false);
    if (fixfailed && !writestop)
        cprintf("%sThe fix file %s could not be written completely (is the disk full?).%s", lead,
                opfile, end);
    killeph();
    cprintf("%sTotal fixes calculated in this session: %d", lead, totalfixes);
    float x = elapsed > 0 ? static_cast<float>(totalfixes / elapsed) : 0.0f;
    cprintf("\nAverage rate, in fixes per second, was: %5.2f%s", static_cast<double>(x), end);
    cflush();
    oldwarn();
    restoreterm();
    rtally.elapsed = elapsed;
    rtally.rate = static_cast<double>(x);
    if (opts.summary) summary();
    // a scripted run stopped by a signal ends by that signal after the orderly end, so that no
    // script or batch system takes it for a complete run; the dialogue ends as after q
    if (opts.scripted && sigstop()) sigend(sigwhich());
    return fixfailed ? 1 : 0;
}

} // namespace tv
