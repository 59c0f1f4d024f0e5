// session/pipeline.cpp: processing ahead: the observation files read in pieces on every thread,
// the epochs put in order by one thread at a time, passes computed in blocks, the results taken
// in epoch order by the driver's thread
#include "ephemeris/ephemeris.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv {

// How it goes. Every thread but the driver's is a helper that takes whatever work there is, in
// this order:
// - the sequence (one thread at a time): the plain loop's reading (the next epoch or pair, the
//   store check after it, the smoothing), into a ring of records: the epoch matrices as the plain
//   loop would hold them, the store each epoch is processed with (a build of its own when the
//   check rebuilt it), the marker lines met and what the check printed. It takes the epochs from
//   pieces of the observation files read ahead (below); where a piece does not join on to the
//   reading so far, it reads the piece itself from where the reading stands;
// - a piece: some 16 KiB of an observation file read by the plain loop's epoch reader, from the
//   first line that starts in it to a little past its end, every call of the reader kept with
//   the file position after it. A piece read from a line in the middle of an epoch skips that
//   epoch's observation lines as the reader skips any line that is no epoch line, and from the
//   next epoch line on reads what the plain loop reads. The sequence takes a piece's calls from
//   the first whose position after it is exactly the reading's position after the last piece
//   (the same position, the same line looked ahead at: the same reading from there on);
// - a block of records: the plain pass on each, its output captured. A pass depends on the
//   epochs before it only through rl and whether the mask applies (maskon), so the helper first
//   runs a few epochs before its block from the run's start state, which brings it to the state
//   the driver will almost always have there.
// The driver takes the records in order: the marker lines and messages of each reading, then the
// helper's result when the state it was computed from is exactly the driver's (the same numbers,
// bit for bit, give the same pass), else it runs the pass itself; a block that no helper has
// taken when the driver reaches it the driver runs itself. So the screen, the files and every
// count are the plain loop's.

constexpr int32_t maxworkers = threadcap - 1;
constexpr int32_t block = 64;                             // records a helper takes at a time
constexpr int32_t ringmax = (2 * maxworkers + 4) * block; // records in the ring at most
constexpr int32_t warm = 4;                               // epochs a helper runs before its block
constexpr int32_t versions = 64;                          // store builds alive at once
constexpr int32_t evcap = 256;                            // marker lines read ahead
constexpr int64_t piecebytes = 16384;    // a piece of an observation file, nominally
constexpr int32_t piececap = 256;        // reader calls a piece holds
constexpr int32_t pevcap = 16;           // marker lines a piece holds
constexpr int32_t maxpieces = threadcap; // pieces of a file read ahead at most

enum : int16_t { epochrec = 0, eventsrec = 1, endrec = 2 };

