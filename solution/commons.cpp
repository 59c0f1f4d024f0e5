// solution/commons.cpp: the satellites two receivers have in common, and their selection
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "solution/solution.h"

namespace tv {

thread_local constinit int16_t zthesats1[20] = {}, zthesats2[20] = {};
thread_local constinit double zanobs1[20] = {}, zanobs2[20] = {};
thread_local constinit ephemeris *zaeph1[20] = {}, *zaeph2[20] = {};
thread_local constinit int16_t comcount = 0, comrec = 0;
thread_local constinit int16_t thesats1[20] = {}, thesats2[20] = {};
thread_local constinit double anobsx1[20] = {}, anobsx2[20] = {};
thread_local constinit ephemeris *aephx[20] = {};

// the candidate list of one receiver's epoch, with the shortfall reported
static void cands(const matrix &aobs, int16_t (&zs)[20], double (&za)[20], ephemeris *(&ze)[20],
                  const char *who)
{
    int16_t j = candidates(aobs, zs, za, ze);
    if (j < 4) cprintf("\n%s record has only %d sats with eph records.", who, j);
}

int16_t checkselect1()
{
    cands(xobs1, zthesats1, zanobs1, zaeph1, "Stat");
    return 1;
}

int16_t checkselect2()
{
    cands(xobs2, zthesats2, zanobs2, zaeph2, "Rov");
    return 1;
}

int16_t commons12()
{
    // the common list in the stationary order; it stops at 19 however often a PRN repeats
    comcount = 0;
    int16_t n1 = zthesats1[0] < 19 ? zthesats1[0] : 19;
    int16_t n2 = zthesats2[0] < 19 ? zthesats2[0] : 19;
    for (int16_t i = 0; i < n1; i++)
        for (int16_t k = 0; k < n2 && comcount < 19; k++) {
            if (zthesats2[k + 1] != zthesats1[i + 1]) continue;
            thesats1[comcount] = zthesats1[i + 1];
            thesats2[comcount] = zthesats2[k + 1];
            anobsx1[comcount] = zanobs1[i];
            anobsx2[comcount] = zanobs2[k];
            aephx[comcount] = zaeph1[i];
            comcount++;
        }
    comrec = comcount > 3 ? 4 : comcount;

    // each receiver's fix uses its own epoch time; the selection reckons at the stationary one
    double t = 0.0, t2 = 0.0;
    getime(&t, &xobs1);
    getime(&t2, &xobs2);
    anobs1.t = t;
    anobs2.t = t2;
    t_now = t;
    if (maskon()) maskselect12();
    comrec = comcount > 3 ? 4 : comcount;
    if (comcount > 3 && !dopselect12()) return -1;
    if (comrec > 3) agewarn(t);
    return comrec;
}

} // namespace tv
