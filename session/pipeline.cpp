// session/pipeline.cpp: processing ahead: the blocks of passes on every thread, and the driver's
// side, which takes the results in epoch order
#include "session/ahead.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::pipe {

// ---- the shared state ----------------------------------------------------------------------

constinit record recs[ringmax];
matrix ob0[ringmax], ob1[ringmax]; // xobs (mode 0) or xobs1 and xobs2 of each record
// the smoothed codes of each record (the all-in-view solver): xmeas, or xmeas1 and xmeas2
epochmeas me0[ringmax], me1[ringmax];
storever vers[versions];
char evs[evcap][linecap];
// the last block finished in each block slot: twice the blocks of the ring, so that a block's slot
// is not taken again while any record of it is alive
word bdone[2 * ringmax / block];

piece pieces[2][maxpieces];
matrix pob[2][maxpieces][piececap];    // the epoch of each call
epochall pall[2][maxpieces][piececap]; // ... every satellite of it (the all-in-view solver)
char pev[2][maxpieces][pevcap][linecap];

// shared words
word produced;    // records written by the sequence
word lastrec;     // the end record, INT_MAX while not read
word consumed;    // the record in the driver's hand
word evdone;      // marker lines the driver has taken
word nextblock;   // the next block for a helper
word stopping;    // 1: the threads are to end
word holding;     // 1: paused at the keyboard; the threads wait
word seqtoken;    // 1: a thread is running the sequence
word seqended;    // 1: the sequence has read the end
word seqwant;     // 1: the sequence stopped for room in the ring
word news;        // bumped when there may be work for a helper
word sleepers;    // helpers asleep on news
word seqnews;     // bumped when what the running sequence waits for may have come
word seqwaits;    // 1: the running sequence is asleep on seqnews
word drvrec;      // the record the driver waits to be read (-1: none)
word drvblock;    // the block the driver waits to be finished (-1: none)
word claimed[2];  // the next piece of each file for a helper to read
word released[2]; // pieces of each file below this are given back

thread workers[maxworkers];
int32_t nworkers;
int32_t ringuse;   // records of the ring in use: whole blocks
int32_t npieces;   // piece slots of each file
int32_t cur;       // the driver's record
int32_t known;     // records the driver knows to be made
int32_t mine = -1; // the block the driver runs itself
int32_t fin = -1;  // the block the driver knows to be finished by a helper

// the run's state at the start, for every block and the sequence
passstart start0;
double tlast0;
int32_t wlast0;
readtally tl0[3];
matrix xo0[3];

// the observation files: one in mode 0, the stationary and the roving one in modes 1 and 2
int16_t nunits;
const char *uname[2];
infotype *uinfo[2];
txfile *ufile[2]; // the program's own open files, read by the sequence only
int64_t ubase[2]; // where the processing ahead starts reading: piece k starts k pieces on
int64_t usize[2]; // their sizes at the start, bytes

txfile pfs[threadcap][2];
word helperids;
thread_local constinit txfile *pf = nullptr;
thread_local constinit int16_t pfopen;     // bits: pf[u] is open
thread_local constinit int32_t tview = -1; // the store build this thread's records hold

#ifndef NDEBUG
// what the processing ahead did, for TALVEX_PIPESTATS in a debug build (ahead.h)
int32_t nkept, nagain, nadopted, nreread, nexact, nstreamed;
int32_t useq, upiece, ublock, uwait, useqwait;
#endif

// ---- the blocks of passes -------------------------------------------------------------------

// the store and the epoch of record r into this thread's records
void load(int32_t r)
{
    const record &R = recs[r % ringuse];
    if (R.ver != tview) {
        const storever &v = vers[R.ver % versions];
        std::memcpy(ephrec, v.rec, sizeof ephrec);
        std::memcpy(ethelot, v.lot, sizeof ethelot);
        tview = R.ver;
    }
    int32_t s = r % ringuse;
    if (mm == 0) {
        xobs = ob0[s];
        if (keepall) xmeas = me0[s];
    } else {
        xobs1 = ob0[s];
        xobs2 = ob1[s];
        if (keepall) xmeas1 = me0[s], xmeas2 = me1[s];
    }
}

