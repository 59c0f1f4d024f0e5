// session/pieces.cpp: the processing ahead: pieces of the observation files read ahead on every
// thread
#include "session/ahead.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::pipe {

// ---- pieces of the observation files --------------------------------------------------------

// the records the epoch reader fills for file u
matrix &uobs(int16_t u)
{
    return mm == 0 ? xobs : u == 0 ? xobs1 : xobs2;
}

epochall &uall(int16_t u)
{
    return mm == 0 ? xall : u == 0 ? xall1 : xall2;
}

readtally &utally(int16_t u)
{
    return mm == 0 ? tally : u == 0 ? tally1 : tally2;
}

piece &slotof(int16_t u, int32_t k)
{
    return pieces[u][k % npieces];
}

void keepstate(const txfile &f, readstate &s)
{
    s.at = txtell(f);
    s.line = f.lineno;
    s.held = f.held;
    s.cont = f.cont;
    if (f.held) std::strcpy(s.back, f.back);
}

// f made to read on from s
bool takeup(txfile &f, const readstate &s)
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
void readpiece(int16_t u, int32_t k, txfile &f, const readstate *s)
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
void programroles()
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
bool readwork()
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

} // namespace tv::pipe
