// tests/e2e/solver_test.cpp: the all-in-view solver (--solver wls) on simulated recordings of
// known truth: the truth reached in every mode, what smoothing and the test gain against noise,
// multipath, slips and a faulty satellite, and the same bytes for every thread count
#include "harness.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// the PRNs of the first epoch of an observation file (its first line led by a two-digit year
// and holding G entries after column 32)
static std::vector<int> firstsats(const std::string &obs)
{
    std::vector<int> prn;
    bool body = false;
    for (const std::string &l : linesof(obs)) {
        if (!body) {
            body = has(l, "END OF HEADER");
            continue;
        }
        if (l.size() < 35 || l[32] != 'G') continue;
        for (size_t at = 32; at + 2 < l.size() && l[at] == 'G'; at += 3)
            prn.push_back(std::stoi(l.substr(at + 1, 2)));
        break;
    }
    return prn;
}

// a number of the summary's text: the word that follows key
static double after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + key.size());
}

TEST(wls, reaches_the_truth_in_every_mode)
{
    // the simulator's atmosphere, the Earth turning, no noise, eleven satellites on two
    // frequencies (one on the Garmin layout): every fix on the truth, in all three modes. On one
    // frequency the smoothing lags behind the code as the ionosphere changes (by twice the
    // change over its window): exact without it, within centimetres with it
    for (const char *layout : {"", " --garmin", " --garmin --smooth 0"}) {
        std::string d = scratch();
        std::string lay = layout, smooth;
        if (lay.find(" --smooth") != std::string::npos)
            smooth = lay.substr(lay.find(" --smooth")), lay = lay.substr(0, lay.find(" --smooth"));
        ASSERT_EQ(simulate(d, "--pair --atmosphere --decimals 4 --duration 1800 --max-sats 11 "
                              "--start \"1993 04 20 08 00 00\" --clock-offset 2e-4 -3e-4 "
                              "--clock-drift 1e-9" +
                                  lay),
                  0);
        bool lag = lay == " --garmin" && smooth.empty();
        struct {
            const char *what, *args, *cmp;
        } cases[] = {
            {"mode a", "-a xx.93n", "xx.93f xx.truth"},
            {"mode a, rover", "-a yy.93n", "yy.93f yy.truth"},
            {"mode b", "-b xx.93n yy.93n", "--diff xx.truth yy.truth yy.93f"},
            {"mode c", "-c xx.93n yy.93n --station -26.2 28 1750", "yy.93f yy.truth"},
        };
        for (auto c : cases) {
            std::string what = std::string(c.what) + layout;
            scripted s =
                talvexargs(d, std::string(c.args) + " --solver wls -q --force --summary" + smooth);
            EXPECT_EQ(s.status, 0) << what << s.err;
            EXPECT_TRUE(has(s.out, "Total fixes calculated in this session: 60\n")) << what;
            EXPECT_FALSE(has(s.out, "convergence problem")) << what;
            errors e = compare(d, c.cmp);
            EXPECT_EQ(e.n, 60) << what;
            EXPECT_LT(e.hmax, lag ? 0.1 : 0.01) << what;
            EXPECT_LT(e.vmax, lag ? 0.25 : 0.01) << what;
            // every satellite in view, not four
            EXPECT_GT(after(s.err, "satellites in the fixes: "), 60 * 7) << what << s.err;
            EXPECT_TRUE(has(s.err, "residual test: 0 satellites excluded")) << what << s.err;
        }
    }
}

TEST(wls, smoothing_and_all_in_view_against_noise_and_multipath)
{
    // half a metre of noise and a metre of multipath on every code: the four of least GDOP
    // (corrected) are metres out; every satellite brings it down, smoothing further still
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--atmosphere --duration 7200 --max-sats 11 --noise 0.5 "
                          "--multipath 1.0 --seed 3 --start \"1993 04 20 08 00 00\""),
              0);
    talvexargs(d, "-a xx.93n -q --models --force");
    errors four = compare(d, "xx.93f xx.truth");
    talvexargs(d, "-a xx.93n -q --solver wls --smooth 0 --force");
    errors raw = compare(d, "xx.93f xx.truth");
    talvexargs(d, "-a xx.93n -q --solver wls --force");
    errors wls = compare(d, "xx.93f xx.truth");
    EXPECT_EQ(wls.n, 240);
    EXPECT_EQ(wls.bad, 0);
    EXPECT_LT(raw.vmed, 0.7 * four.vmed) << four.vmed << " " << raw.vmed;
    EXPECT_LT(wls.vmed, 0.5 * raw.vmed) << raw.vmed << " " << wls.vmed;
    EXPECT_LT(wls.hmed, 0.5 * raw.hmed) << raw.hmed << " " << wls.hmed;
    EXPECT_LT(wls.vmed, 0.4);
}

