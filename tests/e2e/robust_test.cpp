// tests/e2e/robust_test.cpp: the all-in-view solver (--solver wls) under one fault each, on
// simulated recordings of known truth: an impossible navigation record, a gross code error, a
// receiver clock tens of milliseconds off, a bad second frequency, a geometry that exclusions
// take apart, a satellite under two PRNs; and the ionosphere's scale on a recording whose
// ionosphere the model overestimates or underestimates. Each epoch with four sound satellites must
// be fixed as well as the recording without the fault (or without the faulty satellite) fixes it.
#include "harness.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// the recording every case starts from: eleven channels, the atmosphere, noise, an hour at 30 s
static const char *base =
    "--atmosphere --duration 3600 --max-sats 11 --mask 5 --noise 0.3 --seed 5";

// the number of satellites of an epoch line of the simulator's RINEX 2 (count in columns 29..31)
static int satcount(const std::string &l)
{
    bool epoch = l.size() > 34 && l[0] == ' ' && l[28] == '0' && l[32] == 'G';
    return epoch ? std::atoi(l.substr(29, 3).c_str()) : -1;
}

// the PRNs of an epoch line
static std::vector<int> satsof(const std::string &l)
{
    std::vector<int> p;
    int n = satcount(l);
    for (int k = 0; k < n; k++) p.push_back(std::atoi(l.substr(33 + 3 * k, 2).c_str()));
    return p;
}

// the satellites the recording tracks in every epoch, in PRN order
static std::vector<int> everyepoch(const std::string &obs)
{
    std::map<int, int> count;
    int epochs = 0;
    bool body = false;
    for (const std::string &l : linesof(obs)) {
        if (!body) {
            body = has(l, "END OF HEADER");
            continue;
        }
        if (satcount(l) < 0) continue;
        epochs++;
        for (int p : satsof(l)) count[p]++;
    }
    std::vector<int> out;
    for (auto &c : count)
        if (c.second == epochs) out.push_back(c.first);
    return out;
}

// one of them (0 when there is none)
static int alwaystracked(const std::string &obs)
{
    std::vector<int> p = everyepoch(obs);
    return p.empty() ? 0 : p[0];
}

// The observation file in (the simulator's Leica layout, one line per satellite) into out with
// satellite prn taken out of every epoch (drop), or with its L2 and P2 written as zeros (nol2)
static void edited(const std::string &in, const std::string &out, int prn, bool drop)
{
    std::vector<std::string> ls = linesof(in), res;
    bool body = false;
    for (size_t i = 0; i < ls.size(); i++) {
        const std::string &l = ls[i];
        int n = body ? satcount(l) : -1;
        if (!body) body = has(l, "END OF HEADER");
        if (n < 0) {
            res.push_back(l);
            continue;
        }
        std::vector<int> p = satsof(l);
        std::string clock = l.size() > 68 ? l.substr(68) : "";
        std::vector<std::string> rows(ls.begin() + static_cast<long>(i) + 1,
                                      ls.begin() + static_cast<long>(i) + 1 + n);
        i += static_cast<size_t>(n);
        std::string head = l.substr(0, 29), list;
        std::vector<std::string> kept;
        for (int k = 0; k < n; k++) {
            std::string row = rows[static_cast<size_t>(k)];
            if (p[static_cast<size_t>(k)] == prn && drop) continue;
            if (p[static_cast<size_t>(k)] == prn) {
                row.resize(64, ' ');
                row.replace(32, 14, "         0.000");
                row.replace(48, 14, "         0.000");
            }
            char g[8];
            std::snprintf(g, sizeof g, "G%02d", p[static_cast<size_t>(k)]);
            list += g;
            kept.push_back(row);
        }
        char cnt[8];
        std::snprintf(cnt, sizeof cnt, "%3zu", kept.size());
        std::string line = head + cnt + list;
        if (!clock.empty()) {
            line.resize(68, ' ');
            line += clock;
        }
        res.push_back(line);
        for (auto &r : kept) res.push_back(r);
    }
    putlines(out, res);
}

