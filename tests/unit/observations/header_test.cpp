/*
 * Runs datypes on small observation files and checks the record it fills, its return value and
 * what it prints. Most tests build header text, write it to a file with hdrfile, call datypes
 * through types and then delete the file. The last test reads recordings from the test data tree
 * instead. Records are given marker values before some calls, so that a field left alone can be
 * told from one that was set.
 */
#include "observations/observations.h"
#include "tests/testdata.h"
#include "tests/unit/fixtures.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tv;

// The file stays on disk after use, so each caller removes it by the returned name.
static std::string hdrfile(const std::string &text)
{
    return fixture(text, ".93o");
}

static std::string header(const std::string &typesline)
{
    return "     2.10           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
           "MY SITE 1                                                   MARKER NAME\n" +
           typesline +
           "\n                                                            END OF HEADER\n";
}

// datypes with the screen output it produced
static int16_t types(const std::string &name, infotype &inf, std::string &out)
{
    testing::internal::CaptureStdout();
    int16_t r = datypes(name.c_str(), inf);
    // Flushing has to come before the capture ends, or text still buffered would be missing from
    // out and an empty out would prove nothing.
    cflush();
    out = testing::internal::GetCapturedStdout();
    return r;
}

static const char *notypes = "\nObservation file doesn't seem to have rinex data type definition.";

// The receiver class follows the number of distinct codes found, not the number written in the
// line: four give 1, two give 2, and the other counts tried here give 0. Order and kind of code do
// not matter to it, as T1 with T2 also gives 2.
TEST(datypes, receiver_types)
{
    struct {
        const char *line;
        int16_t ntypes;
        // Entry k is the type number of the k-th code kept, in file order: C1 before L1 gives 2,
        // 0.
        std::vector<int16_t> gindex;
        const char *rtype;
        int16_t rtypen, colums;
    } cases[] = {
        {"     4    L1    L2    C1    P2                              # / TYPES OF OBSERV",
         4,
         {0, 1, 2, 5},
         "Leica",
         1,
         6},
        {"     4    C1    L1    L2    P2                              # / TYPES OF OBSERV",
         4,
         {2, 0, 1, 5},
         "Leica",
         1,
         6},
        {"     2    C1    L1                                          # / TYPES OF OBSERV",
         2,
         {2, 0},
         "Garmin",
         2,
         2},
        // a code met twice counts once, at its first place
        {"     3    C1    L1    C1                                    # / TYPES OF OBSERV",
         2,
         {2, 0},
         "Garmin",
         2,
         2},
        {"     3    C1    L1    L2                                    # / TYPES OF OBSERV",
         3,
         {2, 0, 1},
         "Unknown",
         0,
         -9},
        {"     0                                                      # / TYPES OF OBSERV",
         0,
         {},
         "Unknown",
         0,
         -9},
        {"     7    L1    L2    C1    P1    P2    D1    D2            # / TYPES OF OBSERV",
         7,
         {0, 1, 2, 4, 5, 6, 7},
         "Unknown",
         0,
         -9},
        {"     2    T1    T2                                          # / TYPES OF OBSERV",
         2,
         {8, 9},
         "Garmin",
         2,
         2},
        // the label is found wherever it stands
        {"# / TYPES OF OBSERV   C1 L1", 2, {2, 0}, "Garmin", 2, 2},
        // a code first met beyond column 79 is not placed
        {"     2    C1                                                # / TYPES OF OBSERV"
         "           L1",
         1,
         {2},
         "Unknown",
         0,
         -9},
    };
    for (auto &c : cases) {
        std::string name = hdrfile(header(c.line));
        infotype inf = {};
        // No case sets -9 as a real column count, so finding it afterwards shows that an unknown
        // receiver leaves colums as it was.
        inf.colums = -9;
        std::string out;
        EXPECT_EQ(types(name, inf, out), 1) << c.line;
        EXPECT_EQ(out, "") << c.line;
        EXPECT_EQ(inf.ntypes, c.ntypes) << c.line;
        // Only the expected entries are compared; what stands in gindex past ntypes is left
        // unchecked.
        for (size_t k = 0; k < c.gindex.size(); k++)
            EXPECT_EQ(inf.gindex[k], c.gindex[k]) << c.line << " type " << k;
        EXPECT_STREQ(inf.rtype, c.rtype) << c.line;
        EXPECT_EQ(inf.rtypen, c.rtypen) << c.line;
        EXPECT_EQ(inf.colums, c.colums) << c.line;
        std::remove(name.c_str());
    }
}

