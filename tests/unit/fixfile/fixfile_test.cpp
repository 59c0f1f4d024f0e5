// tests/unit/fixfile/fixfile_test.cpp: the reader of fix and marker files, and what the
// observation file beside a fix file says of it
#include "geodesy/geodesy.h"
#include "tests/unit/fixtures.h"
#include "tools/fixfile/fixfile.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace tv::fixfile;

// the code text of a name as the program's marker file writes it
static std::string codes(std::string name)
{
    // Shorter names are filled with blanks and longer ones cut at 20 bytes, even in the middle of
    // a UTF-8 character.
    name.resize(20, ' ');
    std::string s;
    // The cast makes bytes above 127 negative whatever the platform's plain char is: 0xc3 is
    // written as -61. Each code brings its own leading blank, so a count can be put directly in
    // front of the text.
    for (char ch : name) s += " " + std::to_string(static_cast<int>(static_cast<signed char>(ch)));
    return s + " ";
}

// Twelve fields: latitude, longitude, height, time of week, hour, minute, second, GDOP and four
// PRNs. 201600 s is two days and 8 hours, which agrees with the clock 8 0 0.
static const char *const good =
    "-26.199996 28.000320 1748.212540 2.016000e+05 8 0 0 2.963717 1 11 26 31";

TEST(parsefix, lines_the_program_writes)
{
    fixrec r = {};
    std::string why;
    ASSERT_TRUE(parsefix(good, std::strlen(good), r, why)) << why;
    // The comparison is exact, so the text must be parsed to the same double the compiler makes of
    // the literal.
    EXPECT_EQ(r.lat, -26.199996);
    EXPECT_EQ(r.lon, 28.000320);
    EXPECT_EQ(r.h, 1748.212540);
    EXPECT_EQ(r.t, 201600.0);
    EXPECT_EQ(r.hh, 8);
    EXPECT_EQ(r.ss, 0);
    EXPECT_EQ(r.gdop, 2.963717);
    EXPECT_EQ(r.prn[0], 1);
    EXPECT_EQ(r.prn[3], 31);
    EXPECT_TRUE(converged(r));

    // a fix that did not converge; tabs and repeated blanks separate fields as well
    const char *nan = "nan nan  nan\t3.456789e+05 23 59 59 nan 1 2 3 4";
    // nan is accepted for the position and the GDOP, while the time must still be a number. The
    // clock is not compared with the time of week: 345678.9 s is 78.9 s into a day, yet 23 59 59
    // passes.
    ASSERT_TRUE(parsefix(nan, std::strlen(nan), r, why)) << why;
    EXPECT_FALSE(converged(r));
    EXPECT_TRUE(std::isnan(r.gdop));
    EXPECT_EQ(r.t, 345678.9);
}