// the 3-D error (m) of each fix line of a fix file against a simulator truth file, by the epoch's
// second of the week; NaN for a line that did not converge
static std::map<long, double> perepoch(const std::string &fix, const std::string &truth)
{
    std::map<long, std::array<double, 3>> tr;
    for (const std::string &l : linesof(truth)) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        double t, x, y, z;
        in >> t >> x >> y >> z;
        tr[std::lround(t)] = {x, y, z};
    }
    std::map<long, double> out;
    for (const auto &v : fixes(fix)) {
        if (v.size() != 12) continue;
        const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f), d = M_PI / 180;
        double s = std::sin(v[0] * d), N = a / std::sqrt(1 - e2 * s * s);
        double p[3] = {(N + v[2]) * std::cos(v[0] * d) * std::cos(v[1] * d),
                       (N + v[2]) * std::cos(v[0] * d) * std::sin(v[1] * d),
                       (N * (1 - e2) + v[2]) * s};
        auto it = tr.find(std::lround(v[3]));
        if (it == tr.end()) continue;
        double q = 0;
        for (int j = 0; j < 3; j++) q += (p[j] - it->second[j]) * (p[j] - it->second[j]);
        out[std::lround(v[3])] = std::sqrt(q); // NaN where the line is nan
    }
    return out;
}

static std::vector<double> valuesof(const std::map<long, double> &m)
{
    std::vector<double> v;
    for (auto &e : m) v.push_back(e.second);
    return v;
}

// a number of the summary's text: the word that follows key (-1 when key is not there)
static double after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + key.size());
}

static std::string gname(int prn)
{
    char b[8];
    std::snprintf(b, sizeof b, "G%02d", prn);
    return b;
}

TEST(wls, an_impossible_navigation_record_costs_only_its_satellite)
{
    // every record of one satellite garbled: the fixes are those of the recording without that
    // satellite, byte for byte, and the summary names the satellite and the field
    std::string ref = scratch();
    ASSERT_EQ(simulate(ref, base), 0);
    int bad = alwaystracked(ref + "/xx.93o");
    ASSERT_GT(bad, 0);
    edited(ref + "/xx.93o", ref + "/xx.93o", bad, true);
    talvexargs(ref, "-a xx.93n -q --solver wls");
    std::string want = get(ref + "/xx.93f");
    ASSERT_EQ(fixlines(want).size(), 120u);
    struct {
        const char *field, *value, *why;
    } cases[] = {
        {"e", "1.0", "(eccentricity)"},   {"e", "-0.5", "(eccentricity)"},
        {"idot", "1e5", "(orbit rates)"}, {"sqrta", "6000", "(orbit radius)"},
        {"af0", "0.5", "(clock)"},        {"crs", "1e6", "(harmonic corrections)"},
    };
    for (auto c : cases) {
        std::string what = std::string(c.field) + " " + c.value;
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string(base) + " --nav-fault " + std::to_string(bad) + " " +
                                  c.field + " " + c.value),
                  0);
        scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary");
        EXPECT_EQ(s.status, 0) << what;
        EXPECT_EQ(get(d + "/xx.93f"), want) << what;
        EXPECT_TRUE(
            has(s.err, "satellites left out for an impossible navigation record (epochs): " +
                           gname(bad) + " 120 " + c.why))
            << what << s.err;
        EXPECT_TRUE(has(s.err, "epochs with fewer than four usable satellites: 0")) << what;
    }
}

