// session/pipeline.cpp: processing ahead: epochs read on a reader thread, passes computed on
// worker threads, results taken in epoch order by the driver's thread
#include "ephemeris/ephemeris.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tv {

// How it goes. The reader runs the plain loop's reading (the next epoch or pair, the store check
// after it) into a ring of records: the epoch matrices as the plain loop would hold them, the
// store each epoch is processed with (a build of its own when the check rebuilt it), the marker
// lines met and what the check printed, all kept for the driver. A worker takes a block of
// records and runs the plain pass on each, its output captured; since a pass depends on the
// epochs before it only through rl and whether the mask applies (maskon), the worker
// first runs a few epochs before its block from the run's start state, which brings it to the
// state the driver will almost always have there. The driver takes the records in order: the
// marker lines and messages of each reading, then the worker's result when the state it was
// computed from is exactly the driver's (the same numbers, bit for bit, give the same pass),
// else it runs the pass itself. So the screen, the files and every count are the plain loop's.

constexpr int32_t ring = 1024;   // records between the driver's and the reader's positions
constexpr int32_t block = 64;    // records a worker takes at a time
constexpr int32_t warm = 4;      // epochs a worker runs before its block
constexpr int32_t versions = 16; // store builds alive at once
constexpr int32_t evcap = 256;   // marker lines read ahead
constexpr int32_t maxworkers = 64;

enum : int16_t { epochrec = 0, eventsrec = 1, endrec = 2 };

struct storever {
    int16_t rec[ephcap + 1];    // ephrec of the build
    ephemeris *lot[ephcap + 1]; // ethelot of the build, into pool
    ephemeris pool[ephcap];
    int32_t first; // the first record read with it
};

// Every member starts as zero at compile time, so that the ring lies in untouched memory until a
// run with threads uses it.
struct record {
    // from the reader
    int16_t kind = 0; // an epoch, marker lines only (more than the line store holds), the end
    int32_t ver = 0;  // id of its store build (slot ver % versions)
    int32_t ev0 = 0;  // its marker lines: ids ev0 .. ev0 + nev - 1 (slot id % evcap)
    int32_t nev = 0;
    readtally tl[3] = {}; // the reader's tallies after it: tally, tally1, tally2
    int32_t updlen = 0;   // what the store check printed
    char upd[256] = {};
    // from a worker
    int32_t done = 0;             // the record whose result this slot holds (-1: none), atomic
    int16_t ok = 0;               // no text was lost
    int16_t maskin = 0;           // the mask applied (maskon) before the pass
    vector rlin = {}, rlout = {}; // rl before and after the pass
    passout po = {};
    int32_t scrlen = 0, fixlen = 0, fixat = 0;
    char scr[384] = {}, fix[160] = {};
};

static constinit record recs[ring];
static matrix ob0[ring], ob1[ring]; // xobs (mode 0) or xobs1 and xobs2 of each record
// the smoothed codes of each record (the all-in-view solver): xmeas, or xmeas1 and xmeas2
static epochmeas me0[ring], me1[ring];
static storever vers[versions];
static char evs[evcap][linecap];

// words shared between the threads, read and written atomically only
static int32_t produced;  // records written by the reader
static int32_t lastrec;   // the end record, INT_MAX while not read
static int32_t consumed;  // the record in the driver's hand
static int32_t evdone;    // marker lines the driver has taken
static int32_t nextblock; // the next block for a worker
static int32_t anydone;   // results stored by the workers
static int32_t stopping;  // 1: the threads are to end
static int32_t holding;   // 1: paused at the keyboard; the threads wait

static int32_t ld(int32_t &w)
{
    return std::atomic_ref<int32_t>(w).load(std::memory_order_acquire);
}

static void st(int32_t &w, int32_t v)
{
    std::atomic_ref<int32_t>(w).store(v, std::memory_order_release);
}

