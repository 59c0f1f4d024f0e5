// observations/pairing.cpp: epochs of equal time from two receivers
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include <cmath>

namespace tv {

thread_local constinit double tobs1 = 0, tobs2 = 0;

// the epoch time of aobs into t, and its second rounded to the nearest and taken within the week
// (receivers tag epochs a few ms either side of the second, so truncation would not pair them)
static int32_t epsec(const matrix &aobs, double &t)
{
    getime(&t, &aobs);
    int32_t s = trunc32(std::round(t)) % 604800;
    return s < 0 ? s + 604800 : s;
}

static int16_t readnext(int16_t unit)
{
    return unit == 1 ? robs(obsfile1, info1, xobs1) : robs(obsfile2, info2, xobs2);
}

int16_t equaltimes()
{
    return pairnext(readnext);
}

int16_t pairnext(int16_t (*next)(int16_t unit))
{
    int16_t neo1 = next(1);
    int16_t neo2 = next(2);
    int16_t neo12 = neo1 && neo2;
    int32_t it1 = epsec(xobs1, tobs1);
    int32_t it2 = epsec(xobs2, tobs2);
    // the file that is behind is advanced, each at most once per turn; behind by the wrapped
    // difference, so a pair of recordings crossing the end of the week stays paired
    while (it1 != it2 && neo12) {
        if (wkwrapi(it1 - it2) > 0) {
            neo2 = next(2);
            it2 = epsec(xobs2, tobs2);
        }
        if (wkwrapi(it1 - it2) < 0) {
            neo1 = next(1);
            it1 = epsec(xobs1, tobs1);
        }
        neo12 = neo1 && neo2;
    }
    return neo12;
}

} // namespace tv
