// tests/e2e/talvexstats_test.cpp: talvex-stats run end to end on real and simulated recordings
#include "json.h"
#include "results.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <proj.h>
#include <sstream>

// Runs the built talvex-stats program, and once the report program, through a shell in a scratch
// or prepared directory, then judges it by exit status, standard output, standard error and the
// files it leaves. Inputs are real recordings, simulated ones, or short fix and marker files typed
// in by hand. Expected figures come from outside the program: PROJ for errors against a known
// position, a separate percentile function, the simulator's truth, or hand arithmetic. Fix,
// marker, observation and truth files find each other by name within one directory, so what a test
// puts beside a fix file changes the outcome.
static const std::string stats = "'" TV_STATS "'";

// the 95th percentile and the median the way a spreadsheet takes them: linear between ranks
static double rank(std::vector<double> v, double p)
{
    // v is taken by value, so sorting leaves the caller's list in its own order. It must hold at
    // least one value: size() - 1 wraps round for an empty list.
    std::sort(v.begin(), v.end());
    // h is the wanted place counted from 0, whole or between two ranks. With 120 values and p =
    // 0.95 it is 0.95 * 119 = 113.05, so the result is v[113] plus 0.05 of the step to v[114].
    double h = p * static_cast<double>(v.size() - 1);
    size_t k = static_cast<size_t>(h);
    // With p = 1, or a single value, there is no next rank to lean towards; the test on k + 1
    // returns the largest value instead of reading past the end.
    return k + 1 < v.size() ? v[k] + (h - static_cast<double>(k)) * (v[k + 1] - v[k]) : v.back();
}

// east, north, up of each fix line from a point, computed by PROJ's topocentric conversion: an
// implementation that shares nothing with talvex-stats's
static std::vector<std::array<double, 3>> projerrors(const std::vector<std::vector<double>> &f,
                                                     double lat, double lon, double h)
{
    char def[400];
    // The steps turn degrees into radians, geodetic coordinates into Earth-centred ones, and those
    // into east, north, up about the given point. Nine decimals of a degree and four of a metre
    // hold the caller's position exactly; a longer latitude would be rounded by up to 0.05 mm,
    // which is more than the 1e-6 m the comparison allows.
    std::snprintf(def, sizeof def,
                  "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
                  "+proj=cart +ellps=WGS84 +step +proj=topocentric +ellps=WGS84 +lat_0=%.9f "
                  "+lon_0=%.9f +h_0=%.4f",
                  lat, lon, h);
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *p = proj_create(ctx, def);
    std::vector<std::array<double, 3>> out;
    for (auto &v : f) {
        // A fix line has latitude first, PROJ wants longitude as x and latitude as y, hence v[1]
        // before v[0]. The height passes in metres, since only the horizontal pair is converted
        // from degrees.
        PJ_COORD c = proj_coord(v[1], v[0], v[2], 0);
        PJ_COORD r = proj_trans(p, PJ_FWD, c);
        out.push_back({r.xyz.x, r.xyz.y, r.xyz.z});
    }
    // The transformation was created in this context, so it has to go before the context does.
    proj_destroy(p);
    proj_context_destroy(ctx);
    return out;
}