static int32_t add(int32_t &w, int32_t v)
{
    return std::atomic_ref<int32_t>(w).fetch_add(v, std::memory_order_acq_rel);
}
static thread reader, workers[maxworkers];
static int32_t nworkers;
static int32_t cur; // the driver's record

// the run's state at the start, for the first block and the reader
static vector rl0;
static int32_t tf0, og0; // totalfixes, offground
static double tlast0;
static int32_t wlast0;
static readtally tl0[3];
static matrix xo0[3];

// the lowest record still read by anyone: the driver's, less a worker's warm-up before it
static int32_t lowlive()
{
    return ld(consumed) - warm - 1;
}

static bool stopped()
{
    return ld(stopping) != 0;
}

// while the driver is paused the others wait too, so that the time of a pause (left out of the
// rate) holds no work
static void hold()
{
    while (ld(holding) && !stopped()) wordwait(&holding, 1);
}

// Progress is announced in batches (a wake-up is a system call when someone waits), and in full
// by each thread before it waits itself, so that nobody sleeps on news that was held back.
constexpr int32_t batch = 16;

// waits until the word differs from what it held, or the threads are being stopped
static void await(int32_t &w, int32_t seen)
{
    if (!stopped()) wordwait(&w, seen);
}

static void readerwaits()
{
    wordwake(&produced);
}

static void driverwaits()
{
    wordwake(&consumed);
    wordwake(&evdone);
}

// ---- the reader -------------------------------------------------------------------------------

static int32_t rnext;  // the record being read
static int32_t evnext; // the next marker line's id

static record *slotfor(int32_t r)
{
    for (;;) {
        int32_t c = ld(consumed);
        if (r < c - warm - 1 + ring) return &recs[r % ring];
        if (stopped()) return nullptr;
        readerwaits();
        await(consumed, c);
    }
}

static void publish(record &R, int32_t r)
{
    R.tl[0] = tally, R.tl[1] = tally1, R.tl[2] = tally2;
    if (R.kind == endrec) st(lastrec, r);
    st(produced, r + 1);
    if ((r + 1) % batch == 0 || R.kind == endrec) wordwake(&produced);
}

static record *inhand; // the record the marker lines of the reading go to

// a marker line met while reading: kept for the driver; when the line store is full, the lines
// kept so far go out in a record of their own
static void keepline(const char *line)
{
    for (;;) {
        int32_t done = ld(evdone);
        if (evnext - done < evcap) break;
        if (inhand && inhand->nev > 0) {
            inhand->kind = eventsrec;
            inhand->updlen = 0;
            publish(*inhand, rnext);
            rnext++;
            inhand = slotfor(rnext);
            if (!inhand) return;
            inhand->nev = 0;
            inhand->ev0 = evnext;
            continue;
        }
        if (stopped()) return;
        readerwaits();
        await(evdone, done);
    }
    if (!inhand) return;
    std::strcpy(evs[evnext % evcap], line);
    evnext++;
    inhand->nev++;
}

// a store slot for the next build: the build it held is no longer read by anyone
static bool sparefree(int32_t spare)
{
    if (spare < versions) return true;
    // the build that followed the one in the slot is the oldest any live record can use
    return vers[(spare - versions + 1) % versions].first <= lowlive();
}

// the epoch in hand into ring slot s
static void keepepoch(int32_t s)
{
    if (mm == 0) {
        ob0[s] = xobs;
        if (keepall) me0[s] = xmeas;
    } else {
        ob0[s] = xobs1;
        ob1[s] = xobs2;
        if (keepall) me0[s] = xmeas1, me1[s] = xmeas2;
    }
}