// the passes of records a .. e, each from the state the one before left, after a warm-up
static void runblock(int32_t a, int32_t e, passtext &pt)
{
    static thread_local char scratch[1024]; // the output of the warm-up, dropped
    // every block from the run's state at its start (no mask until two fixes), a few epochs before
    // it: the first block from the very start
    int32_t from = a < warm ? 0 : a - warm;
    rl = start0.rl;
    totalfixes = start0.totalfixes;
    offground = start0.offground;
    ptext = &pt;
    concapture(&pt.scr);
    for (int32_t r = from; r <= e; r++) {
        hold();
        if (stopped()) break;
        record &R = recs[r % ringuse];
        if (R.kind != epochrec) continue;
        load(r);
        bool ours = r >= a;
        if (ours) {
            R.in = passnow();
            pt.scr = {R.scr, static_cast<int32_t>(sizeof R.scr), 0, 0};
            pt.fix = {R.fix, static_cast<int32_t>(sizeof R.fix), 0, 0};
        } else {
            pt.scr = {scratch, static_cast<int32_t>(sizeof scratch), 0, 0};
            pt.fix = {scratch, static_cast<int32_t>(sizeof scratch), 0, 0};
        }
        pt.fixat = 0;
        passout po = pass();
        totalfixes += po.counted;
        offground += po.farref;
        if (ours) {
            R.rlout = rl;
            R.po = po;
            R.scrlen = pt.scr.len;
            R.fixlen = pt.fix.len;
            R.fixat = pt.fixat;
            R.ok = !pt.scr.over && !pt.fix.over;
            st(R.done, r);
        }
    }
    concapture(nullptr);
    ptext = nullptr;
    int32_t b = a / block;
    word &d = bdone[b % (2 * ringuse / block)];
    st(d.v, b);
    if (peek(drvblock.v) == b) wordwake(&d.v);
}

// a helper's turn at a block: the next one, once all its records are read
bool passwork(passtext &pt)
{
    for (;;) {
        int32_t b = ld(nextblock.v), a = b * block, last = ld(lastrec.v);
        if (a > last) return false;
        int32_t e = a + block - 1 < last ? a + block - 1 : last;
        if (ld(produced.v) <= e) return false;
        if (!cas(nextblock.v, b, b + 1)) continue;
        TIMED(ublock, runblock(a, e, pt));
        return true;
    }
}

void worker()
{
    sigaside();
    pf = pfs[add(helperids.v, 1)];
    passinit();
    passtext pt = {};
    for (;;) {
        hold();
        if (stopped()) break;
        int32_t seen = ld(news.v);
        if (seqwork() || readwork() || passwork(pt)) continue;
        if (ld(seqended.v) && ld(nextblock.v) * block > ld(lastrec.v)) break;
        sleepon(news, sleepers, seen);
    }
    for (int16_t u = 0; u < 2; u++)
        if (pfopen & (1 << u)) txclose(pf[u]);
    pfopen = 0;
}

// ---- the driver's side ------------------------------------------------------------------------

// the reading state of an open file
static readstate stateof(const txfile &f)
{
    readstate s = {};
    keepstate(f, s);
    return s;
}

} // namespace tv::pipe

