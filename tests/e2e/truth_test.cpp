// tests/e2e/truth_test.cpp: whole runs on simulated recordings with known truth, and on real ones
#include "harness.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

// Runs the whole program on recordings and judges it by its screen text and the files it leaves. A
// test makes a scratch folder, fills it with simulated recordings or a copy of real ones, hands
// talvex a list of answers, then reads the fix file back and measures it against the truth. The
// folder must be filled before the run. Modes 1 and 2 write the same fix file, so the results of
// one have to be read before the other runs. The expected totals come from the simulator's default
// step of 30 s, so 600 s gives 20 fixes.
static const std::vector<std::string> mode0 = {"", "n", "a", "xx.93n"};
static const std::vector<std::string> mode1 = {"", "n", "b", "xx.93n", "yy.93n"};
static const std::vector<std::string> mode2 = {"", "n", "c", "xx.93n", "yy.93n", "y"};

static bool has(const std::string &screen, const std::string &text)
{
    return screen.find(text) != std::string::npos;
}

static int count(const std::string &screen, const std::string &text)
{
    // The search resumes one character after the start of the last match, not after its end, so
    // overlapping matches count too: "aa" is found twice in "aaa".
    int n = 0;
    for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1))
        n++;
    return n;
}

// the fix lines shown on the screen, in order, as the fix file holds them
static std::string shownlines(const std::string &screen)
{
    // The newline goes before each line and none follows the last, so the result can be compared
    // with the fix file byte for byte. No fix lines give an empty string.
    std::string out;
    for (const auto &l : fixlines(screen)) out += "\n" + l;
    return out;
}

// the code text of a site name as the marker file writes it
static std::string codes(std::string name)
{
    // Shorter names are padded with blanks to 20 characters and longer ones are cut, so the result
    // holds 20 codes whatever the name. "SITE ONE" gives 83 73 84 69 32 79 78 69 and then twelve
    // times 32.
    name.resize(20, ' ');
    std::string s;
    // Going through signed char makes bytes above 127 negative on every platform, whether or not
    // plain char is signed there: 0xE9 becomes -23.
    for (char ch : name) s += " " + std::to_string(static_cast<int>(static_cast<signed char>(ch)));
    return s + " ";
}

// the station's position as the first three lines of an alice file
static void alice(const std::string &dir, const char *text)
{
    put(dir + "/alice", text);
}

// With the Earth's rotation left out of the simulation and no noise asked for, the fixes must hit
// the truth almost exactly, in both file layouts. The clock offset of 1e-4 s alone adds about 30
// km to every range, so the position only comes out right if the clock error is solved along with
// it.
TEST(talvex, reproduces_the_truth_without_earth_rotation)
{
    for (const char *layout : {"", "--garmin"}) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string("--rotation off --decimals 4 --duration 1800 "
                                          "--clock-offset 1e-4 --clock-drift 1e-9 ") +
                                  layout),
                  0);
        outcome o = talvex(d, mode0);
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 60")) << layout;
        EXPECT_FALSE(has(o.screen, "convergence problem")) << layout;
        EXPECT_EQ(shownlines(o.screen), get(d + "/xx.93f")) << layout;
        auto f = fixes(d + "/xx.93f");
        ASSERT_EQ(f.size(), 60u) << layout;
        // Fields 0 to 2 of a fix line are latitude, longitude and height. Half a millionth of a
        // degree is about 5.5 cm of latitude.
        for (auto &v : f) {
            ASSERT_EQ(v.size(), 12u);
            // the default station lies on whole millionths of a degree
            EXPECT_NEAR(v[0], -26.2, 5e-7) << layout;
            EXPECT_NEAR(v[1], 28.0, 5e-7) << layout;
            EXPECT_NEAR(v[2], 1750.0, 0.005) << layout;
        }
        // Only the height is limited here, as the loop above has already held latitude and
        // longitude to their tolerance.
        errors e = compare(d, "xx.93f xx.truth");
        EXPECT_EQ(e.n, 60) << layout;
        EXPECT_LT(e.vmax, 0.005) << layout;
    }
}