// Each message names the field and quotes its value as written in the line. The number of fields
// is checked, then form and range: 7e5 is a number but above 604800, while 0x1p3 is refused
// although C's strtod would read it as 8. An unprintable byte is shown as a question mark.
TEST(parsefix, refuses_what_is_no_fix_line)
{
    struct {
        const char *line, *why;
    } cases[] = {
        {"1 2 3", "3 fields, a fix line has 12"},
        {"", "0 fields, a fix line has 12"},
        {"-26.2 28.0 1750 201600 8 0 0 2.9 1 11 26 31 7", "13 fields"},
        {"-26.2 28.0 abc 201600 8 0 0 2.9 1 11 26 31", "height \"abc\" is not a number"},
        {"1e300 28.0 1750 201600 8 0 0 2.9 1 11 26 31", "latitude 1e300 is outside -90 to 90"},
        {"-26.2 181 1750 201600 8 0 0 2.9 1 11 26 31", "longitude 181 is outside"},
        {"-26.2 28.0 2e8 201600 8 0 0 2.9 1 11 26 31", "height 2e8 is outside"},
        {"-26.2 28.0 1750 inf 8 0 0 2.9 1 11 26 31", "time of week \"inf\" is not a number"},
        {"-26.2 28.0 1750 nan 8 0 0 2.9 1 11 26 31", "time of week \"nan\" is not a number"},
        {"-26.2 28.0 1750 -1 8 0 0 2.9 1 11 26 31", "time of week -1 is outside 0 to 604800"},
        {"-26.2 28.0 1750 7e5 8 0 0 2.9 1 11 26 31", "time of week 7e5 is outside"},
        {"-26.2 28.0 1750 201600 24 0 0 2.9 1 11 26 31", "hour 24 is outside 0 to 23"},
        {"-26.2 28.0 1750 201600 8 0 0.5 2.9 1 11 26 31", "second \"0.5\" is not a whole number"},
        {"-26.2 28.0 1750 201600 8 0 0 -2.9 1 11 26 31", "GDOP -2.9 is outside"},
        {"-26.2 28.0 1750 201600 8 0 0 2.9 1 11 26 100", "PRN 4 100 is outside 0 to 99"},
        {"-26.2 28.0 1750 201600 8 0 0 2.9 G01 11 26 31", "PRN 1 \"G01\" is not a whole number"},
        {"0x1p3 28.0 1750 201600 8 0 0 2.9 1 11 26 31", "latitude \"0x1p3\" is not a number"},
        {"-26.2 28.0 1750 201600 8 0 0 2.9 1 11 26 3\x01", "PRN 4 \"3?\""},
    };
    for (auto c : cases) {
        fixrec r = {};
        std::string why;
        EXPECT_FALSE(parsefix(c.line, std::strlen(c.line), r, why)) << c.line;
        // The expected text may be only a part of the message, so a case can leave out the range
        // or the ending.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
    }
}

TEST(fixreader, layouts_and_line_numbers)
{
    // the program's layout (an empty first line, no final line end), a final line end, CR LF
    // ends and blank lines between fixes all give the same two fixes
    std::string a = good, b = "nan nan nan 2.016300e+05 8 0 30 2.974639 1 11 26 31";
    for (const std::string &text :
         {"\n" + a + "\n" + b, a + "\n" + b + "\n", "\r\n" + a + "\r\n\r\n  \n" + b + "\r\n"}) {
        fixreader rd;
        std::string err;
        ASSERT_TRUE(rd.open(fixture(text, ".93f"), err)) << err;
        fixrec r = {};
        ASSERT_EQ(rd.next(r, err), 1) << err;
        EXPECT_EQ(r.prn[3], 31);
        ASSERT_EQ(rd.next(r, err), 1) << err;
        EXPECT_EQ(r.t, 201630.0);
        EXPECT_FALSE(converged(r));
        EXPECT_EQ(rd.next(r, err), 0);
        EXPECT_EQ(rd.fixes, 2);
    }
    // the line named in a message is the file's own line, blank ones counted
    fixreader rd;
    std::string err, path = fixture("\n" + a + "\n\nhello world", ".93f");
    ASSERT_TRUE(rd.open(path, err));
    fixrec r = {};
    EXPECT_EQ(rd.next(r, err), 1);
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(rd.next(r, err), -1);
    EXPECT_EQ(err, path + ":4: 2 fields, a fix line has 12");
    // the last line, cut short by a write that ended part-way, is the end of the file with its
    // number kept; the same text before the last line, or a last line that cannot be the start
    // of a fix line, is an error
    struct {
        const char *what;
        std::string text;
        int fixes;
        long cut;
        const char *err;
    } cuts[] = {
        {"cut in a number", "\n" + a + "\n" + a.substr(0, 25), 1, 3, ""},
        {"cut after a field", "\n" + a + "\n" + a.substr(0, 24), 1, 3, ""},
        {"cut at the start", "\n" + a + "\n-", 1, 3, ""},
        {"cut in the first line", "\n" + a.substr(0, 40), 0, 2, ""},
        {"not the last line", "\n" + a.substr(0, 40) + "\n" + a, 0, 0, ":2: "},
        {"a word", "\n" + a + "\n12 abc", 1, 0, ":3: 2 fields, a fix line has 12"},
        {"twelve fields", "\n" + a + "\n" + a.substr(0, a.size() - 1) + "x", 1, 0, ":3: "},
    };
    for (auto &c : cuts) {
        fixreader cr;
        std::string p = fixture(c.text, ".93f"), e;
        ASSERT_TRUE(cr.open(p, e));
        int got, n = 0;
        while ((got = cr.next(r, e)) == 1) n++;
        EXPECT_EQ(got, *c.err ? -1 : 0) << c.what << ": " << e;
        EXPECT_EQ(n, c.fixes) << c.what;
        EXPECT_EQ(cr.cut, c.cut) << c.what;
        if (*c.err) { EXPECT_EQ(e.rfind(p + c.err, 0), 0u) << c.what << ": " << e; }
    }
    // an endless line is refused before it is held
    ASSERT_TRUE(rd.open(fixture("\n" + std::string(100000, '1'), ".93f"), err));
    EXPECT_EQ(rd.next(r, err), -1);
    EXPECT_NE(err.find(":2: a line longer than 4096"), std::string::npos) << err;
    // an empty file has no fix; a missing one cannot be opened
    ASSERT_TRUE(rd.open(fixture("", ".93f"), err));
    EXPECT_EQ(rd.next(r, err), 0);
    EXPECT_FALSE(rd.open(testing::TempDir() + "/no-such.93f", err));
    EXPECT_NE(err.find("no-such.93f: cannot be read"), std::string::npos) << err;
}

