// tools/prep/order.cpp: the least-GDOP four among the usable satellites, as the program's gdop4
// rates four, for the order of an epoch's satellites
#include "geodesy/geodesy.h"
#include "numerics/numerics.h"
#include "tools/prep/prep.h"
#include <cmath>
#include <cstring>

namespace tv {

// One satellite's row of the geometry matrix exactly as gdop4 forms it, and the products of its
// elements that the normal matrix sums (the upper triangle in row order): the normal matrix of
// four satellites is the sum of their products, from 0.0 in the order of the rows, as gdop4's.
static void products(const std::array<double, 3> &s, const double (&x0)[3],
                     std::array<double, 10> &p)
{
    double r = 0.0;
    for (int j = 0; j < 3; j++) {
        double d = s[j] - x0[j];
        r += d * d;
    }
    r = std::sqrt(r);
    double h[4];
    for (int j = 0; j < 3; j++) h[j] = (x0[j] - s[j]) / r;
    h[3] = -c;
    for (int i = 0, k = 0; i < 4; i++)
        for (int j = i; j < 4; j++) p[k++] = h[i] * h[j];
}

bool leastgdop(const std::vector<std::array<double, 3>> &pos, const double (&x0)[3],
               size_t (&best)[4])
{
    size_t n = pos.size();
    if (n < 4) return false;
    std::vector<std::array<double, 10>> p(n);
    for (size_t i = 0; i < n; i++) products(pos[i], x0, p[i]);
    double g = 1e30;
    bool found = false;
    // the combinations in order, their normal matrices eight at a time through invtraces (the
    // operations of invtrace on eight matrices at once), then rated in order: a strict
    // comparison, so on a tie the earlier combination wins and a NaN never does
    double u[8][10];
    size_t q[8][4];
    int nl = 0;
    auto rate = [&]() {
        for (int l = nl; l < 8; l++) std::memcpy(u[l], u[nl - 1], sizeof u[l]); // unused lanes
        double t[8];
        int16_t ok[8];
        invtraces(u, t, ok);
        for (int l = 0; l < nl; l++) {
            if (!ok[l]) { // singular: the trace of the normal matrix itself, as gdop4
                t[l] = 0.0;
                t[l] += u[l][0], t[l] += u[l][4], t[l] += u[l][7], t[l] += u[l][9];
            }
            double v = std::sqrt(t[l]);
            if (v < g) {
                g = v;
                found = true;
                std::memcpy(best, q[l], sizeof best);
            }
        }
        nl = 0;
    };
    double s1[10], s2[10], s3[10];
    for (size_t a = 0; a < n; a++) {
        for (int k = 0; k < 10; k++) s1[k] = 0.0 + p[a][static_cast<size_t>(k)];
        for (size_t b = a + 1; b < n; b++) {
            for (int k = 0; k < 10; k++) s2[k] = s1[k] + p[b][static_cast<size_t>(k)];
            for (size_t d = b + 1; d < n; d++) {
                for (int k = 0; k < 10; k++) s3[k] = s2[k] + p[d][static_cast<size_t>(k)];
                for (size_t f = d + 1; f < n; f++) {
                    for (int k = 0; k < 10; k++) u[nl][k] = s3[k] + p[f][static_cast<size_t>(k)];
                    q[nl][0] = a, q[nl][1] = b, q[nl][2] = d, q[nl][3] = f;
                    if (++nl == 8) rate();
                }
            }
        }
    }
    if (nl > 0) rate();
    return found;
}

} // namespace tv