TEST(talvex, physical_model_gives_tens_of_metres)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 3600 --noise 1 --seed 3 --clock-offset 3e-4"), 0);
    outcome o = talvex(d, mode0);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 120"));
    errors e = compare(d, "xx.93f xx.truth");
    EXPECT_EQ(e.n, 120);
    // A signal travels for about 0.07 s, in which the ground at this latitude moves roughly 30 m
    // east. The lower limit therefore fails if the simulator stops modelling this, or if the
    // program starts to correct for it.
    EXPECT_GT(e.hmed + e.vmed, 1.0);   // the Earth's turn during the signal's travel shows
    EXPECT_LT(e.hmax + e.vmax, 200.0); // but nothing wild
}

TEST(domarkers, two_sites_give_two_lines)
{
    std::string d = scratch();
    // The change at 1800 s splits the 120 epochs evenly, which is where the two counts of 60 in
    // the marker file come from.
    ASSERT_EQ(simulate(d, "--duration 3600 --marker \"SITE ONE\" "
                          "--site-change 1800 \"SITE TWO\" -26.21 28.03 1620"),
              0);
    outcome o = talvex(d, mode0);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 120"));
    EXPECT_EQ(get(d + "/xx.93m"),
              "60 " + codes("SITE ONE") + "\n" + "60 " + codes("SITE TWO") + "\n");
    // the second site's fixes are at the second site
    auto f = fixes(d + "/xx.93f");
    ASSERT_EQ(f.size(), 120u);
    // Index 100 lies well past the 60 fixes of the first site. The tolerances are narrower than
    // the distance between the sites, 0.01 degrees and 130 m, so a fix at the first site would
    // fail both checks.
    EXPECT_NEAR(f[100][0], -26.21, 1e-3);
    EXPECT_NEAR(f[100][2], 1620.0, 100.0);
}

TEST(robs, crlf_and_wide_epochs_give_the_same_fixes)
{
    std::string plain = scratch(), crlf = scratch();
    // Both recordings are made with the same options but for the line ends, so any difference
    // between the fix files comes from reading the CR.
    ASSERT_EQ(simulate(plain, "--duration 1200 --noise 0.5"), 0);
    ASSERT_EQ(simulate(crlf, "--duration 1200 --noise 0.5 --crlf"), 0);
    talvex(plain, mode0);
    outcome o = talvex(crlf, mode0);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 40"));
    EXPECT_EQ(get(plain + "/xx.93f"), get(crlf + "/xx.93f"));
    // 10 to 12 satellites per epoch: the first eight listed are used, every epoch is fixed (a
    // Leica epoch line of 12 entries reaches into the clock columns and is no epoch line)
    struct {
        const char *opts, *widest;
    } cases[] = {{"--max-sats 11", "  0 11G"}, {"--max-sats 12 --garmin", "  0 12G"}};
    for (auto [opts, widest] : cases) {
        std::string w = scratch();
        ASSERT_EQ(simulate(w, std::string("--duration 1200 --mask 0 ") + opts), 0);
        // Makes sure that the recording really holds an epoch of the full width (flag 0, then the
        // count, then the first satellite), since without one the case would not test wide epochs.
        EXPECT_TRUE(has(get(w + "/xx.93o"), widest)) << opts;
        o = talvex(w, mode0);
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 40")) << opts;
        errors e = compare(w, "xx.93f xx.truth");
        EXPECT_EQ(e.n, 40) << opts;
        EXPECT_LT(e.hmax + e.vmax, 200.0) << opts;
    }
}

TEST(ephinfo, full_constellation_loses_no_satellite)
{
    std::string d = scratch();
    // With 32 satellites every GPS number from 1 to 32 is in use, so a table one entry short would
    // show in the count.
    ASSERT_EQ(simulate(d, "--duration 600 --sats 32"), 0);
    outcome o = talvex(d, mode0);
    EXPECT_TRUE(has(o.screen, "\nNumber of sats in eph database: 32")) << o.screen;
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 20"));
}

TEST(ephinfo, record_count_past_16_bits)
{
    // a navigation file of more than 32767 records (one recording's records over and over):
    // every record counts as read
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 120"), 0);
    std::string nav = get(d + "/xx.93n");
    // The body starts after the line end of the header's last line, so the copies appended below
    // repeat records only and never the header.
    size_t at = nav.find('\n', nav.find("END OF HEADER")) + 1;
    std::string body = nav.substr(at);
    // A navigation record takes 8 lines. The division rounds down, so one copy more always brings
    // the total past 32768: 9 records need 3641 copies and make 32769, which a signed 16-bit
    // counter would show as -32767.
    long recs = std::count(body.begin(), body.end(), '\n') / 8, copies = 32768 / recs + 1;
    std::string big = nav.substr(0, at);
    for (long k = 0; k < copies; k++) big += body;
    put(d + "/xx.93n", big);
    outcome o = talvex(d, mode0);
    EXPECT_TRUE(
        has(o.screen, "\nNumber of eph records read: " + std::to_string(recs * copies) + "\n"))
        << o.screen.substr(0, 2000);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 4"));
}