static void readloop()
{
    sigaside();
    markerhook = keepline;
    t_last = tlast0, w_last = wlast0;
    tally = tl0[0], tally1 = tl0[1], tally2 = tl0[2];
    xobs = xo0[0], xobs1 = xo0[1], xobs2 = xo0[2];
    std::memcpy(ephrec, vers[0].rec, sizeof ephrec);
    std::memcpy(ethelot, vers[0].lot, sizeof ethelot);
    int32_t curver = 0, spare = 1;
    rnext = 1;
    evnext = 0;
    for (;;) {
        hold();
        inhand = slotfor(rnext);
        if (!inhand) return;
        record &R0 = *inhand;
        R0.nev = 0;
        R0.ev0 = evnext;
        st(R0.done, -1);
        while (!sparefree(spare)) {
            int32_t c = ld(consumed);
            if (stopped()) return;
            readerwaits();
            if (!sparefree(spare)) await(consumed, c);
        }
        ephpool = vers[spare % versions].pool;
        int16_t neo = mm == 0 ? robs(obsfile, info, xobs) : equaltimes();
        if (stopped() || !inhand) return;
        if (neo) smoothnext();
        record &R = *inhand; // marker lines may have moved the reading on to another record
        st(R.done, -1);
        int32_t builds = ephbuilds;
        capture upd = {R.upd, static_cast<int32_t>(sizeof R.upd), 0, 0};
        concapture(&upd);
        ephcheck(mm == 0 ? xobs : xobs1);
        concapture(nullptr);
        R.updlen = upd.len;
        if (ephbuilds != builds) {
            storever &v = vers[spare % versions];
            std::memcpy(v.rec, ephrec, sizeof v.rec);
            std::memcpy(v.lot, ethelot, sizeof v.lot);
            v.first = rnext;
            curver = spare++;
        }
        R.kind = neo ? epochrec : endrec;
        R.ver = curver;
        keepepoch(rnext % ring);
        publish(R, rnext);
        if (!neo) return;
        rnext++;
    }
}

// ---- the workers ------------------------------------------------------------------------------

// the store and the epoch of record r into this thread's records
static void load(int32_t r, int32_t &view)
{
    const record &R = recs[r % ring];
    if (R.ver != view) {
        const storever &v = vers[R.ver % versions];
        std::memcpy(ephrec, v.rec, sizeof ephrec);
        std::memcpy(ethelot, v.lot, sizeof ethelot);
        view = R.ver;
    }
    int32_t s = r % ring;
    if (mm == 0) {
        xobs = ob0[s];
        if (keepall) xmeas = me0[s];
    } else {
        xobs1 = ob0[s];
        xobs2 = ob1[s];
        if (keepall) xmeas1 = me0[s], xmeas2 = me1[s];
    }
}

static void workerwaits()
{
    wordwake(&anydone);
}

// waits for record r: false when the input ends before it or the threads are being stopped
static bool awaitrec(int32_t r)
{
    for (;;) {
        int32_t p = ld(produced);
        if (p > r) return true;
        if (stopped() || ld(lastrec) < r) return false;
        workerwaits();
        await(produced, p);
    }
}

