// numerics/getnums.cpp: the number-list scanner of the text readers
#include "numerics/numerics.h"
#include <cstdlib>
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

// the value of a digit, 10 or more for any other character
static inline unsigned dval(char ch)
{
    return static_cast<unsigned>(static_cast<unsigned char>(ch)) - '0';
}

// powers of ten that a double holds exactly
static const double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Scans one number at p: an optional sign, digits with an optional point (at least one digit),
// an optional exponent (E or e, an optional sign, at least one digit; without its digits the
// letter is not part of the number). An exponent letter D, already due to become E, is changed
// here. Returns the end of the number and its value in x, or p itself when no number starts
// there.
static char *scannum(char *p, double &x)
{
    char *s = p;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    // the integer part: leading zeros, then the significant digits; past 19 of them m wraps,
    // but then the value is not formed from m (exact is false)
    const char *d0 = s;
    while (*s == '0') s++;
    const char *sd = s;
    uint64_t m = 0; // the significant digits as an integer
    for (unsigned v; (v = dval(*s)) < 10; s++) m = m * 10 + v;
    int sig = static_cast<int>(s - sd); // significant digits
    bool any = s != d0;                 // at least one digit in the mantissa
    int frac = 0;                       // digits after the point
    if (*s == '.') {
        s++;
        const char *f0 = s;
        if (sig == 0) // zeros before the first significant digit move the point only
            while (*s == '0') s++;
        const char *fd = s;
        for (unsigned v; (v = dval(*s)) < 10; s++) m = m * 10 + v;
        if (s != f0) any = true;
        frac = static_cast<int>(s - f0);
        sig += static_cast<int>(s - fd);
    }
    bool exact = sig <= 19; // m holds every significant digit
    if (!any) return p;
    int e = 0;
    if (*s == 'D') *s = 'E';
    if (*s == 'E' || *s == 'e') {
        char *t = s + 1;
        bool eneg = false;
        if (*t == '+' || *t == '-') eneg = *t++ == '-';
        if (digit(*t)) {
            for (; digit(*t); t++)
                if (e < 100000) e = e * 10 + (*t - '0');
            if (eneg) e = -e;
            s = t;
        }
    }
    int e10 = e - frac;
    if (exact && m <= (uint64_t(1) << 53) && e10 >= -22 && e10 <= 22) {
        // m and the power of ten are exact doubles: one rounding, the correctly rounded result
        double d = static_cast<double>(m);
        d = e10 < 0 ? d / pow10[-e10] : d * pow10[e10];
        x = neg ? -d : d;
    } else {
        // rare long or extreme numbers: the library conversion of the validated token
        char tok[200];
        size_t len = static_cast<size_t>(s - p);
        if (len >= sizeof tok) len = sizeof tok - 1;
        std::memcpy(tok, p, len);
        tok[len] = 0;
        x = std::strtod(tok, nullptr);
    }
    return s;
}

int16_t getnums(vector &v, char *text)
{
    char *p = text;
    while (blank(*p)) p++;
    if (*p == 0) {
        v.n = 0;
        v.err = 1;
        return 0;
    }
    int16_t n = 0;
    while (n < nmax) {
        while (blank(*p)) p++;
        double x;
        char *q = scannum(p, x);
        if (q == p) break;
        v.a[n++] = x;
        p = q;
    }
    // the scanned part holds no D any more (a D there can only have been an exponent letter);
    // the rest of the text is changed too
    for (char *q = p; (q = std::strchr(q, 'D')) != nullptr; q++) *q = 'E';
    v.n = n;
    v.err = 0;
    return n;
}
} // namespace tv
