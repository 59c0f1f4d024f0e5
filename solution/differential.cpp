// solution/differential.cpp: station co-ordinates and pseudorange corrections
#include "solution/solution.h"

namespace tv {

vector rc, rcr, rs, re;
matrix csats1;
rinex cobs1, anobsrr;

int16_t ralice(const char *name, vector &r)
{
    (void)name, (void)r;
    return 0;
}

int16_t prcorrect()
{
    return 1;
}

} // namespace tv
