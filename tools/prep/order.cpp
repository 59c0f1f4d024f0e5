// tools/prep/order.cpp: the order of an epoch's satellites for the program's selection: the
// usable ones first, the least-GDOP four (rated as the selection rates four) at the front
#include "geodesy/geodesy.h"
#include "solution/solution.h"
#include "tools/prep/prep.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv::prep {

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

// the four of least GDOP among the first n (seen from the reference, from the positions the
// elevations were found from): their indices (the first four when none rates)
static void bestfour(const std::vector<cand> &cs, size_t n, const receiver &r, size_t (&best)[4])
{
    std::vector<std::array<double, 3>> pos(n);
    for (size_t i = 0; i < n; i++) pos[i] = {cs[i].x[0], cs[i].x[1], cs[i].x[2]};
    double x0[3] = {r.ref[0], r.ref[1], r.ref[2]};
    if (!leastgdop(pos, x0, best))
        for (size_t j = 0; j < 4; j++) best[j] = j;
}

// the satellites in the order given: usable ones (above the mask) first, then the rest
void arrange(std::vector<cand> &cs, order ord, receiver &r, double t, size_t cap)
{
    auto byelev = [](const cand &a, const cand &b) {
        bool an = std::isnan(a.elev), bn = std::isnan(b.elev);
        if (an != bn) return bn;
        if (!an && a.elev != b.elev) return a.elev > b.elev;
        return a.src < b.src;
    };
    auto rule = [&](const cand &a, const cand &b) {
        if (a.up != b.up) return a.up;
        switch (ord) {
        case ordprn:
            return a.prn < b.prn;
        case ordelevation:
        case ordgdop:
            return byelev(a, b);
        default:
            return a.src < b.src;
        }
    };
    std::stable_sort(cs.begin(), cs.end(), rule);
    size_t usable = 0;
    while (usable < cs.size() && cs[usable].up) usable++;
    if ((ord == ordprn || ord == ordfile) && usable > cap) {
        // the highest cap of the usable ones, in the order given, then the other usable ones
        std::vector<cand> high(cs.begin(), cs.begin() + static_cast<long>(usable));
        std::stable_sort(high.begin(), high.end(), byelev);
        std::vector<int16_t> keep;
        for (size_t i = 0; i < cap; i++) keep.push_back(high[i].src);
        std::stable_partition(cs.begin(), cs.begin() + static_cast<long>(usable),
                              [&keep](const cand &k) {
                                  return std::find(keep.begin(), keep.end(), k.src) != keep.end();
                              });
    }
    if (ord == ordgdop && r.hasref) {
        size_t up = 0;
        while (up < cs.size() && cs[up].up) up++;
        if (up > 8) {
            // the search is the costly part of the conversion; geometry changes slowly, so the
            // four found stay for up to 5 minutes while all four remain usable
            size_t best[4];
            int found = 0;
            if (r.gcache.valid && std::fabs(wkwrap(t - r.gcache.t)) < 300.0)
                for (int j = 0; j < 4; j++)
                    for (size_t i = 0; i < up; i++)
                        if (cs[i].prn == r.gcache.prn[j]) best[j] = i, found++;
            if (found != 4) {
                bestfour(cs, up, r, best);
                r.gcache.valid = true;
                r.gcache.t = t;
                for (int j = 0; j < 4; j++) r.gcache.prn[j] = cs[best[j]].prn;
            }
            std::vector<cand> front, rest;
            for (size_t i = 0; i < up; i++)
                (std::find(best, best + 4, i) != best + 4 ? front : rest).push_back(cs[i]);
            front.insert(front.end(), rest.begin(), rest.end());
            std::copy(front.begin(), front.end(), cs.begin());
        }
    }
}

void paired(std::vector<cand> &station, std::vector<cand> &rover)
{
    auto usable = [](const std::vector<cand> &in, int16_t prn) {
        for (const cand &k : in)
            if (k.prn == prn) return k.up;
        return false;
    };
    std::vector<cand> a0, a1, r0, r1;
    for (const cand &k : station) (k.up && usable(rover, k.prn) ? a0 : r0).push_back(k);
    for (const cand &k : a0)
        for (const cand &q : rover)
            if (q.prn == k.prn) a1.push_back(q);
    for (const cand &q : rover)
        if (!(q.up && usable(station, q.prn))) r1.push_back(q);
    a0.insert(a0.end(), r0.begin(), r0.end());
    a1.insert(a1.end(), r1.begin(), r1.end());
    station = a0, rover = a1;
}

} // namespace tv::prep
