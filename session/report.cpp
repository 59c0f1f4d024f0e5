// session/report.cpp: the column header and the fix line
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cmath>
#include <cstdio>

namespace tv {

bool fixfailed;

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

int fixline(char *buf, const double (&r)[3], double t, int16_t h, int16_t mi, int16_t s, double g,
            const int16_t (&prn)[4])
{
    int n = std::snprintf(buf, 2048, "\n%f %f %f %e %d %d %d %f %d %d %d %d", unsigned_nan(r[0]),
                          unsigned_nan(r[1]), unsigned_nan(r[2]), unsigned_nan(t), h, mi, s,
                          unsigned_nan(g), prn[0], prn[1], prn[2], prn[3]);
    if (n < 0) return 0;
    return n < 2048 ? n : 2047;
}

void displayresult(vector result, double t)
{
    const matrix &ob = mm == 0 ? xobs : xobs1;
    double g = mm == 0 ? gdop0 : gdop1;
    char line[2048];
    const double r[3] = {result.a[0], result.a[1], result.a[2]};
    int n = fixline(line, r, t, trunc16(ob.a[0][3]), trunc16(ob.a[0][4]), trunc16(ob.a[0][5]), g,
                    thesats);
    if (!txwrite(outfile, line, static_cast<size_t>(n))) fixfailed = true;
    cwrite(line, static_cast<size_t>(n));
}

} // namespace tv
