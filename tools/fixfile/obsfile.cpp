// tools/fixfile/obsfile.cpp: what the observation file of a fix file says of its fixes: the time
// of the first epoch, which dates them, and the receiver's position, which tells positions from
// the differences of a positional-differential run; for a solution file the observation and
// navigation files its header names
#include "geodesy/geodesy.h"
#include "rinex/rinex.h"
#include "tools/fixfile/fixfile.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace tv::fixfile {

// ---- the observation file ---------------------------------------------------------------------

static void stalenav(const std::string &nav, obsinfo &obs);

bool readobs(const std::string &path, obsinfo &out)
{
    out = obsinfo();
    out.path = path;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        out.why = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    std::fclose(f);
    // the header as the one reader of observation headers takes it
    obsreader r;
    if (!obsopen(r, path)) {
        out.why = r.err;
        return false;
    }
    const obsheader &h = r.h;
    out.read = true;
    out.haspos = h.haspos;
    for (int k = 0; k < 3; k++) out.pos[k] = h.pos[k];
    std::string where = path + ":" + std::to_string(h.firstline) + ": ";
    if (!h.firstline)
        out.why = path + ": no TIME OF FIRST OBS line in the header";
    else if (!h.firstok)
        out.why = where + "TIME OF FIRST OBS holds no date and time";
    else if (h.timesys != "GPS")
        out.why = where + "TIME OF FIRST OBS is in " + h.timesys + " time, not GPS time";
    if (!out.why.empty()) return true;
    const caltime &c = h.first;
    out.dated = true;
    out.t0ms = gpsdays(c.y, c.mo, c.d) * 86400000 +
               std::llround(((c.h * 60.0 + c.mi) * 60.0 + c.s) * 1000.0);
    stalenav(sibling(path, 'n'), out);
    return true;
}

// the date of a time in ms from the start of GPS time
static std::string datetext(int64_t n);

// a navigation file's GPS records against the first observation: 1 none within a day of it
// (what was found in why), 0 one within a day, -1 no such file or no GPS record in it
static int navgap(const std::string &nav, const obsinfo &obs, std::string &why)
{
    std::error_code ec;
    if (nav.empty() || nav == obs.path || !std::filesystem::is_regular_file(nav, ec)) return -1;
    navfile nf;
    std::string err;
    if (!navread(nav, 0, nf, err) || nf.recs.empty()) return -1;
    double t0 = static_cast<double>(obs.t0ms) / 1000.0, lo = nf.recs[0].tabs, hi = lo;
    for (const navrecord &r : nf.recs) {
        if (std::fabs(r.tabs - t0) <= 86400.0) return 0;
        lo = std::min(lo, r.tabs), hi = std::max(hi, r.tabs);
    }
    auto day = [](double t) { return datetext(static_cast<int64_t>(std::floor(t / 86400.0))); };
    why = nav + " holds no navigation record within a day of the first observation of " + obs.path +
          " (its records from " + day(lo) + " to " + day(hi) + ", the observations from " +
          day(t0) + ")";
    return 1;
}

// the navigation file beside an observation file, when it holds GPS records and none within a
// day of the first observation: the fixes were made with another day's orbits
static void stalenav(const std::string &nav, obsinfo &obs)
{
    std::string why;
    if (navgap(nav, obs, why) == 1)
        obs.stale = why + ": the fixes were made with another day's orbits; run talvex again "
                          "with the navigation file of the observations' day";
}

// a name a solution file's header gives: as written (relative to the folder the run was made
// in, which may be this one), else the same name in the solution file's folder
static std::string named(const std::string &name, const std::string &solpath)
{
    std::error_code ec;
    if (name.empty() || std::filesystem::is_regular_file(name, ec)) return name;
    std::string here = folder(solpath) + "/" + std::filesystem::path(name).filename().string();
    return std::filesystem::is_regular_file(here, ec) ? here : name;
}

