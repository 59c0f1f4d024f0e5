// tools/export/export.h: talvex-export's parts: projected co-ordinates through PROJ, the fixes of
// a fix file walked with their times (dated by the observation file, tools/fixfile), and the
// writers of each format
#pragma once
#include "tools/cli/cli.h"
#include "tools/fixfile/fixfile.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// the folder's namespace, with an underscore since export is a keyword of C++
namespace tv::export_ {

// ---- projected co-ordinates -------------------------------------------------------------------

// A transformation from WGS84 latitude and longitude to a projected system, by PROJ
struct projector {
    void *ctx = nullptr, *pj = nullptr;
    std::string crs;       // as given, "EPSG:32654"
    std::string name;      // PROJ's name of the system
    std::string column;    // the system for a column name, "epsg32654"
    bool ballpark = false; // PROJ knows no better than a ballpark transformation

    projector() = default;
    projector(const projector &) = delete;
    projector &operator=(const projector &) = delete;
    ~projector();

    bool open(const std::string &crs, std::string &err);
    // easting and northing of a position, m: false when PROJ cannot transform it
    bool forward(double lat, double lon, double &e, double &n) const;
};

// the UTM system of a position (WGS84 UTM, EPSG 326zz north, 327zz south; the zones of Norway
// and Svalbard as the grid has them): "" when the latitude is beyond 84 N or 80 S
std::string utmzone(double lat, double lon);

// ---- the fixes, walked ------------------------------------------------------------------------

// one converged fix with what every format needs
struct exrow {
    const fixfile::fixrec *fix;
    const fixfile::site *site;
    int64_t week; // GPS week, counted from 1980-01-06 (no roll-over at 1024)
    double sow;   // seconds of that week
    utctime utc;
    std::string iso; // utc as ISO 8601
    double e, n;     // projected, m (with a projector)
};

struct exsink {
    std::function<bool(const fixfile::site &)> begin;               // a site's first fix is next
    std::function<bool(const exrow &)> fix;                         // a converged fix
    std::function<bool(const fixfile::site &, long converged)> end; // the site is done
};

// What the walk needs: the fix file, its sites, the GPS time of the first observation (the
// fixes' week is taken from it) or of the first fix's day, and an optional projector
struct exwalk {
    std::string fixpath;
    std::string markpath;             // "" without a marker file
    std::vector<fixfile::site> sites; // empty without a marker file
    bool differences = false;         // the fix lines hold mode b's differences (CSV only)
    bool haveobs = false; // t0 is the observation file's first epoch (else the day of --date)
    int64_t t0ms = 0;     // that instant, ms from the GPS epoch
    const projector *proj = nullptr;
    long skipped = 0;              // fixes that did not converge, left out
    long cut = 0;                  // the fix file's last line, cut short and left out (0 none)
    long written = 0;              // fixes passed to the sink
    std::string firstiso, lastiso; // the UTC time of the first and last of them
    bool sol = false;              // a solution file: head is its header, no sites
    fixfile::solhead head;
    std::string solcut; // a solution file's last line cut short, as the reader said it
    // replays the current site's converged fixes into a sink (for the formats that draw a
    // site's line after its points); valid within begin..end of a walk
    std::function<bool(const std::function<bool(const exrow &)> &)> replay;
};

// walks every fix of the file into the sink (a null sink member is skipped): false with err set
// on a line that is no fix line, counts that do not match the sites, a time outside the
// leap-second table, a position the projection refuses, or a sink's failure
bool walk(exwalk &w, const exsink &sink, std::string &err);

// ---- formats ----------------------------------------------------------------------------------

enum exformat { csv, geojson, kml, gpx, nmea };

// the format named on the command line, or false
bool formatnamed(const std::string &name, exformat &f);
// writes every converged fix of the walk in the format to o: false with err set
bool writeformat(exformat f, exwalk &w, cli::outfile &o, std::string &err);
// the checksum of an NMEA sentence: the exclusive or of the characters between '$' and '*'
unsigned nmeasum(const std::string &body);
// an NMEA sentence from its body (between '$' and '*'), with checksum and CR LF
std::string sentence(const std::string &body);
// an angle as NMEA writes it: degrees and minutes (ddmm.mmmmmm, dddmm.mmmmmm), a hemisphere
std::string nmeaangle(double v, int degdigits, char pos, char neg);
// a solution file's epochs in the format to o, with their quality, satellites and standard
// deviations where the format has a place: false with err set
bool writesolformat(exformat f, exwalk &w, cli::outfile &o, std::string &err);
// the NMEA GGA fix quality of a solution's: 4 fixed, 5 float, 2 dgps or sbas, 1 single, 5 ppp
int ggaquality(int q);

} // namespace tv::export_
