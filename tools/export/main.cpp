// tools/export/main.cpp: talvex-export, the converged fixes of a fix file with their UTC times
// as CSV, GeoJSON, KML, GPX or NMEA
#include "geodesy/geodesy.h"
#include "tools/export/export.h"
#include <cmath>
#include <cstdio>

using namespace tv;
using namespace tv::export_;

static const char *const name = "talvex-export";

static const char usage[] =
    "Usage: talvex-export --format FORMAT [options] FIXFILE [MARKERFILE]\n"
    "       talvex-export --format FORMAT [options] SOLUTIONFILE\n"
    "Every converged fix of a fix file with its time as UTC and as GPS week and seconds, in\n"
    "one of the formats csv, geojson, kml, gpx, nmea. The sites come from the marker file\n"
    "(FIXFILE with its last letter m, when it exists), the date from the observation file\n"
    "beside the fix file (its last letter o): its TIME OF FIRST OBS. Fixes that lie far\n"
    "from that file's APPROX POSITION XYZ (mode b's differences, another receiver's file)\n"
    "are refused. A solution file of talvex-pos (or of the peer; told apart by its %\n"
    "header) is dated by its own epochs and gives each epoch's quality, satellites and\n"
    "standard deviations too (NMEA GGA: 4 fixed, 5 float, 2 dgps, 1 single).\n"
    "\n"
    "  -f, --format FORMAT  csv (with a header line), geojson (RFC 7946), kml, gpx (1.1) or\n"
    "                       nmea (GGA sentences)\n"
    "  -o, --out FILE       write to FILE (written whole, then renamed) instead of the\n"
    "                       standard output\n"
    "      --obs FILE       the observation file that dates the fixes\n"
    "      --date DATE      the GPS date of the first fix, YYYY-MM-DD, instead\n"
    "      --crs SYSTEM     csv: also easting and northing in a projected system (EPSG:NNNN),\n"
    "                       by PROJ\n"
    "      --utm            csv: the same in the WGS84 UTM zone of the first fix\n"
    "  -d, --differences    the fix lines hold mode b's differences (roving minus\n"
    "                       stationary): csv of dlat_deg, dlon_deg, dheight_m\n"
    "      --no-marker      read no marker file: the whole file is one site\n"
    "      --force          replace an existing --out file\n"
    "  -q, --quiet          no notes on standard error (fixes left out, the system used)\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "\n"
    "Heights are WGS84 ellipsoidal, as the fix file has them. Exit status: 0 done, 1 the job\n"
    "could not be done (unreadable or bad input, no converged fix, no date, a time outside the\n"
    "table of leap seconds), 2 a wrong command line.\n";

