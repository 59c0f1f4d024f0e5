// tools/export/walk.cpp: the converged fixes of a fix file in order, each with its site, GPS week
// and UTC time (and projected co-ordinates), streamed: memory does not grow with the file
#include "geodesy/geodesy.h"
#include "tools/export/export.h"
#include <climits>
#include <cmath>

namespace tv::export_ {

// the row of a converged fix
static bool makerow(const exwalk &w, const fixfile::fixrec &f, const fixfile::site &s, int64_t ms,
                    exrow &r, std::string &err)
{
    std::string where = w.fixpath + ":" + std::to_string(f.line) + ": ";
    int got = gps2utc(ms, r.utc);
    if (got == 1) {
        err = where + "the fix falls before the GPS epoch, 1980-01-06";
        return false;
    }
    if (got == 2) {
        char end[16];
        std::snprintf(end, sizeof end, "%04d-%02d-%02d", leapsknown.y, leapsknown.mo, leapsknown.d);
        err = where + "the fix falls on or after " + end +
              " 00:00 UTC, where the table of leap seconds ends: GPS - UTC is not known there";
        return false;
    }
    r.fix = &f;
    r.site = &s;
    r.week = ms / 604800000;
    r.sow = f.t;
    r.iso = isotime(r.utc);
    r.e = r.n = NAN;
    if (w.proj && !w.proj->forward(f.lat, f.lon, r.e, r.n)) {
        err = where + "PROJ cannot put this position into " + w.proj->crs;
        return false;
    }
    return true;
}

bool walk(exwalk &w, const exsink &sink, std::string &err)
{
    fixfile::fixreader rd;
    if (!rd.open(w.fixpath, err)) return false;
    w.skipped = w.written = 0;
    std::vector<fixfile::site> sites = w.sites;
    // a marker file without any site is no file of sites: the counts refuse it
    bool marked = !w.markpath.empty();
    if (!marked) sites.push_back({"", false, LONG_MAX, 0, 0});
    fixfile::weekclock ck;
    ck.t0ms = w.t0ms, ck.fromobs = w.haveobs;
    fixfile::fixrec f;
    int got = 1;
    for (const fixfile::site &s : sites) {
        fixfile::fixreader::mark at = rd.tell();
        fixfile::weekclock cat = ck;
        long k = 0, conv = 0;
        bool begun = false;
        while (k < s.count && (got = rd.next(f, err)) == 1) {
            k++;
            int64_t ms;
            if (!fixfile::placefix(ck, w.fixpath, f, ms, err)) return false;
            if (!fixfile::converged(f)) {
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
            fixfile::fixreader::mark end = rd.tell();
            fixfile::weekclock cend = ck;
            if (!rd.seek(at)) return false;
            ck = cat;
            fixfile::fixrec g;
            for (long j = 0; j < k; j++) {
                std::string e2;
                int64_t ms;
                if (rd.next(g, e2) != 1 || !fixfile::placefix(ck, w.fixpath, g, ms, e2))
                    return false;
                if (!fixfile::converged(g)) continue;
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
    w.cut = rd.cut;
    w.solcut = rd.solcut;
    if (!marked) return true;
    // the rest of the file read through, so that the counts are checked against every line
    while (got == 1) got = rd.next(f, err);
    if (got < 0) return false;
    w.cut = rd.cut;
    w.solcut = rd.solcut;
    return fixfile::checkcounts(w.markpath, w.sites, rd.fixes, err);
}

} // namespace tv::export_
