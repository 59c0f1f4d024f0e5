// tools/export/formats.cpp: the converged fixes as CSV, GeoJSON, KML, GPX and NMEA GGA
#include "tools/cli/cli.h"
#include "tools/export/export.h"
#include <charconv>
#include <cmath>

namespace tv::export_ {

// the shortest text without exponent that reads back as the same double: a fix file's
// "35.160866" stays so (XML's decimals, GPX's among them, take no exponent)
static std::string num(double x)
{
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    (void)ec; // 400 characters hold every double the fix lines allow
    return std::string(buf, p);
}

static std::string fixed(double x, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return buf;
}

// a site's name for a title: the fix file's name when it has none
static std::string title(const fixfile::site &s, const exwalk &w)
{
    return s.named && !s.name.empty() ? s.name : w.fixpath;
}

static std::string prns(const fixfile::fixrec &f, const char *sep)
{
    std::string out;
    for (int k = 0; k < 4; k++) out += (k ? sep : "") + std::to_string(f.prn[k]);
    return out;
}

static const char *const heights = "heights are WGS84 ellipsoidal heights in metres, not "
                                   "heights above sea level";

bool formatnamed(const std::string &name, exformat &f)
{
    static const struct {
        const char *name;
        exformat f;
    } names[] = {{"csv", csv}, {"geojson", geojson}, {"kml", kml}, {"gpx", gpx}, {"nmea", nmea}};
    for (auto &n : names)
        if (name == n.name) {
            f = n.f;
            return true;
        }
    return false;
}

unsigned nmeasum(const std::string &body)
{
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    return x;
}

std::string sentence(const std::string &body)
{
    char cs[8];
    std::snprintf(cs, sizeof cs, "*%02X\r\n", nmeasum(body));
    return "$" + body + cs;
}

std::string nmeaangle(double v, int degdigits, char pos, char neg)
{
    // the minutes in millionths, rounded once, so 59.9999996 minutes carry into the degree
    long long micro = std::llround(std::fabs(v) * 60.0 * 1e6);
    long long deg = micro / 60000000, rest = micro % 60000000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%0*lld%02lld.%06lld,%c", degdigits, deg, rest / 1000000,
                  rest % 1000000, v < 0 ? neg : pos);
    return buf;
}