// Processes one real recording in two modes, and for each compares every error figure of the JSON
// output with the same figure worked out here from the fix file. The loose limits on the median
// then catch a processing run that is consistent but far off.
TEST(talvexstats, real_pair_against_the_stations_positions)
{
    if (testdata().empty()) GTEST_SKIP() << nodata(testroot());
    std::string d = realpair("geonet2005/leica");
    ASSERT_FALSE(d.empty());
    // 0759's position (truth.txt): a static carrier-phase solution against 3040
    const double lat = 35.160865961, lon = 139.613843023, h = 68.3812;
    struct {
        const char *mode;
        std::vector<std::string> keys;
        double hmed; // what to expect of the median horizontal error, at most
    } modes[] = {{"a", {"", "n", "a", "07590920.05n"}, 60},
                 {"c", {"", "n", "c", "30400920.05n", "07590920.05n", "y"}, 1.5}};
    // Both modes leave their fixes under the same file name in the same directory, so a pass must
    // finish reading and checking them before the next one runs.
    for (auto &m : modes) {
        talvex(d, m.keys);
        auto f = fixes(d + "/07590920.05f");
        // The count is asserted, not just expected: the means further down divide by a fixed 120,
        // and rank needs a value to work on.
        ASSERT_EQ(f.size(), 120u) << m.mode;
        // The position is spelled out again here and must stay equal to lat, lon and h above.
        // Those feed PROJ, and a change to one place only would shift the two sets of errors
        // apart.
        ran r = run(d, stats + " --json --truth 35.160865961 139.613843023 68.3812 07590920.05f");
        ASSERT_EQ(r.status, 0) << r.err;
        bool ok = false;
        jvalue j = jparse(r.out, ok);
        ASSERT_TRUE(ok) << r.out;
        // one site, named as the roving unit's MARKER NAME
        ASSERT_EQ(j["sites"].items.size(), 1u);
        EXPECT_EQ(j["sites"][0]["name"].str, "0759");
        EXPECT_EQ(j["sites"][0]["fixes"].n(), 120);

        // the errors by PROJ, their ranks by the function above
        std::vector<double> hor, ver, d3, e, n, u;
        double mlat = 0, mlon = 0, mh = 0;
        for (auto &x : projerrors(f, lat, lon, h)) {
            e.push_back(x[0]), n.push_back(x[1]), u.push_back(x[2]);
            hor.push_back(std::hypot(x[0], x[1]));
            // The ranks of the vertical error use its size, while u keeps the sign for the bias:
            // errors of +2 and -2 m give a median of 2 m but a bias of 0.
            ver.push_back(std::fabs(x[2]));
            d3.push_back(std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]));
        }
        for (auto &v : f) mlat += v[0] / 120, mlon += v[1] / 120, mh += v[2] / 120;
        const jvalue &t = j["all"]["truth"];
        struct {
            const char *key;
            std::vector<double> &v;
        } figures[] = {{"horizontal", hor}, {"vertical", ver}, {"3d", d3}};
        for (auto &fg : figures) {
            EXPECT_NEAR(t[fg.key]["median"].n(), rank(fg.v, 0.5), 1e-6) << m.mode << fg.key;
            EXPECT_NEAR(t[fg.key]["p95"].n(), rank(fg.v, 0.95), 1e-6) << m.mode << fg.key;
            // A rank of 1.0 is the largest value, so the same function serves for the maximum.
            EXPECT_NEAR(t[fg.key]["max"].n(), rank(fg.v, 1.0), 1e-6) << m.mode << fg.key;
        }
        auto avg = [](const std::vector<double> &v) {
            double s = 0;
            for (double x : v) s += x;
            return s / static_cast<double>(v.size());
        };
        EXPECT_NEAR(t["bias"]["e"].n(), avg(e), 1e-6) << m.mode;
        EXPECT_NEAR(t["bias"]["n"].n(), avg(n), 1e-6) << m.mode;
        EXPECT_NEAR(t["bias"]["u"].n(), avg(u), 1e-6) << m.mode;
        EXPECT_NEAR(j["all"]["mean"]["lat"].n(), mlat, 1e-9) << m.mode;
        EXPECT_NEAR(j["all"]["mean"]["lon"].n(), mlon, 1e-9) << m.mode;
        EXPECT_NEAR(j["all"]["mean"]["h"].n(), mh, 1e-6) << m.mode;
        EXPECT_EQ(t["n"].n(), 120);
        EXPECT_LT(t["horizontal"]["median"].n(), m.hmed) << m.mode;
        std::printf("geonet2005 0759 mode %s: horizontal median %.3f m, 95 %% %.3f m; vertical "
                    "median %.3f m; bias e %.3f n %.3f u %.3f m\n",
                    m.mode, t["horizontal"]["median"].n(), t["horizontal"]["p95"].n(),
                    t["vertical"]["median"].n(), t["bias"]["e"].n(), t["bias"]["n"].n(),
                    t["bias"]["u"].n());
    }
}

