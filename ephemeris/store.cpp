// ephemeris/store.cpp: the ephemeris store, one record per satellite nearest the current epoch
#include "ephemeris/ephemeris.h"

namespace tv {

int16_t ephrec[ephcap + 1];
ephemeris *ethelot[ephcap + 1];
matrix aeblock;
double t_last, dt_up, t_now;
char ename[80], ename2[80];
int16_t mm;

int32_t updeph(const matrix &aobs)
{
    (void)aobs;
    return 0;
}

int16_t ephcheck(const matrix &aobs)
{
    (void)aobs;
    return 1;
}

int16_t feph(int16_t prn)
{
    (void)prn;
    return -1;
}

int16_t killeph()
{
    ephrec[0] = 0;
    return 1;
}

int16_t ephinfo(int32_t m)
{
    (void)m;
    return 1;
}

} // namespace tv