int main(int argc, char **argv)
{
    std::string format, out = "-", obs, date, crs;
    bool utm = false, differences = false;
    const std::vector<cli::option> table = {
        {.lng = "format", .shrt = 'f', .n = 1, .text = &format},
        {.lng = "out", .shrt = 'o', .n = 1, .text = &out},
        {.lng = "obs", .n = 1, .text = &obs},
        {.lng = "date", .n = 1, .text = &date},
        {.lng = "crs", .n = 1, .text = &crs},
        {.lng = "utm", .on = &utm},
        {.lng = "differences", .shrt = 'd', .on = &differences},
    };
    fixfile::fixargs a;
    int done = fixfile::readargs({name, usage, TV_VERSION}, table, argc, argv, a);
    if (done >= 0) return done;
    std::string err;
    exformat fmt;
    if (format.empty()) return cli::wrong("--format is needed: csv, geojson, kml, gpx or nmea");
    if (!formatnamed(format, fmt))
        return cli::wrong("--format " + format + ": csv, geojson, kml, gpx or nmea");
    if (!crs.empty() && utm) return cli::wrong("--crs or --utm, not both");
    if ((!crs.empty() || utm) && fmt != csv)
        return cli::wrong("--crs and --utm go with --format csv (the other formats are WGS84)");
    if (!obs.empty() && !date.empty()) return cli::wrong("--obs or --date, not both");
    if (differences && fmt != csv)
        return cli::wrong(
            "--differences goes with --format csv (the other formats hold positions)");
    if (differences && (!crs.empty() || utm))
        return cli::wrong("--differences and --crs or --utm: differences have no projected "
                          "co-ordinates");
    caltime day = {};
    if (!date.empty() && !parsedate(date, day))
        return cli::wrong("--date " + date + ": not YYYY-MM-DD");

    exwalk w;
    w.fixpath = a.fixpath;
    w.differences = differences;
    // a solution file (by its content) dates its epochs and has no marker file
    fixfile::fixreader rd;
    if (!rd.open(w.fixpath, err)) return cli::failed(err);
    w.sol = rd.sol;
    w.head = rd.head;
    if (w.sol && differences)
        return cli::wrong("--differences: " + w.fixpath +
                          " is a solution file, which holds "
                          "positions");
    if (w.sol && !date.empty())
        return cli::wrong("--date: " + w.fixpath +
                          " is a solution file, whose epochs carry "
                          "their dates");
    w.markpath = w.sol ? "" : fixfile::choosemarker(w.fixpath, a.markpath);
    if (!w.markpath.empty() && !fixfile::readmarkers(w.markpath, w.sites, err))
        return cli::failed(err);

    // the first converged fixes: is there anything to export, (--utm) where is it, and do they
    // lie where the receiver stood
    std::vector<fixfile::fixrec> early;
    fixfile::fixrec r = {};
    int got;
    while (static_cast<long>(early.size()) < fixfile::kindfixes && (got = rd.next(r, err)) == 1)
        if (fixfile::converged(r)) early.push_back(r);
    if (got < 0) return cli::failed(err);
    if (rd.fixes == 0)
        return cli::failed((rd.solcut.empty() ? "" : rd.solcut + "; ") + w.fixpath +
                           (w.sol ? ": no solution in the file: nothing to do"
                                  : ": no fix in the file: nothing to do"));
    if (!w.markpath.empty() && w.sites.empty()) return cli::failed(fixfile::nositeswhy(w.markpath));
    if (early.empty()) return cli::failed(w.fixpath + ": no fix converged: nothing to export");
    const fixfile::fixrec &first = early[0];

    // the observation file: the date (unless --date gives it) and the receiver's position; for a
    // solution file the one its header names, for the position alone
    fixfile::obsinfo info;
    std::string obsfile = obs.empty() ? fixfile::sibling(w.fixpath, 'o') : obs;
    if (w.sol) {
        if (!fixfile::readsolobs(w.head, w.fixpath, obs, info) && !obs.empty())
            return cli::failed(info.why);
        if (info.read) obs = info.path; // an input too
    } else {
        fixfile::readobs(obsfile, info);
    }
    if (w.sol) {
        // the epochs carry their dates
    } else if (!date.empty()) {
        if (gpsdays(day.y, day.mo, day.d) < 0)
            return cli::failed("--date " + date + ": before the GPS epoch, 1980-01-06");
        w.t0ms = gpsdays(day.y, day.mo, day.d) * 86400000;
    } else {
        if (!info.dated)
            return cli::failed(info.why + (obs.empty() ? "; the fixes are dated by the observation "
                                                         "file beside the fix file: name one with "
                                                         "--obs, or give --date YYYY-MM-DD"
                                                       : ""));
        w.haveobs = true;
        obs = obsfile; // an input too
        w.t0ms = info.t0ms;
    }
    std::string note,
        refused = fixfile::kindcheck(info, early.data(), static_cast<long>(early.size()),
                                     w.differences, w.fixpath, note);
    if (!refused.empty()) return cli::failed(refused);
    if (!a.quiet && !note.empty()) cli::say("note: " + note);

    // the projected system
    projector proj;
    if (utm) {
        crs = utmzone(first.lat, first.lon);
        if (crs.empty())
            return cli::failed(w.fixpath + ":" + std::to_string(first.line) +
                               ": --utm: the first fix lies beyond the UTM zones (80 S to 84 N); "
                               "give --crs");
    }
    if (!crs.empty()) {
        if (!proj.open(crs, err)) return cli::failed(err);
        w.proj = &proj;
    }

    // every line checked before anything is written, then written
    if (!walk(w, exsink(), err)) return cli::failed(err);
    cli::outfile o;
    std::vector<std::string> inputs = {w.fixpath, w.markpath, obs};
    if (!o.open(out, a.force, err, inputs)) return cli::failed(err);
    if (!writeformat(fmt, w, o, err) || !o.commit(err)) return cli::failed(err);
    if (!w.solcut.empty()) cli::say(w.solcut); // with -q too: an epoch was left out
    if (!a.quiet) {
        if (w.proj)
            cli::say("note: easting and northing in " + proj.crs + " (" + proj.name + ")" +
                     (proj.ballpark ? "; PROJ knows only a ballpark transformation "
                                      "from WGS84 to it: metres off"
                                    : ""));
        if (w.skipped > 0)
            cli::say("note: " + std::to_string(w.skipped) + (w.skipped == 1 ? " fix" : " fixes") +
                     " that did not converge left out, " + std::to_string(w.written) + " written");
        if (w.cut) cli::say("note: " + fixfile::cutnote(w.fixpath, w.cut));
    }
    return 0;
}