TEST(fixreader, seek_reads_the_same_lines_again)
{
    // lines crossing the 64 KiB buffer's end included
    std::string text;
    // k serves as the time of week, which makes every fix distinct. Each line starts with its line
    // end, so fix k stands on line k + 2.
    for (int k = 0; k < 3000; k++)
        text += "\n-26.199996 28.000320 1748.212540 " + std::to_string(k) + " 8 0 0 2.9 1 11 26 31";
    fixreader rd;
    std::string err;
    ASSERT_TRUE(rd.open(fixture(text, ".93f"), err));
    fixrec r = {};
    for (int k = 0; k < 1000; k++) ASSERT_EQ(rd.next(r, err), 1);
    // The first 1000 fixes take 57890 bytes, so the mark lies shortly before the first 65536 bytes
    // end. Reading on to the end moves the buffer past it, and seek has to bring the earlier bytes
    // back.
    fixreader::mark m = rd.tell();
    std::vector<double> first;
    while (rd.next(r, err) == 1) first.push_back(r.t);
    ASSERT_EQ(first.size(), 2000u);
    ASSERT_TRUE(rd.seek(m));
    for (size_t k = 0; k < first.size(); k++) {
        ASSERT_EQ(rd.next(r, err), 1);
        ASSERT_EQ(r.t, first[k]) << k;
        ASSERT_EQ(r.line, static_cast<long>(k) + 1002);
    }
    EXPECT_EQ(rd.next(r, err), 0);
    // seek also restores the count of fixes: 1000 at the mark plus 2000 read again, not 5000.
    EXPECT_EQ(rd.fixes, 3000);
}