namespace {

// a word that threads share, on a cache line of its own; read and written atomically only
struct alignas(64) word {
    int32_t v;
};

struct storever {
    int16_t rec[ephcap + 1];    // ephrec of the build
    ephemeris *lot[ephcap + 1]; // ethelot of the build, into pool
    ephemeris pool[ephcap];
    int32_t first; // the first record read with it
};

// Every member starts as zero at compile time, so that the ring lies in untouched memory until a
// run with threads uses it.
struct record {
    // from the sequence
    int16_t kind = 0; // an epoch, marker lines only (more than the line store holds), the end
    int32_t ver = 0;  // id of its store build (slot ver % versions)
    int32_t ev0 = 0;  // its marker lines: ids ev0 .. ev0 + nev - 1 (slot id % evcap)
    int32_t nev = 0;
    readtally tl[3] = {}; // the readers' tallies after it: tally, tally1, tally2
    int32_t updlen = 0;   // what the store check printed
    char upd[256] = {};
    // from a helper
    int32_t done = 0;  // the record whose result this slot holds (-1: none), atomic
    int16_t ok = 0;    // no text was lost
    passstate in = {}; // the state the pass was made from
    vector rlout = {}; // rl after the pass
    passout po = {};
    int32_t scrlen = 0, fixlen = 0, fixat = 0;
    char scr[384] = {}, fix[160] = {};
};

// where the reading of an observation file stands between two calls of the epoch reader
struct readstate {
    int64_t at;         // the file offset of the next byte to read
    int32_t line;       // lines read (the one given back included)
    int16_t held;       // the line looked ahead at is given back, to be read first
    int16_t cont;       // the last read stopped inside a line
    char back[linecap]; // that line
};

// one call of the epoch reader in a piece
struct pcall {
    int64_t at;       // where the reading stood after it
    int32_t line;     // lines read by then (counted from the piece's start unless exact)
    int16_t held;     // as in readstate
    int16_t cont;     //
    int16_t ok;       // 1 an epoch, 0 the end of the file
    int16_t lost;     // marker lines did not fit: the call is to be read again
    int32_t rej;      // epochs abandoned in it
    int32_t firstrej; // the line of the first of them (0 none)
    int32_t ev0, nev; // its marker lines in the piece's store
};

// The slot of a piece: tag is id * 4 + state, changed atomically, so that a slot is taken,
// read, given back or dropped (given back while still being read: its reader frees it) as one
// step.
enum : int32_t { pfree = 0, preading = 1, pread = 2, pdrop = 3 };
struct piece {
    int32_t tag;
    int16_t exact;  // read from the reading's own position (its line counts are the file's)
    int32_t n;      // calls
    int32_t nev;    // marker lines kept
    readstate last; // after the last call
    readstate prev; // before it
    pcall c[piececap];
};

// one observation file as the sequence takes its epochs
struct source {
    int32_t cur;     // the piece whose calls are being taken (-1: none yet)
    int32_t next;    // the next of its calls
    int32_t lineoff; // what its line counts lack
    int16_t ended;   // the file has ended
    readstate st;    // where the reading stands after the last call taken
    // the epoch taken last: the call of a piece, whose matrix is copied only as far as the
    // sequence reads it (its time), or (inpiece 0) one read here into the reader's records
    int16_t inpiece;
    const matrix *ob;
};

} // namespace

static constinit record recs[ringmax];
static matrix ob0[ringmax], ob1[ringmax]; // xobs (mode 0) or xobs1 and xobs2 of each record
// the smoothed codes of each record (the all-in-view solver): xmeas, or xmeas1 and xmeas2
static epochmeas me0[ringmax], me1[ringmax];
static storever vers[versions];
static char evs[evcap][linecap];
// the last block finished in each block slot: twice the blocks of the ring, so that a block's slot
// is not taken again while any record of it is alive
static word bdone[2 * ringmax / block];

static piece pieces[2][maxpieces];
static matrix pob[2][maxpieces][piececap];    // the epoch of each call
static epochall pall[2][maxpieces][piececap]; // ... every satellite of it (the all-in-view solver)
static char pev[2][maxpieces][pevcap][linecap];

// shared words
static word produced;    // records written by the sequence
static word lastrec;     // the end record, INT_MAX while not read
static word consumed;    // the record in the driver's hand
static word evdone;      // marker lines the driver has taken
static word nextblock;   // the next block for a helper
static word stopping;    // 1: the threads are to end
static word holding;     // 1: paused at the keyboard; the threads wait
static word seqtoken;    // 1: a thread is running the sequence
static word seqended;    // 1: the sequence has read the end
static word seqwant;     // 1: the sequence stopped for room in the ring
static word news;        // bumped when there may be work for a helper
static word sleepers;    // helpers asleep on news
static word seqnews;     // bumped when what the running sequence waits for may have come
static word seqwaits;    // 1: the running sequence is asleep on seqnews
static word drvrec;      // the record the driver waits to be read (-1: none)
static word drvblock;    // the block the driver waits to be finished (-1: none)
static word claimed[2];  // the next piece of each file for a helper to read
static word released[2]; // pieces of each file below this are given back

