// tests/e2e/models_test.cpp: the signal corrections of --models and the raised elevation mask,
// on simulated recordings with the atmosphere in them and on real ones
#include "harness.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

static int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

static const char *noion = "No ION ALPHA/BETA in the navigation file header";

TEST(models, reproduce_the_truth_in_every_mode)
{
    // the simulator's own delays (ionosphere near midday at the station, troposphere,
    // relativistic clock term, group delay), the Earth turning, no noise: every fix on the truth
    // to the centimetre; without the corrections mode a is tens of metres off
    for (const char *layout : {"", " --garmin"}) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string("--pair --atmosphere --decimals 4 --duration 1800 "
                                          "--start \"1993 04 20 08 00 00\" --clock-offset 2e-4 "
                                          "-3e-4 --clock-drift 1e-9") +
                                  layout),
                  0);
        ASSERT_TRUE(has(get(d + "/xx.93n"), "ION ALPHA")) << layout;
        put(d + "/alice", "-26.2\n28.0\n1750\n");
        struct {
            const char *what, *args, *cmp;
        } cases[] = {
            {"mode a, station", "-a xx.93n", "xx.93f xx.truth"},
            {"mode a, rover", "-a yy.93n", "yy.93f yy.truth"},
            {"mode b", "-b xx.93n yy.93n", "--diff xx.truth yy.truth yy.93f"},
            {"mode c, alice", "-c xx.93n yy.93n --alice", "yy.93f yy.truth"},
            {"mode c, station", "-c xx.93n yy.93n --station -26.2 28 1750", "yy.93f yy.truth"},
        };
        for (auto c : cases) {
            std::string what = std::string(c.what) + layout;
            scripted s = talvexargs(d, std::string(c.args) + " --models -q --force");
            EXPECT_EQ(s.status, 0) << what;
            EXPECT_TRUE(has(s.out, "Total fixes calculated in this session: 60\n")) << what;
            EXPECT_FALSE(has(s.out, "convergence problem")) << what;
            EXPECT_FALSE(has(s.out, noion)) << what;
            errors e = compare(d, c.cmp);
            EXPECT_EQ(e.n, 60) << what;
            // latitude and longitude are written to a millionth of a degree: the truths lie on
            // whole millionths, so the horizontal error is rounding only
            EXPECT_LT(e.hmax, 0.01) << what;
            EXPECT_LT(e.vmax, 0.01) << what;
        }
        talvexargs(d, "-a xx.93n -q --force");
        errors off = compare(d, "xx.93f xx.truth");
        EXPECT_GT(off.hmed, 20.0) << layout;
    }
}

TEST(models, modes_b_and_c_no_worse_than_without)
{
    // with noise, the differential modes gain a little from the corrections (the Earth's turn
    // differs between the two places) and lose nothing
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --atmosphere --duration 3600 --noise 0.5 --seed 7 "
                          "--start \"1993 04 20 08 00 00\" --clock-offset 1e-4 4e-4"),
              0);
    put(d + "/alice", "-26.2\n28.0\n1750\n");
    struct {
        const char *args, *cmp;
    } cases[] = {{"-b xx.93n yy.93n", "--diff xx.truth yy.truth yy.93f"},
                 {"-c xx.93n yy.93n --alice", "yy.93f yy.truth"}};
    for (auto c : cases) {
        talvexargs(d, std::string(c.args) + " -q --force");
        errors off = compare(d, c.cmp);
        talvexargs(d, std::string(c.args) + " -q --models --force");
        errors on = compare(d, c.cmp);
        EXPECT_EQ(on.n, 120) << c.args;
        EXPECT_LE(on.hmed + on.vmed, off.hmed + off.vmed + 0.01) << c.args;
        EXPECT_LE(on.hmax + on.vmax, off.hmax + off.vmax + 0.01) << c.args;
        std::printf("%s: median h %.3f v %.3f, worst h %.3f v %.3f; with --models %.3f %.3f, "
                    "%.3f %.3f (m)\n",
                    c.args, off.hmed, off.vmed, off.hmax, off.vmax, on.hmed, on.vmed, on.hmax,
                    on.vmax);
    }
}

