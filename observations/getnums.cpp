// observations/getnums.cpp: the number-list and satellite-list scanners of the text readers
#include "observations/observations.h"

namespace tv {

int16_t getnums(vector &v, char *text)
{
    (void)text;
    v.n = 0;
    return 0;
}

int16_t satstr2v(vector &v, char *text)
{
    (void)text;
    v.n = 0;
    return 0;
}

} // namespace tv