bool readsolobs(const solhead &h, const std::string &solpath, const std::string &obspath,
                obsinfo &out)
{
    std::string rover = obspath.empty() ? named(solrover(h), solpath) : obspath;
    if (rover.empty()) {
        out = obsinfo();
        out.why = solpath + ": its header names no observation file";
        return false;
    }
    bool ok = readobs(rover, out);
    out.stale.clear();
    if (!ok || !out.dated) return ok;
    // the navigation files the header names (talvex-pos says which they are; of the peer's
    // inputs, which say nothing, every one after the rover's is tried): stale when those that
    // hold GPS records hold none within a day of the observations
    std::string first;
    for (size_t k = 0; k < h.inputs.size(); k++) {
        const solinput &in = h.inputs[k];
        if (in.kind != "navigation" && !(in.kind.empty() && k > 0)) continue;
        std::string why;
        int got = navgap(named(in.path, solpath), out, why);
        if (got == 0) return true;
        if (got == 1 && first.empty()) first = why;
    }
    if (!first.empty())
        out.stale = first + ": the solutions were made with another day's orbits; run "
                            "talvex-pos again with the navigation files of the observations' day";
    return true;
}

// ---- the GPS time of the fix lines ------------------------------------------------------------

static std::string dayname(double t)
{
    static const char *const names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    return names[static_cast<int>(t / 86400.0) % 7];
}

