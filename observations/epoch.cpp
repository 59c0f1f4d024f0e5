// observations/epoch.cpp: the epoch reader of Leica and Garmin observation files
#include "observations/observations.h"

namespace tv {

matrix xobs, xobs1, xobs2;
txfile obsfile = {-1, 0, 0, 0, 0, {}}, obsfile1 = {-1, 0, 0, 0, 0, {}},
       obsfile2 = {-1, 0, 0, 0, 0, {}};

int16_t robs(txfile &f, infotype &inf, matrix &aobs)
{
    if (inf.rtypen == 1) return rleica(f, inf, aobs);
    if (inf.rtypen == 2) return rgarmin(f, inf, aobs);
    return 0;
}

int16_t rleica(txfile &f, infotype &inf, matrix &aobs)
{
    (void)f, (void)inf, (void)aobs;
    return 0;
}

int16_t rgarmin(txfile &f, infotype &inf, matrix &aobs)
{
    (void)f, (void)inf, (void)aobs;
    return 0;
}

} // namespace tv