// Takes two sites from one fix file, 60 fixes each, and checks the split, the figures per site,
// the one-line summary and the exit status that the tolerances decide. The last part cuts the
// truth short to see how fixes without a truth are handled.
TEST(talvexstats, sites_and_the_simulators_truth)
{
    std::string d = twosites();
    ran r = run(d, stats + " --json --truth xx.truth xx.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    jvalue j = jparse(r.out, ok);
    ASSERT_TRUE(ok) << r.out;
    EXPECT_EQ(j["file"].str, "xx.93f");
    EXPECT_EQ(j["marker"].str, "xx.93m");
    ASSERT_EQ(j["sites"].items.size(), 2u);
    const char *names[2] = {"SITE ONE", "SITE TWO"};
    const double lats[2] = {-26.2, -26.21};
    for (size_t k = 0; k < 2; k++) {
        const jvalue &s = j["sites"][k];
        EXPECT_EQ(s["name"].str, names[k]);
        EXPECT_EQ(s["fixes"].n(), 60);
        EXPECT_EQ(s["nan"].n(), 0);
        // 1e-4 degree of latitude is about 11 m, a hundredth of the distance between the sites, so
        // fixes credited to the wrong site would show.
        EXPECT_NEAR(s["mean"]["lat"].n(), lats[k], 1e-4);
        EXPECT_EQ(s["truth"]["n"].n(), 60);
        // the program leaves out the Earth's turn during the signal's travel: about 30 m east
        EXPECT_GT(s["truth"]["bias"]["e"].n(), 20.0);
        // This limit can hold beside a bias of more than 20 m because the radius is taken about
        // the site's own mean, not about the truth.
        EXPECT_LT(s["cep50"].n(), 5.0);
    }
    EXPECT_EQ(j["all"]["fixes"].n(), 120);
    // The second site starts 1800 s after the first, which also shows that the sites come out in
    // the order they were occupied.
    EXPECT_EQ(j["sites"][1]["first"].n(), j["sites"][0]["first"].n() + 1800);

    // the whole comparison with the truth in one line, and the tolerances' exit status
    r = run(d, stats + " --summary --truth xx.truth xx.93f");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "n=120 hmed=")) << r.out;
    for (const char *key :
         {" hmax=", " vmed=", " vmax=", " dmed=", " dmax=", " unmatched=0", " bad=0\n"})
        EXPECT_TRUE(has(r.out, key)) << key << " in " << r.out;
    struct {
        const char *opts;
        int status;
        const char *err;
    } tols[] = {{"--tol-h 100 --tol-v 100", 0, ""},
                {"--tol-h 1", 1, "the largest horizontal error"},
                {"--tol-v 0.001", 1, "the largest vertical error"}};
    // A tolerance missed gives status 1 and names the direction at fault. The east bias of over 20
    // m is what breaks --tol-h 1 and still fits within 100.
    for (auto &t : tols) {
        r = run(d, stats + " --summary --truth xx.truth xx.93f " + t.opts);
        EXPECT_EQ(r.status, t.status) << t.opts;
        EXPECT_TRUE(has(r.err, t.err)) << t.opts << ": " << r.err;
    }
    // a truth file that stops half-way: fixes without a truth epoch are counted, and fail a
    // tolerance
    std::istringstream in(get(d + "/xx.truth"));
    std::string half;
    int epochs = 0;
    for (std::string l; std::getline(in, l);) {
        // Only lines that are neither empty nor comments raise the count, and the loop stops at
        // the 61st of them. The header and 60 epochs remain, enough for the first site, so 60 of
        // the 120 fixes match and 60 do not.
        if (!l.empty() && l[0] != '#' && ++epochs > 60) break;
        half += l + "\n";
    }
    put(d + "/half.truth", half);
    // Without a tolerance the unmatched fixes are merely reported, and the status stays 0.
    r = run(d, stats + " --summary --truth half.truth xx.93f");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "n=60 ")) << r.out;
    EXPECT_TRUE(has(r.out, " unmatched=60 ")) << r.out;
    EXPECT_TRUE(has(r.err, "have no truth epoch")) << r.err;
    // All 120 fixes met 100 m against the full truth above, so the status of 1 here can only come
    // from the 60 that have nothing to be compared with.
    r = run(d, stats + " --summary --truth half.truth xx.93f --tol-h 100");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "had no truth epoch")) << r.err;
}

