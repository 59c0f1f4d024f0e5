// tools/export/solformats.cpp: a solution file's epochs as CSV, GeoJSON, KML, GPX and NMEA GGA,
// each with its quality, satellites and standard deviations where the format has a place
#include "tools/cli/cli.h"
#include "tools/export/export.h"
#include <charconv>
#include <cmath>

namespace tv::export_ {

// the shortest text without exponent that reads back as the same double ("" for NaN)
static std::string exact(double x)
{
    if (!std::isfinite(x)) return "";
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    (void)ec; // 400 characters hold every double a solution line allows
    return std::string(buf, p);
}

static std::string jexact(double x)
{
    return std::isfinite(x) ? exact(x) : "null";
}

static std::string decimals(double x, int d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", d, x);
    return buf;
}

int ggaquality(int q)
{
    switch (q) {
    case 1:
        return 4; // fixed RTK
    case 2:
        return 5; // float RTK
    case 3:
    case 4:
        return 2; // differential (SBAS, code)
    case 6:
        return 5; // precise point: centimetres with float ambiguities
    default:
        return 1;
    }
}

// GPX's kinds of fix: differential for the qualities made with a base or corrections
static const char *gpxfix(int q)
{
    return q >= 1 && q <= 4 ? "dgps" : "3d";
}

// the systems the file counts satellites of, in solsys order
static std::vector<int> systems(const fixfile::solhead &h)
{
    std::vector<int> out;
    for (int k = 0; k < fixfile::nsolsys; k++)
        for (fixfile::solcol c : h.cols)
            if (c == fixfile::sc_nsys + k) {
                out.push_back(k);
                break;
            }
    return out;
}

// what wrote the file, for the formats' descriptions: "talvex-pos 1.14, mode dgps"
static std::string origin(const fixfile::solhead &h)
{
    std::string s = h.program.empty() ? "a solution file" : h.program;
    if (!h.mode.empty()) s += ", mode " + h.mode;
    return s;
}

static const char *const heights = "heights are WGS84 ellipsoidal heights in metres, not "
                                   "heights above sea level";

// KML's colours (aabbggrr) of the qualities, light and dark apart for a grey print: fixed dark
// blue, float orange, sbas grey, dgps vermilion, single black, ppp bluish green
static const char *const kmlcolour[7] = {"ff000000", "ffb27200", "ff009fe6", "ff999999",
                                         "ff005ed5", "ff000000", "ff739e00"};

bool writesolformat(exformat f, exwalk &w, cli::outfile &o, std::string &err)
{
    exsink sink;
    const std::vector<int> sys = systems(w.head);
    bool first = true;
    int lastday = -1;
    const std::string col = w.proj ? w.proj->column : "";
    // the talker: GN for several systems, GP where the header says GPS alone
    std::string talker = "GN";
    for (auto &l : w.head.lines)
        if (l.first == "navi sys" && l.second == "GPS") talker = "GP";
    std::string end;
    switch (f) {
    case csv: {
        std::string h = "time_utc,gps_week,gps_seconds,latitude_deg,longitude_deg,"
                        "height_wgs84_ellipsoid_m,quality,quality_name,satellites";
        for (int k : sys) h += std::string(",satellites_") + fixfile::solsys[k];
        h += ",sdn_m,sde_m,sdu_m,sdne_m,sdeu_m,sdun_m,age_s,ratio";
        if (w.proj) h += ",easting_" + col + "_m,northing_" + col + "_m";
        o.write(h + "\n");
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            const fixfile::solpart &s = x.s;
            std::string l = r.iso + "," + std::to_string(r.week) + "," + exact(r.sow) + "," +
                            exact(x.lat) + "," + exact(x.lon) + "," + exact(x.h) + "," +
                            std::to_string(s.q) + "," + cli::csvtext(fixfile::qname(s.q)) + "," +
                            std::to_string(s.ns);
            for (int k : sys) l += "," + (s.bysys[k] >= 0 ? std::to_string(s.bysys[k]) : "");
            for (double v : {s.sdn, s.sde, s.sdu, s.sdne, s.sdeu, s.sdun, s.age, s.ratio})
                l += "," + exact(v);
            if (w.proj) l += "," + decimals(r.e, 3) + "," + decimals(r.n, 3);
            o.write(l + "\n");
            return !o.error;
        };
        break;
    }
    case geojson: {
        o.write("{\"type\": \"FeatureCollection\",\n\"name\": " + cli::jsontext(w.fixpath) +
                ",\n\"description\": " +
                cli::jsontext("Talvex solutions of " + origin(w.head) + "; " + heights) +
                ",\n\"features\": [\n");
        auto pos = [](const fixfile::fixrec &x) {
            return "[" + exact(x.lon) + ", " + exact(x.lat) + ", " + exact(x.h) + "]";
        };
        sink.fix = [&, pos](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            const fixfile::solpart &s = x.s;
            std::string bys;
            for (int k : sys)
                bys += std::string(bys.empty() ? "" : ", ") + "\"" + fixfile::solsys[k] +
                       "\": " + (s.bysys[k] >= 0 ? std::to_string(s.bysys[k]) : "null");
            o.write(
                std::string(first ? "" : ",\n") +
                "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": " +
                pos(x) + "}, \"properties\": {\"time\": \"" + r.iso + "\", \"gps_week\": " +
                std::to_string(r.week) + ", \"gps_seconds\": " + exact(r.sow) +
                ", \"quality\": " + std::to_string(s.q) + ", \"quality_name\": \"" +
                fixfile::qname(s.q) + "\", \"satellites\": " + std::to_string(s.ns) +
                (sys.empty() ? "" : ", \"satellites_by_system\": {" + bys + "}") +
                ", \"sdn\": " + jexact(s.sdn) + ", \"sde\": " + jexact(s.sde) +
                ", \"sdu\": " + jexact(s.sdu) + ", \"age\": " + jexact(s.age) +
                ", \"ratio\": " + jexact(s.ratio) + ", \"line\": " + std::to_string(x.line) + "}}");
            first = false;
            return !o.error;
        };
        sink.end = [&, pos](const fixfile::site &, long conv) {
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
            o.write("]}, \"properties\": {\"epochs\": " + std::to_string(conv) + ", \"first\": \"" +
                    from + "\", \"last\": \"" + to + "\"}}");
            return ok && !o.error;
        };
        end = "\n]}\n";
        break;
    }
    case kml: {
        std::string styles;
        for (int q = 1; q <= 6; q++)
            styles += "<Style id=\"q" + std::to_string(q) + "\"><IconStyle><color>" + kmlcolour[q] +
                      "</color><scale>0.6</scale></IconStyle><LabelStyle><scale>0</scale>"
                      "</LabelStyle></Style>\n";
        o.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
                cli::xmltext(w.fixpath) + "</name>\n<description>" +
                cli::xmltext("Talvex solutions of " + origin(w.head)) + "; " +
                std::string(heights) +
                " (the placemarks are drawn on the ground; their colour is the quality: dark "
                "blue fixed, orange float, grey sbas, vermilion dgps, black single, green "
                "ppp)</description>\n"
                "<Style id=\"track\"><LineStyle><color>ff0000ff</color><width>2</width>"
                "</LineStyle></Style>\n" +
                styles);
        sink.begin = [&](const fixfile::site &) {
            o.write("<Folder>\n<name>" + cli::xmltext(w.fixpath) + "</name>\n");
            return !o.error;
        };
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            const fixfile::solpart &s = x.s;
            auto data = [](const char *name, const std::string &v) {
                return std::string("<Data name=\"") + name + "\"><value>" + v + "</value></Data>";
            };
            o.write("<Placemark><TimeStamp><when>" + r.iso + "</when></TimeStamp><styleUrl>#q" +
                    std::to_string(s.q) + "</styleUrl><ExtendedData>" +
                    data("gps_week", std::to_string(r.week)) + data("gps_seconds", exact(r.sow)) +
                    data("quality", std::to_string(s.q)) +
                    data("quality_name", fixfile::qname(s.q)) +
                    data("satellites", std::to_string(s.ns)) + data("sdn", exact(s.sdn)) +
                    data("sde", exact(s.sde)) + data("sdu", exact(s.sdu)) +
                    data("ratio", exact(s.ratio)) + "</ExtendedData><Point><coordinates>" +
                    exact(x.lon) + "," + exact(x.lat) + "," + exact(x.h) +
                    "</coordinates></Point></Placemark>\n");
            return !o.error;
        };
        sink.end = [&](const fixfile::site &, long conv) {
            bool ok = true;
            if (conv >= 2) {
                o.write("<Placemark><name>" + cli::xmltext(w.fixpath) +
                        " track</name><styleUrl>#track</styleUrl><LineString><tessellate>1"
                        "</tessellate><coordinates>");
                bool one = true;
                ok = w.replay([&](const exrow &r) {
                    o.write((one ? "" : " ") + exact(r.fix->lon) + "," + exact(r.fix->lat) + "," +
                            exact(r.fix->h));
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
    }
    case gpx:
        o.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<gpx version=\"1.1\" creator=\"talvex-export " TV_VERSION "\" "
                "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:tvx=\"urn:talvex:gpx:1\">\n"
                "<metadata><name>" +
                cli::xmltext(w.fixpath) + "</name><desc>" +
                cli::xmltext("Talvex solutions of " + origin(w.head)) + "; ele: " + heights +
                "</desc><time>" + w.firstiso + "</time></metadata>\n");
        sink.begin = [&](const fixfile::site &) {
            o.write("<trk><name>" + cli::xmltext(w.fixpath) + "</name><trkseg>\n");
            return !o.error;
        };
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            const fixfile::solpart &s = x.s;
            double lon = x.lon >= 180.0 ? x.lon - 360.0 : x.lon;
            std::string age = s.q <= 4 && s.age > 0.0
                                  ? "<ageofdgpsdata>" + exact(s.age) + "</ageofdgpsdata>"
                                  : "";
            std::string ext = "<tvx:quality>" + std::to_string(s.q) + "</tvx:quality>";
            if (std::isfinite(s.sdn))
                ext += "<tvx:sdn>" + exact(s.sdn) + "</tvx:sdn><tvx:sde>" + exact(s.sde) +
                       "</tvx:sde><tvx:sdu>" + exact(s.sdu) + "</tvx:sdu>";
            if (s.ratio > 0.0) ext += "<tvx:ratio>" + exact(s.ratio) + "</tvx:ratio>";
            o.write("<trkpt lat=\"" + exact(x.lat) + "\" lon=\"" + exact(lon) + "\"><ele>" +
                    exact(x.h) + "</ele><time>" + r.iso + "</time><fix>" + gpxfix(s.q) +
                    "</fix><sat>" + std::to_string(s.ns) + "</sat>" + age + "<extensions>" + ext +
                    "</extensions></trkpt>\n");
            return !o.error;
        };
        sink.end = [&](const fixfile::site &, long) {
            o.write("</trkseg></trk>\n");
            return !o.error;
        };
        end = "</gpx>\n";
        break;
    case nmea:
        o.write(
            sentence(talker + "TXT,01,01,02,HEIGHTS ARE WGS84 ELLIPSOIDAL; NO GEOID SEPARATION"));
        sink.fix = [&](const exrow &r) {
            const fixfile::fixrec &x = *r.fix;
            const fixfile::solpart &s = x.s;
            const utctime &u = r.utc;
            char t[48];
            std::snprintf(t, sizeof t, "%02d%02d%02d.%02d", u.h, u.mi, u.s, u.ms / 10);
            int day = u.y * 400 + u.mo * 32 + u.d;
            if (day != lastday) {
                char z[96];
                std::snprintf(z, sizeof z, "%sZDA,%s,%02d,%02d,%04d,,", talker.c_str(), t, u.d,
                              u.mo, u.y);
                o.write(sentence(z));
                lastday = day;
            }
            // the quality as GGA has it, the satellites used (two digits at least), no HDOP
            // (the solution file has none), the ellipsoidal height with a geoid separation of
            // 0, the age of a differential solution's corrections
            char q[32];
            std::snprintf(q, sizeof q, ",%d,%02d,,", ggaquality(s.q), std::min<int>(s.ns, 99));
            std::string age =
                s.q <= 4 && s.age > 0.0 ? decimals(std::min(s.age, 9999.0), 1) : std::string();
            o.write(sentence(talker + "GGA," + std::string(t) + "," +
                             nmeaangle(x.lat, 2, 'N', 'S') + "," + nmeaangle(x.lon, 3, 'E', 'W') +
                             q + decimals(x.h, 3) + ",M,0.0,M," + age + ","));
            return !o.error;
        };
        break;
    }
    bool walked = walk(w, sink, err);
    o.write(end);
    if (o.error) err = o.failure();
    return walked && !o.error;
}

} // namespace tv::export_
