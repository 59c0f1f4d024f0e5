// tests/e2e/talvexexport_test.cpp: talvex-export run end to end, every format on real and simulated
// recordings
#include "json.h"
#include "results.h"
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <proj.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static const std::string exporter = "'" TV_EXPORT "'";

// checks an NMEA file: every line a sentence with its checksum; returns the GGA sentences
static std::vector<std::string> nmeaok(const std::string &text, std::string &why)
{
    std::vector<std::string> gga;
    for (const std::string &l : lines(text)) {
        unsigned x = 0;
        size_t star = l.find('*');
        if (l.size() < 6 || l[0] != '$' || star == std::string::npos || l.back() != '\r' ||
            l.size() > 81) {
            why = "not a sentence: " + l;
            return {};
        }
        for (size_t k = 1; k < star; k++) x ^= static_cast<unsigned char>(l[k]);
        char cs[4];
        std::snprintf(cs, sizeof cs, "%02X", x);
        if (l.substr(star + 1, 2) != cs) {
            why = "checksum " + l.substr(star + 1, 2) + " should be " + cs + ": " + l;
            return {};
        }
        if (l.rfind("$GPGGA,", 0) == 0) gga.push_back(l);
    }
    return gga;
}

// the degrees of an NMEA angle field and its hemisphere
static double nmeadeg(const std::string &v, const std::string &hemi)
{
    size_t dot = v.find('.');
    double deg = std::stod(v.substr(0, dot - 2)), min = std::stod(v.substr(dot - 2));
    return (deg + min / 60) * (hemi == "S" || hemi == "W" ? -1 : 1);
}

static std::vector<std::string> fields(const std::string &l, char sep)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t k = l.find(sep, at);
        out.push_back(l.substr(at, k == std::string::npos ? std::string::npos : k - at));
        if (k == std::string::npos) return out;
        at = k + 1;
    }
}