// Loads acquire and stores release what was written before them. Where a thread announces that
// it will sleep and the other looks for that after a store of its own (a wake that must not be
// missed), both read-modify-write the announcing word (ann, peek): the two are then ordered, and
// whichever comes second sees what the other did before. The plain stores are not: a full
// barrier waits for every store before it, and a thread that has just written a record would wait
// for every line of it to reach its own cache.
static int32_t ld(int32_t &w)
{
    return std::atomic_ref<int32_t>(w).load(std::memory_order_acquire);
}

static void st(int32_t &w, int32_t v)
{
    std::atomic_ref<int32_t>(w).store(v, std::memory_order_release);
}

static void ann(int32_t &w, int32_t v)
{
    std::atomic_ref<int32_t>(w).exchange(v, std::memory_order_seq_cst);
}

static int32_t add(int32_t &w, int32_t v);

// a load that is a read-modify-write
static int32_t peek(int32_t &w)
{
    return add(w, 0);
}

static int32_t add(int32_t &w, int32_t v)
{
    return std::atomic_ref<int32_t>(w).fetch_add(v, std::memory_order_seq_cst);
}

static bool cas(int32_t &w, int32_t from, int32_t to)
{
    return std::atomic_ref<int32_t>(w).compare_exchange_strong(from, to, std::memory_order_seq_cst);
}

static thread workers[maxworkers];
static int32_t nworkers;
static int32_t ringuse;   // records of the ring in use: whole blocks
static int32_t npieces;   // piece slots of each file
static int32_t cur;       // the driver's record
static int32_t known;     // records the driver knows to be made
static int32_t mine = -1; // the block the driver runs itself
static int32_t fin = -1;  // the block the driver knows to be finished by a helper

// the run's state at the start, for every block and the sequence
static passstart start0;
static double tlast0;
static int32_t wlast0;
static readtally tl0[3];
static matrix xo0[3];

// the observation files: one in mode 0, the stationary and the roving one in modes 1 and 2
static int16_t nunits;
static const char *uname[2];
static infotype *uinfo[2];
static txfile *ufile[2]; // the program's own open files, read by the sequence only
static int64_t ubase[2]; // where the processing ahead starts reading: piece k starts k pieces on
static int64_t usize[2]; // their sizes at the start, bytes

static thread_local constinit txfile pf[2] = {}; // this thread's readers of pieces
static thread_local int16_t pfopen;              // bits: pf[u] is open
static thread_local int32_t tview = -1;          // the store build this thread's records hold

#ifndef NDEBUG
// what the processing ahead did, for TALVEX_PIPESTATS in a debug build: counts, and the time
// spent on the sequence, on pieces and on blocks (all threads), and by the driver waiting, in us
static int32_t nkept, nagain, nadopted, nreread, nexact, nstreamed;
static int32_t useq, upiece, ublock, uwait, useqwait;
#define TALLY(c) add(c, 1)
#define TIMED(c, x)                                                                                \
    do {                                                                                           \
        double t0_ = clocks();                                                                     \
        x;                                                                                         \
        add(c, static_cast<int32_t>((clocks() - t0_) * 1e6));                                      \
    } while (0)
#else
#define TALLY(c) ((void)0)
#define TIMED(c, x) x
#endif

static bool stopped()
{
    return ld(stopping.v) != 0;
}

// a bump of w that wakes at most n of the threads asleep on it (none asleep: no system call)
static void post(word &w, word &asleep, int32_t n)
{
    add(w.v, 1);
    if (n > 0 && peek(asleep.v) > 0) wordwaken(&w.v, n);
}

// sleeps while w holds seen, counted among those asleep (no time limit: whoever changes what the
// sleeper waits for posts on w)
static void sleepon(word &w, word &asleep, int32_t seen)
{
    add(asleep.v, 1);
    if (ld(w.v) == seen && !stopped()) wordwait(&w.v, seen);
    add(asleep.v, -1);
}

// while the driver is paused the others wait too, so that the time of a pause (left out of the
// rate) holds no work
static void hold()
{
    while (ld(holding.v) && !stopped()) wordwait(&holding.v, 1);
}