// Gives the same point once as latitude, longitude, height and once as X Y Z, and expects the same
// errors from both. The two runs are compared with each other, so it does not matter that the
// second site lies about 1.1 km from this point.
TEST(talvexstats, truth_as_earth_centred_coordinates)
{
    // the simulator's station, -26.2 28.0 1750, as its observation file's header gives it
    std::string d = twosites();
    ran g = run(d, stats + " --json --truth -26.2 28.0 1750 xx.93f");
    ran x = run(d, stats + " --json --truth 5057651.4717 2689200.9895 -2799732.9816 xx.93f");
    ASSERT_EQ(g.status, 0) << g.err;
    ASSERT_EQ(x.status, 0) << x.err;
    bool ok1 = false, ok2 = false;
    jvalue a = jparse(g.out, ok1), b = jparse(x.out, ok2);
    ASSERT_TRUE(ok1 && ok2);
    // The source text repeats the numbers as typed and adds the position they were converted to,
    // so a reader can see how three bare numbers were understood.
    EXPECT_TRUE(has(b["truth_source"].str, "5057651.4717 2689200.9895 -2799732.9816 m, "
                                           "Earth-centred (-26.2000000"))
        << b["truth_source"].str;
    // X Y Z are given to 0.1 mm, so the two forms of the point differ by a rounding; hence a
    // millimetre here, not the 1e-6 m used against PROJ.
    for (const char *k : {"horizontal", "vertical", "3d"})
        for (const char *q : {"median", "p95", "max"})
            EXPECT_NEAR(a["sites"][0]["truth"][k][q].n(), b["sites"][0]["truth"][k][q].n(), 1e-3)
                << k << " " << q;
    EXPECT_NEAR(a["all"]["truth"]["bias"]["e"].n(), b["all"]["truth"]["bias"]["e"].n(), 1e-3);
    EXPECT_NEAR(a["all"]["truth"]["bias"]["u"].n(), b["all"]["truth"]["bias"]["u"].n(), 1e-3);
    // and so does the report
    ran r = run(d, "'" TV_REPORT "' --truth 5057651.4717 2689200.9895 -2799732.9816 -o r.html "
                   "xx.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(get(d + "/r.html"), "Truth: 5057651.4717 2689200.9895 -2799732.9816 m, "
                                        "Earth-centred"));
}

