// tools/figures/figures.cpp: per-site figures, outliers and the errors against the truth
#include "tools/figures/figures.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>

namespace tv::figures {

static constexpr double d2r = std::numbers::pi / 180.0;
static const double nan = std::numeric_limits<double>::quiet_NaN();

double wrap180(double x)
{
    x = std::fmod(x, 360.0);
    if (x > 180.0) x -= 360.0;
    if (x <= -180.0) x += 360.0;
    return x;
}

double quantile(std::vector<double> &v, double p)
{
    if (v.empty()) return nan;
    if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
    double h = p * static_cast<double>(v.size() - 1);
    size_t k = static_cast<size_t>(std::floor(h));
    if (k + 1 >= v.size()) return v.back();
    return v[k] + (h - static_cast<double>(k)) * (v[k + 1] - v[k]);
}

// a reference's Earth-centred position and the sines and cosines of its local plane, so that
// the many fixes seen from one site mean are turned with one evaluation of them
namespace {
struct localframe {
    tv::sim::xyz r;
    double sp, cp, sl, cl;
};
} // namespace

static localframe frameat(tv::sim::llh ref)
{
    return {tv::sim::geo2xyz(ref), std::sin(ref.lat * d2r), std::cos(ref.lat * d2r),
            std::sin(ref.lon * d2r), std::cos(ref.lon * d2r)};
}

static enu tolocal(const localframe &f, tv::sim::llh at)
{
    tv::sim::xyz a = tv::sim::geo2xyz(at);
    double dx = a.x - f.r.x, dy = a.y - f.r.y, dz = a.z - f.r.z;
    return {-f.sl * dx + f.cl * dy, -f.sp * f.cl * dx - f.sp * f.sl * dy + f.cp * dz,
            f.cp * f.cl * dx + f.cp * f.sl * dy + f.sp * dz};
}

enu local(tv::sim::llh at, tv::sim::llh ref)
{
    return tolocal(frameat(ref), at);
}

enu metres(double dlat, double dlon, double dh, const config &cfg)
{
    return {wrap180(dlon) * d2r * tv::sim::nradius(cfg.scalelat, cfg.scaleh) *
                std::cos(cfg.scalelat * d2r),
            dlat * d2r * tv::sim::mradius(cfg.scalelat, cfg.scaleh), dh};
}

// the fix's offset from a reference given in the fix lines' own terms (a position, or with
// differences the differences); lf is the reference's frame when it is a position
static enu offset(const fixfile::fixrec &f, tv::sim::llh ref, const localframe &lf,
                  const config &cfg)
{
    if (!cfg.differences) return tolocal(lf, {f.lat, f.lon, f.h});
    enu a = metres(f.lat, f.lon, f.h, cfg), b = metres(ref.lat, ref.lon, ref.h, cfg);
    return {a.e - b.e, a.n - b.n, a.u - b.u};
}

static enu offset(const fixfile::fixrec &f, tv::sim::llh ref, const config &cfg)
{
    return offset(f, ref, cfg.differences ? localframe() : frameat(ref), cfg);
}

// the truth the fix is compared with, in the fix lines' terms: false when it has none
static bool truthof(const fixfile::fixrec &f, const truth &tr, tv::sim::llh &out)
{
    switch (tr.kind) {
    case truth::point:
        out = tr.at;
        return true;
    case truth::file: {
        int k = tv::sim::nearest(tr.tr1, f.t);
        if (k < 0) return false;
        out = tr.tr1[static_cast<size_t>(k)].g;
        return true;
    }
    case truth::files: {
        int k1 = tv::sim::nearest(tr.tr1, f.t);
        int k2 = k1 < 0 ? -1 : tv::sim::nearest(tr.tr2, f.t);
        if (k2 < 0) return false;
        const tv::sim::llh &a = tr.tr1[static_cast<size_t>(k1)].g;
        const tv::sim::llh &b = tr.tr2[static_cast<size_t>(k2)].g;
        out = {b.lat - a.lat, wrap180(b.lon - a.lon), b.h - a.h};
        return true;
    }
    default:
        return false;
    }
}

static double mean(const std::vector<double> &v)
{
    if (v.empty()) return nan;
    double s = 0.0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

// sample standard deviation, divisor n - 1
static double stddev(const std::vector<double> &v)
{
    if (v.size() < 2) return nan;
    double m = mean(v), s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size() - 1));
}

static trio three(std::vector<double> &v)
{
    trio t = {nan, nan, nan};
    if (v.empty()) return t;
    t.median = quantile(v, 0.5);
    t.p95 = quantile(v, 0.95);
    t.max = v.back(); // quantile sorted v
    return t;
}

// longitudes (or their differences) averaged and ranked about the first one, so a site on the
// 180th meridian is not split in two
static void lonstats(const std::vector<double> &lon, double &m, double &med)
{
    if (lon.empty()) {
        m = med = nan;
        return;
    }
    std::vector<double> d;
    d.reserve(lon.size());
    for (double x : lon) d.push_back(wrap180(x - lon[0]));
    m = wrap180(lon[0] + mean(d));
    med = wrap180(lon[0] + quantile(d, 0.5));
}

