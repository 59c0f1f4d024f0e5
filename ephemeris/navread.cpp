// ephemeris/navread.cpp: the navigation file reader
#include "ephemeris/ephemeris.h"

namespace tv {

vector rsize;

int16_t reph(txfile &anyfile, matrix *eblock)
{
    (void)anyfile, (void)eblock;
    return 0;
}

int16_t puteph(ephemeris *eph, const matrix *z)
{
    (void)eph, (void)z;
    return 1;
}

} // namespace tv
