// tests/e2e/solfiles_test.cpp: talvex-stats, talvex-export and talvex-report on solution files:
// talvex-pos's of simulated recordings whose truth is known, a few lines in the peer's layout
// written here, and the bad ones refused
#include "json.h"
#include "results.h"
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

static const std::string stats = "'" TV_STATS "'", exporter = "'" TV_EXPORT "'",
                         reporter = "'" TV_REPORT "'", positioner = "'" TV_POS "'";

// the fields of a CSV line (no quoted commas in these)
static std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, ',');) out.push_back(c);
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

// the epoch lines of a solution file, as their fields
static std::vector<std::vector<std::string>> epochs(const std::string &path)
{
    std::vector<std::vector<std::string>> out;
    for (const std::string &l : linesof(path)) {
        if (l.empty() || l[0] == '%') continue;
        std::stringstream in(l);
        std::vector<std::string> w;
        for (std::string x; in >> x;) w.push_back(x);
        out.push_back(w);
    }
    return out;
}

// the points drawn by each data series of an SVG text (the moves of its class "data" paths)
static std::map<std::string, int> drawn(const std::string &svg)
{
    std::map<std::string, int> out;
    const std::string tag = "<path class=\"data\" data-series=\"";
    for (size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
        size_t s = at + tag.size();
        std::string series = svg.substr(s, svg.find('"', s) - s);
        size_t d = svg.find(" d=\"", s) + 4;
        out[series] += count(svg.substr(d, svg.find('"', d) - d), "M");
    }
    return out;
}