TEST(talvexexport, every_format_of_the_real_pair)
{
    if (testdata().empty()) GTEST_SKIP() << nodata(testroot());
    std::string d = realpair("geonet2005/leica");
    ASSERT_FALSE(d.empty());
    struct {
        const char *mode;
        std::vector<std::string> keys;
    } modes[] = {{"a", {"", "n", "a", "07590920.05n"}},
                 {"c", {"", "n", "c", "30400920.05n", "07590920.05n", "y"}}};
    for (auto &m : modes) {
        talvex(d, m.keys);
        auto f = fixes(d + "/07590920.05f");
        ASSERT_EQ(f.size(), 120u);
        std::string tag = std::string(" mode ") + m.mode;
        for (const char *fmt : {"csv", "geojson", "kml", "gpx", "nmea"}) {
            std::string out = std::string("fixes-") + m.mode + "." + fmt;
            ran r = run(d, exporter + " --format " + fmt + " --out " + out + " 07590920.05f");
            EXPECT_EQ(r.status, 0) << fmt << tag << ": " << r.err;
            EXPECT_EQ(r.err, "") << fmt << tag;
        }
        // CSV: a header and a row per fix, dated by the observation file: 2005-04-02 00:00:00
        // GPS is 13 s later than UTC, in GPS week 1316 at 518400 s
        auto csv = lines(get(d + "/fixes-" + m.mode + ".csv"));
        ASSERT_EQ(csv.size(), 121u) << tag;
        EXPECT_EQ(csv[0], "time_utc,gps_week,gps_seconds,site,latitude_deg,longitude_deg,"
                          "height_wgs84_ellipsoid_m,gdop,prn1,prn2,prn3,prn4");
        auto row = fields(csv[1], ',');
        ASSERT_EQ(row.size(), 12u);
        EXPECT_EQ(row[0], "2005-04-01T23:59:47Z") << tag;
        EXPECT_EQ(row[1], "1316");
        EXPECT_EQ(row[2], "518400");
        EXPECT_EQ(row[3], "0759");
        EXPECT_EQ(std::stod(row[4]), f[0][0]);
        EXPECT_EQ(std::stod(row[5]), f[0][1]);
        EXPECT_EQ(std::stod(row[6]), f[0][2]);
        EXPECT_EQ(fields(csv[120], ',')[0], "2005-04-02T00:59:17Z"); // 30 s apart

        // GeoJSON: 120 points in longitude, latitude, height order and the site's line
        bool ok = false;
        jvalue g = jparse(get(d + "/fixes-" + m.mode + ".geojson"), ok);
        ASSERT_TRUE(ok) << tag;
        EXPECT_EQ(g["type"].str, "FeatureCollection");
        ASSERT_EQ(g["features"].items.size(), 121u) << tag;
        const jvalue &p0 = g["features"][0];
        EXPECT_EQ(p0["geometry"]["type"].str, "Point");
        EXPECT_EQ(p0["geometry"]["coordinates"][0].n(), f[0][1]);
        EXPECT_EQ(p0["geometry"]["coordinates"][1].n(), f[0][0]);
        EXPECT_EQ(p0["geometry"]["coordinates"][2].n(), f[0][2]);
        EXPECT_EQ(p0["properties"]["time"].str, "2005-04-01T23:59:47Z");
        EXPECT_EQ(p0["properties"]["prns"].items.size(), 4u);
        const jvalue &line = g["features"][120];
        EXPECT_EQ(line["geometry"]["type"].str, "LineString");
        EXPECT_EQ(line["geometry"]["coordinates"].items.size(), 120u);
        EXPECT_EQ(line["properties"]["site"].str, "0759");
        EXPECT_TRUE(has(g["description"].str, "WGS84 ellipsoidal"));

        // KML and GPX: well-formed, a placemark or track point per fix, with times
        std::string kml = get(d + "/fixes-" + m.mode + ".kml");
        EXPECT_EQ(xmlcheck(d + "/fixes-" + m.mode + ".kml"), "") << tag;
        EXPECT_EQ(count(kml, "<Folder>"), 1);
        EXPECT_EQ(count(kml, "<Placemark>"), 121);
        EXPECT_EQ(count(kml, "<when>"), 120);
        EXPECT_EQ(count(kml, "<LineString>"), 1);
        EXPECT_TRUE(has(kml, "WGS84 ellipsoidal"));
        std::string gpx = get(d + "/fixes-" + m.mode + ".gpx");
        EXPECT_EQ(xmlcheck(d + "/fixes-" + m.mode + ".gpx"), "") << tag;
        EXPECT_EQ(count(gpx, "<trkseg>"), 1);
        EXPECT_EQ(count(gpx, "<trkpt "), 120);
        EXPECT_EQ(count(gpx, "<ele>"), 120);
        EXPECT_TRUE(has(gpx, "<time>2005-04-01T23:59:47Z</time>"));
        EXPECT_TRUE(has(gpx, "WGS84 ellipsoidal"));

        // NMEA: checksums right, a GGA per fix with the position to the file's digits
        std::string why;
        auto gga = nmeaok(get(d + "/fixes-" + m.mode + ".nmea"), why);
        ASSERT_EQ(gga.size(), 120u) << why;
        auto s = fields(gga[0].substr(0, gga[0].find('*')), ',');
        EXPECT_EQ(s[1], "235947.00");
        EXPECT_NEAR(nmeadeg(s[2], s[3]), f[0][0], 1e-9);
        EXPECT_NEAR(nmeadeg(s[4], s[5]), f[0][1], 1e-9);
        EXPECT_NEAR(std::stod(s[9]), f[0][2], 5e-4);
        EXPECT_TRUE(has(get(d + "/fixes-" + m.mode + ".nmea"), "$GPZDA,235947.00,01,04,2005,,"));
    }
}

TEST(talvexexport, projected_columns_by_proj)
{
    if (testdata().empty()) GTEST_SKIP() << nodata(testroot());
    std::string d = realpair("geonet2005/leica");
    talvex(d, {"", "n", "a", "07590920.05n"});
    auto f = fixes(d + "/07590920.05f");
    for (const char *opt : {"--utm", "--crs EPSG:32654"}) {
        ran r = run(d, exporter + " -f csv " + opt + " 07590920.05f");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, "note: easting and northing in EPSG:32654 (WGS 84 / UTM zone 54N)"))
            << r.err;
        auto csv = lines(r.out);
        ASSERT_EQ(csv.size(), 121u);
        EXPECT_TRUE(has(csv[0], ",easting_epsg32654_m,northing_epsg32654_m"));
        // PROJ's own answer for the same positions, through its command-line conversion's path
        PJ_CONTEXT *c = proj_context_create();
        PJ *p = proj_create_crs_to_crs(c, "EPSG:4326", "EPSG:32654", nullptr);
        PJ *n = proj_normalize_for_visualization(c, p);
        for (size_t k = 0; k < f.size(); k += 17) {
            auto row = fields(csv[k + 1], ',');
            PJ_COORD out = proj_trans(n, PJ_FWD, proj_coord(f[k][1], f[k][0], 0, 0));
            EXPECT_NEAR(std::stod(row[12]), out.xy.x, 0.0005) << k;
            EXPECT_NEAR(std::stod(row[13]), out.xy.y, 0.0005) << k;
            // about 374 km east of the zone's false origin, 3891 km north of the equator
            EXPECT_NEAR(out.xy.x, 374300, 1000);
            EXPECT_NEAR(out.xy.y, 3891400, 1000);
        }
        proj_destroy(n);
        proj_destroy(p);
        proj_context_destroy(c);
    }
}