TEST(parsemarker, names_and_refusals)
{
    site s;
    std::string why;
    ASSERT_TRUE(parsemarker("180 " + codes("SITE ONE"), s, why)) << why;
    EXPECT_EQ(s.count, 180);
    // The blanks that fill the name up to 20 codes are dropped.
    EXPECT_EQ(s.name, "SITE ONE");
    // UTF-8 is kept; any other byte above 127 is read as ISO 8859-1; a UTF-8 name cut at 20
    // bytes keeps what is whole
    ASSERT_TRUE(parsemarker("3 " + codes("K\xc3\xb6ln"), s, why)) << why;
    EXPECT_EQ(s.name, "K\xc3\xb6ln");
    // 0xf6 alone is not valid UTF-8, so it is taken as a Latin-1 character and written as the two
    // bytes c3 b6.
    ASSERT_TRUE(parsemarker("3 " + codes("K\xf6ln"), s, why)) << why;
    EXPECT_EQ(s.name, "K\xc3\xb6ln");
    // Nineteen letters and a two-byte character make 21 bytes, so codes cuts off the last one. The
    // 0xc3 left alone is then read as Latin-1 and becomes c3 83. A fix count of 0 is accepted.
    ASSERT_TRUE(parsemarker("0 " + codes("ABCDEFGHIJKLMNOPQRS\xc3\xb6"), s, why)) << why;
    EXPECT_EQ(s.name, "ABCDEFGHIJKLMNOPQRS\xc3\x83");

    // A marker line is a count and exactly 20 codes. substr(3) removes the first code, " 65", so
    // the value put in its place keeps the number at 20 and only that value is wrong. Control
    // characters such as 7 and 127 are refused, as are 300 and -129, which fit no byte.
    struct {
        std::string line;
        const char *why;
    } cases[] = {
        {"180", "20 character codes, this one 1 word"},
        {"180 65 66", "this one 3 words"},
        {"-1 " + codes("A"), "the fix count \"-1\""},
        {"x " + codes("A"), "the fix count \"x\""},
        {"5" + codes("AB\x07"), "character code 3 \"7\" is not a character"},
        {"5" + codes("\x7f"), "character code 1 \"127\""},
        {"5 300" + codes("A").substr(3), "character code 1 \"300\""},
        {"5 -129" + codes("A").substr(3), "character code 1 \"-129\""},
        {"5 6.5" + codes("A").substr(3), "character code 1 \"6.5\""},
    };
    for (auto &c : cases) {
        EXPECT_FALSE(parsemarker(c.line, s, why)) << c.line;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
    }
}

