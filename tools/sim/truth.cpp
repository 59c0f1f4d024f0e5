// tools/sim/truth.cpp: reading a truth file back, and finding the truth epoch of a fix's time

#include "tools/sim/sim.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tv::sim {

bool readtruth(const std::string &path, std::vector<truthrec> &out, std::string &err)
{
    std::ifstream f(path);
    if (!f) {
        err = path + ": cannot be read";
        return false;
    }
    std::string line;
    int no = 0;
    while (std::getline(f, line)) {
        no++;
        if (line.empty() || line[0] == '#') continue;
        std::vector<double> v = scannums(line, 8);
        if (v.size() != 8) {
            err = path + ":" + std::to_string(no) + ": not a truth line";
            return false;
        }
        out.push_back({v[0], {v[1], v[2], v[3]}, {v[4], v[5], v[6]}, v[7], 0.0});
    }
    unwrap(out);
    return true;
}

static double wrapweek(double d)
{
    if (d > week / 2) d -= week;
    if (d < -week / 2) d += week;
    return d;
}

void unwrap(std::vector<truthrec> &tr)
{
    double off = 0.0;
    for (size_t k = 0; k < tr.size(); k++) {
        if (k > 0 && tr[k].t + off < tr[k - 1].tu - week / 2) off += week;
        tr[k].tu = tr[k].t + off;
    }
}

int nearest(const std::vector<truthrec> &tr, double t)
{
    if (tr.empty()) return -1;
    // t placed on the continuous scale of the truth, then bisection
    double tu = tr[0].tu + wrapweek(t - tr[0].t);
    if (tu < tr[0].tu - 1.0) tu += week;
    auto it = std::lower_bound(tr.begin(), tr.end(), tu,
                               [](const truthrec &r, double x) { return r.tu < x; });
    int best = -1;
    double bd = 0.5;
    for (auto j = it == tr.begin() ? it : it - 1; j != tr.end() && j <= it; ++j) {
        double d = std::fabs(wrapweek(j->t - t));
        if (d <= bd) {
            bd = d;
            best = static_cast<int>(j - tr.begin());
        }
    }
    return best;
}

} // namespace tv::sim
