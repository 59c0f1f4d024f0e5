// tests/unit/session/options_test.cpp: the command line of a scripted run: the two forms of an
// option's value, and the station as a latitude, longitude and height or as Earth-centred x, y, z
#include "session/session.h"
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace tv;

// parseopts over the words of args (blank-separated)
static int16_t parsed(const std::string &args, runopts &o, std::string &why)
{
    std::vector<std::string> w = {"talvex"};
    std::istringstream in(args);
    for (std::string x; in >> x;) w.push_back(x);
    std::vector<const char *> argv;
    for (auto &x : w) argv.push_back(x.c_str());
    char buf[400] = {};
    int16_t r = parseopts(static_cast<int>(argv.size()), argv.data(), o, buf, sizeof buf);
    why = buf;
    return r;
}

// every option with a value takes it as the next word or after "=", to the same effect
TEST(parseopts, a_value_after_a_blank_or_an_equals_sign)
{
    const char *forms[][2] = {
        {"--mask 10", "--mask=10"},
        {"--solver wls", "--solver=wls"},
        {"--solver wls --smooth 60", "--solver=wls --smooth=60"},
        {"--solver wls --iono free", "--solver=wls --iono=free"},
        {"--solver wls --weights equal", "--solver=wls --weights=equal"},
        {"--solver wls --fde off", "--solver=wls --fde=off"},
        {"--threads 3", "--threads=3"},
    };
    for (auto &f : forms) {
        runopts a = {}, b = {};
        std::string wa, wb;
        ASSERT_EQ(parsed(std::string("-a xx.93n ") + f[0], a, wa), 0) << f[0] << ": " << wa;
        ASSERT_EQ(parsed(std::string("-a xx.93n ") + f[1], b, wb), 0) << f[1] << ": " << wb;
        EXPECT_EQ(a.mask, b.mask) << f[1];
        EXPECT_EQ(a.solver, b.solver) << f[1];
        EXPECT_EQ(a.smooth, b.smooth) << f[1];
        EXPECT_EQ(a.iono, b.iono) << f[1];
        EXPECT_EQ(a.weights, b.weights) << f[1];
        EXPECT_EQ(a.fde, b.fde) << f[1];
        EXPECT_EQ(a.threads, b.threads) << f[1];
    }
    runopts o = {};
    std::string why;
    ASSERT_EQ(parsed("-a xx.93n --mask=12.5 --threads=2 --solver=wls", o, why), 0) << why;
    EXPECT_EQ(o.mask, 12.5);
    EXPECT_EQ(o.threads, 2);
    EXPECT_EQ(o.solver, 1);
    ASSERT_EQ(parsed("-c xx.93n yy.93n --station=-26.2 28 1750", o, why), 0) << why;
    EXPECT_EQ(o.station[0], -26.2);
    EXPECT_EQ(o.station[2], 1750.0);
    // a switch takes no value, a value option needs one
    struct {
        const char *args, *why;
    } bad[] = {
        {"-a xx.93n --force=yes", "--force takes no value: --force=yes"},
        {"-a xx.93n --models=1", "--models takes no value: --models=1"},
        {"-a xx.93n -q --quiet=1", "--quiet takes no value: --quiet=1"},
        {"-a xx.93n --mask=", "--mask takes degrees from 5 to below 90: "},
        {"-a xx.93n --mask", "--mask needs a value"},
        {"-a xx.93n --help=me", "unknown option --help=me"},
    };
    for (auto &c : bad) {
        EXPECT_EQ(parsed(c.args, o, why), -1) << c.args;
        EXPECT_EQ(why, c.why) << c.args;
    }
}

// --station: a latitude and a longitude within their ranges and a height near the ground, or
// Earth-centred x, y, z near the ground (the published form); anything else is refused
TEST(parseopts, station_as_latitude_longitude_height_or_earth_centred)
{
    struct {
        const char *words;
        int16_t ok, xyz;
    } cases[] = {
        {"-26.2 28 1750", 1, 0},
        {"90 180 0", 1, 0},
        {"-90 -180 -100000", 1, 0},
        {"-3959400.631 3385704.533 3667523.111", 1, 1}, // a published position
        {"95 10 100", 0, 0},                            // a latitude beyond the pole
        {"10 190 100", 0, 0},                           // a longitude beyond the date line
        {"10 20 100001", 0, 0},                         // neither near the ground
        {"6478200 0 0", 0, 0},                          // over 100 km up: too far out
        {"6378137 0 0", 1, 1},                          // on the equator at 0 E
        {"0 0 0", 1, 0},                                // a latitude and longitude, not the centre
    };
    for (auto &c : cases) {
        runopts o = {};
        std::string why;
        int16_t r = parsed(std::string("-c xx.93n yy.93n --station ") + c.words, o, why);
        EXPECT_EQ(r == 0, c.ok == 1) << c.words << ": " << why;
        if (r == 0) {
            EXPECT_EQ(o.stationxyz, c.xyz) << c.words;
        } else {
            EXPECT_NE(why.find("a position is a latitude and a longitude (degrees, -90 to 90 and "
                               "-180 to 180) and a height (m), or Earth-centred X Y Z (m) within "
                               "100 km of the ground"),
                      std::string::npos)
                << c.words << ": " << why;
        }
    }
}
