// tests/e2e/talvexreport_test.cpp: talvex-report run end to end: the page and every plot
// well-formed, self-contained, and each plot holding every fix of its site
#include "json.h"
#include "results.h"
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

static const std::string reporter = "'" TV_REPORT "'";

// the points drawn by each data series of an SVG text: the moves of its class "data" paths
static std::map<std::string, int> drawn(const std::string &svg)
{
    std::map<std::string, int> out;
    const std::string tag = "<path class=\"data\" data-series=\"";
    for (size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
        size_t s = at + tag.size();
        std::string series = svg.substr(s, svg.find('"', s) - s);
        size_t d = svg.find(" d=\"", s) + 4;
        std::string path = svg.substr(d, svg.find('"', d) - d);
        out[series] += count(path, "M");
    }
    return out;
}

// what a page may not hold to open from a file on its own: scripts, fetched resources
static void selfcontained(const std::string &page)
{
    for (const char *bad :
         {"<script", "<link", "<img", "<iframe", "url(", "@import", "src=", "href="})
        EXPECT_FALSE(has(page, bad)) << bad;
}

// checks the plots of a site: every file well-formed, every series a point per fix
static void siteplots(const std::string &dir, int site, int fixes)
{
    std::string stem = dir + "/site" + std::to_string(site) + "-";
    struct {
        const char *file;
        std::map<std::string, int> want;
    } plots[] = {
        {"scatter.svg", {{"fixes", fixes}}},
        {"enu.svg", {{"east", fixes}, {"north", fixes}, {"up", fixes}}},
        {"gdop.svg", {{"gdop", fixes}}},
        {"sats.svg", {{"satellites", 4 * fixes}}}, // four satellites per fix
    };
    for (auto &p : plots) {
        std::string path = stem + p.file;
        ASSERT_TRUE(exists(path)) << path;
        EXPECT_EQ(xmlcheck(path), "") << path;
        EXPECT_EQ(drawn(get(path)), p.want) << path;
    }
}

