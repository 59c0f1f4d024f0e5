// tools/prep/order.cpp: the least-GDOP four among the usable satellites, rated as the program's
// selection rates four, for the order of an epoch's satellites
#include "solution/solution.h"
#include "tools/prep/prep.h"
#include <cstring>

namespace tv {

bool leastgdop(const std::vector<std::array<double, 3>> &pos, const double (&x0)[3],
               size_t (&best)[4])
{
    size_t n = pos.size();
    if (n < 4 || n > 32767) return false;
    // each satellite's share of the rating once, then the combinations in order, their normal
    // matrices eight at a time through the program's rating: a strict comparison, so on a tie
    // the earlier combination wins and a NaN never does
    std::vector<hprod> h(n);
    for (size_t i = 0; i < n; i++) {
        const double s[3] = {pos[i][0], pos[i][1], pos[i][2]};
        hrow(h[i], s, x0);
    }
    normals nm;
    nm.q[0] = nm.q[1] = nm.q[2] = -1;
    double g = 1e30;
    bool found = false;
    double u[8][10];
    int16_t q[8][4];
    int nl = 0;
    auto rate = [&]() {
        for (int l = nl; l < 8; l++) std::memcpy(u[l], u[nl - 1], sizeof u[l]); // unused lanes
        double v[8];
        rate8(u, v);
        for (int l = 0; l < nl; l++)
            if (v[l] < g) {
                g = v[l];
                found = true;
                for (int j = 0; j < 4; j++) best[j] = static_cast<size_t>(q[l][j]);
            }
        nl = 0;
    };
    const int16_t m = static_cast<int16_t>(n);
    for (int16_t a = 0; a < m; a++)
        for (int16_t b = a + 1; b < m; b++)
            for (int16_t d = b + 1; d < m; d++)
                for (int16_t f = d + 1; f < m; f++) {
                    q[nl][0] = a, q[nl][1] = b, q[nl][2] = d, q[nl][3] = f;
                    normal(nm, h.data(), q[nl], u[nl]);
                    if (++nl == 8) rate();
                }
    if (nl > 0) rate();
    return found;
}

} // namespace tv