// the root mean square of values (NaN when there are none)
static double rms(const std::vector<double> &v)
{
    if (v.empty()) return nan;
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s / static_cast<double>(v.size()));
}

// what a solution file's epochs f[0..n) say of themselves: qualities, satellites, their own
// standard deviations, ages and ratios
static void solfigures(const fixfile::fixrec *f, long n, solfigs &sf)
{
    sf = {};
    sf.nsmed = sf.agemed = sf.agemax = sf.ratiomed = sf.ratiomin = nan;
    sf.sigrms = sf.sigmed = {nan, nan, nan};
    for (int k = 0; k < fixfile::nsolsys; k++) sf.sysmed[k] = nan, sf.sysmax[k] = 0;
    if (n == 0 || !fixfile::issol(f[0])) return;
    sf.sol = true;
    sf.firstgps = f[0].s.gps, sf.lastgps = f[n - 1].s.gps;
    std::vector<double> ns, se, sn, su, age, ratio, sys[fixfile::nsolsys];
    sf.nsmin = f[0].s.ns, sf.nsmax = f[0].s.ns;
    for (long k = 0; k < n; k++) {
        const fixfile::solpart &s = f[k].s;
        if (s.q >= 1 && s.q <= 6) sf.byq[s.q]++;
        ns.push_back(s.ns);
        sf.nsmin = std::min<int>(sf.nsmin, s.ns), sf.nsmax = std::max<int>(sf.nsmax, s.ns);
        for (int j = 0; j < fixfile::nsolsys; j++)
            if (s.bysys[j] >= 0) {
                sf.bysys = true;
                sys[j].push_back(s.bysys[j]);
                sf.sysmax[j] = std::max<int>(sf.sysmax[j], s.bysys[j]);
            }
        if (std::isfinite(s.sde)) se.push_back(s.sde);
        if (std::isfinite(s.sdn)) sn.push_back(s.sdn);
        if (std::isfinite(s.sdu)) su.push_back(s.sdu);
        if (s.age != 0.0) age.push_back(std::fabs(s.age));
        if (s.q == 1 && s.ratio > 0.0) ratio.push_back(s.ratio);
    }
    sf.nsmed = quantile(ns, 0.5);
    for (int j = 0; j < fixfile::nsolsys; j++)
        if (!sys[j].empty()) sf.sysmed[j] = quantile(sys[j], 0.5);
    sf.sigrms = {rms(se), rms(sn), rms(su)};
    sf.sigmed = {quantile(se, 0.5), quantile(sn, 0.5), quantile(su, 0.5)};
    sf.agemed = quantile(age, 0.5);
    sf.agemax = age.empty() ? nan : age.back();
    sf.ratiomed = quantile(ratio, 0.5);
    sf.ratiomin = ratio.empty() ? nan : ratio.front();
}

std::vector<block> byquality(const fixfile::fixrec *f, long n, const config &cfg)
{
    std::vector<block> out;
    for (int q = 1; q <= 6; q++) {
        std::vector<fixfile::fixrec> of;
        for (long k = 0; k < n; k++)
            if (f[k].s.q == q) of.push_back(f[k]);
        if (of.empty()) continue;
        out.push_back(
            summarise(fixfile::qname(q), true, of.data(), static_cast<long>(of.size()), cfg));
        out.back().quality = q;
    }
    return out;
}