TEST(talvexreport, page_and_plots_of_two_sites)
{
    std::string d = twosites();
    ran r = run(d, reporter + " --truth xx.truth --out report.html --svg plots xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string page = get(d + "/report.html");
    EXPECT_EQ(xmlcheck(d + "/report.html"), "");
    selfcontained(page);
    // the figures' table: a column per site, the truth part; the sites lie 3.2 km apart, so
    // the whole file's spread means nothing and its column is left out
    EXPECT_TRUE(has(page, "<thead><tr><th></th><th scope=\"col\">SITE ONE</th>"
                          "<th scope=\"col\">SITE TWO</th></tr></thead>"));
    EXPECT_TRUE(has(page, "The whole file's figures are left out: its sites lie up to 3.2 km "
                          "from the first one's mean"));
    EXPECT_TRUE(has(page, "against the truth"));
    // the calendar dates of the first and last epochs, from the observation file beside
    EXPECT_TRUE(has(page, "<td>1993-04-20 00:00:00<br/>1993-04-20 00:29:30</td><td>1993-04-20 "
                          "00:30:00<br/>1993-04-20 00:59:30</td>"));
    EXPECT_TRUE(has(page, "Dated by the first epoch of xx.93o."));
    // the date given instead; without either, the times of the GPS week and why
    r = run(d, reporter + " --date 1993-04-20 --out dated.html xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(get(d + "/dated.html"), "<td>1993-04-20 00:00:00<br/>1993-04-20 00:29:30"));
    EXPECT_TRUE(has(get(d + "/dated.html"), "Dated by --date 1993-04-20."));
    r = run(d, "mv xx.93o elsewhere.93o && " + reporter + " --out undated.html xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string undated = get(d + "/undated.html");
    EXPECT_TRUE(has(undated, "<td>Tue 00:00:00<br/>Tue 00:29:30</td>"));
    EXPECT_TRUE(has(undated, "The dates are not known (no observation file beside the fix file "
                             "to date them: name one with --obs, or give --date YYYY-MM-DD)"));
    r = run(d, reporter + " --obs elsewhere.93o --out byobs.html xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(get(d + "/byobs.html"), "<td>1993-04-20 00:00:00<br/>1993-04-20 00:29:30"));
    run(d, "mv elsewhere.93o xx.93o");
    EXPECT_TRUE(has(page, "<h2>Site SITE TWO</h2>"));
    // inline, the same plots: four per site, each series with every fix of its site
    EXPECT_EQ(count(page, "<svg xmlns=\"http://www.w3.org/2000/svg\""), 8);
    EXPECT_EQ(drawn(page)["fixes"], 120);
    EXPECT_EQ(drawn(page)["satellites"], 480);
    for (int site : {1, 2}) siteplots(d + "/plots", site, 60);
    // the legend names the circles' radii as the figures give them
    std::string scatter = get(d + "/plots/site1-scatter.svg");
    EXPECT_TRUE(has(scatter, "60 fixes"));
    EXPECT_TRUE(has(scatter, "horizontal scatter about the truth"));
    EXPECT_EQ(count(scatter, "<circle "), 3); // the two circles, and the legend's dot
    ran j = run(d, "'" TV_STATS "' --json --truth xx.truth xx.93f");
    bool ok = false;
    jvalue v = jparse(j.out, ok);
    ASSERT_TRUE(ok);
    char median[40];
    std::snprintf(median, sizeof median, "median %.1f m",
                  v["sites"][0]["truth"]["horizontal"]["median"].n());
    EXPECT_TRUE(has(scatter, median)) << median;

    // without a truth: about the mean, with the CEP50 circle
    r = run(d, reporter + " --svg mean xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(d + "/mean.html"));
    EXPECT_TRUE(has(get(d + "/mean/site2-scatter.svg"), "about the mean"));
    EXPECT_TRUE(has(get(d + "/mean/site2-scatter.svg"), "CEP50 "));
    siteplots(d + "/mean", 2, 60);
}

TEST(talvexreport, differences_in_metres)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 1800 --noise 0.5"), 0);
    talvex(d, {"", "n", "b", "xx.93n", "yy.93n"});
    put(d + "/alice", "-26.2\n28.0\n1750\n");
    // taken for positions, mode b's differences would be a site at 0 N 0 E
    ran r = run(d, reporter + " -o taken.html yy.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "yy.93f: the fix lines lie near 0 N 0 E")) << r.err;
    EXPECT_FALSE(exists(d + "/taken.html"));
    r = run(d, reporter + " --differences -o diff.html --svg plots yy.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = get(d + "/diff.html");
    EXPECT_EQ(xmlcheck(d + "/diff.html"), "");
    EXPECT_TRUE(has(page, "in metres at latitude -26.200000"));
    EXPECT_TRUE(has(page, "mean north, east, up"));
    // 0.01 degree at -26.2: 1108.3 m north and 999.8 m east
    EXPECT_TRUE(has(page, "<td>1108.")) << "the mean north difference";
    EXPECT_TRUE(has(page, "<br/>999.") || has(page, "<br/>1000.")) << "the mean east difference";
    EXPECT_TRUE(has(page, "horizontal scatter of the differences about their mean"));
    siteplots(d + "/plots", 1, 60);
}

TEST(talvexreport, real_pair_in_modes_a_and_c)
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
        std::string out = std::string("report-") + m.mode;
        ran r = run(d, reporter + " --truth 35.160865961 139.613843023 68.3812 --out " + out +
                           ".html --svg " + out + " 07590920.05f");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(xmlcheck(d + "/" + out + ".html"), "") << m.mode;
        selfcontained(get(d + "/" + out + ".html"));
        siteplots(d + "/" + out, 1, 120);
    }
}

TEST(talvexreport, sites_without_converged_fixes_and_bad_input)
{
    std::string d = scratch();
    put(d + "/ab.05f", "\nnan nan nan 1.000000e+02 0 1 40 nan 1 2 3 4"
                       "\n35.1 139.6 60.0 1.010000e+02 0 1 41 2.5 1 2 3 4");
    put(d + "/ab.05m", "1 " + markercodes("EMPTY") + "\n1 " + markercodes("ONE") + "\n");
    ran r = run(d, reporter + " -o ab.html --svg plots ab.05f");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = get(d + "/ab.html");
    EXPECT_EQ(xmlcheck(d + "/ab.html"), "");
    EXPECT_TRUE(has(page, "No converged fix at this site: nothing to plot."));
    // one site with a mean: the whole file's column is kept
    EXPECT_TRUE(has(page, "<th scope=\"col\">ONE</th><th scope=\"col\">whole file</th>"));
    EXPECT_FALSE(exists(d + "/plots/site1-scatter.svg"));
    siteplots(d + "/plots", 2, 1);
    // a site whose MARKER NAME is blank (the program's name for a recording without one) is
    // titled by the fix file's name
    put(d + "/cd.05f", get(d + "/ab.05f"));
    put(d + "/cd.05m", "2 " + markercodes("") + "\n");
    r = run(d, reporter + " -o cd.html cd.05f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(get(d + "/cd.html"), "<h2>Site cd.05f</h2>"));
    EXPECT_TRUE(has(get(d + "/cd.html"), ">cd.05f: horizontal scatter about the mean</text>"));
    EXPECT_FALSE(has(get(d + "/cd.html"), ">: ")) << "a title without its site";
    // the outputs are replaced only with --force
    r = run(d, reporter + " -o ab.html ab.05f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "ab.html: exists already (--force replaces it)")) << r.err;
    r = run(d, reporter + " -o ab.html --svg fresh ab.05f");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(d + "/fresh")); // refused before anything is made
    r = run(d, reporter + " --svg plots ab.05f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "site2-scatter.svg: exists already")) << r.err;
    EXPECT_EQ(run(d, reporter + " --svg plots --force ab.05f").status, 0);

    struct {
        const char *args, *err;
    } wrong[] = {{"ab.05f", "--out REPORT.html or --svg DIR is needed"},
                 {"-o - ab.05f", "the page goes to a file"},
                 {"-o x.html --lat 3 ab.05f", "--lat goes with --differences"},
                 {"-o x.html --bogus ab.05f", "unknown option --bogus"},
                 {"-o x.html --obs a.05o --date 2005-04-02 ab.05f", "--obs or --date, not both"},
                 {"-o x.html --date 2005-02-30 ab.05f", "--date 2005-02-30: not YYYY-MM-DD"}};
    for (auto &w : wrong) {
        r = run(d, reporter + " " + w.args);
        EXPECT_EQ(r.status, 2) << w.args;
        EXPECT_TRUE(has(r.err, w.err)) << w.args << ": " << r.err;
    }
    r = run(d, reporter + " --version");
    EXPECT_EQ(r.out, "talvex-report " TV_VERSION "\n");
    r = run(d, reporter + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Usage: talvex-report"));
}

TEST(talvexreport, bad_input_is_named_and_nothing_written)
{
    const std::string good = "\n35.1 139.6 60.0 1.010000e+02 0 1 41 2.5 1 2 3 4";
    const std::string diff = "\n0.010000 0.010000 0.002867 2.016000e+05 8 0 0 2.9 1 11 26 31";
    const std::string beside = " from the receiver's position in ab.05o (its APPROX POSITION XYZ)";
    struct {
        std::string fix;
        std::optional<std::string> marker; // none: no marker file
        std::string message;
        std::optional<std::string> obs = {}; // the observation file beside, none when absent
        std::string opts = "";
    } cases[] = {
        {good + "\n35.1 139.6 60.0" + good, std::nullopt,
         "talvex-report: ab.05f:3: 3 fields, a fix line has 12"},
        {"", std::nullopt, "talvex-report: ab.05f: no fix in the file: nothing to do"},
        {good + good, "3 " + markercodes("A") + "\n",
         "talvex-report: ab.05m:1: the counts reach 3 fixes here, the fix file holds 2"},
        // a run killed before its end
        {good + good, "", "talvex-report: ab.05m: " + nosites},
        // differences taken for positions would be a site at 0 N 0 E; positions for
        // differences; a fix file beside another receiver's observation file
        {diff + diff, std::nullopt,
         "talvex-report: ab.05f: the fix lines lie near 0 N 0 E, 4101 km" + beside +
             ": they hold the differences of a positional-differential run (mode b, roving minus "
             "stationary), not positions; give --differences",
         stationobs()},
        {good + good, std::nullopt,
         "talvex-report: ab.05f: --differences, but the fix lines lie 6870 m" + beside +
             ": they hold positions, not differences",
         farobs(), "-d --lat 35"},
        {good + good, std::nullopt,
         "talvex-report: ab.05f: the fixes lie 11122 km" + beside +
             ": that is another receiver's observation file (or the fix lines hold differences: "
             "--differences)",
         stationobs()},
        // what dates the fixes when it is named
        {good, std::nullopt,
         "talvex-report: missing.05o: cannot be read (No such file or directory)", std::nullopt,
         "--obs missing.05o"},
        {good, std::nullopt,
         "talvex-report: ab.05f:2: the first fix, on a Sunday of the GPS week, does not fall on "
         "1993-04-20 (a Tuesday, GPS time)",
         std::nullopt, "--date 1993-04-20"},
    };
    for (auto &c : cases) {
        std::string d = scratch();
        put(d + "/ab.05f", c.fix);
        if (c.marker) put(d + "/ab.05m", *c.marker);
        if (c.obs) put(d + "/ab.05o", *c.obs);
        ran r = run(d, reporter + " -o ab.html --svg plots " + c.opts + " ab.05f");
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_FALSE(exists(d + "/ab.html")) << c.message;
        EXPECT_FALSE(exists(d + "/plots")) << c.message;
        EXPECT_EQ(run(d, "ls -A | grep -v '^\\.out$\\|^\\.err$\\|^\\.status$\\|^ab\\.05'").out, "")
            << c.message;
    }
}

// a fix file of many sites and its marker file: sites[k] fixes at site k, 1 m apart, one every
// second from Tuesday 08:00
static void manysites(const std::string &dir, const std::vector<int> &sites)
{
    std::string fix, marks;
    long t = 201600;
    char line[128];
    for (size_t k = 0; k < sites.size(); k++) {
        marks += std::to_string(sites[k]) + markercodes("S" + std::to_string(k + 1)) + "\n";
        for (int j = 0; j < sites[k]; j++, t++) {
            std::snprintf(line, sizeof line, "\n%.6f 28.000000 %.3f %.6e 8 0 0 2.5 1 11 26 31",
                          -26.2 + 1e-5 * static_cast<double>(k % 50), 1750.0 + j % 7, 1.0 * t);
            fix += line;
        }
    }
    put(dir + "/xx.93f", fix);
    put(dir + "/xx.93m", marks);
}

// the most a run below may take, KiB: none under a sanitizer, whose own memory would count
#ifdef TV_SANITIZED
static const long tensofmb = LONG_MAX;
#else
static const long tensofmb = 64 * 1024;
#endif

TEST(talvexreport, thousands_of_sites_in_tens_of_megabytes)
{
    // 100,001 sites of which 100,000 without fixes (a marker line with the count 0 is written
    // for each MARKER NAME met with no fix since the last): they cost the report and the
    // statistics nothing but their row
    if (!exists("/usr/bin/time")) GTEST_SKIP() << "GNU time is missing (make test installs it)";
    std::string d = scratch();
    std::vector<int> sites(100001, 0);
    sites[50000] = 120;
    manysites(d, sites);
    peak p = measured(d, reporter + " -o page.html xx.93f");
    EXPECT_EQ(p.status, 0);
    EXPECT_LT(p.kib, tensofmb) << "report: " << p.kib << " KiB";
    std::printf("talvex-report, 100,001 sites (100,000 without fixes): %ld KiB\n", p.kib);
    std::string page = get(d + "/page.html");
    EXPECT_EQ(count(page, "<tr><th scope=\"row\">"), 100002); // a row per site, the whole file
    EXPECT_EQ(count(page, "<h2>Site "), 1);                   // the plots of the site with fixes
    EXPECT_TRUE(has(page, "<h2>Site S50001</h2>"));
    p = measured(d, "'" TV_STATS "' --json -o stats.json xx.93f");
    EXPECT_EQ(p.status, 0);
    EXPECT_LT(p.kib, tensofmb) << "stats: " << p.kib << " KiB";
    std::printf("talvex-stats --json, the same: %ld KiB\n", p.kib);

    // 1,500 sites with fixes and their plots as 6,000 files: one site's plots held at a time,
    // one file open at a time
    d = scratch();
    manysites(d, std::vector<int>(1500, 8));
    p = measured(d, reporter + " -o page.html --svg plots xx.93f");
    EXPECT_EQ(p.status, 0);
    EXPECT_LT(p.kib, tensofmb) << "report: " << p.kib << " KiB";
    std::printf("talvex-report --svg, 1,500 sites of 8 fixes: %ld KiB\n", p.kib);
    EXPECT_EQ(xmlcheck(d + "/page.html"), "");
    EXPECT_EQ(count(get(d + "/page.html"), "<h2>Site "), 1500);
    size_t files = 0;
    for (auto &e : std::filesystem::directory_iterator(d + "/plots")) files += !e.is_directory();
    EXPECT_EQ(files, 6000u);
    siteplots(d + "/plots", 1500, 8);
}