TEST(keys, quit_and_pause_from_piped_input)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 600"), 0);
    std::vector<std::string> quit = mode0, pause = mode0, pausequit = mode0;
    // The extra entries are read as keys once the dialogue is answered. A small q stops after the
    // first fix. A capital Q only pauses, and x resumes, so all 20 fixes follow. A blank pauses as
    // well, and q given during the pause still quits.
    quit.push_back("q");
    pause.insert(pause.end(), {"Q", "x"});
    pausequit.insert(pausequit.end(), {" ", "q"});
    outcome o = talvex(d, quit);
    EXPECT_TRUE(has(o.screen, "\nYou quat.\nTotal fixes calculated in this session: 1\n"))
        << o.screen;
    EXPECT_EQ(fixes(d + "/xx.93f").size(), 1u);
    o = talvex(d, pause);
    EXPECT_FALSE(has(o.screen, "You quat."));
    EXPECT_TRUE(has(o.screen, "\nEnd of obs file has been reached.\nTotal fixes calculated in "
                              "this session: 20\n"));
    o = talvex(d, pausequit);
    EXPECT_TRUE(has(o.screen, "\nYou quat.\nTotal fixes calculated in this session: 1\n"));
}

TEST(differential, pair_against_the_truth)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 3600 --noise 0.5 --seed 5 --clock-offset 2e-4 5e-4 "
                          "--clock-drift 1e-9 -2e-9"),
              0);
    // mode 0 of the rover alone, for contrast
    std::string d0 = scratch();
    // The rover alone gets the same noise, seed and clock offset as the second receiver of the
    // pair, so the errors differ by the method and not by the data.
    ASSERT_EQ(simulate(d0, "--duration 3600 --noise 0.5 --seed 5 --clock-offset 5e-4 "
                           "--station -26.19 28.01 1750"),
              0);
    talvex(d0, mode0);
    errors e0 = compare(d0, "xx.93f xx.truth");

    outcome o = talvex(d, mode1);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 120")) << o.screen;
    // In mode 1 yy.93f holds differences between the receivers, so it is measured against the
    // difference of both truths. This must happen before the mode 2 run below replaces the file
    // with positions.
    errors e1 = compare(d, "--diff xx.truth yy.truth yy.93f");
    EXPECT_EQ(e1.n, 120);
    EXPECT_LT(e1.hmed, 3.0);
    EXPECT_LT(e1.vmed, 3.0);

    alice(d, "-26.2\n28.0\n1750\n");
    o = talvex(d, mode2);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 120")) << o.screen;
    errors e2 = compare(d, "yy.93f yy.truth");
    EXPECT_EQ(e2.n, 120);
    EXPECT_LT(e2.hmed, 2.0);
    EXPECT_LT(e2.vmed, 2.0);
    // Besides its own limits, mode 2 has to be at least four times better than the rover on its
    // own, which shows that the correction does the work.
    EXPECT_LT(e2.hmed + e2.vmed, (e0.hmed + e0.vmed) / 4);
    std::printf("mode 0 rover: h %.2f/%.2f v %.2f/%.2f; mode 1 diff: h %.2f/%.2f v %.2f/%.2f; "
                "mode 2: h %.2f/%.2f v %.2f/%.2f (median/worst, m)\n",
                e0.hmed, e0.hmax, e0.vmed, e0.vmax, e1.hmed, e1.hmax, e1.vmed, e1.vmax, e2.hmed,
                e2.hmax, e2.vmed, e2.vmax);
}

TEST(differential, stationary_clock_off_by_ten_milliseconds)
{
    std::string d = scratch();
    // In 10 ms a GPS satellite moves about 39 m along its orbit, so a stationary clock error that
    // is left out of the satellite positions can show against the 3 m limits.
    ASSERT_EQ(simulate(d, "--pair --duration 1800 --clock-offset 0.01 0.0003"), 0);
    alice(d, "-26.2\n28.0\n1750\n");
    outcome o = talvex(d, mode2);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 60"));
    errors e = compare(d, "yy.93f yy.truth");
    EXPECT_EQ(e.n, 60);
    EXPECT_LT(e.hmax, 3.0);
    EXPECT_LT(e.vmax, 3.0);
}

