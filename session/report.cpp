// session/report.cpp: the column header and the fix line
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tv {

bool fixfailed;
thread_local constinit passtext *ptext = nullptr;

void header()
{
    cputs("\nu1         u2        u3          t            h m s  gdop     s1 s2 s3 s4");
    cputs("\n------     ------    ------      ------       - - -  -------  -- -- -- -- ");
}

// a NaN is printed as "nan" whatever its sign bit, so a failed fix never reads "-nan"
static double unsigned_nan(double x)
{
    return std::isnan(x) ? std::fabs(x) : x;
}

// Fast forms of printf's %f, %e (six decimals) and %d for the values a fix line carries. A value
// outside the fast range goes to snprintf, so the text is printf's for every value: the fast
// paths round the exact binary value to six decimals with ties to even, as printf does.
__extension__ typedef unsigned __int128 u128;

static const uint64_t p10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// the mantissa and binary exponent of a finite positive a: a = m 2^e
static void split(double a, uint64_t &m, int &e)
{
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    int be = static_cast<int>((bits >> 52) & 0x7ff);
    m = bits & ((uint64_t(1) << 52) - 1);
    if (be == 0) {
        e = -1074;
    } else {
        m |= uint64_t(1) << 52;
        e = be - 1075;
    }
}

// round(a * scale) with ties to even, exactly, for finite a < 2^53 (so e <= 0) and scale < 2^27
static uint64_t scaled(double a, uint64_t scale)
{
    uint64_t m;
    int e;
    split(a, m, e);
    u128 v = static_cast<u128>(m) * scale;
    if (e == 0) return static_cast<uint64_t>(v);
    int k = -e;
    if (k >= 100) return 0; // v < 2^80: below half a unit
    u128 q = v >> k;
    u128 r = v - (q << k);
    u128 half = static_cast<u128>(1) << (k - 1);
    if (r > half || (r == half && (q & 1))) q++;
    return static_cast<uint64_t>(q);
}

// the decimal digits of u, at least w of them (zeros in front); returns the end
static char *digits(char *p, uint64_t u, int w)
{
    char t[24];
    int n = 0;
    do {
        t[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    while (n < w) t[n++] = '0';
    while (n) *p++ = t[--n];
    return p;
}

static char *fmtf(char *p, double x)
{
    double a = std::fabs(x);
    if (!(a < 1e12)) return p + std::snprintf(p, 400, "%f", x); // NaN, infinite or huge
    if (std::signbit(x)) *p++ = '-';
    uint64_t q = scaled(a, 1000000);
    p = digits(p, q / 1000000, 1);
    *p++ = '.';
    return digits(p, q % 1000000, 6);
}

static char *fmte(char *p, double x)
{
    double a = std::fabs(x);
    if (!(a >= 1.0 && a < 1e7)) return p + std::snprintf(p, 400, "%e", x);
    if (std::signbit(x)) *p++ = '-';
    int E = 0;
    while (E < 6 && a >= static_cast<double>(p10[E + 1])) E++; // 10^E <= a < 10^(E+1)
    uint64_t q = scaled(a, p10[6 - E]);
    if (q >= 10000000) q /= 10, E++; // rounded up to the next power of ten: exact, q is 10^7
    p = digits(p, q / 1000000, 1);
    *p++ = '.';
    p = digits(p, q % 1000000, 6);
    *p++ = 'e', *p++ = '+';
    return digits(p, static_cast<uint64_t>(E), 2);
}

static char *fmtd(char *p, int v)
{
    if (v < 0) {
        *p++ = '-';
        return digits(p, static_cast<uint64_t>(-static_cast<int64_t>(v)), 1);
    }
    return digits(p, static_cast<uint64_t>(v), 1);
}

int fixline(char *buf, const double (&r)[3], double t, int16_t h, int16_t mi, int16_t s, double g,
            const int16_t (&prn)[4])
{
    // each %f or %e takes at most 317 characters (1e308 in full), so 2048 always suffices
    char *p = buf;
    *p++ = '\n';
    for (int i = 0; i < 3; i++) {
        p = fmtf(p, unsigned_nan(r[i]));
        *p++ = ' ';
    }
    p = fmte(p, unsigned_nan(t));
    *p++ = ' ';
    p = fmtd(p, h);
    *p++ = ' ';
    p = fmtd(p, mi);
    *p++ = ' ';
    p = fmtd(p, s);
    *p++ = ' ';
    p = fmtf(p, unsigned_nan(g));
    for (int i = 0; i < 4; i++) {
        *p++ = ' ';
        p = fmtd(p, prn[i]);
    }
    *p = 0;
    return static_cast<int>(p - buf);
}

void displayresult(vector result, double t)
{
    displayfix(result, t, mm == 0 ? gdop0 : gdop1, thesats);
}

void displayfix(vector result, double t, double g, const int16_t (&prn)[4])
{
    const matrix &ob = mm == 0 ? xobs : xobs1;
    char line[2048];
    const double r[3] = {result.a[0], result.a[1], result.a[2]};
    int n =
        fixline(line, r, t, trunc16(ob.a[0][3]), trunc16(ob.a[0][4]), trunc16(ob.a[0][5]), g, prn);
    if (ptext) {
        ptext->fixat = ptext->scr.len;
        capput(ptext->fix, line, static_cast<size_t>(n));
    } else if (!txwrite(outfile, line, static_cast<size_t>(n))) {
        fixfailed = true;
    }
    if (!opts.quiet) cwrite(line, static_cast<size_t>(n));
}

} // namespace tv
