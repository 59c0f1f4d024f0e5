// tests/e2e/talvexreport_test.cpp: talvex-report run end to end: the page and every plot
// well-formed, self-contained, and each plot holding every fix of its site
#include "json.h"
#include "results.h"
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
    // the figures' table: a column per site and the whole file, the truth part
    EXPECT_TRUE(has(page, "<th scope=\"col\">SITE ONE</th><th scope=\"col\">SITE TWO</th>"
                          "<th scope=\"col\">whole file</th>"));
    EXPECT_TRUE(has(page, "against the truth"));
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
    EXPECT_FALSE(exists(d + "/plots/site1-scatter.svg"));
    siteplots(d + "/plots", 2, 1);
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
                 {"-o x.html --bogus ab.05f", "unknown option --bogus"}};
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
        {good + "\n35.1 139.6 60.0", std::nullopt,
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