TEST(wls, a_gross_code_error_is_found_and_left_out)
{
    // one satellite's codes thousands of kilometres out for 100 epochs, in every mode: each epoch
    // is fixed as the recording without that satellite fixes it while the error lasts, as the
    // recording without the error fixes it before; the robust start names the satellite
    std::string d0 = scratch();
    ASSERT_EQ(simulate(d0, std::string(base) + " --pair"), 0);
    int bad = alwaystracked(d0 + "/yy.93o");
    ASSERT_GT(bad, 0);
    ASSERT_EQ(bad, alwaystracked(d0 + "/xx.93o"));
    std::string dropped = scratch();
    ASSERT_EQ(simulate(dropped, std::string(base) + " --pair"), 0);
    edited(dropped + "/xx.93o", dropped + "/xx.93o", bad, true);
    edited(dropped + "/yy.93o", dropped + "/yy.93o", bad, true);
    struct {
        const char *what, *args, *fix, *truth, *sim, *opts;
    } cases[] = {
        {"mode a, +10 000 km", "-a yy.93n", "yy.93f", "yy.truth", " 1e7 3600", ""},
        {"mode a, -5 000 km, mask 15", "-a yy.93n", "yy.93f", "yy.truth", " -5e6 3600",
         " --mask 15"},
        {"mode b, the rover's codes", "-b xx.93n yy.93n", "yy.93f", "", " 1e7 3600 yy", ""},
        {"mode c, the rover's codes", "-c xx.93n yy.93n --station -26.2 28 1750", "yy.93f",
         "yy.truth", " 1e7 3600 yy", ""},
    };
    for (auto c : cases) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string(base) + " --pair --code-error 600 " +
                                  std::to_string(bad) + c.sim),
                  0);
        std::string args = std::string(c.args) + " -q --solver wls --summary --force" + c.opts;
        scripted s = talvexargs(d, args);
        talvexargs(d0, args);
        talvexargs(dropped, args);
        EXPECT_EQ(s.status, 0) << c.what;
        std::vector<std::string> got = fixlines(get(d + "/" + c.fix));
        std::vector<std::string> clean = fixlines(get(d0 + "/" + c.fix));
        std::vector<std::string> without = fixlines(get(dropped + "/" + c.fix));
        ASSERT_EQ(got.size(), 120u) << c.what;
        ASSERT_EQ(clean.size(), 120u) << c.what;
        ASSERT_EQ(without.size(), 120u) << c.what;
        // the error starts 600 s in: epochs 0..19 as the clean recording, 20..119 without the
        // satellite (its fix line, its GDOP and its four satellites alike)
        for (size_t k = 0; k < got.size(); k++)
            EXPECT_EQ(got[k], k < 20 ? clean[k] : without[k]) << c.what << ", epoch " << k;
        EXPECT_EQ(after(s.err, "residual test: "), 100) << c.what << s.err;
        EXPECT_TRUE(has(s.err, "(" + gname(bad) + " 100), 100 of them gross errors")) << s.err;
        EXPECT_TRUE(has(s.err, "epochs with fewer than four usable satellites: 0")) << c.what;
        EXPECT_TRUE(has(s.err, "fixes: 120, of which 0 did not converge")) << c.what;
    }
    // in mode c an error of the satellite's own (at both receivers alike) cancels in the
    // station's corrections: the satellite stays, no epoch lost, none excluded
    std::string d = scratch();
    ASSERT_EQ(simulate(d, std::string(base) + " --pair --code-error 600 " + std::to_string(bad) +
                              " 1e7 3600"),
              0);
    std::string args = "-c xx.93n yy.93n --station -26.2 28 1750 -q --solver wls --summary --force";
    scripted s = talvexargs(d, args);
    talvexargs(d0, args);
    EXPECT_TRUE(has(s.err, "residual test: 0 satellites excluded")) << s.err;
    std::map<long, double> got = perepoch(d + "/yy.93f", d + "/yy.truth"),
                           want = perepoch(d0 + "/yy.93f", d0 + "/yy.truth");
    ASSERT_EQ(got.size(), 120u);
    for (auto &e : got) EXPECT_NEAR(e.second, want[e.first], 0.5) << "at " << e.first;
}

TEST(wls, a_receiver_clock_tens_of_milliseconds_off)
{
    // the receiver's clock 50, 40 or -20 ms off GPS time (the codes thousands of kilometres
    // longer or shorter, the epoch lines saying so): every epoch fixed as with the clock on time,
    // in every mode, the station's clock off as well
    std::string d0 = scratch();
    ASSERT_EQ(simulate(d0, std::string(base) + " --pair"), 0);
    const char *modes[][2] = {{"-a xx.93n", "xx"},
                              {"-b xx.93n yy.93n", ""},
                              {"-c xx.93n yy.93n --station -26.2 28 1750", "yy"}};
    for (const char *off : {"0.05", "0.04", "-0.02", "0.05 -0.03"}) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string(base) + " --pair --clock-offset " + off), 0);
        for (auto m : modes) {
            std::string what = std::string(m[0]) + ", offset " + off;
            std::string args = std::string(m[0]) + " -q --solver wls --summary --force";
            scripted s = talvexargs(d, args);
            talvexargs(d0, args);
            EXPECT_TRUE(has(s.err, "fixes: 120, of which 0 did not converge")) << what << s.err;
            std::string fix = m[1][0] ? std::string(m[1]) + ".93f" : "yy.93f";
            std::vector<std::vector<double>> got = fixes(d + "/" + fix),
                                             want = fixes(d0 + "/" + fix);
            ASSERT_EQ(got.size(), want.size()) << what;
            for (size_t k = 0; k < got.size(); k++)
                for (int j = 0; j < 3; j++)
                    EXPECT_NEAR(got[k][j], want[k][j], j < 2 ? 2e-6 : 0.01)
                        << what << ", epoch " << k << ", field " << j;
        }
    }
}

