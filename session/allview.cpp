// session/allview.cpp: the all-in-view solver's set-up, the smoothing of each epoch read, and
// its passes in the three modes
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

wlscfg wcfg;

void wlssetup()
{
    keepall = 1;
    opts.models = 1; // the solver is the corrected fix's: every model goes with it
    smcfg.window = opts.smooth >= 0 ? opts.smooth : 900.0;
    smcfg.window1 = 100.0;
    smcfg.cmcmax = 10.0;
    smcfg.gfmax = 0.05;
    smcfg.gapmax = 120.0;
    wcfg = wlsdefaults();
    wcfg.iono = opts.iono == 0 ? static_cast<int16_t>(ionscaled) : opts.iono;
    wcfg.weights = opts.weights;
    wcfg.fde = opts.fde;
    wcfg.mask = elmask;
}

void smoothnext()
{
    if (!keepall) return;
    double t = 0.0;
    if (mm == 0) {
        getime(&t, &xobs);
        smoothepoch(smo, xall, t, xmeas, tally.sm);
        return;
    }
    getime(&t, &xobs1);
    smoothepoch(smo1, xall1, t, xmeas1, tally1.sm);
    getime(&t, &xobs2);
    smoothepoch(smo2, xall2, t, xmeas2, tally2.sm);
}

// what a fix gives the run's counts
static void counted(passout &po, const wlsfix &f)
{
    po.wsats = f.nsat;
    po.wif = f.nif;
    po.wmeas = f.nmeas;
    po.ionk = f.nmeas > 0 ? f.ionk : NAN;
    po.wfail = f.why == 3;
    po.wweak = f.why == 3 && f.weak;
    po.nexcl = f.nexcl;
    po.ngross = f.ngross;
    for (int i = 0; i < f.nexcl && i < allcap; i++) po.excl[i] = f.excl[i];
    po.nionout = f.nionout;
    po.ionrej = f.ionrej;
    for (int i = 0; i < f.nionout && i < allcap; i++) po.ionout[i] = f.ionout[i];
    po.nbadeph = f.nbadeph;
    for (int i = 0; i < f.nbadeph && i < allcap; i++)
        po.badeph[i] = f.badeph[i], po.badwhy[i] = f.badwhy[i];
    po.ndup = f.ndup;
    for (int i = 0; i < f.ndup && i < allcap; i++) po.dup[i] = f.dup[i];
}

// a fix's position in latitude, longitude and height; the Earth's centre (NaN) when it failed
static vector geoof(const wlsfix &f)
{
    vector g = {};
    g.n = 4;
    double x[3] = {0.0, 0.0, 0.0};
    if (f.conv)
        for (int j = 0; j < 3; j++) x[j] = f.x[j];
    uvw3geo(x[0], x[1], x[2], g.a[0], g.a[1], g.a[2]);
    return g;
}

static void clocktime(const matrix &ob, int &h, int &mi, int &s)
{
    h = trunc16(ob.a[0][3]);
    mi = trunc16(ob.a[0][4]);
    s = trunc16(ob.a[0][5]);
}

// an epoch with no fix to show: too few satellites above the mask, or no usable geometry
static bool nofix(passout &po, const wlsfix &f, const matrix &ob)
{
    if (f.why != 1 && f.why != 4) return false;
    int h, mi, s;
    clocktime(ob, h, mi, s);
    if (f.why == 1) {
        po.fewsats = 1;
        cprintf("\nOops, record has only %d sats with eph records, ", f.nsat);
        cprintf(" %d:%d:%d", h, mi, s);
    } else {
        po.nogeom = 1;
        cprintf("\nNo four satellites give a usable geometry at %d:%d:%d; no fix.", h, mi, s);
    }
    return true;
}

// a fix of one receiver (the roving one in mode c) shown as its epoch's line, time t
static passout fixshown(const wlsfix &f, const matrix &ob, double t)
{
    passout po = {};
    counted(po, f);
    if (nofix(po, f, ob)) return po;
    vector g = geoof(f);
    po.far = f.conv && std::fabs(g.a[2]) > farheight;
    displayfix(g, t, f.gdop, f.prn);
    shown(po, f.conv);
    return po;
}

