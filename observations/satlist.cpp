// observations/satlist.cpp: the satellite-list scanner of the epoch lines
#include "observations/observations.h"
#include <cstring>

namespace tv {

// white space as the C locale knows it
static inline bool blank(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

static inline bool digit(char ch)
{
    return static_cast<unsigned char>(ch - '0') < 10;
}

int16_t satstr2v(vector &v, char *text)
{
    for (char *q = text; (q = std::strchr(q, 'G')) != nullptr; q++) *q = ' ';
    const char *p = text;
    while (blank(*p)) p++;
    if (*p == 0) {
        v.n = 0;
        v.err = 1;
        return 0;
    }
    // a count and up to 12 entries are read; the vector keeps the first ten
    int count = 0;
    double first = 0.0;
    while (count < 13) {
        while (blank(*p)) p++;
        const char *s = p;
        bool neg = false;
        if (*s == '+' || *s == '-') neg = *s++ == '-';
        if (!digit(*s)) break;
        int64_t k = 0;
        for (; digit(*s); s++)
            if (k < 10000000000) k = k * 10 + (*s - '0');
        double x = static_cast<double>(neg ? -k : k);
        if (count == 0) first = x;
        if (count < nmax) v.a[count] = x;
        count++;
        p = s;
    }
    v.n = static_cast<int16_t>(count < nmax ? count : nmax);
    int16_t ok = count > 0 && first + 1 == count;
    v.err = ok ? 0 : 1;
    return ok;
}

} // namespace tv
