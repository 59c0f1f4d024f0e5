// tools/figures/settings.cpp: the truth and the scale of differences, as the command line and
// the files beside a fix file give them
#include "solution/solution.h"
#include "tools/cli/cli.h"
#include "tools/figures/figures.h"
#include <cmath>
#include <cstdio>

namespace tv::figures {

bool loadtruth(const std::vector<std::vector<std::string>> &args, bool differences, truth &out,
               std::string &err, bool &usage)
{
    out = truth();
    usage = true;
    if (args.empty()) return true;
    int files = 0, points = 0;
    for (const auto &a : args) (a.size() == 3 ? points : files)++;
    if (points > 1 || (points == 1 && files > 0)) {
        err = "--truth: one position, or one truth file (two with --differences)";
        return false;
    }
    if (files > (differences ? 2 : 1) || (differences && files == 1)) {
        err = differences ? "--truth with --differences: a position (the true differences) or "
                            "two truth files, the stationary unit's and the roving unit's"
                          : "--truth: one truth file (two only with --differences)";
        return false;
    }
    if (points == 1) {
        double v[3];
        for (int k = 0; k < 3; k++) tv::cli::number(args[0][k], v[k]);
        out.kind = truth::point;
        out.at = {v[0], v[1], v[2]};
        out.what = args[0][0] + " " + args[0][1] + " " + args[0][2];
        if (differences) return true; // the true differences, in the fix lines' terms
        // latitude, longitude and height as the fix lines give them, or Earth-centred x, y, z
        // as positions are published: the two never meet, since x, y, z near the ground lie
        // thousands of km from the Earth's centre
        if (std::fabs(v[0]) <= 90.0 && std::fabs(v[1]) <= 180.0 && std::fabs(v[2]) <= nearground)
            return true;
        tv::sim::llh g = tv::sim::xyz2geo({v[0], v[1], v[2]});
        if (std::isfinite(g.h) && std::fabs(g.h) <= nearground) {
            out.at = g;
            char buf[120];
            std::snprintf(buf, sizeof buf, " m, Earth-centred (%.9f %.9f %.4f)", g.lat, g.lon, g.h);
            out.what += buf;
            return true;
        }
        err = "--truth: a position is latitude and longitude (degrees, -90 to 90 and -180 to "
              "180) and height (m), or Earth-centred X Y Z (m), within 100 km of the ground";
        return false;
    }
    usage = false;
    if (!tv::sim::readtruth(args[0][0], out.tr1, err)) return false;
    out.kind = truth::file;
    out.what = args[0][0];
    if (files == 2) {
        if (!tv::sim::readtruth(args[1][0], out.tr2, err)) return false;
        out.kind = truth::files;
        out.what += " to " + args[1][0];
    }
    return true;
}

bool scaleat(config &cfg, double lat, const std::string &fixpath, std::string &err)
{
    if (!cfg.differences) return true;
    if (std::isfinite(lat)) {
        cfg.scalelat = lat, cfg.scaleh = 0.0;
        return true;
    }
    std::string alice = fixfile::folder(fixpath) + "/alice";
    tv::vector r = {};
    int16_t got = tv::ralice(alice.c_str(), r);
    if (got == 1 && std::fabs(r.a[0]) <= 90.0) {
        cfg.scalelat = r.a[0], cfg.scaleh = r.a[2];
        return true;
    }
    if (got == -1) {
        err = alice + ": not three lines of latitude, longitude and height";
        return false;
    }
    if (cfg.tr.kind == truth::files && !cfg.tr.tr1.empty()) {
        cfg.scalelat = cfg.tr.tr1[0].g.lat, cfg.scaleh = cfg.tr.tr1[0].g.h;
        return true;
    }
    err = "--differences: the latitude that turns degrees into metres is unknown: give --lat DEG "
          "or put the alice file beside " +
          fixpath;
    return false;
}

int loadrun(const std::vector<std::vector<std::string>> &truths, double lat,
            const std::string &fixpath, const std::string &markpath, const std::string &obspath,
            config &cfg, fixfile::fixset &set, fixfile::obsinfo &obs, std::string &note,
            std::string &err)
{
    note.clear();
    if (std::isfinite(lat) && !cfg.differences) {
        err = "--lat goes with --differences";
        return 2;
    }
    bool usage = false;
    if (!loadtruth(truths, cfg.differences, cfg.tr, err, usage)) return usage ? 2 : 1;
    if (!fixfile::readset(fixpath, markpath, set, err)) return 1;
    if (set.sol && cfg.differences) {
        err = "--differences: " + fixpath + " is a solution file, which holds positions";
        return 2;
    }
    if (set.fixes.empty()) {
        err = fixpath + (set.sol ? ": no solution in the file: nothing to do"
                                 : ": no fix in the file: nothing to do");
        if (!set.solcut.empty()) err = set.solcut + "; " + err;
        return 1;
    }
    // the observation file named must be read; the one beside the fix file (or the one a
    // solution file's header names) only may be
    bool read =
        set.sol ? fixfile::readsolobs(set.head, fixpath, obspath, obs)
                : fixfile::readobs(obspath.empty() ? fixfile::sibling(fixpath, 'o') : obspath, obs);
    if (!read && !obspath.empty()) {
        err = obs.why;
        return 1;
    }
    err = fixfile::kindcheck(obs, set.fixes.data(), static_cast<long>(set.fixes.size()),
                             cfg.differences, fixpath, note);
    if (!err.empty()) return 1;
    if (set.cut) note = fixfile::cutnote(fixpath, set.cut) + (note.empty() ? "" : "; " + note);
    return scaleat(cfg, lat, fixpath, err) ? 0 : 1;
}

} // namespace tv::figures
