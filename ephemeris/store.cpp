// ephemeris/store.cpp: the ephemeris store, one record per satellite nearest the current epoch
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv {

thread_local constinit int16_t ephrec[ephcap + 1] = {};
thread_local constinit ephemeris *ethelot[ephcap + 1] = {};
thread_local constinit matrix aeblock = {};
thread_local constinit double t_last = 0, dt_up = 0, t_now = 0;
thread_local constinit int32_t w_last = 0;
char ename[80], ename2[80];
int16_t mm;

// The records live in a fixed pool, entry k of ethelot pointing at pool[k]: a build never
// allocates and cannot fail for want of memory.
static ephemeris pool[ephcap];
thread_local constinit ephemeris *ephpool = pool;
thread_local constinit int32_t ephbuilds = 0;
static txfile ephfile; // the navigation file being read, open only during a build
static int16_t eoeph;  // reph met the end of the file
static int32_t builds; // store builds so far
navtally ntally, ntally2;
static ephemeris cache[ephcap]; // the records of the last build, by cell
static void empty();

// the first build notes what each file gave; later builds read the same files again
static void tallied(navtally &nt, int32_t records)
{
    if (builds > 0) return;
    nt.opened = 1;
    nt.records = records;
    nt.rejected = rephrej;
    nt.firstrej = rephline;
}

int32_t fullweek(int32_t wntoe, int32_t week)
{
    int32_t d = ((wntoe - week) % 1024 + 1024) % 1024;
    return week + (d >= 512 ? d - 1024 : d);
}

int32_t ephage(int32_t wntoe, int32_t toe, int32_t week, double t)
{
    // whole seconds from the epoch's week start, exact as integers; within the epoch's own week
    // the very difference toe - t of the times of week
    int64_t at = static_cast<int64_t>(fullweek(wntoe, week) - week) * 604800 + toe;
    return trunc32(std::fabs(static_cast<double>(at) - t));
}

double ephdist(int32_t week, double t, int32_t wlast, double tlast)
{
    double d = t - tlast;
    int64_t dw = static_cast<int64_t>(week) - wlast;
    // within one week the week wrap of the times of week, as before (so an epoch at 100 s lies 400
    // s from a build at 604500 s of its own week); otherwise the weeks between them count, which
    // across one week's end, forwards or backwards, is that very wrap (d + 604800, d - 604800)
    if (dw == 0) return std::fabs(wkwrap(d));
    return std::fabs(d + static_cast<double>(dw) * 604800.0);
}

// ---- the index of the navigation files --------------------------------------------------------
// Each navigation file is read once, at the first build: every complete record's place in the
// file and its time. A build then finds each satellite's nearest record in its list sorted by
// full GPS time and reads just the records that changed since the last build, so a rebuild costs
// the same however long the files are. The choice is the rule of a build that reads the files
// from their start: the least age in whole seconds, the first read on a tie.

namespace {

struct navkey {
    int64_t at;    // file offset of the record's first line
    int32_t toe;   // time of ephemeris as the store truncates it, s of the week
    int16_t wntoe; // week as written (perhaps modulo 1024)
    int8_t slot;   // the satellite's cell in the store less one (-1: beyond the capacity)
    int8_t file;   // 0 ename, 1 ename2
};

struct navindex {
    int16_t built;             // the files have been read
    char name[2][80];          // the files it holds (the second "" in mode 0)
    int16_t opened[2];         // each could be opened
    int32_t count[2];          // complete records read from each
    int16_t rec[ephcap + 1];   // the store's cells: the count, then the PRNs in order met
    navkey *keys;              // every record in the order read
    int32_t nkeys, capkeys;    //
    int32_t *order;            // each satellite's records by full time, then order read
    int32_t first[ephcap + 1]; // satellite k's records: order[first[k] .. first[k + 1] - 1]
    int64_t *full;             // the full time of each record by week0, s
    int32_t week0;             // the week the full times are reckoned from
    int32_t wmin, wmax;        // the least and the greatest full week by week0
    int32_t pick[ephcap];      // the record each cell held after the last build (-1: none)
    int16_t nomem;             // memory ran out: the store stays empty (the counts hold)
};

} // namespace

static constinit navindex nix = {};

// forgets the index: the next build reads the files again
static void forget()
{
    std::free(nix.keys);
    std::free(nix.order);
    std::free(nix.full);
    nix = {};
}

static bool addkey(const navkey &k)
{
    if (nix.nkeys == nix.capkeys) {
        int32_t cap = nix.capkeys ? 2 * nix.capkeys : 1024;
        void *p = std::realloc(nix.keys, static_cast<size_t>(cap) * sizeof(navkey));
        if (!p) return false;
        nix.keys = static_cast<navkey *>(p);
        nix.capkeys = cap;
    }
    nix.keys[nix.nkeys++] = k;
    return true;
}

// every record of the open ephfile into the index; returns the records read
static int32_t indexfile(int8_t file)
{
    int32_t count = 0;
    eoeph = 0;
    while (!eoeph) {
        int64_t at = 0;
        if (!reph(ephfile, &aeblock, &at)) {
            eoeph = 1;
            break;
        }
        int16_t prn = trunc16(aeblock.a[0][0]);
        int16_t k = -1;
        for (int16_t j = 1; j <= nix.rec[0]; j++)
            if (nix.rec[j] == prn) k = static_cast<int16_t>(j - 1);
        if (k < 0 && nix.rec[0] < ephcap) {
            // a satellite beyond the capacity is ignored; its records still count as read
            k = nix.rec[0]++;
            nix.rec[k + 1] = prn;
        }
        navkey key = {at, trunc32(aeblock.a[3][0]), trunc16(aeblock.a[5][2]),
                      static_cast<int8_t>(k), file};
        if (k >= 0 && !nix.nomem && !addkey(key)) nix.nomem = 1;
        count++;
    }
    return count;
}

static const int64_t *sortkey; // the full times qsort compares by

static int byfull(const void *a, const void *b)
{
    int32_t i = *static_cast<const int32_t *>(a), j = *static_cast<const int32_t *>(b);
    if (sortkey[i] != sortkey[j]) return sortkey[i] < sortkey[j] ? -1 : 1;
    return i < j ? -1 : i > j ? 1 : 0;
}

// reads the files named for this run into the index, with the week of the first build's epoch
static void indexfiles(int32_t week)
{
    forget();
    nix.built = 1;
    std::snprintf(nix.name[0], sizeof nix.name[0], "%s", ename);
    std::snprintf(nix.name[1], sizeof nix.name[1], "%s", mm > 0 ? ename2 : "");
    aeblock = {};
    aeblock.n = 8;
    aeblock.m = 10;
    std::strcpy(aeblock.message, " ");
    for (int8_t f = 0; f < (mm > 0 ? 2 : 1); f++) {
        if (!txopen(ephfile, nix.name[f], 'r')) continue;
        nix.opened[f] = 1;
        rephrej = rephline = 0;
        nix.count[f] = indexfile(f);
        tallied(f == 0 ? ntally : ntally2, nix.count[f]);
        txclose(ephfile);
    }
    if (nix.nomem) {
        nix.rec[0] = 0;
        nix.nkeys = 0;
    }
    int32_t n = nix.nkeys;
    nix.order = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n + 1)));
    nix.full = static_cast<int64_t *>(std::malloc(sizeof(int64_t) * static_cast<size_t>(n + 1)));
    if (!nix.order || !nix.full) {
        nix.rec[0] = 0;
        n = nix.nkeys = 0;
    }
    // each satellite's records together, in the order read, then sorted by full time
    nix.week0 = week;
    nix.wmin = INT32_MAX, nix.wmax = INT32_MIN;
    int32_t cnt[ephcap + 1] = {};
    for (int32_t i = 0; i < n; i++) {
        const navkey &k = nix.keys[i];
        int32_t w = fullweek(k.wntoe, week);
        nix.full[i] = static_cast<int64_t>(w) * 604800 + k.toe;
        if (w < nix.wmin) nix.wmin = w;
        if (w > nix.wmax) nix.wmax = w;
        cnt[k.slot + 1]++;
    }
    nix.first[0] = 0;
    for (int k = 1; k <= ephcap; k++) nix.first[k] = nix.first[k - 1] + cnt[k];
    int32_t fill[ephcap + 1];
    std::memcpy(fill, nix.first, sizeof fill);
    for (int32_t i = 0; i < n; i++) nix.order[fill[nix.keys[i].slot]++] = i;
    sortkey = nix.full;
    for (int k = 0; k < ephcap; k++)
        if (nix.first[k + 1] - nix.first[k] > 1)
            std::qsort(nix.order + nix.first[k],
                       static_cast<size_t>(nix.first[k + 1] - nix.first[k]), sizeof(int32_t),
                       byfull);
    for (int k = 0; k < ephcap; k++) nix.pick[k] = -1;
}