TEST(models, without_ionosphere_coefficients)
{
    // a header without them: the fixes go without the ionosphere, and the screen says so once,
    // the summary too; a pair takes them from the roving unit's header when the station's lacks
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 600"), 0);
    ASSERT_FALSE(has(get(d + "/xx.93n"), "ION ALPHA"));
    scripted s = talvexargs(d, "-a xx.93n --models --summary --force");
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(count(s.out, noion), 1) << s.out;
    EXPECT_TRUE(has(s.out, "\nTotal fixes calculated in this session: 20"));
    EXPECT_TRUE(has(s.err, "\ncorrections: Earth rotation, satellite clocks, troposphere, no "
                           "ionosphere (no ION ALPHA/BETA in the navigation file header)\n"))
        << s.err;
    s = talvexargs(d, "-b xx.93n yy.93n --models --summary=json --force");
    EXPECT_EQ(count(s.out, noion), 1);
    EXPECT_TRUE(has(s.err, "{\"mode\": \"b\", \"models\": true, \"ionosphere\": false, ")) << s.err;
    // without the option the summary does not mention the corrections
    s = talvexargs(d, "-a xx.93n --summary --force");
    EXPECT_FALSE(has(s.out, noion));
    EXPECT_FALSE(has(s.err, "corrections"));

    std::string p = scratch();
    ASSERT_EQ(simulate(p, "--pair --atmosphere --duration 600"), 0);
    std::string nav = get(p + "/xx.93n");
    for (const char *label : {"ION ALPHA", "ION BETA"}) {
        size_t at = nav.find(label);
        ASSERT_NE(at, std::string::npos);
        size_t from = nav.rfind('\n', at) + 1;
        nav.erase(from, nav.find('\n', at) + 1 - from);
    }
    put(p + "/xx.93n", nav);
    s = talvexargs(p, "-b xx.93n yy.93n --models --summary=json --force");
    EXPECT_FALSE(has(s.out, noion));
    EXPECT_TRUE(has(s.err, "\"ionosphere\": true")) << s.err;
    s = talvexargs(p, "-a xx.93n --models --force");
    EXPECT_EQ(count(s.out, noion), 1);
}

TEST(parseopts, models_and_mask)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 120"), 0);
    struct {
        const char *args, *why;
    } cases[] = {
        {"-a xx.93n --mask", "talvex: --mask needs a value (try --help)\n"},
        {"-a xx.93n --mask 4.9",
         "talvex: --mask takes degrees from 5 to below 90: 4.9 (try --help)\n"},
        {"-a xx.93n --mask 90",
         "talvex: --mask takes degrees from 5 to below 90: 90 (try --help)\n"},
        {"-a xx.93n --mask ten",
         "talvex: --mask takes degrees from 5 to below 90: ten (try --help)\n"},
        {"-a xx.93n --mask nan",
         "talvex: --mask takes degrees from 5 to below 90: nan (try --help)\n"},
        {"--models", "talvex: a mode is needed: -a, -b or -c (try --help)\n"},
        {"--mask 10", "talvex: a mode is needed: -a, -b or -c (try --help)\n"},
        {"-a xx.93n --mask=4", "talvex: --mask takes degrees from 5 to below 90: 4 (try --help)\n"},
        {"-a xx.93n --models=yes", "talvex: --models takes no value: --models=yes (try --help)\n"},
    };
    for (auto c : cases) {
        scripted s = talvexargs(d, c.args);
        EXPECT_EQ(s.status, 2) << c.args;
        EXPECT_EQ(s.err.rfind(c.why, 0), 0u) << c.args << "\n" << s.err;
        EXPECT_FALSE(exists(d + "/xx.93f")) << c.args;
    }
    scripted s = talvexargs(d, "--help");
    EXPECT_TRUE(has(s.out, "\n  --models ")) << s.out;
    EXPECT_TRUE(has(s.out, "\n  --mask DEG ")) << s.out;
}