// the lowest record still read by anyone: the driver's, less a helper's warm-up before it
static int32_t lowlive()
{
    return ld(consumed.v) - warm - 1;
}

// ---- pieces of the observation files --------------------------------------------------------

// the records the epoch reader fills for file u
static matrix &uobs(int16_t u)
{
    return mm == 0 ? xobs : u == 0 ? xobs1 : xobs2;
}

static epochall &uall(int16_t u)
{
    return mm == 0 ? xall : u == 0 ? xall1 : xall2;
}

static readtally &utally(int16_t u)
{
    return mm == 0 ? tally : u == 0 ? tally1 : tally2;
}

static piece &slotof(int16_t u, int32_t k)
{
    return pieces[u][k % npieces];
}

static void keepstate(const txfile &f, readstate &s)
{
    s.at = txtell(f);
    s.line = f.lineno;
    s.held = f.held;
    s.cont = f.cont;
    if (f.held) std::strcpy(s.back, f.back);
}

// f made to read on from s
static bool takeup(txfile &f, const readstate &s)
{
    if (!txseek(f, s.at)) return false;
    f.lineno = s.line;
    f.cont = s.cont;
    if (s.held) txunread(f, s.back);
    return true;
}

// the marker lines a piece's reader meets are kept in the piece; past its room, the call is
// marked to be read again
static thread_local piece *hookp;
static thread_local char (*hookev)[linecap];
static thread_local int16_t hooklost;

static void pieceline(const char *line)
{
    piece &P = *hookp;
    if (P.nev >= pevcap) {
        hooklost = 1;
        return;
    }
    std::strcpy(hookev[P.nev++], line);
}

// Reads piece k of file u into its slot with f: from the reading state s where it is known
// (exact), else from the first line that starts at or after the piece's start. It keeps the calls
// up to the first that ends past the next piece's start by twice the longest epoch seen (where
// the next piece, read from its own first line, has met the reading's epoch lines again), or the
// end of the file, or a call whose marker lines did not fit, or a full piece.
static void readpiece(int16_t u, int32_t k, txfile &f, const readstate *s)
{
    piece &P = slotof(u, k);
    P.exact = s != nullptr;
    P.n = P.nev = 0;
    int32_t slot = k % npieces;
    char line[linecap];
    bool ok;
    if (s) {
        ok = takeup(f, *s);
    } else {
        // the rest of the line that holds the byte before the piece is not its own
        ok = txseek(f, ubase[u] + k * piecebytes - 1);
        while (ok && txline(f, line) && f.cont) {}
        f.lineno = 0;
    }
    keepstate(f, P.last);
    if (!ok) return;
    readtally &tl = utally(u);
    matrix &ob = uobs(u);
    epochall &ea = uall(u);
    markerfn hook0 = markerhook;
    markerhook = pieceline;
    hookp = &P;
    hookev = pev[u][slot];
    const int64_t next = ubase[u] + (k + 1) * piecebytes;
    int64_t longest = 512, prev = -1;
    while (P.n < piececap) {
        P.prev = P.last;
        tl = readtally{};
        hooklost = 0;
        pcall &c = P.c[P.n];
        c.ev0 = P.nev;
        int16_t neo = robs(f, *uinfo[u], ob);
        keepstate(f, P.last);
        c.at = P.last.at;
        c.line = P.last.line;
        c.held = P.last.held;
        c.cont = P.last.cont;
        c.ok = neo;
        c.lost = hooklost;
        c.rej = tl.rejected;
        c.firstrej = tl.firstrej;
        c.nev = P.nev - c.ev0;
        pob[u][slot][P.n] = ob;
        if (keepall) pall[u][slot][P.n] = ea;
        P.n++;
        if (!neo || c.lost) break;
        if (prev >= 0 && c.at - prev > longest) longest = c.at - prev;
        prev = c.at;
        if (c.at > next + 2 * longest) break;
    }
    markerhook = hook0;
}

