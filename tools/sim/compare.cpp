// tools/sim/compare.cpp: reading truth and fix files and the error statistics of fixes

#include "simlib.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace tvsim {

static constexpr double d2r = std::numbers::pi / 180.0;

bool readtruth(const std::string &path, std::vector<truthrec> &out, std::string &err)
{
    std::ifstream f(path);
    if (!f) {
        err = "cannot read " + path;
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

bool readfixes(const std::string &path, std::vector<fixrec> &out, int &bad, std::string &err)
{
    std::ifstream f(path);
    bad = 0;
    if (!f) {
        err = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::vector<double> v = scannums(line, 13);
        bool finite = true;
        for (double x : v) finite = finite && std::isfinite(x);
        if (v.size() != 12 || !finite) {
            bad++;
            continue;
        }
        fixrec r = {v[0], v[1], v[2], v[3], v[7], {}};
        for (int k = 0; k < 4; k++) r.prn[k] = static_cast<int>(v[8 + k]);
        out.push_back(r);
    }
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

static double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

static cmpstats summarise(const std::vector<double> &h, const std::vector<double> &v,
                          const std::vector<double> &d, int unmatched)
{
    cmpstats s = {};
    s.n = static_cast<int>(h.size());
    s.unmatched = unmatched;
    s.hmed = median(h), s.vmed = median(v), s.dmed = median(d);
    for (double x : h) s.hmax = std::max(s.hmax, x);
    for (double x : v) s.vmax = std::max(s.vmax, x);
    for (double x : d) s.dmax = std::max(s.dmax, x);
    return s;
}

static double wrap180(double x)
{
    x = std::fmod(x, 360.0);
    if (x > 180.0) x -= 360.0;
    if (x <= -180.0) x += 360.0;
    return x;
}

// north and east metres of a change of latitude and longitude (degrees) at a point
static void ne(double dlat, double dlon, llh at, double &n, double &e)
{
    n = dlat * d2r * mradius(at.lat, at.h);
    e = wrap180(dlon) * d2r * nradius(at.lat, at.h) * std::cos(at.lat * d2r);
}

cmpstats cmpfixes(const std::vector<fixrec> &fx, const std::vector<truthrec> &tr)
{
    std::vector<double> h, v, d;
    int unmatched = 0;
    for (const fixrec &f : fx) {
        int k = nearest(tr, f.t);
        if (k < 0) {
            unmatched++;
            continue;
        }
        const truthrec &t = tr[static_cast<size_t>(k)];
        double n, e;
        ne(f.u1 - t.g.lat, f.u2 - t.g.lon, t.g, n, e);
        h.push_back(std::hypot(n, e));
        v.push_back(std::fabs(f.u3 - t.g.h));
        d.push_back(dist(geo2xyz({f.u1, f.u2, f.u3}), t.r));
    }
    return summarise(h, v, d, unmatched);
}

cmpstats cmpdiff(const std::vector<fixrec> &fx, const std::vector<truthrec> &tr1,
                 const std::vector<truthrec> &tr2)
{
    std::vector<double> h, v, d;
    int unmatched = 0;
    for (const fixrec &f : fx) {
        int k1 = nearest(tr1, f.t);
        int k2 = k1 < 0 ? -1 : nearest(tr2, f.t);
        if (k2 < 0) {
            unmatched++;
            continue;
        }
        const truthrec &a = tr1[static_cast<size_t>(k1)], &b = tr2[static_cast<size_t>(k2)];
        double n, e;
        ne(f.u1 - (b.g.lat - a.g.lat), f.u2 - wrap180(b.g.lon - a.g.lon), a.g, n, e);
        double dv = f.u3 - (b.g.h - a.g.h);
        h.push_back(std::hypot(n, e));
        v.push_back(std::fabs(dv));
        d.push_back(std::sqrt(n * n + e * e + dv * dv));
    }
    return summarise(h, v, d, unmatched);
}

} // namespace tvsim