TEST(maskselect, raised_mask)
{
    // satellites down to the horizon listed: a raised mask rejects those below it (from the
    // third epoch on, as the default one); the mask at its default changes nothing by a byte
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 3600 --mask 0 --max-sats 8"), 0);
    talvexargs(d, "-a xx.93n -q --force");
    std::string plain = get(d + "/xx.93f");
    talvexargs(d, "-a xx.93n -q --mask 5 --force");
    EXPECT_EQ(get(d + "/xx.93f"), plain);
    // the quiet screen leaves out the notes of the satellites rejected; the summary counts them
    auto rejected = [&](const char *args) {
        std::string err = talvexargs(d, args).err;
        const std::string key = "\nsatellites rejected on elevation: ";
        size_t at = err.find(key);
        return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + key.size());
    };
    int low = rejected("-a xx.93n -q --summary --force");
    int high = rejected("-a xx.93n -q --summary --mask 25 --force");
    EXPECT_GE(low, 0);
    EXPECT_GT(high, low + 100);
    EXPECT_NE(get(d + "/xx.93f"), plain);
    auto f = fixes(d + "/xx.93f");
    EXPECT_GT(f.size(), 100u);
}

// ---- real recordings ---------------------------------------------------------------------------

static std::string realcopy(const std::string &sub)
{
    std::string d = scratch();
    std::string cmd = "cp '" + testdata() + "/real/" + sub + "'/* '" + d + "'/";
    if (std::system(cmd.c_str()) != 0) return "";
    return d;
}

// median distance (m) of the fix lines from a geodetic truth point
static double median3d(const std::string &fixfile, double lat, double lon, double h)
{
    std::vector<double> d;
    const double rad = 3.14159265358979 / 180, r = 6378137.0;
    for (auto &v : fixes(fixfile)) {
        double dn = (v[0] - lat) * rad * r, de = (v[1] - lon) * rad * r * std::cos(lat * rad);
        d.push_back(std::sqrt(dn * dn + de * de + (v[2] - h) * (v[2] - h)));
    }
    if (d.empty()) return -1;
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}

TEST(models, real_recordings)
{
    if (testdata().empty()) GTEST_SKIP() << nodata(testroot());
    // one receiver: tens of metres become a few; Selective Availability on (1999, no ionosphere
    // coefficients in the header): no worse
    struct {
        const char *sub, *nav;
        double lat, lon, h, most;
        bool ion;
    } cases[] = {
        {"geonet2005/leica", "07590920.05n", 35.160865961, 139.613843023, 68.3812, 3.0, true},
        {"geonet2005/leica", "30400920.05n", 35.132057068, 139.624306577, 73.9077, 3.0, true},
        {"nima1999/leica", "s081213a.99n", 30.383666495, -97.725412200, 217.7080, 60.0, false},
    };
    for (auto c : cases) {
        std::string d = realcopy(c.sub);
        ASSERT_FALSE(d.empty());
        std::string fix = std::string(c.nav);
        fix.back() = 'f';
        talvexargs(d, std::string("-a ") + c.nav + " -q --force");
        double off = median3d(d + "/" + fix, c.lat, c.lon, c.h);
        scripted s = talvexargs(d, std::string("-a ") + c.nav + " -q --models --force");
        // -q: the screen's note of a missing ionosphere is a warning on standard error
        EXPECT_EQ(has(s.err, "talvex: warning: no ION ALPHA/BETA in the navigation file header"),
                  !c.ion)
            << c.nav << "\n"
            << s.err;
        double on = median3d(d + "/" + fix, c.lat, c.lon, c.h);
        std::printf("%s mode a: median %.2f m, with --models %.2f m\n", c.nav, off, on);
        EXPECT_LT(on, c.most) << c.nav;
        EXPECT_LT(on, off) << c.nav;
    }
    // the pair: differential fixes stay within a metre, no worse than without the corrections
    std::string d = realcopy("geonet2005/leica");
    ASSERT_FALSE(d.empty());
    talvexargs(d, "-c 30400920.05n 07590920.05n --alice -q --force");
    double off = median3d(d + "/07590920.05f", 35.160865961, 139.613843023, 68.3812);
    talvexargs(d, "-c 30400920.05n 07590920.05n --alice -q --models --force");
    double on = median3d(d + "/07590920.05f", 35.160865961, 139.613843023, 68.3812);
    std::printf("geonet2005 mode c: median %.2f m, with --models %.2f m\n", off, on);
    EXPECT_LT(on, 1.0);
    EXPECT_LE(on, off + 0.05); // the fix lines' own rounding: 0.1 m in latitude
}