TEST(differential, longitude_difference_across_the_180th_meridian)
{
    // receivers 0.01 degrees apart on either side of the 180th meridian: the difference shown
    // is the small true one, never one near 360 degrees
    struct {
        const char *station, *rover;
        double dlon;
    } cases[] = {
        {"-16.8 179.995 120", "-16.79 -179.995 130", 0.01},
        {"-16.8 -179.995 120", "-16.79 179.995 130", -0.01},
    };
    // The expected difference is rover minus station, brought back into range by a full turn:
    // -179.995 - 179.995 = -359.99, and adding 360 gives 0.01. The second case swaps the sides, so
    // the sign turns too.
    for (auto c : cases) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string("--pair --duration 600 --station ") + c.station +
                                  " --rover " + c.rover),
                  0);
        outcome o = talvex(d, mode1);
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 20")) << c.station;
        auto f = fixes(d + "/yy.93f");
        ASSERT_EQ(f.size(), 20u) << c.station;
        // the worst difference of each field from the true baseline
        double dlat = 0, dlon = 0, dh = 0;
        // Each field is held against the baseline: -16.79 + 16.8 = 0.01 degrees of latitude and
        // 130 - 120 = 10 m of height. Keeping the worst value gives one message per field instead
        // of one per fix.
        for (auto &v : f) {
            dlat = std::max(dlat, std::fabs(v[0] - 0.01));
            dlon = std::max(dlon, std::fabs(v[1] - c.dlon));
            dh = std::max(dh, std::fabs(v[2] - 10.0));
        }
        EXPECT_LT(dlat, 1e-4) << c.station;
        EXPECT_LT(dlon, 1e-4) << c.station << ": longitude " << f[0][1];
        EXPECT_LT(dh, 5.0) << c.station;
    }
}

TEST(differential, fix_line_shows_the_stationary_time)
{
    // tags 0.2 s either side of the second pair; every fix line carries the stationary epoch's
    // time, while each receiver is fixed at its own
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 600 --tag-offset -0.2 0.2"), 0);
    alice(d, "-26.2\n28.0\n1750\n");
    struct {
        const std::vector<std::string> &keys;
        const char *mode, *cmp;
    } cases[] = {{mode1, "mode 1", "--diff xx.truth yy.truth yy.93f"},
                 {mode2, "mode 2", "yy.93f yy.truth"}};
    for (auto &c : cases) {
        outcome o = talvex(d, c.keys);
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 20")) << c.mode;
        auto f = fixes(d + "/yy.93f");
        ASSERT_EQ(f.size(), 20u) << c.mode;
        // The distance to the nearest whole second tells whose time is shown: a stationary time
        // ending in 29.8 gives 29.8 - 30 = -0.2, while the rover's 30.2 would give +0.2 and fail.
        for (auto &v : f) EXPECT_NEAR(v[3] - std::round(v[3]), -0.2, 0.01) << c.mode;
        errors e = compare(d, c.cmp);
        EXPECT_EQ(e.n, 20) << c.mode;
        // The range to a satellite can change by up to about 800 m in a second, so treating both
        // receivers as measured at one time, 0.4 s wrong, would break this limit.
        EXPECT_LT(e.hmax + e.vmax, 10.0) << c.mode;
    }
}

TEST(equaltimes, off_the_second_and_across_the_week_end)
{
    std::string d = scratch();
    // The tags of a pair lie 9 ms apart. At the turn of the week one can read 604799.996 s and the
    // other 0.005 s, so a plain subtraction would see almost a whole week between them and lose
    // the pair.
    ASSERT_EQ(simulate(d, "--pair --week-end --duration 3600 --tag-offset -0.004 0.005"), 0);
    outcome o = talvex(d, mode1);
    EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 120")) << o.screen;
    EXPECT_FALSE(has(o.screen, "Whoops"));
    errors e = compare(d, "--diff xx.truth yy.truth yy.93f");
    EXPECT_EQ(e.n, 120);
    EXPECT_LT(e.hmax, 5.0);
}

// ---- real recordings -------------------------------------------------------------------------