// the reader of this thread's pieces: the stationary and the roving file read as theirs
static void pieceroles()
{
    if (mm > 0) rdfile1 = &pf[0], rdfile2 = &pf[1];
}

// the sequence's reading is the program's own files'
static void programroles()
{
    rdfile1 = &obsfile1;
    rdfile2 = &obsfile2;
}

// a piece read by a helper is there for the sequence; one given up meanwhile is freed
static void readdone(piece &P, int32_t k)
{
    if (!cas(P.tag, k * 4 + preading, k * 4 + pread)) {
        st(P.tag, k * 4 + pfree);
        wordwake(&P.tag);
    }
    post(seqnews, seqwaits, 1);
}

// a helper's turn at reading a piece ahead: the file with fewer pieces ahead first
static bool readwork()
{
    if (ld(seqended.v)) return false;
    int16_t order[2] = {0, 1};
    if (nunits == 2 && ld(claimed[1].v) - ld(released[1].v) < ld(claimed[0].v) - ld(released[0].v))
        order[0] = 1, order[1] = 0;
    for (int16_t i = 0; i < nunits; i++) {
        int16_t u = order[i];
        int32_t k = ld(claimed[u].v);
        if (k >= ld(released[u].v) + npieces) continue; // its slot is not given back yet
        if (ubase[u] + k * piecebytes >= usize[u]) continue;
        piece &P = slotof(u, k);
        if ((ld(P.tag) & 3) != pfree) continue;
        if (!cas(claimed[u].v, k, k + 1)) return true; // another took it: look again
        // the slot is this piece's alone now, unless the sequence gave the piece up meanwhile
        for (int32_t t = ld(P.tag); !cas(P.tag, t & ~3, k * 4 + preading); t = ld(P.tag)) {
            if (stopped()) return false;
            if ((t & 3) != pfree) wordwait(&P.tag, t);
        }
        if (k < peek(released[u].v)) {
            st(P.tag, k * 4 + pfree);
            wordwake(&P.tag);
            return true;
        }
        if (!(pfopen & (1 << u))) {
            if (!txopen(pf[u], uname[u], 'r')) {
                // no file of its own: an empty piece, which the sequence reads again itself
                P.n = 0;
                P.last.at = -1;
                readdone(P, k);
                return true;
            }
            pfopen = static_cast<int16_t>(pfopen | (1 << u));
            pf[u].want = static_cast<int32_t>(piecebytes + piecebytes / 4); // a piece and its end
        }
        pieceroles();
        TIMED(upiece, readpiece(u, k, pf[u], nullptr));
        readdone(P, k);
        return true;
    }
    return false;
}

// ---- the sequence --------------------------------------------------------------------------

static int32_t rnext;  // the record being made
static int32_t evnext; // the next marker line's id
static int32_t curver, spare;
static readtally seqtl[3]; // the readers' tallies so far
static double seqtlast;    // t_last of the store in hand
static int32_t seqwlast;   // ... and its w_last
static source src[2];
static record *inhand; // the record the marker lines of the reading go to

// the records made so far go out to the others (in batches: a store that others read is a
// cache line that leaves this core), and the driver is woken if it waits for one of them
static void flush(int32_t n)
{
    st(produced.v, n);
    int32_t want = peek(drvrec.v);
    if (want >= 0 && want < n) wordwake(&produced.v);
}

// sleeps while the running sequence waits for others, the records made so far out first
static void seqsleep(int32_t seen)
{
    flush(rnext);
    TIMED(useqwait, sleepon(seqnews, seqwaits, seen));
}

static record *slotfor(int32_t r)
{
    for (;;) {
        int32_t seen = ld(seqnews.v);
        if (r < lowlive() + ringuse) return &recs[r % ringuse];
        if (stopped()) return nullptr;
        ann(seqwant.v, 1);
        if (r < lowlive() + ringuse) continue;
        seqsleep(seen);
    }
}

