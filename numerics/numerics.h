// numerics/numerics.h: fixed-capacity vectors and matrices, their arithmetic, matrix inversion
#pragma once
#include <cstdint>

namespace tv {

constexpr int16_t nmax = 10; // capacity of a vector, and of each dimension of a matrix

// ---- records ---------------------------------------------------------------------------------

struct vector {
    int16_t n;    // elements in use, valid 0..10
    double a[10]; // the elements; only a[0] .. a[n-1] belong to the value
    int16_t err;  // 0 good, 1 the operation that produced this record failed
};

struct matrix {
    int16_t n;        // rows in use, valid 0..10
    int16_t m;        // columns in use, valid 0..10
    double a[10][10]; // a[i][j] is row i, column j
    char message[80]; // text left by the last operation that set one
    int16_t err;      // 0 good, 1 failed
};

struct nroot {
    double soln;        // the root found (the last iterate)
    int16_t iterations; // Newton steps taken when the tolerance was met
    int16_t err;        // 0 converged, 1 not converged
};

// shared result record of matmat and matinv: every call writes it and returns a copy
extern thread_local constinit matrix outmat;

// ---- vector and matrix arithmetic -------------------------------------------------------------

vector avecvec(vector v1, vector v2);  // v1 + v2; n = 0, err = 1 on a count mismatch
vector svecvec(vector v1, vector v2);  // v1 - v2; n = 0, err = 1 on a count mismatch
vector dvecvec(vector v1, vector v2);  // v1 / v2; also fails on a divisor element of 0.0
double vecvec(vector v1, vector v2);   // dot product; 0.0 on a count mismatch
double mag(vector v);                  // Euclidean length of a[0..n-1]
double frange(vector v1, vector v2);   // |v1 - v2|; 0.0 on a count mismatch
vector matvec(matrix M, vector v);     // M v; n = 0, err = 1 on bad counts
matrix matmat(matrix &m1, matrix &m2); // m1 m2 into outmat; "Something went wrong." on bad counts
double trace(matrix &M);               // sum of the diagonal; 0.0 and M.err = 1 if not square
int16_t transpose(matrix &dest, matrix &src); // 1 done, 0 refused (dest.err = 1)
double abs1(double x);                        // absolute value
double amax(double x1, double x2);            // the larger; x2 on a tie

// ---- inversion --------------------------------------------------------------------------------

using daryp = double (&)[10][10]; // work array of an inversion, indexed from 1

// inverse of a square matrix of order 1..9 into outmat; on failure err = 1 with its message and
// the elements of outmat untouched
matrix matinv(matrix M);
// LU factorisation with scaled partial pivoting, in place, 1-based; iflag 0 when singular
void factor(daryp w, int16_t n, double (&d)[10], int16_t (&ipivot)[10], int16_t &iflag);
// solves the factored system for the right-hand side b into x, 1-based
void subst(daryp w, int16_t (&ipivot)[10], double (&b)[10], int16_t n, double (&x)[10]);
// the arithmetic of matinv without the shared record: r (0-based, rows and columns below n)
// receives the inverse of a (0-based); 1 done, 0 singular or n outside 1..9 (r untouched)
int16_t invert(const double (&a)[10][10], int16_t n, double (&r)[10][10]);
// the trace of the inverse of the 4 by 4 matrix a into t, from the very operations of invert
// followed by the sum of the diagonal from 0.0 in index order; 1 done, 0 singular (t untouched)
int16_t invtrace(const double (&a)[4][4], double &t);
// invtrace of eight symmetric 4 by 4 matrices at once, bit for bit: u[l] is the upper triangle
// of matrix l in row order ((0,0), (0,1), .. (0,3), (1,1), .. (3,3)); ok[l] its result and t[l]
// its trace (written only when ok[l] is 1). wide false keeps to 128-bit registers even where the
// processor has 256-bit ones (the results are the same)
void invtraces(const double (&u)[8][10], double (&t)[8], int16_t (&ok)[8], bool wide = true);

// ---- text scanning ----------------------------------------------------------------------------
// reads up to ten numbers from text (D becomes E in place) into v; returns the count; an
// all-blank text gives 0 with err 1
int16_t getnums(vector &v, char *text);

// ---- conversions ------------------------------------------------------------------------------

// truncation toward zero into a 16-bit or 32-bit integer; values beyond the range saturate and
// NaN gives 0, so a damaged file number can never make the conversion undefined
int16_t trunc16(double x);
int32_t trunc32(double x);

} // namespace tv