static void worker()
{
    sigaside();
    passinit();
    static thread_local char scratch[1024]; // the output of the warm-up, dropped
    passtext pt = {};
    ptext = &pt;
    concapture(&pt.scr);
    int32_t view = -1;
    for (;;) {
        int32_t a = add(nextblock, 1) * block;
        if (a > ld(lastrec) || stopped()) break;
        // the first block starts from the run's own state; every other from the state at the
        // run's start a few epochs before it (no mask until two fixes, as at the start)
        int32_t from = a == 0 ? 0 : a - warm;
        rl = a == 0 ? rl0 : xjohannesburg;
        totalfixes = a == 0 ? tf0 : 0;
        offground = a == 0 ? og0 : 0;
        for (int32_t r = from; r < a + block; r++) {
            hold();
            if (!awaitrec(r)) break;
            record &R = recs[r % ring];
            if (R.kind != epochrec) continue;
            load(r, view);
            bool mine = r >= a;
            if (mine) {
                R.rlin = rl;
                R.maskin = maskon();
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
            if (mine) {
                R.rlout = rl;
                R.po = po;
                R.scrlen = pt.scr.len;
                R.fixlen = pt.fix.len;
                R.fixat = pt.fixat;
                R.ok = !pt.scr.over && !pt.fix.over;
                st(R.done, r);
                if (add(anydone, 1) % batch == 0) workerwaits();
            }
        }
        workerwaits();
    }
    concapture(nullptr);
    ptext = nullptr;
}

// ---- the driver's side ------------------------------------------------------------------------

int16_t nthreads()
{
    int n = opts.threads;
    if (n <= 0) {
        const char *e = std::getenv("TALVEX_THREADS");
        char *end = nullptr;
        long v = e && *e ? std::strtol(e, &end, 10) : 0;
        if (end && *end == 0 && v >= 1 && v <= 1024) n = static_cast<int>(v);
    }
    if (n <= 0) n = cpucount() < threadcap ? cpucount() : threadcap;
    return static_cast<int16_t>(n);
}

int16_t pipestart(int16_t threads)
{
    // two threads: the reader and this one, which makes every pass; more: the others work ahead
    nworkers = threads >= 3 ? threads - 1 : 0;
    if (nworkers > maxworkers) nworkers = maxworkers;
    rl0 = rl;
    tf0 = totalfixes;
    og0 = offground;
    tlast0 = t_last, wlast0 = w_last;
    tl0[0] = tally, tl0[1] = tally1, tl0[2] = tally2;
    xo0[0] = xobs, xo0[1] = xobs1, xo0[2] = xobs2;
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
    cur = 0;
    produced = 1;
    lastrec = INT_MAX;
    consumed = evdone = nextblock = anydone = stopping = holding = 0;
    if (!thrstart(reader, readloop)) return 0;
    // workers that could not be started leave their blocks to those that could
    int32_t started = 0;
    for (int32_t i = 0; i < nworkers; i++) started += thrstart(workers[i], worker);
    nworkers = started;
    return 1;
}

static bool samestate(const record &R)
{
    if (R.maskin != maskon() || R.rlin.n != rl.n || R.rlin.err != rl.err) return false;
    return std::memcmp(R.rlin.a, rl.a, sizeof rl.a) == 0;
}

passout pipepass()
{
    record &R = recs[cur % ring];
    if (nworkers > 0) {
        while (ld(R.done) != cur) {
            int32_t seen = ld(anydone);
            if (ld(R.done) == cur) break;
            driverwaits();
            wordwait(&anydone, seen);
        }
        if (R.ok && samestate(R)) {
            cwrite(R.scr, static_cast<size_t>(R.fixat));
            if (R.fixlen > 0 && !txwrite(outfile, R.fix, static_cast<size_t>(R.fixlen)))
                fixfailed = true;
            cwrite(R.scr + R.fixat, static_cast<size_t>(R.scrlen - R.fixat));
            rl = R.rlout;
            return R.po;
        }
    }
    static thread_local int32_t view = -1;
    load(cur, view);
    return pass();
}

int16_t pipenext()
{
    for (;;) {
        cur++;
        for (int32_t p = ld(produced); p <= cur; p = ld(produced)) {
            driverwaits();
            wordwait(&produced, p);
        }
        record &R = recs[cur % ring];
        for (int32_t e = 0; e < R.nev; e++) domarkers(evs[(R.ev0 + e) % evcap]);
        st(evdone, R.ev0 + R.nev);
        tally = R.tl[0], tally1 = R.tl[1], tally2 = R.tl[2];
        st(consumed, cur);
        if (cur % batch == 0) driverwaits();
        if (R.kind == eventsrec) continue;
        cwrite(R.upd, static_cast<size_t>(R.updlen));
        return R.kind == epochrec;
    }
}

void pipehold(int16_t on)
{
    st(holding, on ? 1 : 0);
    if (!on) wordwake(&holding);
}

void pipestop()
{
    st(stopping, 1);
    wordwake(&produced);
    wordwake(&consumed);
    wordwake(&evdone);
    wordwake(&anydone);
    thrjoin(reader);
    for (int32_t i = 0; i < maxworkers; i++) thrjoin(workers[i]);
}

} // namespace tv
