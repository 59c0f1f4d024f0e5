/*
 * Checks how domarkers splits the fixes of a run by site name and appends a count and a name, as
 * character codes, to the marker file. It works on shared globals: two fix counters, the present
 * and previous name texts and the file name, so a test calls startrun first. A marker line writes
 * out the count gathered under the previous name, then starts a new count under its own. The last
 * site therefore needs one more marker line to be written. striso and str2asc, which trim a name
 * and turn it into codes, are tested alone at the end.
 */
#include "observations/observations.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace tv;

// Twenty blanks as codes, but without the outer spaces that codes() adds, so a line written from
// it has one space after the count and none at the end.
static const char *startprev = "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32";

// the marker state as at the start of a run, with a fresh marker file name
static std::string startrun()
{
    // The process id and the serial number keep names apart between parallel processes and between
    // calls in one process.
    static int serial = 0;
    totalfixes = 0;
    presfixes = 0;
    std::strcpy(prevstr, startprev);
    std::strcpy(presstr, "                    ");
    std::string name =
        "/tmp/tvmk_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".93m";
    std::snprintf(mkfilenm, sizeof mkfilenm, "%s", name.c_str());
    std::remove(mkfilenm);
    return name;
}

// Both counters grow together, but presfixes restarts at each marker line while totalfixes runs
// on.
static void fixes(int k)
{
    totalfixes += k;
    presfixes += k;
}