// The limit counts reads of at most 199 characters, so it equals 20 lines only while the lines are
// short.
TEST(datypes, only_the_first_20_lines)
{
    const std::string label = "     2    C1    L1                                          "
                              "# / TYPES OF OBSERV\n";
    const std::string filler = "                                                            "
                               "COMMENT\n";
    auto fill = [&](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += filler;
        return s;
    };
    // With 250 characters the first read takes 199 and the second the remaining 51, so 18 fillers
    // fill reads 3 to 20 and the label comes too late. With 198 characters and the LF one read is
    // exactly full, and the label falls on read 20. If the CR counted, the LF would need a read of
    // its own and push the label to 21.
    struct {
        std::string text;
        int16_t r;
        const char *what;
    } cases[] = {
        {fill(19) + label, 1, "label on line 20"},
        {fill(20) + label, 0, "label on line 21"},
        {fill(3), 0, "short file without the label"},
        {"", 0, "empty file"},
        // a line of 250 characters is read in two pieces: the label falls on the 21st read
        {std::string(250, 'x') + "\n" + fill(18) + label, 0, "a long line counts twice"},
        // the CR of a CR LF line end does not count in the 199 characters of a read
        {std::string(198, 'x') + "\r\n" + fill(18) + label, 1, "198 characters and CR LF"},
        {fill(19) + label.substr(0, label.size() - 1), 1, "label on a last line without line end"},
    };
    for (auto &c : cases) {
        std::string name = hdrfile(c.text);
        infotype inf = {};
        // 7 is none of the classes 0, 1 and 2, so it survives only if rtypen is not written.
        inf.rtypen = 7;
        std::string out;
        EXPECT_EQ(types(name, inf, out), c.r) << c.what;
        if (c.r) {
            EXPECT_EQ(out, "") << c.what;
            EXPECT_EQ(inf.rtypen, 2) << c.what;
        } else {
            EXPECT_EQ(out, notypes) << c.what;
            EXPECT_EQ(inf.rtypen, 7) << c.what << ": the record is not touched";
        }
        std::remove(name.c_str());
    }
}

// The return value 0 is the same as for a file without the label; only the missing message tells
// the two apart.
TEST(datypes, missing_file_is_silent)
{
    infotype inf = {};
    inf.rtypen = 7;
    std::string out;
    EXPECT_EQ(types("/nonexistent/none.93o", inf, out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(inf.rtypen, 7);
}

TEST(datypes, crlf_reads_as_lf)
{
    std::string lf = header("     4    L1    L2    C1    P2                              "
                            "# / TYPES OF OBSERV");
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string a = hdrfile(lf), b = hdrfile(crlf);
    infotype ia = {}, ib = {};
    std::string out;
    EXPECT_EQ(types(a, ia, out), 1);
    EXPECT_EQ(types(b, ib, out), 1);
    // This compares whole records byte by byte, fields that datypes leaves alone included, so both
    // must start zeroed. A pointer member would be compared by address, not by content.
    EXPECT_EQ(std::memcmp(&ia, &ib, sizeof ia), 0);
    EXPECT_EQ(ib.rtypen, 1);
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(datypes, real_recordings)
{
    std::string root = testroot() + "/real";
    // Only a missing root skips the test. If the root is there but one file is not, datypes
    // returns 0 and that case fails.
    if (!std::filesystem::exists(root)) GTEST_SKIP() << nodata(root);
    // The expected class comes from the codes in the header, not from the directory: the orig
    // files of geonet2005 have four codes and get 1, while the one of nima1999 has seven and gets
    // 0.
    struct {
        const char *file;
        int16_t rtypen, ntypes;
    } cases[] = {
        {"geonet2005/leica/07590920.05o", 1, 4},  {"geonet2005/leica/30400920.05o", 1, 4},
        {"geonet2005/garmin/07590920.05o", 2, 2}, {"geonet2005/garmin/30400920.05o", 2, 2},
        {"nima1999/leica/s081213a.99o", 1, 4},    {"nima1999/garmin/s081213a.99o", 2, 2},
        {"nima1999/orig/s081213a.99o", 0, 7},     {"geonet2005/orig/07590920.05o", 1, 4},
        {"geonet2005/orig/30400920.05o", 1, 4},
    };
    for (auto c : cases) {
        infotype inf = {};
        std::string out;
        EXPECT_EQ(types(root + "/" + c.file, inf, out), 1) << c.file;
        EXPECT_EQ(inf.rtypen, c.rtypen) << c.file;
        EXPECT_EQ(inf.ntypes, c.ntypes) << c.file;
    }
}
