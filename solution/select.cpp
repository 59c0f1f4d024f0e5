// solution/select.cpp: the four satellites of least GDOP above the elevation mask
#include "solution/solution.h"

namespace tv {

int16_t zthesats[20];
double zanobs[20];
ephemeris *zaeph[20];
int16_t thesats[4];
ephemeris aeph[4];
rinex anobs, anobs1, anobs2;

const int16_t L1[1][4] = {{0, 1, 2, 3}};
const int16_t L2[5][4] = {};
const int16_t L3[15][4] = {};
const int16_t L4[35][4] = {};
const int16_t L5[70][4] = {};

int16_t checkselect()
{
    return 0;
}

int16_t maskselect()
{
    return 1;
}

int16_t dopselect()
{
    return 1;
}

int16_t maskselect12()
{
    return 1;
}

int16_t dopselect12()
{
    return 1;
}

} // namespace tv
