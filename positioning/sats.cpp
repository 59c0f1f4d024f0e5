// positioning/sats.cpp: the systems and the dense numbering of their satellites
#include "positioning/positioning.h"

namespace tv::pos {

int sysidx(char sys)
{
    for (int i = 0; i < nsys; i++)
        if (syschars[i] == sys) return i;
    return -1;
}

int satidx(char sys, int prn)
{
    int s = sysidx(sys);
    if (s < 0 || prn < 1 || prn >= maxprn) return -1;
    return s * maxprn + prn - 1;
}

} // namespace tv::pos