static void publish(record &R, int32_t r)
{
    R.tl[0] = tally, R.tl[1] = tally1, R.tl[2] = tally2;
    if (R.kind == endrec) st(lastrec.v, r);
    if ((r + 1) % 8 == 0 || R.kind == endrec) flush(r + 1);
}

// a marker line met while reading: kept for the driver; when the line store is full, the lines
// kept so far go out in a record of their own
static void keepline(const char *line)
{
    for (;;) {
        int32_t seen = ld(seqnews.v);
        if (evnext - ld(evdone.v) < evcap) break;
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
        ann(seqwant.v, 1);
        if (evnext - ld(evdone.v) < evcap) continue;
        seqsleep(seen);
    }
    if (!inhand) return;
    std::strcpy(evs[evnext % evcap], line);
    evnext++;
    inhand->nev++;
}

// the piece whose nominal range holds the byte before at
static int32_t pieceat(int16_t u, int64_t at)
{
    return at <= ubase[u] ? 0 : static_cast<int32_t>((at - 1 - ubase[u]) / piecebytes);
}

// the first call of piece P after which the reading stands exactly at s, or -1
static int32_t joins(const piece &P, const readstate &s)
{
    for (int32_t j = 0; j < P.n && P.c[j].at <= s.at; j++)
        if (P.c[j].at == s.at && P.c[j].held == s.held && P.c[j].cont == s.cont) return j;
    return -1;
}

// the pieces of file u below m are done with: their slots are given back (one still being read
// is given back by its reader when it is done)
static void giveback(int16_t u, int32_t m)
{
    ann(released[u].v, m); // a helper that takes a slot peeks at released after it
    int32_t back = 0;
    for (int32_t s = 0; s < npieces; s++) {
        int32_t &tag = pieces[u][s].tag;
        for (;;) {
            int32_t t = ld(tag);
            int32_t state = t & 3;
            if (t / 4 >= m || state == pfree || state == pdrop) break;
            if (cas(tag, t, state == pread ? t - pread + pfree : t - preading + pdrop)) {
                // a helper that took the slot's next piece may wait on the tag for this
                if (state == pread) wordwake(&tag);
                back++;
                break;
            }
        }
    }
    if (back > 0) post(news, sleepers, back);
}

// piece k of file u read here from where the reading stands, into its slot (held by the sequence)
static void readexact(int16_t u, int32_t k)
{
    source &S = src[u];
    readtally keep[3] = {tally, tally1, tally2}; // the reading's own, which the piece's calls
    readpiece(u, k, *ufile[u], &S.st);           // count afresh
    tally = keep[0], tally1 = keep[1], tally2 = keep[2];
    S.cur = k;
    S.next = 0;
    S.lineoff = 0;
}

// the reading of file u goes on from a piece: the one that holds the reading's position, read by
// a helper and joined on to, or read here
static void findpiece(int16_t u)
{
    source &S = src[u];
    int32_t m = pieceat(u, S.st.at);
    if (m <= S.cur) { // the piece ended early (full, or a call read again): on in the same slot
        TALLY(nexact);
        readexact(u, S.cur);
        return;
    }
    bool ours = S.cur < 0; // the first piece is the sequence's
    while (!ours) {
        int32_t c = ld(claimed[u].v);
        if (c > m) break;
        if (cas(claimed[u].v, c, m + 1)) {
            ours = true;
            break;
        }
    }
    giveback(u, m);
    piece &P = slotof(u, m);
    if (ours) {
        // the slot's last piece may still be being read by a helper after it was given back
        for (int32_t t = ld(P.tag); !cas(P.tag, t & ~3, m * 4 + preading); t = ld(P.tag)) {
            int32_t seen = ld(seqnews.v);
            if (stopped()) return;
            if ((ld(P.tag) & 3) != pfree) seqsleep(seen);
        }
        TALLY(nexact);
        readexact(u, m);
        st(P.tag, m * 4 + pread);
        return;
    }
    for (;;) {
        int32_t seen = ld(seqnews.v);
        if (ld(P.tag) == m * 4 + pread) break;
        if (stopped()) return; // the piece may still be being read
        seqsleep(seen);
    }
    int32_t j = P.last.at < 0 ? -1 : joins(P, S.st);
    if (j < 0) {
        TALLY(nreread);
        readexact(u, m);
        return;
    }
    TALLY(nadopted);
    S.cur = m;
    S.next = j + 1;
    S.lineoff = S.st.line - P.c[j].line;
}

