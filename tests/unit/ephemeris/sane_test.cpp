// tests of the plausibility of a navigation record: the ranges of the navigation message's
// fields, and every record of the real navigation files sound
#include "ephemeris/ephemeris.h"
#include "tests/testdata.h"
#include "tests/unit/fixtures.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace tv;

TEST(ephsane, the_fields_the_message_can_carry)
{
    struct {
        const char *what;
        void (*set)(ephemeris &);
        int16_t why;
    } cases[] = {
        {"a sound record", [](ephemeris &) {}, ephsound},
        {"eccentricity 1", [](ephemeris &e) { e.e = 1.0; }, epheccentric},
        {"eccentricity -0.5", [](ephemeris &e) { e.e = -0.5; }, epheccentric},
        {"eccentricity 0.49", [](ephemeris &e) { e.e = 0.49; }, ephsound},
        {"eccentricity 0.5", [](ephemeris &e) { e.e = 0.5; }, epheccentric},
        {"sqrt A 6000", [](ephemeris &e) { e.a = 6000.0; }, ephradius},
        {"sqrt A 4900", [](ephemeris &e) { e.a = 4900.0; }, ephradius},
        {"sqrt A 5290", [](ephemeris &e) { e.a = 5290.0; }, ephsound},
        {"af0 0.9 ms", [](ephemeris &e) { e.af0 = -9e-4; }, ephsound},
        {"af0 1.2 ms", [](ephemeris &e) { e.af0 = 1.2e-3; }, ephclock},
        {"af1 1e-8", [](ephemeris &e) { e.af1 = 1e-8; }, ephclock},
        {"af2 1e-13", [](ephemeris &e) { e.af2 = 1e-13; }, ephclock},
        {"group delay 1 microsecond", [](ephemeris &e) { e.tgd = 1e-6; }, ephclock},
        {"IDOT 1e5", [](ephemeris &e) { e.idot = 1e5; }, ephrates},
        {"IDOT 2.9e-9", [](ephemeris &e) { e.idot = 2.9e-9; }, ephsound},
        {"IDOT 3.1e-9", [](ephemeris &e) { e.idot = -3.1e-9; }, ephrates},
        {"mean motion 1e-7", [](ephemeris &e) { e.n = 1e-7; }, ephrates},
        {"OMEGADOT 1e-5", [](ephemeris &e) { e.omegadt = 1e-5; }, ephrates},
        {"Crs 1 km", [](ephemeris &e) { e.crs = 1000.0; }, ephsound},
        {"Crs 1000 km", [](ephemeris &e) { e.crs = 1e6; }, ephharmonic},
        {"Cuc 1e-3", [](ephemeris &e) { e.cuc = 1e-3; }, ephharmonic},
        {"M0 NaN", [](ephemeris &e) { e.m0 = NAN; }, ephnumbers},
        {"OMEGA0 10 rad", [](ephemeris &e) { e.omega0 = 10.0; }, ephnumbers},
        {"toe beyond the week", [](ephemeris &e) { e.toe = 700000; }, ephnumbers},
        {"toc infinite", [](ephemeris &e) { e.toc = INFINITY; }, ephnumbers},
    };
    for (auto c : cases) {
        ephemeris e = orbit(5, 1.0, 2.0);
        e.sinw = std::sin(0.5), e.cosw = std::cos(0.5);
        c.set(e);
        EXPECT_EQ(ephsane(e), c.why) << c.what;
    }
    EXPECT_STREQ(ephwhy[epheccentric], "eccentricity");
}

TEST(ephsane, every_record_of_the_real_navigation_files_is_sound)
{
    std::string d = testdata();
    if (d.empty()) GTEST_SKIP() << nodata("test data folder");
    const char *files[] = {"/real/geonet2005/orig/07590920.05n",
                           "/real/geonet2005/orig/30400920.05n", "/real/nima1999/orig/s081213a.99n",
                           "/modern/day2021001/brdc0010.21n", "/modern/st2018173/14601736.18n"};
    for (const char *f : files) {
        txfile *t = new txfile;
        ASSERT_TRUE(txopen(*t, (d + f).c_str(), 'r')) << f;
        matrix blk = {};
        blk.n = 8, blk.m = 10;
        int n = 0;
        while (reph(*t, &blk)) {
            ephemeris e = {};
            puteph(&e, &blk);
            EXPECT_EQ(ephsane(e), ephsound) << f << " PRN " << e.prn << " toe " << e.toe;
            n++;
        }
        txclose(*t);
        delete t;
        EXPECT_GT(n, 5) << f;
    }
}
