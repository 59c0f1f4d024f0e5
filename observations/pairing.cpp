// observations/pairing.cpp: epochs of equal time from two receivers and their common satellites
#include "observations/observations.h"

namespace tv {

double tobs1, tobs2;
int16_t zthesats1[20], zthesats2[20];
double zanobs1[20], zanobs2[20];
ephemeris *zaeph1[20], *zaeph2[20];
int16_t comcount, comrec;
int16_t thesats1[20], thesats2[20];
double anobsx1[20], anobsx2[20];
ephemeris *aephx[20];

int16_t equaltimes()
{
    return 0;
}

int16_t checkselect1()
{
    return 1;
}

int16_t checkselect2()
{
    return 1;
}

int16_t commons12()
{
    return 0;
}

} // namespace tv
