// observations/pairing.cpp: epochs of equal time from two receivers and their common satellites
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

double tobs1, tobs2;
int16_t zthesats1[20], zthesats2[20];
double zanobs1[20], zanobs2[20];
ephemeris *zaeph1[20], *zaeph2[20];
int16_t comcount, comrec;
int16_t thesats1[20], thesats2[20];
double anobsx1[20], anobsx2[20];
ephemeris *aephx[20];

// the epoch time of aobs into t, and its second rounded to the nearest and taken within the week
// (receivers tag epochs a few ms either side of the second, so truncation would not pair them)
static int32_t epsec(const matrix &aobs, double &t)
{
    getime(&t, &aobs);
    int32_t s = trunc32(std::round(t)) % 604800;
    return s < 0 ? s + 604800 : s;
}

int16_t equaltimes()
{
    int16_t neo1 = robs(obsfile1, info1, xobs1);
    int16_t neo2 = robs(obsfile2, info2, xobs2);
    int16_t neo12 = neo1 && neo2;
    int32_t it1 = epsec(xobs1, tobs1);
    int32_t it2 = epsec(xobs2, tobs2);
    // the file that is behind is advanced, each at most once per turn; behind by the wrapped
    // difference, so a pair of recordings crossing the end of the week stays paired
    while (it1 != it2 && neo12) {
        if (wkwrapi(it1 - it2) > 0) {
            neo2 = robs(obsfile2, info2, xobs2);
            it2 = epsec(xobs2, tobs2);
        }
        if (wkwrapi(it1 - it2) < 0) {
            neo1 = robs(obsfile1, info1, xobs1);
            it1 = epsec(xobs1, tobs1);
        }
        neo12 = neo1 && neo2;
    }
    return neo12;
}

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
    if (totalfixes > 1) maskselect12();
    comrec = comcount > 3 ? 4 : comcount;
    if (comcount > 3 && !dopselect12()) return -1;
    if (comrec > 3) agewarn(t);
    return comrec;
}

} // namespace tv