TEST(readset, sites_from_the_marker_file)
{
    // The process number in the name keeps test runs at the same time out of each other's files.
    std::string dir = testing::TempDir() + "/readset-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string a = good, b = "nan nan nan 2.016300e+05 8 0 30 2.974639 1 11 26 31";
    auto put = [](const std::string &path, const std::string &text) {
        // Binary mode writes the line ends as given, and an existing file is replaced, which the
        // cases below rely on to change the marker file.
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    put(dir + "/xx.93f", "\n" + a + "\n" + b + "\n" + a);
    put(dir + "/xx.93m", "2 " + codes("SITE ONE") + "\n1 " + codes("SITE TWO") + "\n");
    fixset s;
    std::string err;
    // With an empty marker argument the file beside the fix file is used, the same name ending in
    // m.
    ASSERT_TRUE(readset(dir + "/xx.93f", "", s, err)) << err;
    EXPECT_EQ(s.markpath, dir + "/xx.93m");
    ASSERT_EQ(s.sites.size(), 2u);
    EXPECT_EQ(s.sites[1].name, "SITE TWO");
    // first is an index from 0 into the fixes: the first site takes fixes 0 and 1, the second
    // starts at 2. line is the site's line in the marker file, counted from 1.
    EXPECT_EQ(s.sites[1].first, 2);
    EXPECT_EQ(s.sites[1].line, 2);
    EXPECT_EQ(s.fixes.size(), 3u);
    // Two of the three, since the middle line holds nan.
    EXPECT_EQ(s.converged, 2);
    // without the marker file: one unnamed site
    ASSERT_TRUE(readset(dir + "/xx.93f", "-", s, err)) << err;
    ASSERT_EQ(s.sites.size(), 1u);
    EXPECT_FALSE(s.sites[0].named);
    EXPECT_EQ(s.sites[0].count, 3);

    // counts that do not add up, named by file and line
    struct {
        std::string marker, why;
    } cases[] = {
        {"2 " + codes("A") + "\n2 " + codes("B") + "\n", "xx.93m:2: the counts reach 4 fixes here, "
                                                         "the fix file holds 3"},
        {"1 " + codes("A") + "\n\n1 " + codes("B") + "\n",
         "xx.93m:3: the counts add up to 2 fixes, the fix file holds 3"},
        {"", "xx.93m: the marker file holds no site, as a run that did not end leaves it"},
        {"\n \r\n", "xx.93m: the marker file holds no site"},
        {"     2.11           METEOROLOGICAL DATA                     RINEX VERSION / TYPE\n",
         "xx.93m:1: a RINEX file, not a marker file"},
    };
    for (auto &c : cases) {
        put(dir + "/xx.93m", c.marker);
        EXPECT_FALSE(readset(dir + "/xx.93f", "", s, err)) << c.marker;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
    std::filesystem::remove_all(dir);
}

// sibling swaps the last character of the file name, and a path that ends in a slash has no name
// to change. choosemarker takes "-" as no marker file and any other text as given; with an empty
// text it looks for the default and returns nothing if that does not exist.
TEST(sibling, names_beside_a_fix_file)
{
    EXPECT_EQ(sibling("xx.93f", 'o'), "xx.93o");
    EXPECT_EQ(sibling("rec/yy.05f", 'm'), "rec/yy.05m");
    EXPECT_EQ(sibling("rec/", 'm'), "");
    EXPECT_EQ(folder("rec/yy.05f"), "rec");
    EXPECT_EQ(folder("yy.05f"), ".");
    EXPECT_EQ(folder("/yy.05f"), "/");
    EXPECT_EQ(choosemarker("rec/yy.05f", "-"), "");
    EXPECT_EQ(choosemarker("rec/yy.05f", "other"), "other");
    EXPECT_EQ(choosemarker(testing::TempDir() + "/none.05f", ""), ""); // no default file
}

TEST(readobs, the_first_observation_dates_the_fixes)
{
    // RINEX header labels begin in column 61, so the blanks in these lines are part of the format.
    const std::string head = "     2.10           OBSERVATION DATA    G (GPS)             RINEX "
                             "VERSION / TYPE\n";
    const std::string end = "                                                            END OF "
                            "HEADER\n";
    struct {
        std::string line;
        bool ok;
        const char *why;
        int date;
    } cases[] = {
        {"  2005     4     2     0     0    0.0000000     GPS         TIME OF FIRST OBS\n", true,
         "", 20050402},
        {"  2005     4     2    23    59   30.5000000                 TIME OF FIRST OBS\n", true,
         "", 20050402},
        // as several receivers' converters write it: the seconds in 12 columns, no time system
        {"  2002     1    30     0     0    0.000000                  TIME OF FIRST OBS\n", true,
         "", 20020130},
        // the columns off: the fields by their blanks
        {"  2005  4  2  0  0  0.000000  GPS                           TIME OF FIRST OBS\n", true,
         "", 20050402},
        {"  2005  4  2  0  0  0.000000  GLO                           TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS is in GLO time", 0},
        {"  2005     4     2     0     0    0.0000000     GLO         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS is in GLO time", 0},
        {"  2005    14     2     0     0    0.0000000     GPS         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS holds no date and time", 0},
        {"  2005     4     2     0     0    0.000x000     GPS         TIME OF FIRST OBS\n", false,
         ":2: TIME OF FIRST OBS holds no date and time", 0},
        {"", false, ": no TIME OF FIRST OBS line in the header", 0},
    };
    for (auto &c : cases) {
        // a TIME OF FIRST OBS after the header's end is none
        std::string path = fixture(head + c.line + end +
                                       "  2005     4     2     0     0    0.0000000     GPS    "
                                       "     TIME OF FIRST OBS\n",
                                   ".05o");
        obsinfo o;
        // The result only says that the file could be read. Whether a date was found is in dated,
        // with the reason in why.
        EXPECT_TRUE(readobs(path, o)) << c.line;
        EXPECT_EQ(o.dated, c.ok) << c.line;
        EXPECT_NE(o.why.find(c.why), std::string::npos) << o.why;
        int y = 0, mo = 0, d = 0;
        // Dividing the milliseconds by 86400000 leaves whole days, so 23:59:30.5 still gives 2
        // April. An undated file has no date to compare, hence the condition below.
        tv::gpsdate(o.t0ms / 86400000, y, mo, d);
        if (c.ok) { EXPECT_EQ(y * 10000 + mo * 100 + d, c.date) << c.line; }
    }
    obsinfo o;
    EXPECT_FALSE(readobs(testing::TempDir() + "/no-such.05o", o));
    EXPECT_FALSE(o.read);
    EXPECT_NE(o.why.find("cannot be read"), std::string::npos);
}

TEST(kindcheck, positions_and_differences_by_the_receivers_position)
{
    // the receiver's header position at a latitude and longitude (degrees), or none
    auto at = [](double lat, double lon) {
        obsinfo o;
        o.read = o.haspos = true;
        o.path = "xx.93o";
        tv::geo2uvw(lat, lon, 100.0, o.pos[0], o.pos[1], o.pos[2]);
        return o;
    };
    auto fix = [](double lat, double lon) {
        fixrec r = {};
        r.lat = lat, r.lon = lon, r.h = 100.0;
        return r;
    };
    const fixrec nan = fix(NAN, NAN);
    obsinfo none;
    auto stale = [](obsinfo o) {
        o.stale = "xx.93n holds no navigation record within a day of the first observation";
        return o;
    };
    struct {
        const char *what;
        obsinfo obs;
        std::vector<fixrec> fixes;
        bool differences;
        const char *refusal, *note; // "" none
    } cases[] = {
        {"at the receiver", at(-26.2, 28.0), {fix(-26.2, 28.0001)}, false, "", ""},
        {"one wild fix among them",
         at(-26.2, 28.0),
         {fix(-26.2, 28.0), fix(80.0, -100.0), fix(-26.2, 28.0)},
         false,
         "",
         ""},
        {"fixes that did not converge", at(-26.2, 28.0), {nan, nan}, false, "", ""},
        {"a survey 500 km from the header's position",
         at(-26.2, 28.0),
         {fix(-21.7, 28.0)},
         false,
         "",
         ""},
        {"another receiver's file",
         at(-26.2, 28.0),
         {fix(-12.0, 28.0)},
         false,
         "xx.93f: the fixes lie 1568 km from the receiver's position in xx.93o",
         ""},
        {"differences",
         at(-26.2, 28.0),
         {nan, fix(0.01, 0.01), fix(0.02, 0.01)},
         false,
         "xx.93f: the fix lines lie near 0 N 0 E, 4101 km from",
         ""},
        {"differences of a station 150 km from 0 N 0 E",
         at(1.0, 0.9),
         {fix(0.01, 0.01)},
         false,
         "xx.93f: the fix lines lie near 0 N 0 E, 148 km from",
         ""},
        {"a receiver in the Gulf of Guinea that says so",
         at(0.3, 0.3),
         {fix(0.3, 0.3)},
         false,
         "",
         ""},
        {"differences said so", at(-26.2, 28.0), {fix(0.01, 0.01)}, true, "", ""},
        {"positions said to be differences",
         at(-26.2, 28.0),
         {fix(-26.2, 28.0)},
         true,
         "xx.93f: --differences, but the fix lines lie 0 m from",
         ""},
        {"differences, no file to tell",
         none,
         {fix(0.01, 0.01)},
         false,
         "",
         "xx.93f: the fix lines lie within a degree of 0 N 0 E"},
        {"differences said so, no file to tell", none, {fix(0.01, 0.01)}, true, "", ""},
        // the limits: --differences refused within 100 km of the receiver (50 km here), and the
        // near-zero test wants the longitude near 0 too (here 2 degrees, 222 km, off)
        {"--differences 50 km from the receiver",
         at(-26.2, 28.0),
         {fix(-25.75, 28.0)},
         true,
         "xx.93f: --differences, but the fix lines lie 50 km from",
         ""},
        {"near the equator, 222 km away in longitude",
         at(0.3, 3.0),
         {fix(0.3, 5.0)},
         false,
         "",
         ""},
        {"near the equator and 0 E, 222 km away",
         at(0.3, 2.5),
         {fix(0.3, 0.5)},
         false,
         "xx.93f: the fix lines lie near 0 N 0 E, 223 km from",
         ""},
        // another day's orbits beside: the cause of fixes far off, else a note
        {"another day's orbits, fixes far off",
         stale(at(-26.2, 28.0)),
         {fix(-12.0, 28.0)},
         false,
         "xx.93f: the fixes lie far from the receiver's position, and xx.93n holds no",
         ""},
        {"another day's orbits, fixes near",
         stale(at(-26.2, 28.0)),
         {fix(-26.2, 28.0)},
         false,
         "",
         "xx.93f: xx.93n holds no"},
        {"positions, no file to tell", none, {fix(-26.2, 28.0)}, false, "", ""},
    };
    for (auto &c : cases) {
        std::string note;
        std::string refusal = kindcheck(c.obs, c.fixes.data(), static_cast<long>(c.fixes.size()),
                                        c.differences, "xx.93f", note);
        EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.what << ": " << refusal;
        EXPECT_EQ(refusal.empty(), !*c.refusal) << c.what << ": " << refusal;
        EXPECT_EQ(note.rfind(c.note, 0), 0u) << c.what << ": " << note;
        EXPECT_EQ(note.empty(), !*c.note) << c.what << ": " << note;
    }
}

// The first fix is placed by the first observation: within the half day before it and the week
// after (11 h before stays in its week, 13 h before is the next week's); later fixes cross a
// week's end only on a step back of more than half a week (a step back of seconds is no week)
TEST(placefix, the_half_day_before_the_first_observation_and_week_ends)
{
    const int64_t wk = 604800000, h = 3600000;
    const int64_t week = 1200;
    const int64_t t0 = week * wk + 3 * 86400000 + 12 * h; // Wednesday 12:00 of week 1200
    struct {
        std::vector<double> tow; // the fix lines' times of week, s
        std::vector<int64_t> want;
    } cases[] = {
        {{(t0 - week * wk - 11 * h) / 1000.0}, {t0 - 11 * h}},
        {{(t0 - week * wk - 13 * h) / 1000.0}, {t0 - 13 * h + wk}},
        {{(t0 - week * wk + 6 * 86400000 - wk) / 1000.0}, {t0 + 6 * 86400000}}, // next week's
        // the first observation 6 h into its week, the first fix at 20:00 on the Saturday before
        {{6 * 86400 + 20 * 3600.0}, {week * wk + 6 * h - 10 * h}},
        {{604790, 10, 5, 604700},
         {week * wk + 604790000, (week + 1) * wk + 10000, (week + 1) * wk + 5000,
          week * wk + 604700000}},
    };
    for (auto &c : cases) {
        weekclock ck;
        ck.t0ms = c.tow.size() > 1        ? week * wk + 6 * 86400000
                  : c.want[0] < week * wk ? week * wk + 6 * h
                                          : t0;
        ck.fromobs = true;
        for (size_t k = 0; k < c.tow.size(); k++) {
            fixrec f = {};
            f.t = c.tow[k];
            f.line = static_cast<long>(k + 2);
            int64_t ms = 0;
            std::string err;
            ASSERT_TRUE(placefix(ck, "xx.93f", f, ms, err)) << err;
            EXPECT_EQ(ms, c.want[k]) << "fix " << k << " at " << c.tow[k];
        }
    }
}
