// tools/export/walk.cpp: the converged fixes of a fix file in order, each with its site, GPS week
// and UTC time (and projected co-ordinates), streamed: memory does not grow with the file
#include "geodesy/geodesy.h"
#include "tools/export/export.h"
#include <climits>
#include <cmath>

namespace tv {

namespace {

// the week of the fixes, carried from fix to fix across week ends
struct clock {
    bool started = false;
    int64_t week = 0;
    double prev = 0.0; // the last fix's time of week, s
};

} // namespace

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

// the GPS time of a fix line in ms from the GPS epoch, its week placed by the clock
static bool placetime(const exwalk &w, clock &ck, const fix::fixrec &f, int64_t &ms,
                      std::string &err)
{
    const int64_t wk = 604800000;
    int64_t tms = std::llround(f.t * 1000.0);
    if (!ck.started) {
        int64_t t0 = w.t0ms;
        int64_t week = t0 >= 0 ? t0 / wk : -((-t0 + wk - 1) / wk);
        int64_t g = week * wk + tms;
        if (w.haveobs) {
            // the first fix comes at or after the first observation: within the half day
            // before it and the week after
            while (g < t0 - 43200000) g += wk;
            while (g >= t0 + wk - 43200000) g -= wk;
        } else if (g < t0 || g >= t0 + 86400000) {
            err = w.fixpath + ":" + std::to_string(f.line) + ": the first fix, on a " +
                  dayname(f.t) + " of the GPS week, does not fall on " + datetext(t0 / 86400000) +
                  " (a " + dayname(static_cast<double>(t0 % wk) / 1000) + ", GPS time)";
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

// the row of a converged fix
static bool makerow(const exwalk &w, const fix::fixrec &f, const fix::site &s, int64_t ms, exrow &r,
                    std::string &err)
{
    std::string where = w.fixpath + ":" + std::to_string(f.line) + ": ";
    int got = cli::gps2utc(ms, r.utc);
    if (got == 1) {
        err = where + "the fix falls before the GPS epoch, 1980-01-06";
        return false;
    }
    if (got == 2) {
        char end[16];
        std::snprintf(end, sizeof end, "%04d-%02d-%02d", cli::leapsknown.y, cli::leapsknown.mo,
                      cli::leapsknown.d);
        err = where + "the fix falls on or after " + end +
              " 00:00 UTC, where the table of leap seconds ends: GPS - UTC is not known there";
        return false;
    }
    r.fix = &f;
    r.site = &s;
    r.week = ms / 604800000;
    r.sow = f.t;
    r.iso = cli::isotime(r.utc);
    r.e = r.n = NAN;
    if (w.proj && !w.proj->forward(f.lat, f.lon, r.e, r.n)) {
        err = where + "PROJ cannot put this position into " + w.proj->crs;
        return false;
    }
    return true;
}

bool walk(exwalk &w, const exsink &sink, std::string &err)
{
    fix::fixreader rd;
    if (!rd.open(w.fixpath, err)) return false;
    w.skipped = w.written = 0;
    std::vector<fix::site> sites = w.sites;
    // a marker file without any site is no file of sites: the counts refuse it
    bool marked = !w.markpath.empty();
    if (!marked) sites.push_back({"", false, LONG_MAX, 0, 0});
    clock ck;
    fix::fixrec f;
    int got = 1;
    for (const fix::site &s : sites) {
        fix::fixreader::mark at = rd.tell();
        clock cat = ck;
        long k = 0, conv = 0;
        bool begun = false;
        while (k < s.count && (got = rd.next(f, err)) == 1) {
            k++;
            int64_t ms;
            if (!placetime(w, ck, f, ms, err)) return false;
            if (!fix::converged(f)) {
                w.skipped++;
                continue;
            }
            exrow r;
            if (!makerow(w, f, s, ms, r, err)) return false;
            if (!begun && sink.begin && !sink.begin(s)) return false;
            begun = true;
            if (sink.fix && !sink.fix(r)) return false;
            if (w.written == 0) w.firstiso = r.iso;
            w.lastiso = r.iso;
            w.written++;
            conv++;
        }
        if (got < 0) return false;
        if (got == 0 && marked) break; // the fix file ended early: the counts say where
        if (!begun) continue;
        // the site's converged fixes once more, from where it began
        w.replay = [&](const std::function<bool(const exrow &)> &to) {
            fix::fixreader::mark end = rd.tell();
            clock cend = ck;
            if (!rd.seek(at)) return false;
            ck = cat;
            fix::fixrec g;
            for (long j = 0; j < k; j++) {
                std::string e2;
                int64_t ms;
                if (rd.next(g, e2) != 1 || !placetime(w, ck, g, ms, e2)) return false;
                if (!fix::converged(g)) continue;
                exrow r;
                if (!makerow(w, g, s, ms, r, e2) || !to(r)) return false;
            }
            ck = cend;
            return rd.seek(end);
        };
        bool ok = !sink.end || sink.end(s, conv);
        w.replay = nullptr;
        if (!ok) return false;
    }
    if (!marked) return true;
    // the rest of the file read through, so that the counts are checked against every line
    while (got == 1) got = rd.next(f, err);
    if (got < 0) return false;
    return fix::checkcounts(w.markpath, w.sites, rd.fixes, err);
}

} // namespace tv