TEST(wls, one_bad_second_frequency_leaves_the_ionosphere_to_the_others)
{
    // one satellite's P2 metres long, or its L2 and P2 random: its measured delay departs from
    // the others' and is left out of the fit; the fixes stay those of the recording whose
    // satellite has no second frequency at all, but for the first epoch of its arc, where one
    // epoch of noise cannot tell a bias of a few metres. The model alone does not care.
    std::string ref = scratch();
    ASSERT_EQ(simulate(ref, base), 0);
    int bad = alwaystracked(ref + "/xx.93o");
    ASSERT_GT(bad, 0);
    edited(ref + "/xx.93o", ref + "/xx.93o", bad, false);
    talvexargs(ref, "-a xx.93n -q --solver wls");
    std::map<long, double> want = perepoch(ref + "/xx.93f", ref + "/xx.truth");
    ASSERT_EQ(want.size(), 120u);
    // a random L2 phase is a slip at every epoch: the satellite's L1 code is then smoothed
    // over no more than one epoch, its own noise a little more in the fixes
    struct {
        const char *fault;
        int firstmissed; // epochs at the arc's start the fit may keep the bad delay in
        double med, p95; // m: how far the median and the 95 % may lie beyond the reference's
    } cases[] = {{"--l2-bias B 3", 1, 0.05, 0.2},
                 {"--l2-bias B 30", 0, 0.05, 0.2},
                 {"--l2-random B 30", 1, 0.1, 0.5}};
    for (auto c : cases) {
        std::string fault = c.fault;
        fault.replace(fault.find('B'), 1, std::to_string(bad));
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string(base) + " " + fault), 0);
        scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary");
        std::map<long, double> got = perepoch(d + "/xx.93f", d + "/xx.truth");
        ASSERT_EQ(got.size(), 120u) << fault;
        std::vector<double> g = valuesof(got), w = valuesof(want);
        std::sort(g.begin(), g.end());
        std::sort(w.begin(), w.end());
        // the median and the 95 % as the reference's, and no epoch beyond its worst but those
        // the first epoch of the arc may cost
        EXPECT_TRUE(std::isfinite(g.back())) << fault;
        EXPECT_LT(g[60], w[60] + c.med) << fault;
        EXPECT_LT(g[113], w[113] + c.p95) << fault;
        int beyond = 0;
        for (double e : g) beyond += e > w.back() + 0.05;
        EXPECT_LE(beyond, c.firstmissed) << fault;
        EXPECT_GE(
            after(s.err, "measured delays left out of the ionosphere's fit: " + gname(bad) + " "),
            100)
            << fault << s.err;
    }
    // the model alone takes no measured delay: the bias changes nothing
    std::string d = scratch();
    ASSERT_EQ(simulate(d, std::string(base) + " --l2-bias " + std::to_string(bad) + " 30"), 0);
    talvexargs(d, "-a xx.93n -q --solver wls --iono model");
    talvexargs(ref, "-a xx.93n -q --solver wls --iono model --force");
    std::string clean = scratch();
    ASSERT_EQ(simulate(clean, base), 0);
    talvexargs(clean, "-a xx.93n -q --solver wls --iono model");
    EXPECT_EQ(get(d + "/xx.93f"), get(clean + "/xx.93f"));
}