// A file that does not exist gives an empty string, so the comparison fails instead of throwing.
static std::string slurp(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// the code text of a name padded to 20 characters
static std::string codes(const std::string &name)
{
    // The signed cast fixes the result whatever the platform's plain char is: byte 0xC9 is 201 and
    // becomes 201 - 256 = -55. Names past 20 characters are cut by the loop bound.
    std::string s;
    for (size_t i = 0; i < 20; i++)
        s += " " + std::to_string(
                       i < name.size() ? static_cast<int>(static_cast<signed char>(name[i])) : 32);
    return s + " ";
}

// Its own name is stored as the previous one but never reaches the file, as no marker line
// follows.
static const char *closing = " XXXX  MARKER NAME";

// The name may have at most 60 characters; beyond that the unsigned subtraction wraps and the
// string constructor throws.
static std::string mline(const std::string &name)
{
    return name + std::string(60 - name.size(), ' ') + "MARKER NAME\n";
}

TEST(domarkers, single_site)
{
    std::string f = startrun();
    domarkers(mline("MY SITE 1").c_str());
    EXPECT_FALSE(std::filesystem::exists(f)) << "a name met before any fix writes nothing";
    fixes(57);
    domarkers(closing);
    // Two spaces follow 57 because the code text brings its own leading space.
    EXPECT_EQ(slurp(f), "57  77 89 32 83 73 84 69 32 49 32 32 32 32 32 32 32 32 32 32 32 \n");
    EXPECT_EQ(presfixes, 0);
    EXPECT_STREQ(prevstr, codes("XXXX").c_str());
    std::remove(f.c_str());
}

TEST(domarkers, sites_in_order)
{
    std::string f = startrun();
    domarkers(mline("FIRST").c_str());
    fixes(30);
    domarkers(mline("SECOND").c_str());
    fixes(27);
    // two names with no fix between them: a line with the count 0 for the first
    domarkers(mline("THIRD").c_str());
    // Here totalfixes is 57 and presfixes 0, and THIRD still gets its line: what holds back
    // writing is a run without fixes, not a site without them.
    domarkers(mline("FOURTH").c_str());
    fixes(1);
    domarkers(closing);
    EXPECT_EQ(slurp(f), "30 " + codes("FIRST") + "\n27 " + codes("SECOND") + "\n0 " +
                            codes("THIRD") + "\n1 " + codes("FOURTH") + "\n");
    std::remove(f.c_str());
}

TEST(domarkers, no_marker_line_in_the_run)
{
    std::string f = startrun();
    fixes(5);
    domarkers(closing);
    EXPECT_EQ(slurp(f), std::string("5 ") + startprev + "\n");
    std::remove(f.c_str());
}

// A 16-bit counter would write 70000 - 65536 = 4464.
TEST(domarkers, counts_past_16_bits)
{
    std::string f = startrun();
    fixes(70000);
    domarkers(closing);
    EXPECT_EQ(slurp(f), std::string("70000 ") + startprev + "\n");
    std::remove(f.c_str());
}

// The name ends at the first MARKER, even if that is not the label, then loses its outer blanks
// and is cut to 20 characters.
TEST(domarkers, names)
{
    struct {
        std::string line, name;
    } cases[] = {
        {mline("MY SITE 1"), "MY SITE 1"},
        {mline("   LEADING"), "LEADING"},
        {mline("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "ABCDEFGHIJKLMNOPQRST"},
        {mline(""), ""},
        {mline("OLD MARKER STONE"), "OLD"},
        {mline("MARKER 5"), ""},
        {"comment that says MARKER NAME in passing", "comment that says"},
        {mline("CAF\xC9"), "CAF\xC9"},
        {"NOSPACE MARKER NAME", "NOSPACE"},
    };
    for (auto &c : cases) {
        startrun();
        domarkers(c.line.c_str());
        EXPECT_STREQ(presstr, codes(c.name).c_str()) << c.line;
        EXPECT_STREQ(prevstr, codes(c.name).c_str()) << c.line;
    }
    startrun();
    domarkers(mline("CAF\xC9").c_str());
    EXPECT_NE(std::strstr(prevstr, " -55 "), nullptr) << "a code above 127 is negative";
}

// The label must match in case and with its space; otherwise the three fixes stay counted under
// the old name.
TEST(domarkers, other_lines_change_nothing)
{
    const char *lines[] = {"MARKER NUMBER", "MARKERNAME", "marker name", "", " 05  4  2"};
    for (auto line : lines) {
        std::string f = startrun();
        fixes(3);
        domarkers(line);
        EXPECT_EQ(presfixes, 3) << line;
        EXPECT_STREQ(prevstr, startprev) << line;
        EXPECT_FALSE(std::filesystem::exists(f)) << line;
    }
}

TEST(domarkers, unwritable_file_warns)
{
    startrun();
    std::snprintf(mkfilenm, sizeof mkfilenm, "%s", "/nonexistent/dir/xx.93m");
    fixes(4);
    testing::internal::CaptureStdout();
    domarkers(closing);
    cflush();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\n", 0), 0u) << out;
    EXPECT_NE(out.find("/nonexistent/dir/xx.93m"), std::string::npos) << out;
    // The count restarts although the write failed, so these 4 fixes are not carried over to the
    // next site.
    EXPECT_EQ(presfixes, 0);
}

TEST(striso, trimmed_name_before_marker)
{
    struct {
        const char *line, *name;
    } cases[] = {
        {"MY SITE 1                                                   MARKER NAME", "MY SITE 1"},
        {"  A  B  MARKER NAME", "A  B"},
        {"      MARKER NAME", ""},
        {"MARKER NAME", ""},
        {"X MARKER Y MARKER NAME", "X"},
        {"no label at all  ", "no label at all"},
    };
    for (auto c : cases) {
        // The old content shows that an empty name really clears dest.
        char dest[linecap] = "junk";
        EXPECT_EQ(striso(dest, c.line), 0);
        EXPECT_STREQ(dest, c.name) << c.line;
    }
}

TEST(str2asc, code_text)
{
    struct {
        const char *src, *want;
    } cases[] = {
        {"", " "},
        {"A", " 65 "},
        {"MY 1", " 77 89 32 49 "},
        {"\x80\xFF\x7F", " -128 -1 127 "},
    };
    for (auto c : cases) {
        char dest[102] = "junk";
        EXPECT_EQ(str2asc(dest, c.src), 0);
        EXPECT_STREQ(dest, c.want) << c.src;
    }
    // Each code takes at most five characters, as in "-128 ", so 20 of them with the leading space
    // make 101, and the terminator fills the 102.
    char dest[102];
    str2asc(dest,
            "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80");
    EXPECT_EQ(std::strlen(dest), 101u) << "the longest code text of a 20-character name";
}
