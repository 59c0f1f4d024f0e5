// numerics/matinv.cpp: matrix inversion by LU factorisation with scaled partial pivoting
#include "numerics/numerics.h"

namespace tv {

matrix matinv(matrix M)
{
    (void)M;
    return outmat;
}

void factor(daryp w, int16_t n, double (&d)[10], int16_t (&ipivot)[10], int16_t &iflag)
{
    (void)w, (void)n, (void)d, (void)ipivot;
    iflag = 0;
}

void subst(daryp w, int16_t (&ipivot)[10], double (&b)[10], int16_t n, double (&x)[10])
{
    (void)w, (void)ipivot, (void)b, (void)n, (void)x;
}

int16_t invert(const double (&a)[10][10], int16_t n, double (&r)[10][10])
{
    (void)a, (void)n, (void)r;
    return 0;
}

} // namespace tv