// the record of satellite cell k whose age from the epoch (week, t) is least, the first read on
// a tie; -1 when it has none
static int32_t nearest(int k, int32_t week, double t)
{
    const int32_t *o = nix.order + nix.first[k];
    int32_t n = nix.first[k + 1] - nix.first[k];
    if (n <= 0) return -1;
    int32_t best = -1, besta = 0;
    auto consider = [&](int32_t i) {
        const navkey &r = nix.keys[i];
        int32_t a = ephage(r.wntoe, r.toe, week, t);
        if (best < 0 || a < besta || (a == besta && i < best)) best = i, besta = a;
        return a;
    };
    if (nix.wmin < week - 512 || nix.wmax > week + 511) {
        // a week number modulo 1024 that this epoch brings to another full week than the first
        // build's: the records taken one by one
        for (int32_t j = 0; j < n; j++) consider(o[j]);
        return best;
    }
    // the ages fall toward the epoch and rise after it: the least lies either side of where the
    // epoch falls in the sorted list, and a tie can only be with records of the same age beside
    // it, so each side is followed outward while the age does not grow
    int64_t w = static_cast<int64_t>(week) * 604800;
    int32_t lo = 0, hi = n; // the first record after the epoch
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(nix.full[o[mid]] - w) <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int32_t j = lo - 1; j >= 0; j--)
        if (consider(o[j]) > besta) break;
    for (int32_t j = lo; j < n; j++)
        if (consider(o[j]) > besta) break;
    return best;
}