bool writeformat(exformat f, exwalk &w, cli::outfile &o, std::string &err)
{
    if (w.sol) return writesolformat(f, w, o, err);
    exsink sink;
    bool first = true; // GeoJSON: the first feature has no comma before it
    int lastday = -1;  // NMEA: a ZDA sentence whenever the UTC date changes
    const std::string col = w.proj ? w.proj->column : "";
    std::string end;
    switch (f) {
    case csv:
        o.write(w.differences ? "time_utc,gps_week,gps_seconds,site,dlat_deg,dlon_deg,dheight_m,"
                                "gdop,prn1,prn2,prn3,prn4"
                              : "time_utc,gps_week,gps_seconds,site,latitude_deg,longitude_deg,"
                                "height_wgs84_ellipsoid_m,gdop,prn1,prn2,prn3,prn4");
        if (w.proj) o.write(",easting_" + col + "_m,northing_" + col + "_m");
        o.write("\n");
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            std::string l = r.iso + "," + std::to_string(r.week) + "," + num(r.sow) + "," +
                            cli::csvtext(r.site->name) + "," + num(x.lat) + "," + num(x.lon) + "," +
                            num(x.h) + "," + (std::isfinite(x.gdop) ? num(x.gdop) : "") + "," +
                            prns(x, ",");
            if (w.proj) l += "," + fixed(r.e, 3) + "," + fixed(r.n, 3);
            o.write(l + "\n");
            return !o.error;
        };
        break;
    case geojson: {
        // RFC 7946: positions are longitude, latitude, height on WGS84; no crs member
        o.write("{\"type\": \"FeatureCollection\",\n\"name\": " + cli::jsontext(w.fixpath) +
                ",\n\"description\": " + cli::jsontext(std::string("Talvex fixes; ") + heights) +
                ",\n\"features\": [\n");
        auto pos = [](const fixfile::fixrec &x) {
            return "[" + num(x.lon) + ", " + num(x.lat) + ", " + num(x.h) + "]";
        };
        sink.fix = [&, pos](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            o.write(
                std::string(first ? "" : ",\n") +
                "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": " +
                pos(x) + "}, \"properties\": {\"time\": \"" + r.iso +
                "\", \"gps_week\": " + std::to_string(r.week) + ", \"gps_seconds\": " + num(r.sow) +
                ", \"site\": " + (r.site->named ? cli::jsontext(r.site->name) : "null") +
                ", \"gdop\": " + (std::isfinite(x.gdop) ? num(x.gdop) : "null") + ", \"prns\": [" +
                prns(x, ", ") + "], \"line\": " + std::to_string(x.line) + "}}");
            first = false;
            return !o.error;
        };
        sink.end = [&, pos](const fixfile::site &s, long conv) {
            if (conv < 2) return true; // a line needs two positions
            std::string from, to;
            o.write(",\n{\"type\": \"Feature\", \"geometry\": {\"type\": \"LineString\", "
                    "\"coordinates\": [");
            bool one = true;
            bool ok = w.replay([&](const exrow &r) {
                o.write((one ? "" : ", ") + pos(*r.fix));
                if (one) from = r.iso;
                to = r.iso;
                one = false;
                return !o.error;
            });
            o.write("]}, \"properties\": {\"site\": " + (s.named ? cli::jsontext(s.name) : "null") +
                    ", \"fixes\": " + std::to_string(conv) + ", \"first\": \"" + from +
                    "\", \"last\": \"" + to + "\"}}");
            return ok && !o.error;
        };
        end = "\n]}\n";
        break;
    }
    case kml:
        // no altitudeMode: the placemarks are drawn on the ground, since KML's own heights are
        // above sea level
        o.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
                cli::xmltext(w.fixpath) + "</name>\n<description>Talvex fixes; " +
                std::string(heights) +
                " (the placemarks are drawn on the ground)</description>\n"
                "<Style id=\"track\"><LineStyle><color>ff0000ff</color><width>2</width>"
                "</LineStyle></Style>\n");
        sink.begin = [&](const fixfile::site &s) {
            o.write("<Folder>\n<name>" + cli::xmltext(title(s, w)) + "</name>\n");
            return !o.error;
        };
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            o.write("<Placemark><TimeStamp><when>" + r.iso +
                    "</when></TimeStamp><ExtendedData>"
                    "<Data name=\"gps_week\"><value>" +
                    std::to_string(r.week) + "</value></Data><Data name=\"gps_seconds\"><value>" +
                    num(r.sow) + "</value></Data><Data name=\"gdop\"><value>" +
                    (std::isfinite(x.gdop) ? num(x.gdop) : "") +
                    "</value></Data><Data name=\"prns\"><value>" + prns(x, " ") +
                    "</value></Data></ExtendedData><Point><coordinates>" + num(x.lon) + "," +
                    num(x.lat) + "," + num(x.h) + "</coordinates></Point></Placemark>\n");
            return !o.error;
        };
        sink.end = [&](const fixfile::site &s, long conv) {
            bool ok = true;
            if (conv >= 2) {
                o.write("<Placemark><name>" + cli::xmltext(title(s, w)) +
                        " track</name><styleUrl>#track</styleUrl><LineString><tessellate>1"
                        "</tessellate><coordinates>");
                bool one = true;
                ok = w.replay([&](const exrow &r) {
                    o.write((one ? "" : " ") + num(r.fix->lon) + "," + num(r.fix->lat) + "," +
                            num(r.fix->h));
                    one = false;
                    return !o.error;
                });
                o.write("</coordinates></LineString></Placemark>\n");
            }
            o.write("</Folder>\n");
            return ok && !o.error;
        };
        end = "</Document>\n</kml>\n";
        break;
    case gpx:
        o.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<gpx version=\"1.1\" creator=\"talvex-export " TV_VERSION "\" "
                "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:tvx=\"urn:talvex:gpx:1\">\n"
                "<metadata><name>" +
                cli::xmltext(w.fixpath) + "</name><desc>Talvex fixes; ele: " + heights +
                "</desc><time>" + w.firstiso + "</time></metadata>\n");
        sink.begin = [&](const fixfile::site &s) {
            o.write("<trk><name>" + cli::xmltext(title(s, w)) + "</name><trkseg>\n");
            return !o.error;
        };
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            // the schema's longitudes run from -180 up to, not including, 180
            double lon = x.lon >= 180.0 ? x.lon - 360.0 : x.lon;
            o.write("<trkpt lat=\"" + num(x.lat) + "\" lon=\"" + num(lon) + "\"><ele>" + num(x.h) +
                    "</ele><time>" + r.iso + "</time><fix>3d</fix><sat>4</sat><extensions>" +
                    (std::isfinite(x.gdop) ? "<tvx:gdop>" + num(x.gdop) + "</tvx:gdop>" : "") +
                    "<tvx:prns>" + prns(x, " ") + "</tvx:prns></extensions></trkpt>\n");
            return !o.error;
        };
        sink.end = [&](const fixfile::site &, long) {
            o.write("</trkseg></trk>\n");
            return !o.error;
        };
        end = "</gpx>\n";
        break;
    case nmea:
        o.write(sentence("GPTXT,01,01,02,HEIGHTS ARE WGS84 ELLIPSOIDAL; NO GEOID SEPARATION"));
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            const utctime &u = r.utc;
            char t[48];
            std::snprintf(t, sizeof t, "%02d%02d%02d.%02d", u.h, u.mi, u.s, u.ms / 10);
            int day = u.y * 400 + u.mo * 32 + u.d;
            if (day != lastday) {
                char z[96];
                std::snprintf(z, sizeof z, "GPZDA,%s,%02d,%02d,%04d,,", t, u.d, u.mo, u.y);
                o.write(sentence(z));
                lastday = day;
            }
            // quality 1 (a GPS fix), four satellites, no HDOP (the fix file has the GDOP only),
            // the ellipsoidal height as the altitude with a geoid separation of 0
            o.write(sentence("GPGGA," + std::string(t) + "," + nmeaangle(x.lat, 2, 'N', 'S') + "," +
                             nmeaangle(x.lon, 3, 'E', 'W') + ",1,04,," + fixed(x.h, 3) +
                             ",M,0.0,M,,"));
            return !o.error;
        };
        break;
    }
    // a sink that stops the walk stops it for a failed write: that is the message
    bool walked = walk(w, sink, err);
    o.write(end);
    if (o.error) err = o.failure();
    return walked && !o.error;
}

} // namespace tv::export_