TEST(wls, a_geometry_taken_apart_by_exclusions_is_not_fixable)
{
    // every satellite's second frequency random (tens of metres) on the ionosphere-free code:
    // the measured delays fail their test and the L1 codes with the model are used instead, and
    // no fix is written on a weak geometry after exclusions
    std::string d = scratch();
    ASSERT_EQ(simulate(d, std::string(base) + " --l2-random 0 50"), 0);
    scripted s = talvexargs(d, "-a xx.93n -q --solver wls --iono free --summary");
    EXPECT_EQ(s.status, 0);
    EXPECT_GE(after(s.err, "measured delays: "), 100) << s.err;
    std::map<long, double> e = perepoch(d + "/xx.93f", d + "/xx.truth");
    ASSERT_EQ(e.size(), 120u);
    int good = 0;
    for (auto &x : e) good += x.second < 3.0;
    EXPECT_GE(good, 100) << s.err;
    for (const auto &v : fixes(d + "/xx.93f")) {
        if (v.size() == 12 && std::isfinite(v[0])) { EXPECT_LE(v[7], 10.0) << "GDOP of a fix"; }
    }
    // the count of the fixes that could not pass and of those among them on a weak geometry
    double failed = after(s.err, "could not pass (written as not converged), ");
    EXPECT_GE(failed, 0) << s.err;
    EXPECT_TRUE(has(s.err, "fixes: 120, of which ")) << s.err;
}

TEST(wls, one_satellite_under_two_prns_is_taken_once)
{
    // a channel's data written again under a second PRN, whose orbit is another satellite's. The
    // second of the two in the epoch is left out and named: a repeat under a higher PRN changes
    // no fix, with or without the test, with equal weights too; under a lower PRN the real one
    // is the second, and the copy on the wrong orbit (a satellite below the horizon, as the PRNs
    // a recording never tracks are) fails the robust start and is left out as low: every fix is
    // that of the recording without the satellite
    // ten channels: an epoch line has room for the repeat
    const std::string ten =
        std::string(base).replace(std::string(base).find("--max-sats 11"), 13, "--max-sats 10");
    std::string clean = scratch();
    ASSERT_EQ(simulate(clean, ten), 0);
    std::set<int> seen;
    for (const std::string &l : linesof(clean + "/xx.93o"))
        for (int p : satsof(l)) seen.insert(p);
    // a satellite of every epoch with PRNs of the navigation file (1..31) that the recording
    // never tracks above and below it
    int src = 0, hi = 0, lo = 0;
    for (int p : everyepoch(clean + "/xx.93o")) {
        int h = 0, l = 0;
        for (int q = 31; q > p; q--)
            if (!seen.count(q)) h = q;
        for (int q = 1; q < p; q++)
            if (!seen.count(q)) l = q;
        if (h && l && !src) src = p, hi = h, lo = l;
    }
    ASSERT_GT(src, 0);
    std::string d = scratch();
    ASSERT_EQ(simulate(d, ten + " --duplicate " + std::to_string(src) + " " + std::to_string(hi)),
              0);
    for (const char *o : {"", " --fde off", " --weights equal"}) {
        std::string args = std::string("-a xx.93n -q --solver wls --summary --force") + o;
        scripted s = talvexargs(d, args);
        talvexargs(clean, args);
        EXPECT_EQ(get(d + "/xx.93f"), get(clean + "/xx.93f")) << gname(hi) << o;
        EXPECT_TRUE(has(s.err, "under a second PRN (epochs): " + gname(hi) + " 120")) << o << s.err;
    }
    std::string without = scratch();
    ASSERT_EQ(simulate(without, ten), 0);
    edited(without + "/xx.93o", without + "/xx.93o", src, true);
    talvexargs(without, "-a xx.93n -q --solver wls");
    d = scratch();
    ASSERT_EQ(simulate(d, ten + " --duplicate " + std::to_string(src) + " " + std::to_string(lo)),
              0);
    scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary");
    EXPECT_EQ(get(d + "/xx.93f"), get(without + "/xx.93f")) << gname(lo);
    EXPECT_TRUE(has(s.err, "under a second PRN (epochs): " + gname(src) + " 120")) << s.err;
}