// the call that did not fit its piece, read again here with its marker lines going out as met
static int16_t streamcall(int16_t u)
{
    TALLY(nstreamed);
    source &S = src[u];
    piece &P = slotof(u, S.cur);
    readstate from = P.prev;
    from.line += S.lineoff;
    txfile &f = *ufile[u];
    int16_t neo = takeup(f, from) ? robs(f, *uinfo[u], uobs(u)) : 0;
    keepstate(f, S.st);
    S.next = P.n;
    S.lineoff = 0;
    S.inpiece = 0;
    if (!neo) S.ended = 1;
    return neo;
}

// the next epoch of file u into the records the epoch reader fills, with what its reading met
static int16_t take(int16_t u)
{
    source &S = src[u];
    while (!S.ended && !stopped()) {
        if (S.cur >= 0 && S.next < slotof(u, S.cur).n) {
            piece &P = slotof(u, S.cur);
            int32_t slot = S.cur % npieces;
            const pcall &c = P.c[S.next];
            if (c.lost) return streamcall(u);
            for (int32_t e = 0; e < c.nev; e++) keepline(pev[u][slot][c.ev0 + e]);
            readtally &tl = utally(u);
            if (c.ok) tl.epochs++;
            if (c.rej > 0) {
                if (tl.rejected == 0) tl.firstrej = c.firstrej + S.lineoff;
                tl.rejected += c.rej;
            }
            // the sequence reads the epoch's time only (row 0); the whole of it goes from the piece
            // straight to the ring. Its copy says so: one row in use, and in a debug build the
            // rows below are NaN, so that a use of them shows in every fix
            S.inpiece = 1;
            S.ob = &pob[u][slot][S.next];
            matrix &ob = uobs(u);
            std::memcpy(ob.a[0], S.ob->a[0], sizeof S.ob->a[0]);
            ob.n = 1;
            ob.m = S.ob->m;
#ifndef NDEBUG
            for (int i = 1; i < 10; i++)
                for (int j = 0; j < 10; j++) ob.a[i][j] = __builtin_nan("");
#endif
            if (keepall) uall(u) = pall[u][slot][S.next];
            S.next++;
            if (S.next == P.n) {
                S.st = P.last;
            } else {
                S.st.at = c.at;
                S.st.held = c.held;
                S.st.cont = c.cont;
            }
            S.st.line = c.line + S.lineoff;
            if (!c.ok) S.ended = 1;
            return c.ok;
        }
        findpiece(u);
    }
    return 0;
}

static int16_t takepair(int16_t unit)
{
    return take(static_cast<int16_t>(unit - 1));
}

