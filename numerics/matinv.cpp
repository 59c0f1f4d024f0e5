// numerics/matinv.cpp: matrix inversion by LU factorisation with scaled partial pivoting
#include "numerics/numerics.h"
#include <cstring>

namespace tv {

// abs1 and amax with the very same comparisons, so that the core can be inlined: -0.0 stays
// -0.0, and a NaN element gives way to the next element in the row maximum exactly as there
static inline double absv(double x)
{
    return x < 0 ? -x : x;
}

static inline double maxv(double x1, double x2)
{
    return x1 > x2 ? x1 : x2;
}

// The factorisation and the substitution are written once, as templates on the order: N = 0
// takes the order from n at run time, N > 0 fixes it so the loops of the 4 by 4 inversions of
// the fix and the GDOP rating unroll (the pragmas unroll them completely for orders up to 4; for
// larger orders they unroll by four). Every instance performs the same operations in the same
// order, so all orders and both entry points give bit-identical results.
template <int N>
[[gnu::always_inline]] static inline void factorn(double (&w)[10][10], int n, double (&d)[10],
                                                  int16_t (&ipivot)[10], int16_t &iflag)
{
    const int nn = N > 0 ? N : n;
    iflag = 1;
#pragma GCC unroll 4
    for (int i = 1; i <= nn; i++) {
        ipivot[i] = static_cast<int16_t>(i);
        double rowmax = 0.0;
#pragma GCC unroll 4
        for (int j = 1; j <= nn; j++) rowmax = maxv(rowmax, absv(w[i][j]));
        if (rowmax == 0.0) {
            iflag = 0;
            rowmax = 1.0;
        }
        d[i] = rowmax;
    }
    if (nn <= 1) return;
#pragma GCC unroll 4
    for (int k = 1; k <= nn - 1; k++) {
        double colmax = absv(w[k][k]) / d[k];
        int istar = k;
#pragma GCC unroll 4
        for (int i = k + 1; i <= nn; i++) {
            double awikod = absv(w[i][k]) / d[i];
            if (awikod > colmax) { // strict: on a tie the row nearest the diagonal wins
                colmax = awikod;
                istar = i;
            }
        }
        if (colmax == 0.0) {
            iflag = 0;
            continue;
        }
        if (istar > k) {
            iflag = static_cast<int16_t>(-iflag);
            int16_t ip = ipivot[istar];
            ipivot[istar] = ipivot[k];
            ipivot[k] = ip;
            double t = d[istar];
            d[istar] = d[k];
            d[k] = t;
#pragma GCC unroll 4
            for (int j = 1; j <= nn; j++) {
                t = w[istar][j];
                w[istar][j] = w[k][j];
                w[k][j] = t;
            }
        }
#pragma GCC unroll 4
        for (int i = k + 1; i <= nn; i++) {
            w[i][k] = w[i][k] / w[k][k];
#pragma GCC unroll 4
            for (int j = k + 1; j <= nn; j++) w[i][j] = w[i][j] - w[i][k] * w[k][j];
        }
    }
    if (w[nn][nn] == 0.0) iflag = 0;
}

template <int N>
[[gnu::always_inline]] static inline void substn(const double (&w)[10][10],
                                                 const int16_t (&ipivot)[10], const double (&b)[10],
                                                 int n, double (&x)[10])
{
    const int nn = N > 0 ? N : n;
    if (nn <= 1) {
        x[1] = b[1] / w[1][1];
        return;
    }
    x[1] = b[ipivot[1]];
#pragma GCC unroll 4
    for (int i = 2; i <= nn; i++) {
        double sum = 0.0;
        for (int j = 1; j <= i - 1; j++) sum = sum + w[i][j] * x[j];
        x[i] = b[ipivot[i]] - sum;
    }
    x[nn] = x[nn] / w[nn][nn];
#pragma GCC unroll 4
    for (int i = nn - 1; i >= 1; i--) {
        double sum = 0.0;
#pragma GCC unroll 4
        for (int j = i + 1; j <= nn; j++) sum = sum + w[i][j] * x[j];
        x[i] = (x[i] - sum) / w[i][i];
    }
}

// the whole inversion on the stack; r is written only when the matrix is not singular
template <int N>
[[gnu::always_inline]] static inline int16_t invertn(const double (&a)[10][10], int n,
                                                     double (&r)[10][10])
{
    const int nn = N > 0 ? N : n;
    double w[10][10];
    double d[10];
    int16_t ipivot[10];
    int16_t iflag;
#pragma GCC unroll 4
    for (int i = 0; i < nn; i++)
#pragma GCC unroll 4
        for (int j = 0; j < nn; j++) w[i + 1][j + 1] = a[i][j];
    factorn<N>(w, nn, d, ipivot, iflag);
    if (iflag == 0) return 0;
    // the scales are done with: their storage carries the unit right-hand sides
    double(&b)[10] = d;
#pragma GCC unroll 4
    for (int i = 1; i <= nn; i++) b[i] = 0.0;
    double x[10];
#pragma GCC unroll 4
    for (int j = 1; j <= nn; j++) {
        b[j] = 1.0;
        substn<N>(w, ipivot, b, nn, x);
        b[j] = 0.0;
// x is column j of the inverse
#pragma GCC unroll 4
        for (int i = 1; i <= nn; i++) r[i - 1][j - 1] = x[i];
    }
    return 1;
}

// substn<4> for the unit right-hand side b (column J of the identity, permuted through ipivot),
// its back substitution stopped at row J: the rows above feed only off-diagonal elements of the
// inverse. Returns x[J], the diagonal element of column J.
template <int J>
[[gnu::always_inline]] static inline double
diag4(const double (&w)[10][10], const int16_t (&ipivot)[10], const double (&b)[10])
{
    double x[10];
    x[1] = b[ipivot[1]];
#pragma GCC unroll 4
    for (int i = 2; i <= 4; i++) {
        double sum = 0.0;
#pragma GCC unroll 4
        for (int j = 1; j <= i - 1; j++) sum = sum + w[i][j] * x[j];
        x[i] = b[ipivot[i]] - sum;
    }
    x[4] = x[4] / w[4][4];
#pragma GCC unroll 4
    for (int i = 3; i >= J; i--) {
        double sum = 0.0;
#pragma GCC unroll 4
        for (int j = i + 1; j <= 4; j++) sum = sum + w[i][j] * x[j];
        x[i] = (x[i] - sum) / w[i][i];
    }
    return x[J];
}

int16_t invtrace(const double (&a)[4][4], double &t)
{
    double w[10][10];
    double d[10];
    int16_t ipivot[10];
    int16_t iflag;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) w[i + 1][j + 1] = a[i][j];
    factorn<4>(w, 4, d, ipivot, iflag);
    if (iflag == 0) return 0;
    double(&b)[10] = d;
    b[1] = 1.0, b[2] = b[3] = b[4] = 0.0;
    double s = 0.0; // the diagonal summed in column order from 0.0, as the trace does
    s += diag4<1>(w, ipivot, b);
    b[1] = 0.0, b[2] = 1.0;
    s += diag4<2>(w, ipivot, b);
    b[2] = 0.0, b[3] = 1.0;
    s += diag4<3>(w, ipivot, b);
    b[3] = 0.0, b[4] = 1.0;
    s += diag4<4>(w, ipivot, b);
    t = s;
    return 1;
}