TEST(wls, excludes_the_faulty_satellite)
{
    // one satellite's ranges forty metres long for twenty minutes (a clock fault: codes and
    // phases alike, so smoothing follows it): the test finds it in every epoch of the fault and
    // the fixes stay on the truth; without the test they are metres out
    std::string d = scratch();
    ASSERT_EQ(
        simulate(d, "--atmosphere --duration 3600 --max-sats 11 --mask 5 --noise 0.3 --seed 5"), 0);
    std::vector<int> prn = firstsats(d + "/xx.93o");
    ASSERT_GE(prn.size(), 8u);
    int bad = prn[prn.size() / 2];
    d = scratch();
    ASSERT_EQ(
        simulate(d, "--atmosphere --duration 3600 --max-sats 11 --mask 5 --noise 0.3 --seed 5 "
                    "--fault 1200 " +
                        std::to_string(bad) + " 40 2400"),
        0);
    scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary --force");
    errors on = compare(d, "xx.93f xx.truth");
    char key[32];
    std::snprintf(key, sizeof key, "G%02d ", bad);
    EXPECT_GE(after(s.err, key), 38) << s.err; // the fault's 40 epochs, give or take its ends
    EXPECT_EQ(on.bad, 0);
    EXPECT_LT(on.vmax, 3.0) << on.vmax;
    std::string j = talvexargs(d, "-a xx.93n -q --solver wls --summary=json --force").err;
    EXPECT_TRUE(has(j, "\"fde\": {\"false_alarm\": 0.001, \"excluded\": ")) << j;
    talvexargs(d, "-a xx.93n -q --solver wls --fde off --force");
    errors off = compare(d, "xx.93f xx.truth");
    EXPECT_GT(off.vmax, 2 * on.vmax) << off.vmax << " " << on.vmax;
}

TEST(wls, starts_the_filters_again_on_slips)
{
    // a hundred cycles on L1 alone (the code jumps from its smoothed value) and five cycles
    // (the geometry-free phase jumps): each filter starts again, and the fixes after the slips
    // stay on the truth; a filter that carried a slip would put them metres out for minutes
    std::string d = scratch();
    ASSERT_EQ(
        simulate(d, "--atmosphere --duration 3600 --max-sats 11 --mask 5 --noise 0.3 --seed 9"), 0);
    std::vector<int> prn = firstsats(d + "/xx.93o");
    ASSERT_GE(prn.size(), 8u);
    std::string slips = " --slip 900 " + std::to_string(prn[1]) + " 100 0 --slip 1800 " +
                        std::to_string(prn[5]) + " 5 0 --slip 2400 " + std::to_string(prn[7]) +
                        " 0 3";
    d = scratch();
    ASSERT_EQ(
        simulate(d, "--atmosphere --duration 3600 --max-sats 11 --mask 5 --noise 0.3 --seed 9" +
                        slips),
        0);
    scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary --force");
    EXPECT_TRUE(has(s.err, ": 3 on a slip,")) << s.err;
    errors e = compare(d, "xx.93f xx.truth");
    EXPECT_EQ(e.bad, 0);
    EXPECT_LT(e.vmax, 2.5) << e.vmax;
    EXPECT_LT(e.hmax, 1.5) << e.hmax;
}

TEST(wls, the_same_bytes_for_every_thread_count)
{
    // noise, multipath, a gap, a slip and a fault: the fix files and the summaries of every
    // thread count are those of one thread
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --atmosphere --duration 3600 --interval 5 --max-sats 11 "
                          "--noise 0.5 --multipath 0.5 --gap 600 700 yy --slip 1500 5 50 0 "
                          "--fault 2000 9 30 2600"),
              0);
    const char *modes[] = {"-a xx.93n", "-b xx.93n yy.93n",
                           "-c xx.93n yy.93n --station -26.2 28 1750"};
    for (const char *m : modes) {
        std::string fix = m[1] == 'a' ? "/xx.93f" : "/yy.93f";
        std::string one, sum1;
        for (int th : {1, 2, 3, 8, 16}) {
            scripted s =
                talvexargs(d, std::string(m) + " -q --force --solver wls --summary --threads " +
                                  std::to_string(th));
            std::string sum = s.err.substr(0, s.err.find("processing: "));
            std::string f = get(d + fix);
            if (th == 1) {
                one = f, sum1 = sum;
                EXPECT_GT(f.size(), 1000u) << m;
                continue;
            }
            EXPECT_EQ(f, one) << m << " threads " << th;
            EXPECT_EQ(sum, sum1) << m << " threads " << th;
        }
    }
}

TEST(wls, options_belong_to_the_solver)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 120"), 0);
    struct {
        const char *args, *why;
    } cases[] = {
        {"-a xx.93n --smooth 100", "talvex: --smooth, --iono, --weights and --fde belong to"},
        {"-a xx.93n --iono free", "talvex: --smooth, --iono, --weights and --fde belong to"},
        {"-a xx.93n --solver", "talvex: --solver needs a value"},
        {"-a xx.93n --solver best", "talvex: --solver takes gdop or wls: best"},
        {"-a xx.93n --solver wls --smooth -1", "talvex: --smooth takes seconds from 0 to 86400"},
        {"-a xx.93n --solver wls --smooth 1e9", "talvex: --smooth takes seconds from 0 to"},
        {"-a xx.93n --solver wls --iono dual", "talvex: --iono takes auto, model, scaled or free"},
        {"-a xx.93n --solver wls --weights snr", "talvex: --weights takes equal or model: snr"},
        {"-a xx.93n --solver wls --fde yes", "talvex: --fde takes off or on: yes"},
    };
    for (auto c : cases) {
        scripted s = talvexargs(d, c.args);
        EXPECT_EQ(s.status, 2) << c.args;
        EXPECT_EQ(s.err.rfind(c.why, 0), 0u) << c.args << "\n" << s.err;
        EXPECT_FALSE(exists(d + "/xx.93f")) << c.args;
    }
    // the default solver by name is the program without the option, byte for byte
    talvexargs(d, "-a xx.93n -q --force");
    std::string plain = get(d + "/xx.93f");
    talvexargs(d, "-a xx.93n -q --solver gdop --force");
    EXPECT_EQ(get(d + "/xx.93f"), plain);
}