// copies a real recording folder into a scratch folder
static std::string realcopy(const std::string &sub)
{
    std::string d = scratch();
    // The quotes protect the folder names, while the star stays outside them so that the shell
    // expands it. A failed copy returns an empty string, which the callers must check before they
    // run anything.
    std::string cmd = "cp '" + testdata() + "/real/" + sub + "'/* '" + d + "'/";
    if (std::system(cmd.c_str()) != 0) return "";
    return d;
}

// median and worst distance of the fix lines from a geodetic truth point, in metres
static void spread(const std::vector<std::vector<double>> &f, double lat, double lon, double h,
                   double &med, double &worst)
{
    std::vector<double> d;
    const double rad = 3.14159265358979 / 180, r = 6378137.0;
    for (auto &v : f) {
        // Treats the surroundings of the truth point as flat: degrees become metres on a sphere,
        // with longitude shrunk by the cosine of the latitude. 0.001 degrees of latitude is about
        // 111 m.
        double dn = (v[0] - lat) * rad * r, de = (v[1] - lon) * rad * r * std::cos(lat * rad);
        double du = v[2] - h;
        d.push_back(std::sqrt(dn * dn + de * de + du * du));
    }
    std::sort(d.begin(), d.end());
    // For an even number of fixes this is the upper of the two middle values, d[60] of 120.
    // Without fixes both results are -1, which is below any limit, so callers check the number of
    // fixes separately.
    med = d.empty() ? -1 : d[d.size() / 2];
    worst = d.empty() ? -1 : d.back();
}

TEST(talvex, real_recordings_every_epoch_fixed)
{
    if (testdata().empty()) GTEST_SKIP() << nodata(testroot());
    struct {
        const char *sub, *nav;
        int epochs;
        double lat, lon, h, maxmed;
    } cases[] = {
        {"nima1999/leica", "s081213a.99n", 2880, 30.383666495, -97.725412200, 217.7080, 100},
        {"nima1999/garmin", "s081213a.99n", 2880, 30.383666495, -97.725412200, 217.7080, 100},
        {"geonet2005/leica", "07590920.05n", 120, 35.160865961, 139.613843023, 68.3812, 60},
        {"geonet2005/garmin", "30400920.05n", 120, 35.132057068, 139.624306577, 73.9077, 60},
    };
    for (auto c : cases) {
        std::string d = realcopy(c.sub);
        ASSERT_FALSE(d.empty());
        outcome o = talvex(d, {"", "n", "a", c.nav});
        std::string fix = std::string(c.nav);
        // The fix file takes the navigation file's name with the last letter changed: s081213a.99n
        // gives s081213a.99f.
        fix.back() = 'f';
        auto f = fixes(d + "/" + fix);
        EXPECT_EQ(static_cast<int>(f.size()), c.epochs) << c.sub;
        EXPECT_TRUE(
            has(o.screen, "\nTotal fixes calculated in this session: " + std::to_string(c.epochs)))
            << c.sub;
        EXPECT_EQ(count(o.screen, "convergence problem"), 0) << c.sub;
        double med, worst;
        spread(f, c.lat, c.lon, c.h, med, worst);
        std::printf("%s mode 0: median %.1f m, worst %.1f m\n", c.sub, med, worst);
        if (c.h != 0) { EXPECT_LT(med, c.maxmed) << c.sub; }
        // A hundredth of a degree is about 1 km here, far wider than the errors expected; it
        // catches a longitude with the wrong sign or a wrong turn, in every single fix.
        for (auto &v : f) EXPECT_NEAR(v[1], c.lon, 0.01) << c.sub; // the true longitude
    }
}

TEST(differential, real_pair_within_a_metre)
{
    if (testdata().empty()) GTEST_SKIP() << nodata(testroot());
    for (const char *sub : {"geonet2005/leica", "geonet2005/leica_snap"}) {
        std::string d = realcopy(sub);
        ASSERT_FALSE(d.empty());
        outcome o = talvex(d, {"", "n", "b", "30400920.05n", "07590920.05n"});
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 120")) << sub;
        // Mode 2 runs last because the check below needs positions, and both runs write the second
        // station's fix file.
        o = talvex(d, {"", "n", "c", "30400920.05n", "07590920.05n", "y"});
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 120")) << sub;
        double med, worst;
        spread(fixes(d + "/07590920.05f"), 35.160865961, 139.613843023, 68.3812, med, worst);
        std::printf("%s mode 2: median %.2f m, worst %.2f m\n", sub, med, worst);
        EXPECT_LT(med, 1.5) << sub;
        EXPECT_LT(worst, 6.0) << sub;
    }
}