// A mode b run yields the roving unit's position minus the station's, in degrees and metres.
// Turning the degrees into metres needs a latitude, and the test goes through each place it can
// come from: the station's truth, the alice file, --lat, and finally none, which is an error.
TEST(talvexstats, differences_of_a_pair_across_the_week_end)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --week-end --duration 3600 --noise 0.5"), 0);
    // The station's file comes before the roving unit's, and the fixes end up in yy.93f. The first
    // --truth further down is the station's for the same reason.
    talvex(d, {"", "n", "b", "xx.93n", "yy.93n"});
    // taken for positions, the differences are refused: the roving unit's observation file
    // beside them says where it stood
    ran r = run(d, stats + " --truth xx.truth yy.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "talvex-stats: yy.93f: the fix lines lie near 0 N 0 E, ")) << r.err;
    EXPECT_TRUE(has(r.err, "give --differences")) << r.err;
    EXPECT_EQ(r.out, "");
    // the roving unit stands 0.01 degree north and east of the station, at its height
    r = run(d, stats + " --json --differences --truth xx.truth --truth yy.truth yy.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    jvalue j = jparse(r.out, ok);
    ASSERT_TRUE(ok) << r.out;
    const jvalue &a = j["all"];
    EXPECT_EQ(a["truth"]["n"].n(), 120);
    // The mean is about 1.5 km long, so a maximum below 5 m means the errors are taken against the
    // difference of the two truths. The east error of some 30 m in single positions is nearly the
    // same at both ends and drops out.
    EXPECT_LT(a["truth"]["horizontal"]["max"].n(), 5.0);
    EXPECT_EQ(j["scale_lat"].n(), -26.2); // the station's truth
    // 0.01 degree at -26.2: 1108.3 m north and 999.8 m east
    EXPECT_NEAR(a["mean"]["n"].n(), 1108.3, 2.0);
    EXPECT_NEAR(a["mean"]["e"].n(), 999.8, 2.0);
    EXPECT_NEAR(a["mean"]["u"].n(), 0.0, 2.0);
    EXPECT_LT(a["std"]["n"].n(), 3.0);
    // with the station's alice file beside the fix file, or --lat, no truth is needed
    put(d + "/alice", "-26.2\n28.0\n1750\n");
    r = run(d, stats + " --json --differences yy.93f");
    ASSERT_EQ(r.status, 0) << r.err;
    // From here on values are looked up through j again, because a refers into the result of the
    // earlier run, which this assignment replaces.
    j = jparse(r.out, ok);
    EXPECT_NEAR(j["all"]["mean"]["n"].n(), 1108.3, 2.0);
    // The alice file is still in place with -26.2, so a scale_lat of 60 shows that --lat takes
    // precedence over it.
    r = run(d, stats + " --json --differences --lat 60 yy.93f");
    j = jparse(r.out, ok);
    EXPECT_EQ(j["scale_lat"].n(), 60);
    // East shrinks with the cosine of the latitude: 0.5 at 60 degrees against 0.897 at -26.2,
    // which takes the same differences from 999.8 m down to 557.8 m.
    EXPECT_NEAR(j["all"]["mean"]["e"].n(), 557.8, 2.0); // 0.01 degree east at 60 degrees
    // Removes the last source of a latitude, so that the next run has to be refused.
    std::remove((d + "/alice").c_str());
    r = run(d, stats + " --differences yy.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "talvex-stats: --differences: the latitude")) << r.err;
}

// Feeds four handmade fix lines whose statistics can be done in the head, to pin down the names of
// the JSON keys, what a nan fix counts towards, and where null stands for a figure that cannot be
// formed.
TEST(talvexstats, json_keys_and_nulls)
{
    // two sites, the second with one fix and the first with one that did not converge
    std::string d = scratch();
    put(d + "/ab.05f", "\n35.1 139.6 60.0 1.000000e+02 0 1 40 2.5 1 2 3 4"
                       "\nnan nan nan 1.010000e+02 0 1 41 nan 1 2 3 4"
                       "\n35.1000010 139.6 61.0 1.020000e+02 0 1 42 3.5 1 2 3 5"
                       "\n35.2 139.7 70.0 1.030000e+02 0 1 43 2.0 7 8 9 10");
    // Each marker line is a count of fixes followed by the character codes of the name: three
    // fixes for the first site, one for the second. The quote and the backslash in the name must
    // come back intact through the JSON escaping.
    put(d + "/ab.05m", "3 " + markercodes("A \"quoted\\ site") + "\n1 " + markercodes("B") + "\n");
    ran r = run(d, stats + " --json --truth 35.1 139.6 60 ab.05f");
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    jvalue j = jparse(r.out, ok);
    ASSERT_TRUE(ok) << r.out;
    const jvalue &s0 = j["sites"][0], &s1 = j["sites"][1];
    EXPECT_EQ(s0["name"].str, "A \"quoted\\ site");
    for (const char *k : {"name", "fixes", "nan", "first", "last", "mean", "median", "std", "cep50",
                          "r95", "drms2", "v95", "gdop", "sats", "outliers", "truth"})
        EXPECT_TRUE(s0.has(k) && j["all"].has(k)) << k;
    for (const char *k : {"bias", "horizontal", "vertical", "3d"})
        EXPECT_TRUE(s0["truth"].has(k)) << k;
    for (const char *k : {"median", "p95", "max"}) EXPECT_TRUE(s0["truth"]["3d"].has(k)) << k;
    // The nan fix is included in this count and also reported under nan, so usable fixes are the
    // difference, here 3 - 1 = 2.
    EXPECT_EQ(s0["fixes"].n(), 3);
    EXPECT_EQ(s0["nan"].n(), 1);
    // Satellites of the nan fix are left out: number 4 stands on two of the site's lines, one of
    // them the nan line, and counts once. Number 1 is on all three and counts twice.
    EXPECT_EQ(s0["sats"]["4"].n(), 1);
    EXPECT_EQ(s0["sats"]["5"].n(), 1);
    EXPECT_EQ(s0["sats"]["1"].n(), 2);
    // The middle of 2.5 and 3.5; the nan fix has no value to add.
    EXPECT_EQ(s0["gdop"]["median"].n(), 3.0);
    EXPECT_EQ(s0["outliers"].kind, jvalue::array);
    // the heights 60 and 61 about their mean: 0.5 m either way, standard deviation sqrt 0.5
    EXPECT_NEAR(s0["std"]["u"].n(), std::sqrt(0.5), 1e-6);
    // one fix: no spread, written as null
    EXPECT_EQ(s1["std"]["e"].kind, jvalue::null);
    // The deviation divides by n - 1: heights half a metre either side give (0.25 + 0.25) / 1 =
    // 0.5 under the root. For one fix that divisor is 0, so the figures built on a spread are
    // null.
    EXPECT_EQ(s1["drms2"].kind, jvalue::null);
    // One fix is its own mean, so this radius is a true 0 and not null, although the fix lies more
    // than 10 km from the --truth position.
    EXPECT_EQ(s1["cep50"].n(), 0.0);
    EXPECT_EQ(j["all"]["fixes"].n(), 4);
    // The key is present but null, since the whole file spans several sites and has no single
    // name.
    EXPECT_EQ(j["all"]["name"].kind, jvalue::null);
}

TEST(talvexstats, bad_input_is_named_and_nothing_written)
{
    const std::string good = "\n-26.199996 28.000320 1748.212540 2.016000e+05 8 0 0 2.9 1 11 26 31";
    // a mode-b line: the roving unit 0.01 degree north and east of the station
    const std::string diff = "\n0.010000 0.010000 0.002867 2.016000e+05 8 0 0 2.9 1 11 26 31";
    const std::string beside = " from the receiver's position in xx.93o (its APPROX POSITION XYZ)";
    struct {
        std::string fix;
        std::optional<std::string> marker; // none: no marker file
        std::string message;
        std::optional<std::string> obs = {}; // the observation file beside, none when absent
        std::string opts = "";
    } cases[] = {
        {good + "\n1 2 3" + good, std::nullopt,
         "talvex-stats: xx.93f:3: 3 fields, a fix line has 12"},
        {good + "\n-26.2 28.0 1750 201600 8 0 0 2.9 1 11 26 x", std::nullopt,
         "talvex-stats: xx.93f:3: PRN 4 \"x\" is not a whole number"},
        {"\n1e300 28.0 1750 201600 8 0 0 2.9 1 11 26 31", std::nullopt,
         "talvex-stats: xx.93f:2: latitude 1e300 is outside -90 to 90"},
        {"\nThis is no fix file at all", std::nullopt,
         "talvex-stats: xx.93f:2: 7 fields, a fix line has 12"},
        {good + good, "3 " + markercodes("A") + "\n",
         "talvex-stats: xx.93m:1: the counts reach 3 fixes here, the fix file holds 2"},
        {good + good, "1 " + markercodes("A") + "\n",
         "talvex-stats: xx.93m:1: the counts add up to 1 fixes, the fix file holds 2"},
        {good, "1  65 66 1 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 \n",
         "talvex-stats: xx.93m:1: character code 3 \"1\" is not a character"},
        {"", std::nullopt, "talvex-stats: xx.93f: no fix in the file: nothing to do"},
        {"\n", std::nullopt, "talvex-stats: xx.93f: no fix in the file: nothing to do"},
        // a run killed before its end: its fix file ends on a whole line, its marker file is
        // still empty (a run without any fix leaves both so, and has nothing to do)
        {good + good, "", "talvex-stats: xx.93m: " + nosites},
        {good + good, "\n  \n", "talvex-stats: xx.93m: " + nosites},
        {"", "", "talvex-stats: xx.93f: no fix in the file: nothing to do"},
        // differences taken for positions, positions for differences, and a fix file beside
        // another receiver's observation file: the receiver's header position tells
        {diff + diff, std::nullopt,
         "talvex-stats: xx.93f: the fix lines lie near 0 N 0 E, 4101 km" + beside +
             ": they hold the differences of a positional-differential run (mode b, roving minus "
             "stationary), not positions; give --differences",
         stationobs()},
        {good + good, std::nullopt,
         "talvex-stats: xx.93f: --differences, but the fix lines lie 32 m" + beside +
             ": they hold positions, not differences",
         stationobs(), "--differences --lat -26.2"},
        {good + good, std::nullopt,
         "talvex-stats: xx.93f: the fixes lie 11123 km" + beside +
             ": that is another receiver's observation file (or the fix lines hold differences: "
             "--differences)",
         farobs()},
    };
    for (auto &c : cases) {
        std::string d = scratch();
        put(d + "/xx.93f", c.fix);
        if (c.marker) put(d + "/xx.93m", *c.marker);
        if (c.obs) put(d + "/xx.93o", *c.obs);
        ran r = run(d, stats + " --out stats.txt " + c.opts + " xx.93f");
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(d + "/stats.txt")) << c.message;
        // nor any temporary file left behind
        EXPECT_EQ(run(d, "ls -A | grep -v '^\\.out$\\|^\\.err$\\|^\\.status$\\|^xx\\.93'").out, "")
            << c.message;
    }
    // what agrees with the receiver's position goes through; where no observation file tells,
    // differences taken for positions are only noted
    struct {
        std::string fix, obs, opts, note;
    } fine[] = {
        {good + good, stationobs(), "", ""},
        {good + good, obsheader(0, 0, 0), "", ""},
        {diff + diff, stationobs(), "--differences --lat -26.2", ""},
        {diff + diff, "", "",
         "talvex-stats: note: xx.93f: the fix lines lie within a degree of 0 N "
         "0 E, where the differences of a positional-differential run (mode "
         "b) lie: if they are differences, give --differences\n"},
        {diff + diff, "", "-q", ""},
    };
    for (auto &c : fine) {
        std::string d = scratch();
        put(d + "/xx.93f", c.fix);
        if (!c.obs.empty()) put(d + "/xx.93o", c.obs);
        ran r = run(d, stats + " " + c.opts + " xx.93f");
        EXPECT_EQ(r.status, 0) << c.opts << r.err;
        EXPECT_EQ(r.err, c.note) << c.opts;
    }

    // with --no-marker the fixes of such a run are one site
    std::string d = scratch();
    put(d + "/xx.93f", good + good);
    put(d + "/xx.93m", "");
    ran r = run(d, stats + " --no-marker --json xx.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\"marker\": null")) << r.out;
    r = run(d, stats + " missing.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "talvex-stats: missing.93f: cannot be read")) << r.err;
    r = run(d, stats + " --truth missing.truth missing.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "talvex-stats: missing.truth: cannot be read")) << r.err;
}

TEST(talvexstats, command_line)
{
    std::string d = scratch();
    ran r = run(d, stats + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Usage: talvex-stats")) << r.out;
    EXPECT_EQ(r.err, "");
    r = run(d, stats + " --version");
    EXPECT_EQ(r.out, "talvex-stats " TV_VERSION "\n");
    struct {
        const char *args, *err;
    } wrong[] = {
        {"", "a fix file is needed"},
        {"--frobnicate xx.93f", "unknown option --frobnicate"},
        {"-Z xx.93f", "unknown option -Z"},
        {"--summary xx.93f", "--summary and --tol-h/--tol-v need --truth"},
        {"--truth", "option --truth needs an argument"},
        {"--json=yes xx.93f", "option --json takes no argument"},
        {"--tol-h -1 --truth 1 2 3 xx.93f", "--tol-h: not a distance"},
        {"--lat 10 xx.93f", "--lat goes with --differences"},
        {"--truth 1 2 3 --truth 4 5 6 xx.93f", "--truth: one position"},
        {"--truth 95 28 1750 xx.93f", "--truth: a position is latitude and longitude"},
        {"--truth 6578137 0 0 xx.93f", "or Earth-centred X Y Z (m), within 100 km of the ground"},
        {"--truth a.truth --truth b.truth xx.93f", "two only with --differences"},
        {"--no-marker xx.93f xx.93m", "a marker file and --no-marker"},
    };
    for (auto &w : wrong) {
        r = run(d, stats + " " + w.args);
        EXPECT_EQ(r.status, 2) << w.args;
        EXPECT_TRUE(has(r.err, w.err)) << w.args << ": " << r.err;
        EXPECT_TRUE(has(r.err, "(try --help)")) << w.args;
    }
    // an output file is replaced only with --force; short options bundle; -- ends the options
    put(d + "/-x.93f", "\n35.1 139.6 60.0 1.000000e+02 0 1 40 2.5 1 2 3 4");
    put(d + "/old.txt", "old");
    r = run(d, stats + " -jq -o old.txt -- -x.93f");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "old.txt: exists already (--force replaces it)")) << r.err;
    EXPECT_EQ(get(d + "/old.txt"), "old");
    r = run(d, stats + " -jq --out=old.txt --force -- -x.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    bool ok = false;
    jparse(get(d + "/old.txt"), ok);
    EXPECT_TRUE(ok);
}

// Several fix files, each with its own marker file (the default name beside it, or the file
// after it when that is no fix file): their reports one after the other, each as it is alone
// (JSON: a list of the documents; --summary: a line each, led by its name); a bad one among
// them writes nothing. The companions that write one output of one fix file refuse a second
// one as a usage error that says so.
TEST(talvexstats, several_fix_files_each_with_its_marker_file)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 600 --site-change 300 \"SITE TWO\" -26.21 28.03 1620"),
              0);
    ASSERT_EQ(talvexargs(d, "-a xx.93n -q").status, 0);
    ASSERT_EQ(talvexargs(d, "-a yy.93n -q").status, 0);
    ran x = run(d, stats + " xx.93f"), y = run(d, stats + " yy.93f");
    ASSERT_EQ(x.status, 0);
    ASSERT_EQ(y.status, 0);
    ASSERT_TRUE(has(y.out, "2 sites (marker file yy.93m)")) << y.out;
    for (const char *args :
         {"xx.93f yy.93f", "xx.93f xx.93m yy.93f", "xx.93f xx.93m yy.93f yy.93m"}) {
        ran both = run(d, stats + " " + args);
        EXPECT_EQ(both.status, 0) << args << ": " << both.err;
        EXPECT_EQ(both.out, x.out + "\n" + y.out) << args;
    }
    ran xj = run(d, stats + " --json xx.93f"), yj = run(d, stats + " --json yy.93f");
    ran j = run(d, stats + " --json xx.93f yy.93f");
    EXPECT_EQ(j.out, "[\n" + xj.out + ",\n" + yj.out + "]\n");
    bool ok = false;
    jparse(j.out, ok);
    EXPECT_TRUE(ok) << j.out.substr(0, 200);
    ran sm = run(d, stats + " --summary --truth xx.truth xx.93f yy.93f");
    EXPECT_EQ(sm.out.rfind("xx.93f: n=20 hmed=", 0), 0u) << sm.out;
    EXPECT_TRUE(has(sm.out, "\nyy.93f: n=20 hmed=")) << sm.out;
    // a bad file among them: named, status 1, nothing written
    put(d + "/bad.93f", "\n1 2 3\n");
    ran bad = run(d, stats + " --out all.txt xx.93f bad.93f yy.93f");
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(has(bad.err, "bad.93f:2: ")) << bad.err;
    EXPECT_FALSE(exists(d + "/all.txt"));
    // one fix file at a time for the export and the report
    struct {
        std::string cmd, err;
    } one[] = {
        {"'" TV_EXPORT "' -f csv xx.93f yy.93f",
         "talvex-export: yy.93f is a fix file too: talvex-export reads one fix file (and its "
         "marker file) at a time; run it once for each (try --help)\n"},
        {"'" TV_REPORT "' --out r.html xx.93f xx.93m yy.93f",
         "talvex-report: yy.93f is a fix file too: talvex-report reads one fix file (and its "
         "marker file) at a time; run it once for each (try --help)\n"},
        {"'" TV_EXPORT "' -f csv xx.93f xx.93m yy.93m",
         "talvex-export: one fix file and at most one marker file: yy.93m is a third file (try "
         "--help)\n"},
    };
    for (auto &c : one) {
        ran r = run(d, c.cmd);
        EXPECT_EQ(r.status, 2) << c.cmd;
        EXPECT_EQ(r.err, c.err) << c.cmd;
        EXPECT_EQ(r.out, "") << c.cmd;
    }
    EXPECT_FALSE(exists(d + "/r.html"));
}