// ---- eight invtrace at once ---------------------------------------------------------------------
// The operations of factorn<4> and diag4, each done on several matrices at once: one IEEE
// operation per lane, the same as the scalar code's, in the same order. What the scalar code
// decides by a branch becomes a lane-wise compare and select: the pivot row (the strict
// comparison keeps the row nearest the diagonal on a tie), the exchange, and the singular tests,
// which only mark the lane (the scalar code gives up on such a matrix, so what the lane goes on
// computing is never used). The pivot list holds row numbers as doubles, compared for equality.

// L lanes of doubles and the masks their comparisons give (all bits set where true)
template <int L> struct lanetypes;
template <> struct lanetypes<2> {
    using v = double __attribute__((vector_size(16)));
    using m = int64_t __attribute__((vector_size(16)));
};
template <> struct lanetypes<4> {
    using v = double __attribute__((vector_size(32)));
    using m = int64_t __attribute__((vector_size(32)));
};

// matrices l0 .. l0 + L - 1 of u
template <int L>
[[gnu::always_inline]] static inline void traces(const double (&u)[8][10], int l0, double (&t)[8],
                                                 int16_t (&ok)[8])
{
    using lanes = typename lanetypes<L>::v;
    using lmask = typename lanetypes<L>::m;
    lanes w[5][5], d[5], p[5];
    // gathered lane by lane from the rows; the lower triangle is the upper one
#pragma GCC unroll 4
    for (int i = 0, k = 0; i < 4; i++)
#pragma GCC unroll 4
        for (int j = i; j < 4; j++, k++) {
            lanes e;
#pragma GCC unroll 4
            for (int l = 0; l < L; l++) e[l] = u[l0 + l][k];
            w[i + 1][j + 1] = w[j + 1][i + 1] = e;
        }
    const lanes zero = lanes{} + 0.0, one = lanes{} + 1.0;
    lmask sing = lmask{}; // lanes found singular: all bits set
#pragma GCC unroll 4
    for (int i = 1; i <= 4; i++) {
        p[i] = zero + i;
        lanes rowmax = zero;
#pragma GCC unroll 4
        for (int j = 1; j <= 4; j++) {
            lanes x = w[i][j];
            lanes ax = x < 0.0 ? -x : x;        // absv
            rowmax = rowmax > ax ? rowmax : ax; // maxv
        }
        lmask z = rowmax == 0.0;
        sing |= z;
        d[i] = z ? one : rowmax;
    }
#pragma GCC unroll 4
    for (int k = 1; k <= 3; k++) {
        lanes x = w[k][k];
        lanes colmax = (x < 0.0 ? -x : x) / d[k];
        lanes istar = zero + k;
#pragma GCC unroll 4
        for (int i = k + 1; i <= 4; i++) {
            lanes y = w[i][k];
            lanes awikod = (y < 0.0 ? -y : y) / d[i];
            lmask m = awikod > colmax; // strict: on a tie the row nearest the diagonal wins
            colmax = m ? awikod : colmax;
            istar = m ? zero + i : istar;
        }
        sing |= colmax == 0.0;
        // each lane exchanges row k with its own istar, if below: the masks exclude each other
#pragma GCC unroll 4
        for (int i = k + 1; i <= 4; i++) {
            lmask m = istar == static_cast<double>(i);
            lanes e = d[i];
            d[i] = m ? d[k] : e;
            d[k] = m ? e : d[k];
            e = p[i];
            p[i] = m ? p[k] : e;
            p[k] = m ? e : p[k];
#pragma GCC unroll 4
            for (int j = 1; j <= 4; j++) {
                e = w[i][j];
                w[i][j] = m ? w[k][j] : e;
                w[k][j] = m ? e : w[k][j];
            }
        }
#pragma GCC unroll 4
        for (int i = k + 1; i <= 4; i++) {
            w[i][k] = w[i][k] / w[k][k];
#pragma GCC unroll 4
            for (int j = k + 1; j <= 4; j++) w[i][j] = w[i][j] - w[i][k] * w[k][j];
        }
    }
    sing |= w[4][4] == 0.0;
    // diag4<J> for J = 1 .. 4: b[ipivot[i]] of the unit right-hand side is 1.0 where the row
    // number in p[i] is J, 0.0 elsewhere
    lanes s = zero;
#pragma GCC unroll 4
    for (int J = 1; J <= 4; J++) {
        lanes xs[5];
        xs[1] = p[1] == static_cast<double>(J) ? one : zero;
#pragma GCC unroll 4
        for (int i = 2; i <= 4; i++) {
            lanes sum = zero;
#pragma GCC unroll 4
            for (int j = 1; j <= i - 1; j++) sum = sum + w[i][j] * xs[j];
            xs[i] = (p[i] == static_cast<double>(J) ? one : zero) - sum;
        }
        xs[4] = xs[4] / w[4][4];
#pragma GCC unroll 4
        for (int i = 3; i >= J; i--) {
            lanes sum = zero;
#pragma GCC unroll 4
            for (int j = i + 1; j <= 4; j++) sum = sum + w[i][j] * xs[j];
            xs[i] = (xs[i] - sum) / w[i][i];
        }
        s += xs[J];
    }
    for (int l = 0; l < L; l++) {
        ok[l0 + l] = sing[l] ? 0 : 1;
        if (ok[l0 + l]) t[l0 + l] = s[l];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// whether the processor and the system run AVX, asked once at start-up (a namespace-scope
// initialiser: no guard for a function's static)
static const bool hasavx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));