// record i of the index into e, read again from its file; false when it is no longer there
static bool readkey(int32_t i, ephemeris *e)
{
    const navkey &k = nix.keys[i];
    if (!txisopen(ephfile)) return false;
    if (!txseek(ephfile, k.at)) return false;
    int32_t rej = rephrej, line = rephline; // the summary's counts are the first reading's
    int16_t ok = reph(ephfile, &aeblock);
    rephrej = rej, rephline = line;
    if (!ok) return false;
    puteph(e, &aeblock);
    return true;
}

int32_t updeph(const matrix &aobs)
{
    double t = 0.0;
    getime(&t, &aobs);
    int32_t week = getweek(&aobs);
    t_last = t;
    w_last = week;
    if (!nix.built || std::strcmp(nix.name[0], ename) != 0 ||
        std::strcmp(nix.name[1], mm > 0 ? ename2 : "") != 0)
        indexfiles(week);

    if (!nix.opened[0]) cprintf("\nCouldn't open ephfile successfully.  ");
    empty();
    // the roving receiver's records compete with the stationary ones under the same rule
    if (mm > 0 && !nix.opened[1]) cprintf("\nCouldn't open ephfile %s", ename2);
    int16_t N = nix.rec[0];
    int8_t open = -1; // the file ephfile holds
    for (int16_t k = 0; k < N; k++) {
        ephrec[k + 1] = nix.rec[k + 1];
        ethelot[k] = &ephpool[k];
        int32_t i = nearest(k, week, t);
        if (i < 0) { // not reached: a cell is made by a record
            *ethelot[k] = ephemeris{};
            continue;
        }
        if (i == nix.pick[k]) {
            *ethelot[k] = cache[k];
            continue;
        }
        int8_t f = nix.keys[i].file;
        if (open != f) {
            if (open >= 0) txclose(ephfile);
            open = txopen(ephfile, nix.name[f], 'r') ? f : -1;
            if (open >= 0) ephfile.want = 2048; // a record, not a buffer's worth
        }
        if (!readkey(i, ethelot[k])) {
            *ethelot[k] = ephemeris{}; // the file changed under the run: no orbit
            ethelot[k]->prn = nix.rec[k + 1];
        }
        cache[k] = *ethelot[k];
        nix.pick[k] = i;
    }
    if (open >= 0) txclose(ephfile);
    ephrec[0] = N;
    builds++;
    ephbuilds++;
    return (nix.opened[0] ? nix.count[0] : 0) + (mm > 0 && nix.opened[1] ? nix.count[1] : 0);
}

int16_t ephcheck(const matrix &aobs)
{
    getime(&t_now, &aobs);
    dt_up = ephdist(getweek(&aobs), t_now, w_last, t_last);
    if (dt_up > ephspan) { // strict: exactly an hour does not rebuild
        cprintf("\nUpdating eph information ... ");
        updeph(aobs);
    }
    return 1;
}

int16_t feph(int16_t prn)
{
    int16_t N = ephrec[0];
    if (N <= 0) return -1;
    if (N > ephcap) N = ephcap;
    for (int16_t k = 1; k <= N; k++)
        if (ephrec[k] == prn) return static_cast<int16_t>(k - 1);
    return -1;
}

// the store emptied, the index kept
static void empty()
{
    int16_t N = ephrec[0];
    if (N > ephcap) N = ephcap;
    for (int16_t k = 0; k < N; k++) ethelot[k] = nullptr;
    ephrec[0] = 0;
}

int16_t killeph()
{
    empty();
    forget();
    return 1;
}

int16_t ephinfo(int32_t m)
{
    cprintf("\nNumber of eph records read: %d", static_cast<int>(m));
    cprintf("\nNumber of sats in eph database: %d", ephrec[0]);
    cputs("\nThe satellite prns are: ");
    for (int16_t k = 1; k <= ephrec[0] && k <= ephcap; k++) cprintf("%d   ", ephrec[k]);
    return 1;
}

} // namespace tv