// the files of a folder, but the test's own
static std::vector<std::string> files(const std::string &dir)
{
    std::vector<std::string> out;
    for (auto &e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n[0] != '.') out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A five-system receiver simulated and solved by talvex-pos, single point: every companion reads
// the solution file as it reads a fix file, without any observation file to date it, and the
// figures match the truth and the file's own lines
TEST(solfiles, talvex_pos_files_through_every_companion)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--systems GEC --start '2024 05 01 00 00 00' --duration 1200 "
                          "--interval 30 --atmosphere --noise 0.3"),
              0)
        << get(d + "/.sim");
    ran p = run(d, positioner + " -q -o rx.pos xx_MO.rnx xx_MN.rnx");
    ASSERT_EQ(p.status, 0) << p.err;
    auto ep = epochs(d + "/rx.pos");
    ASSERT_EQ(ep.size(), 40u);

    // the statistics: the whole file, one quality, the truth matched by epoch
    ran r = run(d, stats + " --truth xx.truth rx.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "rx.pos: 40 epochs, a solution file of talvex-pos " TV_VERSION
                           " (single)\nrover: xx_MO.rnx\ntruth: xx.truth\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "  quality        single 40 (100.0 %)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\nquality single (5)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  epochs         40, 2024-05-01 00:00:00 to 2024-05-01 00:19:30 GPST"))
        << r.out;
    EXPECT_TRUE(has(r.out, "  by system      G ")) << r.out; // the file's nsG..nsJ columns
    EXPECT_FALSE(has(r.out, "GDOP")) << r.out;
    r = run(d, stats + " --json --truth xx.truth rx.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    jvalue j = jparse(r.out, ok);
    ASSERT_TRUE(ok) << r.out;
    EXPECT_EQ(j["kind"].str, "solution");
    EXPECT_EQ(j["header"]["mode"].str, "single");
    EXPECT_EQ(j["header"]["inputs"][0]["kind"].str, "rover observations");
    EXPECT_EQ(j["all"]["solution"]["quality"]["single"].n(), 40);
    ASSERT_EQ(j["qualities"].items.size(), 1u);
    EXPECT_EQ(j["qualities"][0]["q"].n(), 5);
    EXPECT_EQ(j["final"].kind, jvalue::null); // not a static run
    const jvalue &t = j["all"]["truth"];
    EXPECT_EQ(t["n"].n(), 40);
    EXPECT_LT(t["3d"]["median"].n(), 1.5);
    // the own sigmas: the root mean square of the file's sdn, against a sum of the lines
    double s2 = 0;
    int nsmin = 99, nsmax = 0;
    for (auto &e : ep) {
        s2 += std::pow(std::stod(e[7]), 2);
        nsmin = std::min(nsmin, std::stoi(e[6])), nsmax = std::max(nsmax, std::stoi(e[6]));
    }
    EXPECT_NEAR(j["all"]["solution"]["sigma"]["rms"]["n"].n(), std::sqrt(s2 / 40), 1e-9);
    EXPECT_EQ(j["all"]["solution"]["satellites"]["min"].n(), nsmin);
    EXPECT_EQ(j["all"]["solution"]["satellites"]["max"].n(), nsmax);

    // CSV: a row an epoch, dated by the file (2024-05-01 00:00:00 GPS is 23:59:42 UTC the day
    // before), the quality, the satellites and the sigmas as the file has them
    r = run(d, exporter + " -f csv rx.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_EQ(rows[0], "time_utc,gps_week,gps_seconds,latitude_deg,longitude_deg,"
                       "height_wgs84_ellipsoid_m,quality,quality_name,satellites,satellites_G,"
                       "satellites_R,satellites_E,satellites_C,satellites_J,sdn_m,sde_m,"
                       "sdu_m,sdne_m,sdeu_m,sdun_m,age_s,ratio");
    auto c = cells(rows[1]);
    ASSERT_EQ(c.size(), 22u) << rows[1];
    // the satellites by system add up to those used
    int bysys = 0;
    for (int k = 9; k < 14; k++) bysys += std::stoi(c[k]);
    EXPECT_EQ(bysys, std::stoi(c[8])) << rows[1];
    EXPECT_EQ(c[0], "2024-04-30T23:59:42Z");
    EXPECT_EQ(c[1], "2312");
    EXPECT_EQ(c[2], "259200");
    EXPECT_EQ(std::stod(c[3]), std::stod(ep[0][2]));
    EXPECT_EQ(std::stod(c[5]), std::stod(ep[0][4]));
    EXPECT_EQ(c[6], "5");
    EXPECT_EQ(c[7], "single");
    EXPECT_EQ(c[8], ep[0][6]);
    EXPECT_EQ(std::stod(c[14]), std::stod(ep[0][7]));
    EXPECT_EQ(std::stod(c[19]), std::stod(ep[0][12]));
    // GeoJSON, KML and GPX well-formed with a point an epoch; NMEA GGA of quality 1 (single)
    r = run(d, exporter + " -f geojson rx.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    j = jparse(r.out, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(j["features"].items.size(), 41u); // and the line
    EXPECT_EQ(j["features"][0]["properties"]["quality_name"].str, "single");
    for (const char *f : {"kml", "gpx"}) {
        r = run(d, exporter + " -f " + f + " -o rx." + f + " rx.pos");
        ASSERT_EQ(r.status, 0) << f << r.err;
        EXPECT_EQ(xmlcheck(d + "/rx." + f), "") << f;
    }
    EXPECT_EQ(count(get(d + "/rx.gpx"), "<fix>3d</fix>"), 40);
    EXPECT_EQ(count(get(d + "/rx.kml"), "<styleUrl>#q5</styleUrl>"), 40);
    r = run(d, exporter + " -f nmea rx.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    auto gga = lines(r.out);
    ASSERT_EQ(gga.size(), 1u + 2u + 40u); // the note, a date each side of midnight UTC, the epochs
    EXPECT_EQ(gga[2].substr(0, 17), "$GNGGA,235942.00,");
    EXPECT_TRUE(has(gga[2], ",1," + ep[0][6] + ",,")) << gga[2];

    // the report: the page and every plot well-formed, a point an epoch in each series, no GDOP
    r = run(d, reporter + " --truth xx.truth --out rx.html --svg plots rx.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(xmlcheck(d + "/rx.html"), "");
    std::string page = get(d + "/rx.html");
    EXPECT_TRUE(has(page, "The solution file's header")) << page.substr(0, 2000);
    EXPECT_FALSE(has(page, "GDOP"));
    EXPECT_EQ(files(d + "/plots"),
              (std::vector<std::string>{"site1-enu.svg", "site1-quality.svg", "site1-sats.svg",
                                        "site1-scatter.svg", "site1-sigma.svg"}));
    struct {
        const char *file;
        std::map<std::string, int> want;
    } plots[] = {
        {"scatter", {{"single", 40}}},
        {"quality", {{"single", 40}}},
        {"enu", {{"east", 40}, {"north", 40}, {"up", 40}}},
        {"sigma", {{"north", 40}, {"east", 40}, {"up", 40}}},
        {"sats", {{"all", 40}, {"G", 40}, {"E", 40}, {"C", 40}}}, // R and J never used
    };
    for (auto &pl : plots) {
        std::string path = d + "/plots/site1-" + pl.file + ".svg";
        EXPECT_EQ(xmlcheck(path), "") << path;
        EXPECT_EQ(drawn(get(path)), pl.want) << path;
    }

    // a dgps pair: quality 4, the age of corrections in GGA, the base position kept
    std::string pr = scratch();
    ASSERT_EQ(simulate(pr, "--systems GE --start '2024 05 01 00 00 00' --duration 600 "
                           "--interval 30 --pair --baseline 5"),
              0)
        << get(pr + "/.sim");
    p = run(pr, positioner + " -q -m dgps --base xx_MO.rnx -o rov.pos yy_MO.rnx xx_MN.rnx");
    ASSERT_EQ(p.status, 0) << p.err;
    r = run(pr, stats + " --json --truth yy.truth rov.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    j = jparse(r.out, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(j["all"]["solution"]["quality"]["dgps"].n(), 20);
    EXPECT_TRUE(j["header"]["base"].has("lat"));
    EXPECT_NEAR(j["header"]["base"]["lat"].n(), -26.2, 1e-6);
    EXPECT_LT(j["all"]["truth"]["3d"]["median"].n(), 0.3);
    r = run(pr, exporter + " -f nmea rov.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, ",2,"), 20) << r.out;
}

// the peer's layout (GPS week and seconds), a static run of fixed and float epochs with a
// satellite count per system: written here, a few lines
static const char *const peerhead =
    "% program   : rnx2rtkp ver.2.4.3 b34\n"
    "% inp file  : rover.obs\n"
    "% inp file  : base.obs\n"
    "% inp file  : brdc.nav\n"
    "% pos mode  : Static\n"
    "% ref pos   : 35.132066140  139.624302130    75.8027\n"
    "%\n"
    "% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,ns=# of "
    "satellites)\n"
    "%  GPST          latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)   sde(m)   sdu(m)  "
    "sdne(m)  sdeu(m)  sdun(m) age(s)  ratio  nsG nsE\n";

static std::string peerlines()
{
    std::string s;
    const char *rows[] = {
        "1316 518400.000   35.160875400  139.613838900    70.3010   2   9   0.0412   0.0350   "
        "0.0911   0.0100  -0.0120  -0.0150   1.00    1.8   6   3",
        "1316 518430.000   35.160875200  139.613838700    70.2900   2   9   0.0301   0.0280   "
        "0.0702   0.0090  -0.0100  -0.0130   1.00    2.4   6   3",
        "1316 518460.000   35.160875019  139.613838551    70.2724   1  10   0.0058   0.0044   "
        "0.0136   0.0022  -0.0047  -0.0055   1.00   24.9   6   4",
        "1316 518490.000   35.160875013  139.613838581    70.2657   1  10   0.0057   0.0046   "
        "0.0136   0.0023  -0.0046  -0.0055   1.00   40.6   6   4",
        "1316 518520.000   35.160875000  139.613838576    70.2671   1  10   0.0057   0.0046   "
        "0.0136   0.0020  -0.0047  -0.0055   1.00   39.9   6   4",
    };
    for (const char *r : rows) s += std::string(r) + "\n";
    return s;
}

// Fixed and float apart: the statistics per quality, the static run's final position (its last
// line) against a truth, the export's qualities, the report's scatter and quality plot by quality
TEST(solfiles, a_peer_written_file_of_fixed_and_float_epochs)
{
    std::string d = scratch();
    put(d + "/peer.pos", std::string(peerhead) + peerlines());
    ran r = run(d, stats + " --truth 35.160875 139.6138386 70.27 peer.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "peer.pos: 5 epochs, a solution file of rnx2rtkp ver.2.4.3 b34 "
                           "(Static)\nrover: rover.obs\nbase position: 35.132066140 "
                           "139.624302130 degrees  75.803 m\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "  quality        fixed 3 (60.0 %) float 2 (40.0 %)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\nquality fixed (1)\n  epochs         3, 2005-04-02 00:01:00 to "
                           "2005-04-02 00:02:00 GPST"))
        << r.out;
    EXPECT_TRUE(has(r.out, "\nquality float (2)\n  epochs         2, 2005-04-02 00:00:00 to "
                           "2005-04-02 00:00:30 GPST"))
        << r.out;
    EXPECT_TRUE(has(r.out, "  by system      G 6 (at most 6) E 4 (at most 4)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  ratio          median 39.9, lowest 24.9 (fixed epochs)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\nfinal position (the last epoch of a static run)\n  epoch          "
                           "2005-04-02 00:02:00 GPST (line 14), fixed\n  position       "
                           "35.160875000 139.613838576 degrees  70.2671\n"))
        << r.out;
    r = run(d, stats + " --json --truth 35.160875 139.6138386 70.27 peer.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    jvalue j = jparse(r.out, ok);
    ASSERT_TRUE(ok) << r.out;
    ASSERT_EQ(j["qualities"].items.size(), 2u);
    EXPECT_EQ(j["qualities"][0]["name"].str, "fixed");
    EXPECT_EQ(j["qualities"][0]["fixes"].n(), 3);
    EXPECT_EQ(j["qualities"][1]["q"].n(), 2);
    EXPECT_EQ(j["header"]["inputs"][0]["kind"].kind, jvalue::null);
    EXPECT_EQ(j["header"]["static"].b, true);
    EXPECT_EQ(j["all"]["solution"]["satellites"]["by_system"]["E"]["median"].n(), 4);
    const jvalue &fin = j["final"];
    EXPECT_EQ(fin["line"].n(), 14);
    EXPECT_EQ(fin["quality"].str, "fixed");
    // the last epoch against the point: 0.0024 m west, 0.0003 m up, nothing north
    EXPECT_NEAR(fin["truth_error"]["u"].n(), -0.0029, 1e-4);
    EXPECT_NEAR(fin["truth_error"]["n"].n(), 0.0, 1e-4);

    // NMEA: 4 fixed RTK, 5 float RTK, the age of the corrections; CSV the counts by system
    r = run(d, exporter + " -f nmea peer.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = lines(r.out);
    ASSERT_EQ(s.size(), 8u); // the note, a date each side of midnight UTC, five epochs
    EXPECT_TRUE(has(s[2], ",5,09,,70.301,M,0.0,M,1.0,*")) << s[2];
    EXPECT_TRUE(has(s[5], ",4,10,,70.272,M,0.0,M,1.0,*")) << s[5];
    r = run(d, exporter + " -f csv peer.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    s = lines(r.out);
    EXPECT_TRUE(has(s[0], ",satellites,satellites_G,satellites_E,sdn_m,")) << s[0];
    EXPECT_TRUE(has(s[3], ",1,fixed,10,6,4,0.0058,")) << s[3];

    // the report: fixed and float each their own series in the scatter and the quality plot
    r = run(d, reporter + " --out peer.html --svg plots peer.pos");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(xmlcheck(d + "/peer.html"), "");
    std::string page = get(d + "/peer.html");
    EXPECT_TRUE(has(page, "<th scope=\"col\">whole file</th><th scope=\"col\">fixed</th><th "
                          "scope=\"col\">float</th>"))
        << page;
    EXPECT_TRUE(has(page, "Final position (the last epoch of a static run, 2005-04-02 00:02:00"));
    for (const char *f : {"scatter", "quality"})
        EXPECT_EQ(drawn(get(d + "/plots/site1-" + f + ".svg")),
                  (std::map<std::string, int>{{"fixed", 3}, {"float", 2}}))
            << f;
    EXPECT_EQ(drawn(get(d + "/plots/site1-sats.svg")),
              (std::map<std::string, int>{{"all", 5}, {"G", 5}, {"E", 5}}));
}

// Bad solution files and command lines: the file and line named, status 1 (2 for the command
// line), nothing written; a cut last line said and left out, the rest used
TEST(solfiles, bad_input_is_named_and_nothing_written)
{
    std::string head = peerhead, good = peerlines();
    struct {
        const char *what;
        std::string text, why;
    } cases[] = {
        {"a quality of 7",
         head + good.substr(0, good.find('\n') + 1) +
             "1316 518430.000   35.1608752  139.6138387    70.29   7   9   "
             "0.03 0.028 0.07 0.009 -0.01 -0.013 1.00 2.4 6 3\n",
         "peer.pos:11: quality (Q) \"7\" is none of 1 fixed, 2 float, 3 sbas, 4 dgps, 5 single, 6 "
         "ppp"},
        {"a field short", head + "1316 518430.000 35.1608752 139.6138387 70.29 1 9 0.03\n",
         "peer.pos:10: 8 fields, the header's columns make 17"},
        {"header alone", head, "peer.pos: no solution in the file: nothing to do"},
        {"baselines", "%  GPST          e-baseline(m)  n-baseline(m)  u-baseline(m)   Q  ns\n",
         "peer.pos:1: the file holds east, north and up from the base (e-baseline), not "
         "positions"},
    };
    for (auto &c : cases) {
        std::string d = scratch();
        put(d + "/peer.pos", c.text);
        for (const std::string &cmd :
             {stats + " -o out.txt peer.pos", exporter + " -f csv -o out.csv peer.pos",
              reporter + " --out out.html --svg plots peer.pos"}) {
            ran r = run(d, cmd);
            EXPECT_EQ(r.status, 1) << c.what << ": " << cmd << "\n" << r.out;
            EXPECT_TRUE(has(r.err, c.why)) << c.what << ": " << cmd << "\n" << r.err;
            EXPECT_EQ(files(d), std::vector<std::string>{"peer.pos"}) << c.what << ": " << cmd;
        }
    }
    // a last line cut short: said (with -q too), the epochs before it used
    std::string d = scratch();
    std::string text = head + good;
    text.pop_back();
    put(d + "/peer.pos", text);
    const std::string cut = "peer.pos:14: the last line has no line end, as a run stopped while "
                            "writing leaves it: that epoch is left out, every one before it kept";
    ran r = run(d, stats + " -q --json peer.pos");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, cut)) << r.err;
    EXPECT_TRUE(has(r.out, "\"fixes\": 4")) << r.out;
    r = run(d, exporter + " -q -f csv peer.pos");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, cut)) << r.err;
    EXPECT_EQ(lines(r.out).size(), 5u);
    // what the command line cannot ask of a solution file
    put(d + "/xx.93m", " 1 83 73 84 69 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 \n");
    put(d + "/two.pos", head + good);
    struct {
        std::string cmd, why;
    } usage[] = {
        {stats + " --differences peer.pos", "--differences: peer.pos is a solution file, which "
                                            "holds positions"},
        {exporter + " -f csv --date 2005-04-02 two.pos",
         "--date: two.pos is a solution file, whose epochs carry their dates"},
        {stats + " two.pos xx.93m", "xx.93m is a marker file, and two.pos a solution file: a "
                                    "solution file has no marker file (its epochs are one site)"},
        {exporter + " -f csv two.pos peer.pos",
         "peer.pos is a solution file too: talvex-export reads one fix or solution file at a "
         "time; run it once for each"},
    };
    for (auto &u : usage) {
        r = run(d, u.cmd);
        EXPECT_EQ(r.status, 2) << u.cmd << "\n" << r.err;
        EXPECT_TRUE(has(r.err, u.why)) << u.cmd << "\n" << r.err;
    }
}

// The files a solution file's header names: solutions far from the rover's header position are
// noted; with navigation files of another day the cause is named and the file refused
TEST(solfiles, the_observation_and_navigation_files_the_header_names)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--start '2021 01 01 00 00 00' --duration 600"), 0) << get(d + "/.sim");
    ASSERT_EQ(simulate(d, "--start '2021 01 05 00 00 00' --duration 600 --name bb"), 0);
    auto sol = [](const char *nav) {
        return std::string("% program   : talvex-pos 1.14\n"
                           "% inp file  : xx.21o (rover observations, RINEX 2.11)\n"
                           "% inp file  : ") +
               nav +
               " (navigation)\n"
               "%  GPST   latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)   sde(m)   "
               "sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n"
               "2021/01/01 00:00:00.000   10.0   20.0    100.0   5   8   1 1 2 0 0 0 0 0\n";
    };
    put(d + "/far.pos", sol("xx.21n"));
    ran r = run(d, stats + " far.pos");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "note: far.pos: the solutions lie ")) << r.err;
    EXPECT_TRUE(has(r.err, "km from the receiver's position in xx.21o (its APPROX POSITION XYZ), "
                           "the rover's observation file of the header: that header's position "
                           "is wrong, or the file is not the one solved"))
        << r.err;
    put(d + "/stale.pos", sol("bb.21n"));
    for (const std::string &cmd : {stats + " stale.pos", exporter + " -f csv stale.pos",
                                   reporter + " --out r.html stale.pos"}) {
        r = run(d, cmd);
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_TRUE(has(r.err, "bb.21n holds no navigation record within a day of the first "
                               "observation of xx.21o"))
            << cmd << "\n"
            << r.err;
        EXPECT_TRUE(has(r.err, "the solutions were made with another day's orbits; run "
                               "talvex-pos again with the navigation files of the observations' "
                               "day"))
            << r.err;
        EXPECT_FALSE(exists(d + "/r.html"));
    }
    // the peer's header says not which input is which: every one after the rover's is tried
    put(d + "/peer.pos", "% program   : rnx2rtkp ver.2.4.3 b34\n% inp file  : xx.21o\n"
                         "% inp file  : bb.21n\n" +
                             sol("bb.21n").substr(sol("bb.21n").find("%  GPST")));
    r = run(d, stats + " peer.pos");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.err, "peer.pos: the solutions lie ")) << r.err;
    EXPECT_TRUE(has(r.err, "bb.21n holds no navigation record within a day")) << r.err;
    // a name the header gives that is not found from here is looked for in the solution
    // file's folder
    std::string e = scratch();
    std::filesystem::create_directory(e + "/sub");
    std::filesystem::copy_file(d + "/far.pos", e + "/sub/far.pos");
    std::filesystem::copy_file(d + "/xx.21o", e + "/sub/xx.21o");
    r = run(e, stats + " sub/far.pos");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "in sub/xx.21o (its APPROX POSITION XYZ)")) << r.err;
}