TEST(wls, mode_b_leaves_a_satellite_excluded_at_either_receiver_out_of_both)
{
    // a gross error at the roving receiver alone, and a small fault of another satellite that
    // both receivers see alike (it passes the test): the stationary fix must leave out what the
    // roving one excluded, so that the common fault cancels in their difference exactly as in
    // the recording without that satellite at either receiver
    std::string d0 = scratch();
    const std::string pair = "--pair --atmosphere --duration 1800 --max-sats 11 --mask 5";
    ASSERT_EQ(simulate(d0, pair), 0);
    std::vector<int> all = everyepoch(d0 + "/yy.93o");
    ASSERT_GE(all.size(), 2u);
    int bad = all[0], common = all[1];
    std::string faults = " --fault 0 " + std::to_string(common) + " 3";
    std::string d = scratch(), ref = scratch();
    ASSERT_EQ(
        simulate(d, pair + faults + " --code-error 300 " + std::to_string(bad) + " 1e7 1800 yy"),
        0);
    ASSERT_EQ(simulate(ref, pair + faults), 0);
    edited(ref + "/xx.93o", ref + "/xx.93o", bad, true);
    edited(ref + "/yy.93o", ref + "/yy.93o", bad, true);
    scripted s = talvexargs(d, "-b xx.93n yy.93n -q --solver wls --summary");
    talvexargs(ref, "-b xx.93n yy.93n -q --solver wls");
    std::vector<std::string> got = fixlines(get(d + "/yy.93f")),
                             want = fixlines(get(ref + "/yy.93f"));
    ASSERT_EQ(got.size(), 60u);
    ASSERT_EQ(want.size(), 60u);
    for (size_t k = 10; k < got.size(); k++) EXPECT_EQ(got[k], want[k]) << "epoch " << k;
    EXPECT_TRUE(has(s.err, "(" + gname(bad) + " 50), 50 of them gross errors")) << s.err;
}

TEST(wls, no_scale_is_counted_where_none_was_fitted)
{
    // one frequency only (the Garmin layout): no measured delay, no fit, and the summary says no
    // scale, in text and in JSON
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--garmin --atmosphere --duration 600 --max-sats 11"), 0);
    scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary");
    EXPECT_FALSE(has(s.err, "ionosphere: the broadcast model scaled by")) << s.err;
    s = talvexargs(d, "-a xx.93n -q --solver wls --summary=json --force");
    EXPECT_TRUE(has(s.err, "\"iono_scale\": null")) << s.err;
}

TEST(wls, a_slip_on_one_frequency_is_found_by_the_code)
{
    // a hundred cycles on L1 of a Garmin recording (one frequency: no geometry-free phase to see
    // it): the code departs 19 m from the carried-on smoothed value, beyond the 10 m the filter
    // allows, and the filter starts again; the fixes after it stay on the truth
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--garmin --atmosphere --duration 1800 --max-sats 11 --mask 5"), 0);
    int sat = alwaystracked(d + "/xx.93o");
    ASSERT_GT(sat, 0);
    d = scratch();
    ASSERT_EQ(
        simulate(d, "--garmin --atmosphere --duration 1800 --max-sats 11 --mask 5 --slip 900 " +
                        std::to_string(sat) + " 100 0"),
        0);
    scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary");
    EXPECT_TRUE(has(s.err, ": 1 on a slip,")) << s.err;
    errors e = compare(d, "xx.93f xx.truth");
    EXPECT_LT(e.vmax, 0.5) << e.vmax;
}

TEST(wls, the_scale_follows_the_recordings_own_ionosphere)
{
    // recordings whose ionosphere is a known multiple of the model their navigation header
    // carries: the fitted scale is the recording's, held a little towards 1 by its prior; where
    // the model is off, the scaled fixes are better than the model's by metres, and where it is
    // right they lose no more than the measured delays' own noise
    struct {
        double scale, within; // the recording's, and how near the fitted average must come
        double gain;          // m the median must gain on the model's (negative: may lose)
    } cases[] = {{0.5, 0.1, 1.0}, {1.0, 0.03, -0.15}, {2.0, 0.2, 2.0}};
    for (auto c : cases) {
        std::string d = scratch();
        std::string opts = std::string(base) + " --iono-scale " + std::to_string(c.scale);
        ASSERT_EQ(simulate(d, opts), 0);
        scripted s = talvexargs(d, "-a xx.93n -q --solver wls --summary");
        double k = after(s.err, "ionosphere: the broadcast model scaled by ");
        EXPECT_NEAR(k, c.scale, c.within) << opts << s.err;
        std::vector<double> got = valuesof(perepoch(d + "/xx.93f", d + "/xx.truth"));
        talvexargs(d, "-a xx.93n -q --solver wls --iono model --force");
        std::vector<double> model = valuesof(perepoch(d + "/xx.93f", d + "/xx.truth"));
        ASSERT_EQ(got.size(), 120u) << opts;
        ASSERT_EQ(model.size(), 120u) << opts;
        std::sort(got.begin(), got.end());
        std::sort(model.begin(), model.end());
        EXPECT_LT(got[60], model[60] - c.gain) << opts;
    }
}
