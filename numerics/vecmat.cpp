// numerics/vecmat.cpp: vector and matrix records and their elementary operations
#include "numerics/numerics.h"
#include <cmath>
#include <cstring>

namespace tv {

thread_local constinit matrix outmat = {};

// the count check shared by avecvec, svecvec, dvecvec and vecvec
static bool badcounts(const vector &v1, const vector &v2)
{
    return v1.n != v2.n || v1.n < 0 || v1.n > nmax;
}

static bool badcount(int16_t n)
{
    return n < 0 || n > nmax;
}

vector avecvec(vector v1, vector v2)
{
    vector r = {};
    if (badcounts(v1, v2)) {
        r.err = 1;
        return r;
    }
    r.n = v1.n;
    for (int i = 0; i < r.n; i++) r.a[i] = v1.a[i] + v2.a[i];
    return r;
}

vector svecvec(vector v1, vector v2)
{
    vector r = {};
    if (badcounts(v1, v2)) {
        r.err = 1;
        return r;
    }
    r.n = v1.n;
    for (int i = 0; i < r.n; i++) r.a[i] = v1.a[i] - v2.a[i];
    return r;
}

vector dvecvec(vector v1, vector v2)
{
    vector r = {};
    if (badcounts(v1, v2)) {
        r.err = 1;
        return r;
    }
    for (int i = 0; i < v1.n; i++) {
        if (v2.a[i] == 0.0) { // negative zero compares equal too
            r.n = 0;
            r.err = 1;
            return r;
        }
        r.a[i] = v1.a[i] / v2.a[i];
    }
    r.n = v1.n;
    return r;
}

double vecvec(vector v1, vector v2)
{
    if (badcounts(v1, v2)) return 0.0;
    double s = 0.0;
    for (int i = 0; i < v1.n; i++) s += v1.a[i] * v2.a[i];
    return s;
}

double mag(vector v)
{
    double s = 0.0;
    for (int i = 0; i < v.n; i++) s += v.a[i] * v.a[i];
    return std::sqrt(s);
}

double frange(vector v1, vector v2)
{
    return mag(svecvec(v1, v2));
}

vector matvec(matrix M, vector v)
{
    vector r = {};
    if (badcount(M.n) || badcount(M.m) || badcount(v.n) || v.n != M.m) {
        r.err = 1;
        return r;
    }
    r.n = M.n;
    for (int i = 0; i < M.n; i++) {
        double s = 0.0;
        for (int j = 0; j < M.m; j++) s += M.a[i][j] * v.a[j];
        r.a[i] = s;
    }
    return r;
}

matrix matmat(matrix &m1, matrix &m2)
{
    outmat.err = 0;
    if (badcount(m1.n) || badcount(m1.m) || badcount(m2.n) || badcount(m2.m) || m1.m != m2.n) {
        std::strcpy(outmat.message, "Something went wrong.");
        outmat.n = 0;
        outmat.m = 0;
        outmat.err = 1;
        return outmat;
    }
    outmat.n = m1.n;
    outmat.m = m2.m;
    for (int i = 0; i < outmat.n; i++)
        for (int j = 0; j < outmat.m; j++) outmat.a[i][j] = 0.0;
    for (int i = 0; i < outmat.n; i++)
        for (int j = 0; j < outmat.m; j++)
            for (int k = 0; k < m1.m; k++) outmat.a[i][j] += m1.a[i][k] * m2.a[k][j];
    return outmat;
}

double trace(matrix &M)
{
    M.err = 0;
    if (M.n != M.m || badcount(M.n)) {
        M.err = 1;
        return 0.0;
    }
    double s = 0.0;
    for (int i = 0; i < M.n; i++) s += M.a[i][i];
    return s;
}

int16_t transpose(matrix &dest, matrix &src)
{
    dest.err = 0;
    if (badcount(src.n) || badcount(src.m)) {
        dest.err = 1;
        std::strcpy(dest.message, "Define the size of your matrix, stupid.");
        return 0;
    }
    std::strcpy(dest.message, "Done.");
    dest.n = src.m;
    dest.m = src.n;
    for (int i = 0; i < src.n; i++)
        for (int j = 0; j < src.m; j++) dest.a[j][i] = src.a[i][j];
    return 1;
}

double abs1(double x)
{
    return x < 0 ? -x : x;
}

double amax(double x1, double x2)
{
    return x1 > x2 ? x1 : x2;
}

int16_t trunc16(double x)
{
    if (!(x == x)) return 0;
    if (x >= 32767.0) return 32767;
    if (x <= -32768.0) return -32768;
    return static_cast<int16_t>(x);
}

int32_t trunc32(double x)
{
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(x);
}

} // namespace tv