TEST(talvexexport, week_end_leap_second_and_the_tables_end)
{
    // across the week end of GPS week 693 (Saturday 1993-04-24): the week counts on
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--week-end --duration 3600"), 0);
    talvex(d, {"", "n", "a", "xx.93n"});
    ran r = run(d, exporter + " -f csv xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    auto csv = lines(r.out);
    ASSERT_EQ(csv.size(), 121u);
    EXPECT_EQ(fields(csv[1], ',')[0], "1993-04-24T23:29:52Z");
    EXPECT_EQ(fields(csv[1], ',')[1], "693");
    EXPECT_EQ(fields(csv[61], ',')[0], "1993-04-24T23:59:52Z");
    EXPECT_EQ(fields(csv[61], ',')[1], "694");
    EXPECT_EQ(fields(csv[61], ',')[2], "0");
    EXPECT_EQ(fields(csv[60], ',')[2], "604770");
    // the date given instead of the observation file: the same times
    ran byday =
        run(d, "mv xx.93o elsewhere.93o && " + exporter + " -f csv --date 1993-04-24 xx.93f");
    EXPECT_EQ(byday.out, r.out) << byday.err;
    ran byobs = run(d, exporter + " -f csv --obs elsewhere.93o xx.93f");
    EXPECT_EQ(byobs.out, r.out) << byobs.err;
    // without an observation file or a date there is no date
    ran none = run(d, exporter + " -f csv xx.93f");
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(has(none.err, "talvex-export: xx.93o: cannot be read")) << none.err;
    EXPECT_TRUE(has(none.err, "--obs") && has(none.err, "--date")) << none.err;
    // a date the first fix does not fall on
    ran wrong = run(d, exporter + " -f csv --date 1993-04-25 xx.93f");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(has(wrong.err, "xx.93f:2: the first fix, on a Saturday of the GPS week, does not "
                               "fall on 1993-04-25 (a Sunday"))
        << wrong.err;

    // across the leap second at the end of 2016
    d = scratch();
    ASSERT_EQ(simulate(d, "--start \"2016 12 31 23 50 17\" --duration 1200"), 0);
    talvex(d, {"", "n", "a", "xx.16n"});
    r = run(d, exporter + " -f csv xx.16f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\n2016-12-31T23:59:30Z,1929,604787,")) << r.out;
    EXPECT_TRUE(has(r.out, "\n2016-12-31T23:59:60Z,1930,17,")) << r.out; // a Sunday
    EXPECT_TRUE(has(r.out, "\n2017-01-01T00:00:29Z,1930,47,")) << r.out;

    // past the table's end (GPS - UTC not known from July 2026): refused, nothing written
    d = scratch();
    ASSERT_EQ(simulate(d, "--start \"2026 06 30 23 50 00\" --duration 1200"), 0);
    talvex(d, {"", "n", "a", "xx.26n"});
    r = run(d, exporter + " -f gpx -o out.gpx xx.26f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "the table of leap seconds ends")) << r.err;
    EXPECT_FALSE(exists(d + "/out.gpx"));
    r = run(d, exporter + " -f gpx --date 1979-12-31 xx.26f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "before the GPS epoch")) << r.err;
}

TEST(talvexexport, sites_and_fixes_that_did_not_converge)
{
    std::string d = twosites();
    // a fix that did not converge put in the first site
    std::string f = get(d + "/xx.93f");
    size_t at = f.find('\n', 1);
    std::string nanline = f.substr(at, f.find('\n', at + 1) - at);
    size_t sp = 0;
    for (int k = 0; k < 3; k++) sp = nanline.find(' ', sp + 1);
    put(d + "/xx.93f", f.substr(0, at) + "\nnan nan nan" + nanline.substr(sp) + f.substr(at));
    put(d + "/xx.93m", "61 " + markercodes("SITE ONE") + "\n60 " + markercodes("SITE TWO") + "\n");
    for (const char *fmt : {"geojson", "kml", "gpx", "csv"}) {
        ran r = run(d, exporter + " -f " + fmt + " xx.93f");
        ASSERT_EQ(r.status, 0) << fmt << r.err;
        EXPECT_EQ(r.err, "talvex-export: note: 1 fix that did not converge left out, 120 "
                         "written\n")
            << fmt;
        if (std::string(fmt) == "kml") {
            EXPECT_EQ(count(r.out, "<Folder>"), 2);
            EXPECT_EQ(count(r.out, "<name>SITE TWO</name>"), 1);
            EXPECT_EQ(count(r.out, "<LineString>"), 2);
        } else if (std::string(fmt) == "gpx") {
            EXPECT_EQ(count(r.out, "<trk><name>SITE ONE</name><trkseg>"), 1);
            EXPECT_EQ(count(r.out, "<trkseg>"), 2);
            EXPECT_EQ(count(r.out, "<trkpt "), 120);
        } else if (std::string(fmt) == "geojson") {
            bool ok = false;
            jvalue g = jparse(r.out, ok);
            ASSERT_TRUE(ok);
            ASSERT_EQ(g["features"].items.size(), 122u);
            EXPECT_EQ(g["features"][60]["geometry"]["coordinates"].items.size(), 60u);
            EXPECT_EQ(g["features"][60]["properties"]["site"].str, "SITE ONE");
            EXPECT_EQ(g["features"][61]["properties"]["site"].str, "SITE TWO");
        } else {
            EXPECT_EQ(count(r.out, ",SITE ONE,"), 60);
            EXPECT_EQ(count(r.out, ",SITE TWO,"), 60);
        }
    }
    ran q = run(d, exporter + " -q -f csv xx.93f");
    EXPECT_EQ(q.err, "");
    // only fixes that did not converge: nothing to export
    put(d + "/none.93f", "\nnan nan nan 2.016000e+05 8 0 0 nan 1 2 3 4");
    ran r = run(d, exporter + " -f csv --date 1993-04-20 none.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "talvex-export: none.93f: no fix converged: nothing to export\n");
}

TEST(talvexexport, bad_input_and_command_line)
{
    std::string d = scratch();
    const std::string good = "\n-26.199996 28.000320 1748.212540 2.016000e+05 8 0 0 2.9 1 11 26 31";
    // a mode-b line: the roving unit 0.01 degree north and east of the station
    const std::string diff = "\n0.010000 0.010000 0.002867 2.016000e+05 8 0 0 2.9 1 11 26 31";
    const std::string beside = " from the receiver's position in xx.93o (its APPROX POSITION XYZ)";
    struct {
        std::string fix;
        std::optional<std::string> marker; // none: no marker file
        std::string message;
        std::optional<std::string> obs = {}; // the observation file beside, none when absent
        std::string opts = "-f kml --date 1993-04-20";
    } cases[] = {
        {good + "\n1 2 3" + good, std::nullopt,
         "talvex-export: xx.93f:3: 3 fields, a fix line has 12"},
        {good + good + "\n-26.2 28.0 1750 201600 8 0 0 2.9 1 11 26 x", std::nullopt,
         "talvex-export: xx.93f:4: PRN 4 \"x\" is not a whole number"},
        {good + good, "1 " + markercodes("A") + "\n",
         "talvex-export: xx.93m:1: the counts add up to 1 fixes, the fix file holds 2"},
        {good, "2 " + markercodes("A") + "\n",
         "talvex-export: xx.93m:1: the counts reach 2 fixes here, the fix file holds 1"},
        {"", std::nullopt, "talvex-export: xx.93f: no fix in the file: nothing to do"},
        // a run killed before its end: every fix would go out without its site
        {good + good, "", "talvex-export: xx.93m: " + nosites},
        {good + good, "\n", "talvex-export: xx.93m: " + nosites},
        {"", "", "talvex-export: xx.93f: no fix in the file: nothing to do"},
        // the differences of mode b would be points in the Gulf of Guinea; the receiver's header
        // position tells them from positions, and a fix file from another receiver's
        // observation file (whether that dates the fixes or not)
        {diff + diff, std::nullopt,
         "talvex-export: xx.93f: the fix lines lie near 0 N 0 E, 4101 km" + beside +
             ": they hold the differences of a positional-differential run (mode b, roving minus "
             "stationary), not positions; give --differences",
         stationobs()},
        {diff + diff, std::nullopt,
         "talvex-export: xx.93f: the fix lines lie near 0 N 0 E, 4101 km" + beside +
             ": they hold the differences of a positional-differential run (mode b, roving minus "
             "stationary), not positions; give --differences",
         stationobs(), "-f csv"},
        {good + good, std::nullopt,
         "talvex-export: xx.93f: --differences, but the fix lines lie 32 m" + beside +
             ": they hold positions, not differences",
         stationobs(), "-f csv --differences"},
        {good + good, std::nullopt,
         "talvex-export: xx.93f: the fixes lie 11123 km" + beside +
             ": that is another receiver's observation file (or the fix lines hold differences: "
             "--differences)",
         farobs(), "-f gpx"},
    };
    for (auto &c : cases) {
        put(d + "/xx.93f", c.fix);
        std::remove((d + "/xx.93m").c_str());
        std::remove((d + "/xx.93o").c_str());
        if (c.marker) put(d + "/xx.93m", *c.marker);
        if (c.obs) put(d + "/xx.93o", *c.obs);
        for (const char *out : {"-o out.kml", ""}) {
            ran r = run(d, exporter + " " + c.opts + " " + out + " xx.93f");
            EXPECT_EQ(r.status, 1) << c.message;
            EXPECT_EQ(r.err, c.message + "\n");
            EXPECT_EQ(r.out, "") << c.message; // not even on the standard output
            EXPECT_FALSE(exists(d + "/out.kml"));
        }
    }
    EXPECT_EQ(run(d, "ls -A | grep -c tmp").out, "0\n"); // no temporary file left
    std::remove((d + "/xx.93o").c_str());
    // said so, such a run's fixes go out as one site without a name
    put(d + "/xx.93f", good + good);
    put(d + "/xx.93m", "");
    ran r = run(d, exporter + " -f csv --date 1993-04-20 --no-marker xx.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 3u) << r.out;
    // a site whose MARKER NAME is blank is titled by the fix file's name
    put(d + "/xx.93m", "2 " + markercodes("") + "\n");
    r = run(d, exporter + " -f kml --date 1993-04-20 xx.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "<Folder>\n<name>xx.93f</name>")) << r.out;
    std::remove((d + "/xx.93m").c_str());
    // said so, differences go out as what they are, dated by the observation file
    put(d + "/xx.93f", diff + diff);
    put(d + "/xx.93o", stationobs());
    r = run(d, exporter + " -f csv --differences xx.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out)[0], "time_utc,gps_week,gps_seconds,site,dlat_deg,dlon_deg,dheight_m,"
                               "gdop,prn1,prn2,prn3,prn4");
    EXPECT_TRUE(has(r.out, "\n1993-04-20T07:59:52Z,693,201600,,0.01,0.01,0.002867,")) << r.out;
    std::remove((d + "/xx.93o").c_str());
    r = run(d, exporter + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Usage: talvex-export"));
    r = run(d, exporter + " -V");
    EXPECT_EQ(r.out, "talvex-export " TV_VERSION "\n");
    struct {
        const char *args, *err;
    } wrong[] = {
        {"xx.93f", "--format is needed"},
        {"-f shp xx.93f", "--format shp: csv, geojson, kml, gpx or nmea"},
        {"-f kml --utm xx.93f", "--crs and --utm go with --format csv"},
        {"-f csv --utm --crs EPSG:32631 xx.93f", "--crs or --utm, not both"},
        {"-f csv --obs a.93o --date 1993-04-20 xx.93f", "--obs or --date, not both"},
        {"-f csv --date 1993-02-30 xx.93f", "--date 1993-02-30: not YYYY-MM-DD"},
        {"-f csv", "a fix file is needed"},
        {"-f kml --differences xx.93f", "--differences goes with --format csv"},
        {"-f csv -d --utm xx.93f", "--differences and --crs or --utm"},
    };
    for (auto &w : wrong) {
        r = run(d, exporter + " " + w.args);
        EXPECT_EQ(r.status, 2) << w.args;
        EXPECT_TRUE(has(r.err, w.err)) << w.args << ": " << r.err;
    }
    put(d + "/xx.93f", good);
    r = run(d, exporter + " -f csv --date 1993-04-20 --crs EPSG:4326 xx.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "--crs EPSG:4326: WGS 84 is not a projected system")) << r.err;
    put(d + "/taken.csv", "x");
    r = run(d, exporter + " -f csv --date 1993-04-20 -o taken.csv xx.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get(d + "/taken.csv"), "x");
    r = run(d, exporter + " -f csv --date 1993-04-20 -o taken.csv --force xx.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(get(d + "/taken.csv"), "1993-04-20T07:59:52Z,693,201600,"));
}

// the names in a folder that are temporary files of talvex's output files
static std::vector<std::string> temporaries(const std::string &dir)
{
    std::vector<std::string> v;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n[0] == '.' && (has(n, ".tmp") || has(n, ".old"))) v.push_back(n);
    }
    return v;
}

// A signal that meets the export while it writes a long fix file's CSV removes the temporary
// output, and the program ends as the signal says. (Should a run end before the signal meets it,
// it is made again on a file twice as long.)
TEST(talvexexport, a_signal_leaves_no_temporary_file)
{
    std::string text;
    char line[96];
    for (int k = 0; k < 400000; k++) {
        std::snprintf(line, sizeof line,
                      "\n-26.199996 28.000320 1748.212540 %.6e 8 0 0 2.9 1 11 26 31",
                      201600.0 + k % 300000);
        text += line;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string d = scratch();
        bool met = false;
        for (int attempt = 0; attempt < 4 && !met; attempt++) {
            put(d + "/xx.93f", text);
            std::remove((d + "/out.csv").c_str());
            pid_t pid = fork();
            if (pid == 0) {
                for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
                if (chdir(d.c_str()) != 0) _exit(126);
                int out = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(out, 1), dup2(out, 2);
                execl(TV_EXPORT, "talvex-export", "-f", "csv", "--no-marker", "--date",
                      "1993-04-20", "-o", "out.csv", "xx.93f", static_cast<char *>(nullptr));
                _exit(127);
            }
            // the temporary output appears once every line has been checked
            bool seen = false;
            int status = 0;
            while (!seen && waitpid(pid, &status, WNOHANG) == 0) {
                seen = !temporaries(d).empty();
                if (!seen) usleep(200);
            }
            if (!seen) { // ended first
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << get(d + "/.err");
                text += text;
                continue;
            }
            kill(pid, sig);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) { // done before the signal
                text += text;
                continue;
            }
            met = true;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
            EXPECT_TRUE(temporaries(d).empty()) << sig;
            EXPECT_FALSE(exists(d + "/out.csv")) << sig;
        }
        EXPECT_TRUE(met) << "no run of the export met signal " << sig;
    }
}

TEST(talvexexport, write_failures_name_the_file_and_the_reason)
{
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string d = scratch();
    put(d + "/xx.93f", "\n-26.199996 28.000320 1748.212540 2.016000e+05 8 0 0 2.9 1 11 26 31");
    ran r = run(d, exporter + " -f csv --date 1993-04-20 -o /dev/full xx.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "talvex-export: /dev/full: No space left on device\n");
    int status = std::system(
        ("cd '" + d + "' && " + exporter + " -f gpx --date 1993-04-20 xx.93f > /dev/full 2> .err")
            .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(get(d + "/.err"), "talvex-export: standard output: No space left on device\n");
}

TEST(talvexexport, a_site_name_a_spreadsheet_would_run_is_quoted)
{
    // site names that begin as formulas: their cells quoted behind a ', as the common guidance
    // has it; a name that is a plain negative number, and every number of the row, as they are
    std::string d = twosites();
    put(d + "/xx.93m",
        "60 " + markercodes("=cmd|'/C calc'!A0") + "\n60 " + markercodes("-12.5") + "\n");
    ran r = run(d, exporter + " -f csv xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, ",\"'=cmd|'/C calc'!A0\","), 60) << r.out.substr(0, 400);
    EXPECT_EQ(count(r.out, ",-12.5,"), 60);
    for (const std::string &l : lines(r.out))
        if (l.find("-12.5") != std::string::npos) {
            std::vector<std::string> f = fields(l, ',');
            ASSERT_EQ(f.size(), 12u) << l;
            EXPECT_EQ(f[4].substr(0, 1) == "-" || std::isdigit(static_cast<unsigned char>(f[4][0])),
                      true)
                << "the latitude, a number: " << l;
        }
}
