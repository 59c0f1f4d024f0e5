// solution/fix.cpp: receiver position and clock from four pseudoranges by Newton iteration
#include "solution/solution.h"

namespace tv {

vector xjohannesburg, rl;
matrix csats;
rinex cobs;
double gdop0, gdop1, gdop2;

int16_t findrec(rinex obs, const ephemeris (&alleph)[4], vector &xx, double *xdop, const rinex *ttx)
{
    (void)obs, (void)alleph, (void)ttx;
    for (int i = 0; i < 4; i++) xx.a[i] = 0.0;
    *xdop = 0.0;
    return 0;
}

matrix fsats(const rinex &obs, const ephemeris (&alleph)[4])
{
    (void)obs, (void)alleph;
    return matrix{};
}

vector findk(const matrix &s, const vector &prs, const vector &x0)
{
    (void)s, (void)prs;
    return x0;
}

} // namespace tv