// a store slot for the next build: the build it held is no longer read by anyone
static bool sparefree(int32_t sp)
{
    if (sp < versions) return true;
    // the build that followed the one in the slot is the oldest any live record can use
    return vers[(sp - versions + 1) % versions].first <= lowlive();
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

// the epochs the sequence took last into ring slot s
static void keeptaken(int32_t s)
{
    ob0[s] = src[0].inpiece ? *src[0].ob : uobs(0);
    if (mm > 0) ob1[s] = src[1].inpiece ? *src[1].ob : uobs(1);
    if (keepall) {
        if (mm == 0)
            me0[s] = xmeas;
        else
            me0[s] = xmeas1, me1[s] = xmeas2;
    }
}

// the memory of n bytes at p asked for ahead (for writing: w), so that the lines are on their way
// while the sequence works on the record before
static void ahead(const void *p, size_t n, bool w)
{
    const char *c = static_cast<const char *>(p);
    for (size_t i = 0; i < n; i += 64) {
        if (w)
            __builtin_prefetch(c + i, 1);
        else
            __builtin_prefetch(c + i, 0);
    }
}

// the epochs and the ring slots of the records two on from the one being made
static void prefetch()
{
    int32_t s = (rnext + 2) % ringuse;
    ahead(&recs[s], sizeof recs[s], true);
    ahead(&ob0[s], sizeof ob0[s], true);
    if (mm > 0) ahead(&ob1[s], sizeof ob1[s], true);
    for (int16_t u = 0; u < nunits; u++) {
        const source &S = src[u];
        if (S.cur < 0 || S.next + 2 >= slotof(u, S.cur).n) continue;
        ahead(&pob[u][S.cur % npieces][S.next + 2], sizeof(matrix), false);
    }
}

// one record of the plain loop's reading; false at the end
static bool makerecord()
{
    prefetch();
    inhand = &recs[rnext % ringuse];
    record &R0 = *inhand;
    R0.nev = 0;
    R0.ev0 = evnext;
    st(R0.done, -1);
    ephpool = vers[spare % versions].pool;
    int16_t neo = mm == 0 ? take(0) : pairnext(takepair);
    if (stopped() || !inhand) return false;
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
        tview = -1; // this thread's store is that build now
    }
    R.kind = neo ? epochrec : endrec;
    R.ver = curver;
    keeptaken(rnext % ringuse);
    publish(R, rnext);
    rnext++;
    return neo != 0;
}

static int32_t roomto; // records below this fit in the ring, as far as the sequence has looked

// room for the next record in the ring and a store slot for its build; when there is none the
// driver is asked to say when there is
static bool room()
{
    if (rnext < roomto && sparefree(spare)) return true;
    roomto = lowlive() + ringuse;
    if (rnext < roomto && sparefree(spare)) return true;
    ann(seqwant.v, 1);
    roomto = lowlive() + ringuse;
    return rnext < roomto && sparefree(spare);
}

// a helper's turn at the sequence: records made as far as the ring and the store slots allow
static bool seqwork()
{
    if (ld(seqended.v) || ld(seqtoken.v) || !cas(seqtoken.v, 0, 1)) return false;
    st(seqwant.v, 0);
    tally = seqtl[0], tally1 = seqtl[1], tally2 = seqtl[2];
    t_last = seqtlast, w_last = seqwlast;
    markerfn hook0 = markerhook;
    markerhook = keepline;
    programroles();
    int32_t made = 0, shown = 0;
    while (!stopped() && !ld(holding.v) && room()) {
        bool more;
        TIMED(useq, more = makerecord());
        made++;
        if (!more) {
            st(seqended.v, 1);
            break;
        }
        if (made - shown >= block) {
            post(news, sleepers, (made - shown) / block);
            shown = made;
        }
    }
    flush(rnext);
    seqtl[0] = tally, seqtl[1] = tally1, seqtl[2] = tally2;
    seqtlast = t_last, seqwlast = w_last;
    markerhook = hook0;
    st(seqtoken.v, 0);
    // the blocks made ready, and a driver asleep for records (it saw the sequence held) woken by
    // a helper for the next turn
    if (made > 0 || peek(drvrec.v) >= 0) post(news, sleepers, 1 + (made - shown) / block);
    return made > 0;
}

// ---- the blocks of passes -------------------------------------------------------------------

// the store and the epoch of record r into this thread's records
static void load(int32_t r)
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
static bool passwork(passtext &pt)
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

static void worker()
{
    sigaside();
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

int16_t pipestart(int16_t threads)
{
    // the driver and the helpers, as runthreads decided them
    nworkers = threads - 1;
    if (nworkers < 1 || nworkers > maxworkers) return 0;
    // room for every helper's block twice over, and the driver's lag
    // room for every helper's block twice over, and four blocks of the driver's lag
    ringuse = (2 * nworkers + 4) * block;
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
