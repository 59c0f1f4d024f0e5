// ephemeris/store.cpp: the ephemeris store, one record per satellite nearest the current epoch
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include <cmath>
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
    // the week wrap of the times of week alone, as before, when the weeks agree with it (the same
    // week, or the next across a week's end); otherwise the weeks between them count
    if (dw == 0 || (dw == 1 && d < -302400) || (dw == -1 && d > 302400))
        return std::fabs(wkwrap(d));
    return std::fabs(d + static_cast<double>(dw) * 604800.0);
}

// reads every record of the open ephfile into the store; returns the records read
static int32_t readeph(double t, int32_t week)
{
    int32_t count = 0;
    eoeph = 0;
    while (!eoeph) {
        if (!reph(ephfile, &aeblock)) {
            eoeph = 1;
            break;
        }
        int16_t prn = trunc16(aeblock.a[0][0]);
        int16_t k = feph(prn);
        if (k < 0) {
            // a satellite beyond the capacity is ignored; its records still count as read
            int16_t N = ephrec[0];
            if (N < ephcap) {
                N++;
                ephrec[0] = N;
                ephrec[N] = prn;
                ethelot[N - 1] = &ephpool[N - 1];
                puteph(ethelot[N - 1], &aeblock);
            }
        } else if (ephage(trunc16(aeblock.a[5][2]), trunc32(aeblock.a[3][0]), week, t) <
                   ephage(ethelot[k]->wntoe, ethelot[k]->toe, week, t)) {
            puteph(ethelot[k], &aeblock); // strictly nearer: on a tie the first read stays
        }
        count++;
    }
    return count;
}

int32_t updeph(const matrix &aobs)
{
    int32_t count = 0;
    double t = 0.0;
    getime(&t, &aobs);
    int32_t week = getweek(&aobs);
    t_last = t;
    w_last = week;

    bool opened = txopen(ephfile, ename, 'r');
    if (!opened) cprintf("\nCouldn't open ephfile successfully.  ");
    aeblock = {};
    aeblock.n = 8;
    aeblock.m = 10;
    std::strcpy(aeblock.message, " ");
    killeph();
    if (opened) {
        rephrej = rephline = 0;
        int32_t n = readeph(t, week);
        tallied(ntally, n);
        count += n;
        txclose(ephfile);
    }

    // the roving receiver's records compete with the stationary ones under the same rule
    if (mm > 0) {
        if (!txopen(ephfile, ename2, 'r')) {
            cprintf("\nCouldn't open ephfile %s", ename2);
        } else {
            rephrej = rephline = 0;
            int32_t n = readeph(t, week);
            tallied(ntally2, n);
            count += n;
            txclose(ephfile);
        }
    }
    builds++;
    ephbuilds++;
    return count;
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

int16_t killeph()
{
    int16_t N = ephrec[0];
    if (N > ephcap) N = ephcap;
    for (int16_t k = 0; k < N; k++) ethelot[k] = nullptr;
    ephrec[0] = 0;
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