namespace tv {

using namespace pipe;

int16_t pipestart(int16_t threads)
{
    // the driver and the helpers, as runthreads decided them
    nworkers = threads - 1;
    if (nworkers < 1 || nworkers > maxworkers) return 0;
    // room for every helper's block twice over, and the driver's lag
    // room for every helper's block twice over, and two blocks of the driver's lag; 16 blocks at
    // least: with fewer, the sequence stops for room so often that 2 to 4 threads lose a tenth of
    // their speed, and a quarter on a busy machine (where the driver or the sequence waits for a
    // processor, the ring is what the others go on with)
    ringuse = (2 * nworkers + 2) * block;
    if (ringuse < 16 * block) ringuse = 16 * block;
    if (ringuse > ringmax) ringuse = ringmax;
    npieces = nworkers + 2 < maxpieces ? nworkers + 2 : maxpieces;
    start0 = {rl, totalfixes, offground};
    tlast0 = t_last, wlast0 = w_last;
    tl0[0] = tally, tl0[1] = tally1, tl0[2] = tally2;
    xo0[0] = xobs, xo0[1] = xobs1, xo0[2] = xobs2;
    nunits = mm == 0 ? 1 : 2;
    uname[0] = mm == 0 ? oname : oname1, uname[1] = oname2;
    uinfo[0] = mm == 0 ? &info : &info1, uinfo[1] = &info2;
    ufile[0] = mm == 0 ? &obsfile : &obsfile1, ufile[1] = &obsfile2;
    for (int16_t u = 0; u < nunits; u++) {
        source &S = src[u];
        S.st = stateof(*ufile[u]);
        S.cur = -1;
        S.next = S.lineoff = 0;
        S.ended = 0;
        ubase[u] = S.st.at;
        usize[u] = txsize(uname[u]);
        claimed[u].v = 1; // piece 0 is the sequence's, read from where the reading stands
        released[u].v = 0;
        for (int32_t s = 0; s < npieces; s++) pieces[u][s].tag = pfree;
    }
    pf = pfs[maxworkers]; // the driver's readers of pieces
    helperids.v = 0;
    // the store in hand is the first build
    storever &v = vers[0];
    std::memcpy(v.rec, ephrec, sizeof v.rec);
    for (int k = 0; k < ephcap; k++) {
        v.lot[k] = ethelot[k] ? &v.pool[k] : nullptr;
        if (ethelot[k]) v.pool[k] = *ethelot[k];
    }
    v.lot[ephcap] = nullptr;
    v.first = 0;
    record &R = recs[0];
    R.kind = epochrec;
    R.ver = 0;
    R.ev0 = R.nev = 0;
    R.updlen = 0;
    R.done = -1;
    keepepoch(0);
    R.tl[0] = tally, R.tl[1] = tally1, R.tl[2] = tally2;
    for (word &d : bdone) d.v = -1;
    cur = 0;
    known = 1;
    roomto = 0;
    mine = fin = -1;
    tview = -1;
    rnext = 1;
    evnext = 0;
    curver = 0;
    spare = 1;
    seqtl[0] = tl0[0], seqtl[1] = tl0[1], seqtl[2] = tl0[2];
    seqtlast = tlast0, seqwlast = wlast0;
    produced.v = 1;
    lastrec.v = INT_MAX;
    consumed.v = evdone.v = nextblock.v = stopping.v = holding.v = 0;
    seqtoken.v = seqended.v = seqwant.v = 0;
    drvrec.v = drvblock.v = -1;
    // helpers that could not be started leave their work to those that could
    int32_t started = 0;
    for (int32_t i = 0; i < nworkers; i++) started += thrstart(workers[i], worker);
    nworkers = started;
    if (started == 0) return 0;
    return static_cast<int16_t>(started + 1);
}

// While it waits, the driver does a helper's work: a piece or a block (never the sequence, which
// may wait for the driver), with its own records put aside and back.
static bool drvhelp()
{
    static passtext pt;
    vector rlk = rl;
    int32_t tfk = totalfixes, ogk = offground;
    readtally tk[3] = {tally, tally1, tally2};
    if (!readwork() && !passwork(pt)) return false;
    rl = rlk;
    totalfixes = tfk, offground = ogk;
    tally = tk[0], tally1 = tk[1], tally2 = tk[2];
    programroles();
    return true;
}

// waits until the helper that took block b has finished it
static void awaitblock(int32_t b)
{
    word &d = bdone[b % (2 * ringuse / block)];
    while (ld(d.v) != b) {
        if (drvhelp()) continue;
        ann(drvblock.v, b);
        int32_t seen = ld(d.v);
        if (seen != b) wordwait(&d.v, seen);
        st(drvblock.v, -1);
    }
}

// The block of the driver's record is settled before the record is taken, whatever its kind: a
// block that no helper has taken the driver runs itself, else it waits for the helper to finish
// it. So no helper works on a block the driver has passed (whose records the sequence may be
// writing again).
static void settle()
{
    int32_t b = cur / block;
    if (b == mine || b == fin) return;
    if (ld(nextblock.v) == b && cas(nextblock.v, b, b + 1)) {
        mine = b;
        return;
    }
    TIMED(uwait, awaitblock(b));
    fin = b;
}

passout pipepass()
{
    settle();
    record &R = recs[cur % ringuse];
    if (cur / block != mine) {
        if (ld(R.done) == cur && R.ok && samestate(R.in, passnow())) {
            TALLY(nkept);
            cwrite(R.scr, static_cast<size_t>(R.fixat));
            if (R.fixlen > 0 && !txwrite(outfile, R.fix, static_cast<size_t>(R.fixlen)))
                fixfailed = true;
            cwrite(R.scr + R.fixat, static_cast<size_t>(R.scrlen - R.fixat));
            rl = R.rlout;
            return R.po;
        }
        TALLY(nagain);
    }
    load(cur);
    return pass();
}

int16_t pipenext()
{
    for (;;) {
        cur++;
        if (known <= cur) known = ld(produced.v);
        while (known <= cur) {
            if (!drvhelp()) {
                ann(drvrec.v, cur);
                known = ld(produced.v);
                if (known <= cur) {
                    // Before it sleeps the driver has taken every record made: whatever a
                    // sequence asleep in its turn waits for (room, marker lines taken, a store
                    // slot) is there, so it is told; and when no thread holds the sequence, a
                    // helper is woken to run it (one that gives it back after this sees drvrec
                    // and wakes one itself)
                    post(seqnews, seqwaits, 1);
                    if (!ld(seqtoken.v)) post(news, sleepers, 1);
                    wordwait(&produced.v, known);
                }
                st(drvrec.v, -1);
            }
            known = ld(produced.v);
        }
        settle();
        record &R = recs[cur % ringuse];
        for (int32_t e = 0; e < R.nev; e++) domarkers(evs[(R.ev0 + e) % evcap]);
        st(evdone.v, R.ev0 + R.nev);
        tally = R.tl[0], tally1 = R.tl[1], tally2 = R.tl[2];
        st(consumed.v, cur);
        // room again for a sequence that stopped for it
        if (cur % block == 0) {
            if (peek(seqwant.v)) {
                post(seqnews, seqwaits, 1);
                if (!ld(seqtoken.v)) post(news, sleepers, 1);
            }
        }
        if (R.kind == eventsrec) continue;
        cwrite(R.upd, static_cast<size_t>(R.updlen));
        return R.kind == epochrec;
    }
}

void pipehold(int16_t on)
{
    st(holding.v, on ? 1 : 0);
    if (on) return;
    wordwake(&holding.v);
    // the helpers that went to sleep for want of work while the pause held the sequence
    post(news, sleepers, INT32_MAX);
}

void pipestop()
{
    // every word a thread may sleep on is changed after the stop and then woken: a thread that
    // looked at the stop before it was set finds its word changed and does not sleep
    st(stopping.v, 1);
    st(holding.v, 0);
    wordwake(&holding.v);
    post(news, sleepers, INT32_MAX);
    post(seqnews, seqwaits, INT32_MAX);
    for (int32_t i = 0; i < maxworkers; i++) thrjoin(workers[i]);
    for (int16_t u = 0; u < 2; u++)
        if (pfopen & (1 << u)) txclose(pf[u]);
    pfopen = 0;
#ifndef NDEBUG
    // a debug build says what the processing ahead did: passes taken from the helpers and made
    // again, pieces joined on to, read again after they did not join, read by the sequence itself
    // and calls read again for their marker lines
    const char *path = std::getenv("TALVEX_PIPESTATS");
    if (path && *path) {
        txfile f = {};
        if (txopen(f, path, 'a')) {
            char line[256];
            int n = std::snprintf(line, sizeof line,
                                  "kept %d again %d adopted %d reread %d exact %d streamed %d "
                                  "us: sequence %d (waiting %d) pieces %d blocks %d driver "
                                  "waiting %d\n",
                                  nkept, nagain, nadopted, nreread, nexact, nstreamed, useq,
                                  useqwait, upiece, ublock, uwait);
            txwrite(f, line, static_cast<size_t>(n));
            txclose(f);
        }
    }
#endif
}

} // namespace tv