[[gnu::target("avx")]] static void tracesavx(const double (&u)[8][10], double (&t)[8],
                                             int16_t (&ok)[8])
{
    traces<4>(u, 0, t, ok);
    traces<4>(u, 4, t, ok);
}
#endif

static void tracesbase(const double (&u)[8][10], double (&t)[8], int16_t (&ok)[8])
{
    for (int l0 = 0; l0 < 8; l0 += 2) traces<2>(u, l0, t, ok);
}

void invtraces(const double (&u)[8][10], double (&t)[8], int16_t (&ok)[8], bool wide)
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide && hasavx) {
        tracesavx(u, t, ok);
        return;
    }
#else
    (void)wide;
#endif
    tracesbase(u, t, ok);
}

void factor(daryp w, int16_t n, double (&d)[10], int16_t (&ipivot)[10], int16_t &iflag)
{
    factorn<0>(w, n, d, ipivot, iflag);
}

void subst(daryp w, int16_t (&ipivot)[10], double (&b)[10], int16_t n, double (&x)[10])
{
    substn<0>(w, ipivot, b, n, x);
}

int16_t invert(const double (&a)[10][10], int16_t n, double (&r)[10][10])
{
    if (n < 1 || n > 9) return 0; // the 1-based work arrays hold orders 1..9
    switch (n) {
    case 3:
        return invertn<3>(a, 3, r);
    case 4:
        return invertn<4>(a, 4, r);
    default:
        return invertn<0>(a, n, r);
    }
}

matrix matinv(matrix M)
{
    outmat.n = M.n;
    outmat.m = M.n;
    outmat.err = 0;
    if (M.n != M.m) {
        std::strcpy(outmat.message, "Matrix has to be square to be invertible.");
        outmat.err = 1;
        return outmat;
    }
    if (M.n < 1 || M.n > 9) {
        std::strcpy(outmat.message, "Matrix size is out of acceptable bounds.");
        outmat.err = 1;
        return outmat;
    }
    // M is a copy, so the inverse can go straight into outmat, which invert leaves alone when
    // the matrix is singular
    if (!invert(M.a, M.n, outmat.a)) {
        std::strcpy(outmat.message, "Matrix is singular");
        outmat.err = 1;
        return outmat;
    }
    std::strcpy(outmat.message, "Matrix inversion successful.");
    return outmat;
}

} // namespace tv
