// session/ahead.h: the processing ahead's own records, shared state and operations, for its three
// files: pieces.cpp (the observation files read in pieces), sequence.cpp (the epochs put in order)
// and pipeline.cpp (the blocks of passes and the driver's side). The program's index of them is
// session.h (pipestart, pipepass, pipenext, pipehold, pipestop).
#pragma once
#include "ephemeris/ephemeris.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <atomic>
#include <cstdint>

namespace tv::pipe {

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
constexpr int32_t ringmax = (2 * maxworkers + 2) * block; // records in the ring at most
constexpr int32_t warm = 4;                               // epochs a helper runs before its block
constexpr int32_t versions = 64;                          // store builds alive at once
constexpr int32_t evcap = 256;                            // marker lines read ahead
constexpr int64_t piecebytes = 16384;    // a piece of an observation file, nominally
constexpr int32_t piececap = 256;        // reader calls a piece holds
constexpr int32_t pevcap = 16;           // marker lines a piece holds
constexpr int32_t maxpieces = threadcap; // pieces of a file read ahead at most

enum : int16_t { epochrec = 0, eventsrec = 1, endrec = 2 };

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

extern constinit record recs[ringmax];
extern matrix ob0[ringmax], ob1[ringmax]; // xobs (mode 0) or xobs1 and xobs2 of each record
// the smoothed codes of each record (the all-in-view solver): xmeas, or xmeas1 and xmeas2
extern epochmeas me0[ringmax], me1[ringmax];
extern storever vers[versions];
extern char evs[evcap][linecap];
// the last block finished in each block slot: twice the blocks of the ring, so that a block's slot
// is not taken again while any record of it is alive
extern word bdone[2 * ringmax / block];

extern piece pieces[2][maxpieces];
extern matrix pob[2][maxpieces][piececap];    // the epoch of each call
extern epochall pall[2][maxpieces][piececap]; // ... every satellite of it (the all-in-view solver)
extern char pev[2][maxpieces][pevcap][linecap];

// shared words
extern word produced;    // records written by the sequence
extern word lastrec;     // the end record, INT_MAX while not read
extern word consumed;    // the record in the driver's hand
extern word evdone;      // marker lines the driver has taken
extern word nextblock;   // the next block for a helper
extern word stopping;    // 1: the threads are to end
extern word holding;     // 1: paused at the keyboard; the threads wait
extern word seqtoken;    // 1: a thread is running the sequence
extern word seqended;    // 1: the sequence has read the end
extern word seqwant;     // 1: the sequence stopped for room in the ring
extern word news;        // bumped when there may be work for a helper
extern word sleepers;    // helpers asleep on news
extern word seqnews;     // bumped when what the running sequence waits for may have come
extern word seqwaits;    // 1: the running sequence is asleep on seqnews
extern word drvrec;      // the record the driver waits to be read (-1: none)
extern word drvblock;    // the block the driver waits to be finished (-1: none)
extern word claimed[2];  // the next piece of each file for a helper to read
extern word released[2]; // pieces of each file below this are given back

extern thread workers[maxworkers];
extern int32_t nworkers;
extern int32_t ringuse; // records of the ring in use: whole blocks
extern int32_t npieces; // piece slots of each file
extern int32_t cur;     // the driver's record
extern int32_t known;   // records the driver knows to be made
extern int32_t mine;    // the block the driver runs itself
extern int32_t fin;     // the block the driver knows to be finished by a helper

// the run's state at the start, for every block and the sequence
extern passstart start0;
extern double tlast0;
extern int32_t wlast0;
extern readtally tl0[3];
extern matrix xo0[3];

// the observation files: one in mode 0, the stationary and the roving one in modes 1 and 2
extern int16_t nunits;
extern const char *uname[2];
extern infotype *uinfo[2];
extern txfile *ufile[2]; // the program's own open files, read by the sequence only
extern int64_t ubase[2]; // where the processing ahead starts reading: piece k starts k pieces on
extern int64_t usize[2]; // their sizes at the start, bytes

// the readers of pieces of each thread (a helper by the order it started in, the driver last):
// outside the threads' own storage, so that a thread's start touches none of their buffers
extern txfile pfs[threadcap][2];
extern word helperids;                        // helpers that took their number
extern thread_local constinit txfile *pf;     // this thread's readers of pieces: its row of pfs
extern thread_local constinit int16_t pfopen; // bits: pf[u] is open
extern thread_local constinit int32_t tview;  // the store build this thread's records hold

#ifndef NDEBUG
// what the processing ahead did, for TALVEX_PIPESTATS in a debug build: counts, and the time
// spent on the sequence, on pieces and on blocks (all threads), and by the driver waiting, in us
extern int32_t nkept, nagain, nadopted, nreread, nexact, nstreamed;
extern int32_t useq, upiece, ublock, uwait, useqwait;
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

// the sequence's own state, which pipestart sets
extern int32_t rnext;  // the record being made
extern int32_t evnext; // the next marker line's id
extern int32_t curver, spare;
extern readtally seqtl[3]; // the readers' tallies so far
extern double seqtlast;    // t_last of the store in hand
extern int32_t seqwlast;   // ... and its w_last
extern source src[2];
extern int32_t roomto; // records below this fit in the ring, as far as the sequence has looked

// Loads acquire and stores release what was written before them. Where a thread announces that
// it will sleep and the other looks for that after a store of its own (a wake that must not be
// missed), both read-modify-write the announcing word (ann, peek): the two are then ordered, and
// whichever comes second sees what the other did before. The plain stores are not: a full
// barrier waits for every store before it, and a thread that has just written a record would wait
// for every line of it to reach its own cache.
inline int32_t ld(int32_t &w)
{
    return std::atomic_ref<int32_t>(w).load(std::memory_order_acquire);
}

inline void st(int32_t &w, int32_t v)
{
    std::atomic_ref<int32_t>(w).store(v, std::memory_order_release);
}

inline void ann(int32_t &w, int32_t v)
{
    std::atomic_ref<int32_t>(w).exchange(v, std::memory_order_seq_cst);
}

inline int32_t add(int32_t &w, int32_t v)
{
    return std::atomic_ref<int32_t>(w).fetch_add(v, std::memory_order_seq_cst);
}

// a load that is a read-modify-write
inline int32_t peek(int32_t &w)
{
    return add(w, 0);
}

inline bool cas(int32_t &w, int32_t from, int32_t to)
{
    return std::atomic_ref<int32_t>(w).compare_exchange_strong(from, to, std::memory_order_seq_cst);
}

inline bool stopped()
{
    return ld(stopping.v) != 0;
}

// a bump of w that wakes at most n of the threads asleep on it (none asleep: no system call)
inline void post(word &w, word &asleep, int32_t n)
{
    add(w.v, 1);
    if (n > 0 && peek(asleep.v) > 0) wordwaken(&w.v, n);
}

// sleeps while w holds seen, counted among those asleep (no time limit: whoever changes what the
// sleeper waits for posts on w)
inline void sleepon(word &w, word &asleep, int32_t seen)
{
    add(asleep.v, 1);
    if (ld(w.v) == seen && !stopped()) wordwait(&w.v, seen);
    add(asleep.v, -1);
}

// while the driver is paused the others wait too, so that the time of a pause (left out of the
// rate) holds no work
inline void hold()
{
    while (ld(holding.v) && !stopped()) wordwait(&holding.v, 1);
}

// the lowest record still read by anyone: the driver's, less a helper's warm-up before it
inline int32_t lowlive()
{
    return ld(consumed.v) - warm - 1;
}

// ---- the operations the three files share ----------------------------------------------------

// the records the epoch reader fills for file u
matrix &uobs(int16_t u);

epochall &uall(int16_t u);

readtally &utally(int16_t u);

piece &slotof(int16_t u, int32_t k);

void keepstate(const txfile &f, readstate &s);

// f made to read on from s
bool takeup(txfile &f, const readstate &s);

// Reads piece k of file u into its slot with f: from the reading state s where it is known
// (exact), else from the first line that starts at or after the piece's start. It keeps the calls
// up to the first that ends past the next piece's start by twice the longest epoch seen (where
// the next piece, read from its own first line, has met the reading's epoch lines again), or the
// end of the file, or a call whose marker lines did not fit, or a full piece.
void readpiece(int16_t u, int32_t k, txfile &f, const readstate *s);

// the sequence's reading is the program's own files'
void programroles();

// a helper's turn at reading a piece ahead: the file with fewer pieces ahead first
bool readwork();

// the epoch in hand into ring slot s
void keepepoch(int32_t s);

// the memory of n bytes at p asked for ahead (for writing: w), so that the lines are on their way
// while the sequence works on the record before
void ahead(const void *p, size_t n, bool w);

// room for the next record in the ring and a store slot for its build; when there is none the
// driver is asked to say when there is
bool room();

// a helper's turn at the sequence: records made as far as the ring and the store slots allow
bool seqwork();

// the store and the epoch of record r into this thread's records
void load(int32_t r);

// a helper's turn at a block: the next one, once all its records are read
bool passwork(passtext &pt);

void worker();

} // namespace tv::pipe