block summarise(const std::string &name, bool named, const fixfile::fixrec *f, long n,
                const config &cfg)
{
    block b = {};
    b.name = name;
    b.named = named;
    b.fixes = n;
    b.first = n > 0 ? f[0].t : nan;
    b.last = n > 0 ? f[n - 1].t : nan;
    std::vector<double> lat, lon, h, gd;
    std::map<int, long> sats;
    for (long k = 0; k < n; k++) {
        if (!fixfile::converged(f[k])) {
            b.nan++;
            continue;
        }
        lat.push_back(f[k].lat), lon.push_back(f[k].lon), h.push_back(f[k].h);
        if (std::isfinite(f[k].gdop)) gd.push_back(f[k].gdop);
        if (!fixfile::issol(f[k])) // a solution file names no satellites
            for (int s : f[k].prn) sats[s]++;
    }
    b.sats.assign(sats.begin(), sats.end());
    b.meanlat = mean(lat), b.meanh = mean(h);
    lonstats(lon, b.meanlon, b.medlon);
    b.medlat = quantile(lat, 0.5), b.medh = quantile(h, 0.5);
    b.gdopmed = quantile(gd, 0.5);
    b.gdopmax = gd.empty() ? nan : gd.back();
    b.meanm = b.medm = {nan, nan, nan};
    if (cfg.differences && !lat.empty()) {
        b.meanm = metres(b.meanlat, b.meanlon, b.meanh, cfg);
        b.medm = metres(b.medlat, b.medlon, b.medh, cfg);
    }

    // spread about the mean, and distances from the median for the outliers
    std::vector<double> e, no, u, r, v, d;
    const tv::sim::llh mn = {b.meanlat, b.meanlon, b.meanh}, md = {b.medlat, b.medlon, b.medh};
    const localframe fmn = frameat(mn), fmd = frameat(md);
    std::vector<const fixfile::fixrec *> used;
    for (long k = 0; k < n; k++) {
        if (!fixfile::converged(f[k])) continue;
        enu a = offset(f[k], mn, fmn, cfg);
        e.push_back(a.e), no.push_back(a.n), u.push_back(a.u);
        r.push_back(std::hypot(a.e, a.n));
        enu m = offset(f[k], md, fmd, cfg);
        d.push_back(std::sqrt(m.e * m.e + m.n * m.n + m.u * m.u));
        used.push_back(&f[k]);
    }
    b.sd = {stddev(e), stddev(no), stddev(u)};
    double um = mean(u);
    for (double x : u) v.push_back(std::fabs(x - um));
    b.cep50 = quantile(r, 0.5);
    b.r95 = quantile(r, 0.95);
    b.drms2 = 2.0 * std::sqrt(b.sd.e * b.sd.e + b.sd.n * b.sd.n);
    b.v95 = quantile(v, 0.95);
    std::vector<double> ds = d;
    b.outlimit = d.empty() ? nan : std::max(cfg.outlierk * quantile(ds, 0.5), cfg.outliermin);
    for (size_t k = 0; k < d.size(); k++)
        if (d[k] > b.outlimit) {
            b.outliertimes.push_back(used[k]->t);
            b.outlierlines.push_back(used[k]->line);
        }

    solfigures(f, n, b.sf);

    // the errors against the truth
    b.hastruth = cfg.tr.kind != truth::none;
    if (!b.hastruth) return b;
    std::vector<double> te, tn, tu, th, tv, t3;
    const localframe fpt = frameat(cfg.tr.at); // a known point's, the same for every fix
    for (const fixfile::fixrec *p : used) {
        tv::sim::llh ref;
        if (!truthof(*p, cfg.tr, ref)) {
            b.truth.unmatched++;
            continue;
        }
        enu a = cfg.tr.kind == truth::point ? offset(*p, ref, fpt, cfg) : offset(*p, ref, cfg);
        te.push_back(a.e), tn.push_back(a.n), tu.push_back(a.u);
        th.push_back(std::hypot(a.e, a.n));
        tv.push_back(std::fabs(a.u));
        t3.push_back(std::sqrt(a.e * a.e + a.n * a.n + a.u * a.u));
    }
    b.truth.n = static_cast<long>(te.size());
    b.truth.bias = {mean(te), mean(tn), mean(tu)};
    b.truth.hor = three(th);
    b.truth.ver = three(tv);
    b.truth.d3 = three(t3);
    return b;
}

bool errorof(const fixfile::fixrec &f, const config &cfg, enu &e)
{
    tv::sim::llh ref;
    if (cfg.tr.kind == truth::none || !fixfile::converged(f) || !truthof(f, cfg.tr, ref))
        return false;
    e = offset(f, ref, cfg);
    return true;
}

std::vector<point> points(const fixfile::fixrec *f, long n, const config &cfg, const block &b)
{
    std::vector<point> out;
    const tv::sim::llh mn = {b.meanlat, b.meanlon, b.meanh};
    const localframe fmn = frameat(mn), fpt = frameat(cfg.tr.at);
    double t0 = n > 0 ? f[0].t : 0.0, off = 0.0, prev = t0;
    for (long k = 0; k < n; k++) {
        // a time of week that falls back by more than half a week has passed a week end
        if (f[k].t + off < prev - tv::sim::week / 2) off += tv::sim::week;
        prev = f[k].t + off;
        if (!fixfile::converged(f[k])) continue;
        tv::sim::llh ref = mn;
        if (cfg.tr.kind != truth::none && !truthof(f[k], cfg.tr, ref)) continue;
        enu a = cfg.tr.kind == truth::none    ? offset(f[k], ref, fmn, cfg)
                : cfg.tr.kind == truth::point ? offset(f[k], ref, fpt, cfg)
                                              : offset(f[k], ref, cfg);
        out.push_back({prev, a.e, a.n, a.u, &f[k]});
    }
    return out;
}

std::string weektime(double t)
{
    if (!std::isfinite(t)) return "-";
    static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    double r = std::round(t * 1000.0) / 1000.0; // to the millisecond
    long whole = static_cast<long>(std::floor(r));
    double frac = r - static_cast<double>(whole);
    int day = static_cast<int>((whole / 86400) % 7);
    long s = whole % 86400;
    char buf[64];
    if (frac > 0.0) {
        char f[16];
        std::snprintf(f, sizeof f, "%.3f", frac); // "0.250"
        std::string fs = f + 1;
        while (fs.back() == '0') fs.pop_back();
        std::snprintf(buf, sizeof buf, "%s %02ld:%02ld:%02ld%s", days[day], s / 3600, s / 60 % 60,
                      s % 60, fs.c_str());
    } else {
        std::snprintf(buf, sizeof buf, "%s %02ld:%02ld:%02ld", days[day], s / 3600, s / 60 % 60,
                      s % 60);
    }
    return buf;
}

} // namespace tv::figures