static passout pass0w(const ionpar &ion)
{
    double t = 0.0;
    getime(&t, &xobs);
    return fixshown(wlssolve(wcfg, xmeas, t, ion, nullptr, nullptr), xobs, t);
}

// the satellites of an epoch, by PRN
static void present(const epochmeas &m, bool (&in)[100])
{
    for (bool &b : in) b = false;
    for (int i = 0; i < m.n; i++)
        if (m.s[i].prn > 0 && m.s[i].prn < 100) in[m.s[i].prn] = true;
}

// mode b: both receivers fixed from the satellites they share, so that what the fixes have in
// common (orbits, clocks, the atmosphere of nearby places) cancels in their difference; a
// satellite that the test excludes at one receiver leaves both fixes
static passout pass1w(const ionpar &ion)
{
    passout po = {};
    double t1 = 0.0, t2 = 0.0;
    getime(&t1, &xobs1);
    getime(&t2, &xobs2);
    bool in1[100], in2[100], both[100];
    present(xmeas1, in1);
    present(xmeas2, in2);
    for (int p = 0; p < 100; p++) both[p] = in1[p] && in2[p];
    wlsfix f1 = wlssolve(wcfg, xmeas1, t1, ion, nullptr, both);
    wlsfix f2 = wlssolve(wcfg, xmeas2, t2, ion, nullptr, both);
    if (f1.nexcl + f2.nexcl > 0) {
        for (int i = 0; i < f1.nexcl; i++) both[f1.excl[i]] = false;
        for (int i = 0; i < f2.nexcl; i++) both[f2.excl[i]] = false;
        wlsfix g1 = wlssolve(wcfg, xmeas1, t1, ion, nullptr, both);
        wlsfix g2 = wlssolve(wcfg, xmeas2, t2, ion, nullptr, both);
        // the exclusions made on the way count as the fixes' own
        for (int i = 0; i < f1.nexcl && g1.nexcl < allcap; i++) g1.excl[g1.nexcl++] = f1.excl[i];
        for (int i = 0; i < f2.nexcl && g2.nexcl < allcap; i++) g2.excl[g2.nexcl++] = f2.excl[i];
        g1.ngross = static_cast<int16_t>(g1.ngross + f1.ngross);
        g2.ngross = static_cast<int16_t>(g2.ngross + f2.ngross);
        f1 = g1, f2 = g2;
    }
    counted(po, f2);
    if (f1.why == 3 || f2.why == 3) po.wfail = 1;
    if (nofix(po, f1.why == 1 || f1.why == 4 ? f1 : f2, xobs1)) return po;
    vector g1 = geoof(f1), g2 = geoof(f2);
    po.far =
        (f1.conv && std::fabs(g1.a[2]) > farheight) || (f2.conv && std::fabs(g2.a[2]) > farheight);
    vector d = svecvec(g2, g1);
    d.a[1] = lonwrap(d.a[1]);
    displayfix(d, t1, f1.gdop, f1.prn);
    shown(po, f1.conv && f2.conv ? 1 : 0);
    return po;
}

// mode c: the station's corrections for every satellite it sees, at its known position, and the
// roving receiver fixed from every satellite that has one
static passout pass2w(const ionpar &ion)
{
    double t1 = 0.0, t2 = 0.0;
    getime(&t1, &xobs1);
    getime(&t2, &xobs2);
    double corr[100];
    const double st[3] = {rcr.a[0], rcr.a[1], rcr.a[2]};
    wlscorr(xmeas1, t1, ion, st, corr);
    return fixshown(wlssolve(wcfg, xmeas2, t2, ion, corr, nullptr), xobs1, t1);
}

passout passwls(const ionpar &ion)
{
    return mm == 0 ? pass0w(ion) : mm == 1 ? pass1w(ion) : pass2w(ion);
}

} // namespace tv