static std::string datetext(int64_t n)
{
    int y, mo, d;
    gpsdate(n, y, mo, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    return buf;
}

bool placefix(weekclock &ck, const std::string &fixpath, const fixrec &f, int64_t &ms,
              std::string &err)
{
    const int64_t wk = 604800000;
    if (issol(f)) { // a solution file's epoch carries its date
        ms = std::llround(f.s.gps * 1000.0);
        ck.started = true;
        ck.week = ms / wk;
        ck.prev = f.t;
        return true;
    }
    int64_t tms = std::llround(f.t * 1000.0);
    if (!ck.started) {
        int64_t t0 = ck.t0ms;
        int64_t week = t0 >= 0 ? t0 / wk : -((-t0 + wk - 1) / wk);
        int64_t g = week * wk + tms;
        if (ck.fromobs) {
            // the first fix comes at or after the first observation: within the half day
            // before it and the week after
            while (g < t0 - 43200000) g += wk;
            while (g >= t0 + wk - 43200000) g -= wk;
        } else if (g < t0 || g >= t0 + 86400000) {
            err = fixpath + ":" + std::to_string(f.line) + ": the first fix, on a " + dayname(f.t) +
                  " of the GPS week, does not fall on " + datetext(t0 / 86400000) + " (a " +
                  dayname(static_cast<double>(t0 % wk) / 1000) + ", GPS time)";
            return false;
        }
        ck.started = true;
        ck.week = g >= 0 ? g / wk : -((-g + wk - 1) / wk);
    } else if (f.t < ck.prev - 302400.0) {
        ck.week++; // past a week end
    } else if (f.t > ck.prev + 302400.0) {
        ck.week--;
    }
    ck.prev = f.t;
    ms = ck.week * wk + tms;
    return true;
}

// ---- positions or differences -----------------------------------------------------------------

static std::string distance(double m)
{
    char buf[48];
    if (m < 10000.0)
        std::snprintf(buf, sizeof buf, "%.0f m", m);
    else
        std::snprintf(buf, sizeof buf, "%.0f km", m / 1000.0);
    return buf;
}

// the middle value of v (the upper of the two middle ones); v reordered
static double middle(std::vector<double> &v)
{
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// a solution file's epochs (positions: never differences) against the rover's observation file
// its header names: far from its position they are noted, and refused where its navigation files
// are another day's
static std::string solkind(const obsinfo &obs, double lat, double lon, double h,
                           const std::string &solpath, std::string &note)
{
    if (!obs.read || !obs.haspos) return "";
    double u, v, w;
    geo2uvw(lat, lon, h, u, v, w);
    double d = std::sqrt((u - obs.pos[0]) * (u - obs.pos[0]) + (v - obs.pos[1]) * (v - obs.pos[1]) +
                         (w - obs.pos[2]) * (w - obs.pos[2]));
    if (d <= farlimit) return "";
    std::string from = "the solutions lie " + distance(d) + " from the receiver's position in " +
                       obs.path + " (its APPROX POSITION XYZ), the rover's observation file";
    if (!obs.stale.empty()) return solpath + ": " + from + ", and " + obs.stale;
    note = solpath + ": " + from +
           " of the header: that header's position is wrong, or the file is not the one solved";
    return "";
}

static std::string kindof(const obsinfo &obs, const fixrec *f, long n, bool differences,
                          const std::string &fixpath, std::string &note)
{
    note.clear();
    // the median of the first converged fixes, taken as a position: a wild fix among them moves
    // it no more than any other
    std::vector<double> lat, lon, h;
    double first = 0.0; // longitudes about the first one, so that a site on the 180th meridian
                        // stays one place
    for (long k = 0; k < n && lat.size() < kindfixes; k++) {
        if (!converged(f[k])) continue;
        if (lat.empty()) first = f[k].lon;
        lat.push_back(f[k].lat), lon.push_back(std::remainder(f[k].lon - first, 360.0));
        h.push_back(f[k].h);
    }
    if (lat.empty()) return "";
    double mlat = middle(lat), mh = middle(h);
    double mlon = std::remainder(first + middle(lon), 360.0);
    if (issol(f[0])) return solkind(obs, mlat, mlon, mh, fixpath, note);
    // where a mode-b file's differences lie, taken as latitude and longitude
    bool nearzero = std::fabs(mlat) < 1.0 && std::fabs(mlon) < 1.0;
    if (!obs.read || !obs.haspos) {
        if (!obs.stale.empty()) note = fixpath + ": " + obs.stale;
        if (nearzero && !differences)
            note = fixpath + ": the fix lines lie within a degree of 0 N 0 E, where the "
                             "differences of a positional-differential run (mode b) lie: if they "
                             "are differences, give --differences";
        return "";
    }
    double u, v, w;
    geo2uvw(mlat, mlon, mh, u, v, w);

    double d = std::sqrt((u - obs.pos[0]) * (u - obs.pos[0]) + (v - obs.pos[1]) * (v - obs.pos[1]) +
                         (w - obs.pos[2]) * (w - obs.pos[2]));
    std::string from =
        distance(d) + " from the receiver's position in " + obs.path + " (its APPROX POSITION XYZ)";
    if (differences) {
        if (d < nearlimit)
            return fixpath + ": --differences, but the fix lines lie " + from +
                   ": they hold positions, not differences";
        return "";
    }
    if (nearzero && d > nearlimit)
        return fixpath + ": the fix lines lie near 0 N 0 E, " + from +
               ": they hold the differences of a positional-differential run (mode b, roving "
               "minus stationary), not positions; give --differences";
    if (d > farlimit)
        return fixpath + ": the fixes lie " + from +
               ": that is another receiver's observation file (or the fix lines hold "
               "differences: --differences)";
    return "";
}

std::string kindcheck(const obsinfo &obs, const fixrec *f, long n, bool differences,
                      const std::string &fixpath, std::string &note)
{
    std::string refused = kindof(obs, f, n, differences, fixpath, note);
    if (obs.stale.empty() || (n > 0 && issol(f[0]))) return refused;
    // orbits of another day put the fixes anywhere: that is the cause to name, not the files
    if (!refused.empty())
        return fixpath + ": the fixes lie far from the receiver's position, and " + obs.stale;
    if (note.empty()) note = fixpath + ": " + obs.stale;
    return "";
}

} // namespace tv::fixfile