// Fixes made (in the dialogue, which takes any navigation file) with the navigation file of
// three days later lie anywhere: the companions name that file as the cause, not the
// observation file beside, and a file of the day passes
TEST(talvexstats, another_days_orbits_named_as_the_cause)
{
    std::string d = scratch(), later = scratch();
    ASSERT_EQ(simulate(d, "--duration 1800"), 0);
    ASSERT_EQ(simulate(later, "--duration 1800 --start \"1993 04 23 00 00 00\""), 0);
    std::string own = get(d + "/xx.93n");
    put(d + "/xx.93n", get(later + "/xx.93n"));
    talvex(d, {"", "n", "a", "xx.93n"});
    const std::string why =
        "xx.93f: the fixes lie far from the receiver's position, and xx.93n holds no navigation "
        "record within a day of the first observation of xx.93o (its records from 1993-04-23 to "
        "1993-04-23, the observations from 1993-04-20): the fixes were made with another day's "
        "orbits; run talvex again with the navigation file of the observations' day\n";
    for (const std::string &cmd : {stats, std::string("'" TV_EXPORT "' -f csv"),
                                   std::string("'" TV_REPORT "' --out r.html")}) {
        ran r = run(d, cmd + " xx.93f");
        EXPECT_EQ(r.status, 1) << cmd << ": " << r.out.substr(0, 300);
        std::string name = cmd == stats                              ? "talvex-stats"
                           : cmd.find("export") != std::string::npos ? "talvex-export"
                                                                     : "talvex-report";
        EXPECT_EQ(r.err, name + ": " + why) << cmd;
    }
    EXPECT_FALSE(exists(d + "/r.html"));
    // the navigation file of the day beside the fixes of the day
    put(d + "/xx.93n", own);
    talvex(d, {"", "n", "a", "xx.93n"});
    ran r = run(d, stats + " xx.93f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}
