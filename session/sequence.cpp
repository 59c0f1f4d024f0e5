// session/sequence.cpp: the processing ahead: the plain loop's reading, one thread at a time, into
// the ring of records
#include "session/ahead.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::pipe {

// ---- the sequence --------------------------------------------------------------------------

int32_t rnext;  // the record being made
int32_t evnext; // the next marker line's id
int32_t curver, spare;
readtally seqtl[3]; // the readers' tallies so far
double seqtlast;    // t_last of the store in hand
int32_t seqwlast;   // ... and its w_last
source src[2];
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
void keepepoch(int32_t s)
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
void ahead(const void *p, size_t n, bool w)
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

int32_t roomto; // records below this fit in the ring, as far as the sequence has looked

// room for the next record in the ring and a store slot for its build; when there is none the
// driver is asked to say when there is
bool room()
{
    if (rnext < roomto && sparefree(spare)) return true;
    roomto = lowlive() + ringuse;
    if (rnext < roomto && sparefree(spare)) return true;
    ann(seqwant.v, 1);
    roomto = lowlive() + ringuse;
    return rnext < roomto && sparefree(spare);
}

// a helper's turn at the sequence: records made as far as the ring and the store slots allow
bool seqwork()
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

} // namespace tv::pipe
