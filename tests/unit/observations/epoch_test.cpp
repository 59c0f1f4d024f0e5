#include "observations/observations.h"
#include "tests/testdata.h"
#include "tests/unit/fixtures.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tv;

// ---- fixtures ---------------------------------------------------------------------------------

static std::string writefile(const std::string &text)
{
    return fixture(text, ".05o");
}

static const char *leicatypes =
    "     4    C1    L1    L2    P2                              # / TYPES OF OBSERV\n";
static const char *garmintypes =
    "     2    C1    L1                                          # / TYPES OF OBSERV\n";

static std::string head(const char *types, const char *site = "MY SITE 1")
{
    std::string s =
        "     2.10           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n";
    std::string m = site;
    s += m + std::string(60 - m.size(), ' ') + "MARKER NAME\n";
    s += types;
    s += "                                                            END OF HEADER\n";
    return s;
}

// an epoch line by columns: date and time 0..25, flag 26..28, count 29..31, entries from 32, and
// for a Leica line the clock offset right-aligned in 68..79
static std::string epochline(int mi, double sec, const std::vector<int> &prns, bool clock,
                             double clk = 0.0, int count = -1, const char *letter = "G")
{
    char buf[200];
    std::snprintf(buf, sizeof buf, " 05  4  2  0 %2d %10.7f  0%3d", mi, sec,
                  count < 0 ? static_cast<int>(prns.size()) : count);
    std::string s = buf;
    for (int p : prns) {
        std::snprintf(buf, sizeof buf, "%s%02d", letter, p);
        s += buf;
    }
    if (clock) {
        if (s.size() < 68) s += std::string(68 - s.size(), ' ');
        std::snprintf(buf, sizeof buf, "%12.9f", clk);
        s += buf;
    }
    return s + "\n";
}

// the observation line of satellite prn in an epoch: six or two numbers
static double pr(int prn, int mi)
{
    return 20000000.0 + prn * 1000.0 + mi + 0.125;
}

static std::string obsline(int prn, int mi, int colums)
{
    char buf[200];
    if (colums == 6)
        std::snprintf(buf, sizeof buf, "%14.3f  %14.3f 0  %14.3f 0  %14.3f\n", pr(prn, mi),
                      prn * 10.5, prn * 20.25, pr(prn, mi) - 2.0);
    else
        std::snprintf(buf, sizeof buf, "%14.3f  %14.3f\n", pr(prn, mi), prn * 10.5);
    return buf;
}

static std::string epoch(int mi, const std::vector<int> &prns, int colums, double clk = 0.0)
{
    std::string s = epochline(mi, 0.0, prns, colums == 6, clk);
    for (int p : prns) s += obsline(p, mi, colums);
    return s;
}

static infotype leica()
{
    infotype inf = {};
    std::strcpy(inf.rtype, "Leica");
    inf.rtypen = 1, inf.colums = 6, inf.ntypes = 4;
    return inf;
}

static infotype garmin()
{
    infotype inf = {};
    std::strcpy(inf.rtype, "Garmin");
    inf.rtypen = 2, inf.colums = 2, inf.ntypes = 2;
    return inf;
}

// reads every epoch of a fixture file; the matrices of the epochs read
struct run {
    std::vector<matrix> epochs;
    matrix last; // the matrix after the final call (result 0)
};

static run readall(const std::string &text, infotype inf, txfile &f = obsfile)
{
    std::string name = writefile(text);
    run r = {};
    EXPECT_TRUE(txopen(f, name.c_str(), 'r'));
    matrix m = {};
    while (robs(f, inf, m)) r.epochs.push_back(m);
    r.last = m;
    txclose(f);
    std::remove(name.c_str());
    return r;
}

static void startmarkers()
{
    mm = 0;
    totalfixes = presfixes = 0;
    std::strcpy(prevstr, "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32");
    std::strcpy(presstr, "                    ");
    mkfilenm[0] = 0;
}

// checks one epoch of the fixture against what was written
static void expectepoch(const matrix &m, int mi, const std::vector<int> &prns, int colums,
                        double clk, const std::string &what)
{
    size_t kept = prns.size() < 8 ? prns.size() : 8;
    EXPECT_EQ(m.n, static_cast<int16_t>(kept + 2)) << what;
    EXPECT_EQ(m.m, 10) << what;
    EXPECT_EQ(m.err, 0) << what;
    EXPECT_STREQ(m.message, " ") << what;
    double row0[8] = {5, 4, 2, 0, static_cast<double>(mi), 0, 0, clk};
    for (int j = 0; j < 8; j++) EXPECT_EQ(m.a[0][j], row0[j]) << what << " a[0][" << j << "]";
    EXPECT_EQ(m.a[1][0], static_cast<double>(kept)) << what;
    for (size_t k = 0; k < kept; k++) {
        EXPECT_EQ(m.a[1][k + 1], prns[k]) << what << " prn " << k;
        EXPECT_EQ(m.a[k + 2][0], pr(prns[k], mi)) << what << " row " << k + 2;
        EXPECT_EQ(m.a[k + 2][1], prns[k] * 10.5) << what << " row " << k + 2;
        if (colums == 6) {
            EXPECT_EQ(m.a[k + 2][2], 0.0) << what;
            EXPECT_EQ(m.a[k + 2][3], prns[k] * 20.25) << what;
            EXPECT_EQ(m.a[k + 2][5], pr(prns[k], mi) - 2.0) << what;
        }
    }
}

static const std::vector<int> six = {12, 5, 24, 20, 21, 1};

// ---- tests ------------------------------------------------------------------------------------

TEST(robs, leica_epoch)
{
    startmarkers();
    run r = readall(head(leicatypes) + epoch(0, six, 6, -0.000123456), leica());
    ASSERT_EQ(r.epochs.size(), 1u);
    const matrix &m = r.epochs[0];
    expectepoch(m, 0, six, 6, -0.000123456, "leica");
    EXPECT_EQ(m.n, 8);
    // the end of the data leaves the message and flag as set at the start of the call
    EXPECT_STREQ(r.last.message, " ");
    EXPECT_EQ(r.last.err, 0);
}

TEST(robs, garmin_epoch_has_no_clock)
{
    startmarkers();
    // a Garmin file whose epoch line still carries a clock offset: it is not read
    std::string text = head(garmintypes) + epochline(0, 0.0, six, true, -0.000123456);
    for (int p : six) text += obsline(p, 0, 2);
    text += epoch(1, six, 2);
    run r = readall(text, garmin());
    ASSERT_EQ(r.epochs.size(), 2u);
    expectepoch(r.epochs[0], 0, six, 2, 0.0, "garmin with clock text");
    expectepoch(r.epochs[1], 1, six, 2, 0.0, "garmin");
    EXPECT_EQ(r.epochs[0].a[2][2], 0.0) << "columns beyond colums keep their contents";
}

TEST(robs, lines_that_are_no_epoch_lines)
{
    struct {
        std::string line;
        infotype inf;
        const char *what;
    } cases[] = {
        {epochline(0, 0.0, six, true, 0.0, -1, " "), leica(), "entries without G"},
        {epochline(0, 0.0, six, true, 0.0, 7), leica(), "count 7, six entries"},
        {epochline(0, 0.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true), leica(),
         "Leica line of 12 entries: a digit in column 67"},
        {epochline(0, 0.0, six, false), leica(), "Leica line without clock (too short)"},
        {epochline(0, 0.0, six, true).substr(0, 77) + "\n", leica(), "Leica line of 78"},
        {" 05  4  2  0  0  0.0000000  0  \n", garmin(), "Garmin line of 32"},
        {"                            4  2\n", garmin(), "event record"},
    };
    for (auto &c : cases) {
        startmarkers();
        int colums = c.inf.colums;
        std::string text = head(c.inf.rtypen == 1 ? leicatypes : garmintypes) + c.line;
        for (int p : six) text += obsline(p, 0, colums);
        text += epoch(7, six, colums);
        run r = readall(text, c.inf);
        ASSERT_EQ(r.epochs.size(), 1u) << c.what;
        expectepoch(r.epochs[0], 7, six, colums, 0.0, c.what);
    }
}

TEST(robs, leica_line_length_limit)
{
    // 79 characters with the line end: long enough, the clock text ends at the line end
    startmarkers();
    std::string line = epochline(0, 0.0, six, true, 0.5);
    line = line.substr(0, 68) + "0.5000000000\n";
    line = line.substr(0, 78) + "\n";
    ASSERT_EQ(line.size(), 79u);
    std::string text = head(leicatypes) + line;
    for (int p : six) text += obsline(p, 0, 6);
    run r = readall(text, leica());
    ASSERT_EQ(r.epochs.size(), 1u);
    EXPECT_EQ(r.epochs[0].a[0][7], 0.5);
}

TEST(robs, wrong_observation_count_abandons_the_epoch)
{
    startmarkers();
    std::string text = head(leicatypes) + epochline(0, 0.0, six, true);
    for (int k = 0; k < 6; k++)
        text += k == 3 ? std::string("  20000000.125  12.5\n") : obsline(six[k], 0, 6);
    text += epoch(1, six, 6);
    run r = readall(text, leica());
    ASSERT_EQ(r.epochs.size(), 1u);
    expectepoch(r.epochs[0], 1, six, 6, 0.0, "the following epoch");
}

TEST(robs, missing_observation_line_loses_the_next_epoch)
{
    startmarkers();
    std::string text = head(garmintypes) + epochline(0, 0.0, six, false);
    for (int k = 0; k < 5; k++) text += obsline(six[k], 0, 2);
    text += epoch(1, six, 2) + epoch(2, six, 2);
    run r = readall(text, garmin());
    ASSERT_EQ(r.epochs.size(), 1u);
    expectepoch(r.epochs[0], 2, six, 2, 0.0, "the third epoch");
}

TEST(robs, epoch_of_no_satellites)
{
    startmarkers();
    std::string text = head(garmintypes) + epochline(0, 0.0, {}, false) + epoch(1, six, 2);
    run r = readall(text, garmin());
    ASSERT_EQ(r.epochs.size(), 2u);
    EXPECT_EQ(r.epochs[0].n, 2);
    EXPECT_EQ(r.epochs[0].a[1][0], 0.0);
    EXPECT_EQ(r.epochs[0].a[0][4], 0.0);
    expectepoch(r.epochs[1], 1, six, 2, 0.0, "after the empty epoch");
}

TEST(robs, more_than_eight_satellites_keep_the_first_eight)
{
    const std::vector<int> ten = {3, 7, 8, 11, 19, 20, 24, 28, 31, 2};
    const std::vector<int> eleven = {3, 7, 8, 11, 19, 20, 24, 28, 31, 2, 6};
    const std::vector<int> twelve = {3, 7, 8, 11, 19, 20, 24, 28, 31, 2, 6, 9};
    struct {
        std::vector<int> prns;
        infotype inf;
    } cases[] = {{ten, leica()}, {eleven, leica()}, {ten, garmin()}, {twelve, garmin()}};
    for (auto &c : cases) {
        startmarkers();
        int colums = c.inf.colums;
        std::string what = std::to_string(c.prns.size()) + " satellites, " + c.inf.rtype;
        std::string text = head(colums == 6 ? leicatypes : garmintypes) + epoch(0, c.prns, colums) +
                           epoch(1, six, colums);
        std::string name = writefile(text);
        ASSERT_TRUE(txopen(obsfile, name.c_str(), 'r'));
        matrix m = {};
        m.a[1][9] = -7.0;
        ASSERT_EQ(robs(obsfile, c.inf, m), 1) << what;
        expectepoch(m, 0, c.prns, colums, 0.0, what);
        EXPECT_EQ(m.n, 10) << what;
        EXPECT_EQ(m.a[1][9], -7.0) << what << ": the satellite row holds the count and 8";
        ASSERT_EQ(robs(obsfile, c.inf, m), 1) << what;
        expectepoch(m, 1, six, colums, 0.0, what + ", next epoch");
        EXPECT_EQ(robs(obsfile, c.inf, m), 0) << what;
        txclose(obsfile);
        std::remove(name.c_str());
    }
}

TEST(robs, lines_beyond_the_eighth_are_checked)
{
    startmarkers();
    const std::vector<int> ten = {3, 7, 8, 11, 19, 20, 24, 28, 31, 2};
    std::string text = head(garmintypes) + epochline(0, 0.0, ten, false);
    for (size_t k = 0; k < ten.size(); k++)
        text += k == 9 ? std::string("  1.0\n") : obsline(ten[k], 0, 2);
    text += epoch(1, six, 2);
    run r = readall(text, garmin());
    ASSERT_EQ(r.epochs.size(), 1u);
    expectepoch(r.epochs[0], 1, six, 2, 0.0, "after the abandoned epoch of ten");
}

TEST(robs, end_of_file_inside_an_epoch)
{
    startmarkers();
    std::string text = head(leicatypes) + epoch(0, six, 6) + epochline(1, 0.0, six, true);
    for (int k = 0; k < 3; k++) text += obsline(six[k], 1, 6);
    std::string name = writefile(text);
    ASSERT_TRUE(txopen(obsfile, name.c_str(), 'r'));
    infotype inf = leica();
    matrix m = {};
    EXPECT_EQ(robs(obsfile, inf, m), 1);
    EXPECT_EQ(robs(obsfile, inf, m), 0);
    EXPECT_STREQ(m.message, "End of file reached. Trash this data.");
    EXPECT_EQ(m.err, 1);
    // later calls find nothing more and reset the message
    EXPECT_EQ(robs(obsfile, inf, m), 0);
    EXPECT_STREQ(m.message, " ");
    EXPECT_EQ(m.err, 0);
    txclose(obsfile);
    std::remove(name.c_str());
}

TEST(robs, last_line_without_line_end_is_used)
{
    startmarkers();
    std::string text = head(leicatypes) + epoch(0, six, 6) + epoch(1, six, 6);
    text.pop_back();
    run r = readall(text, leica());
    ASSERT_EQ(r.epochs.size(), 2u);
    expectepoch(r.epochs[1], 1, six, 6, 0.0, "last epoch");
}

TEST(robs, crlf_gives_identical_epochs)
{
    const std::vector<int> ten = {3, 7, 8, 11, 19, 20, 24, 28, 31, 2};
    for (infotype inf : {leica(), garmin()}) {
        startmarkers();
        int colums = inf.colums;
        // a Leica line of 78 characters with its line end is too short for an epoch line, and
        // so it stays when the line end is CR LF
        std::string short78;
        if (colums == 6) {
            short78 = epochline(3, 0.0, six, true).substr(0, 77) + "\n";
            for (int p : six) short78 += obsline(p, 3, colums);
        }
        std::string lf = head(colums == 6 ? leicatypes : garmintypes) +
                         epoch(0, six, colums, 0.25) + short78 +
                         epochline(1, 0.0, {}, colums == 6) + epoch(2, ten, colums);
        std::string crlf;
        for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        run a = readall(lf, inf), b = readall(crlf, inf);
        ASSERT_EQ(a.epochs.size(), colums == 6 ? 2u : 3u) << inf.rtype;
        ASSERT_EQ(a.epochs.size(), b.epochs.size()) << inf.rtype;
        for (size_t i = 0; i < a.epochs.size(); i++)
            EXPECT_EQ(std::memcmp(&a.epochs[i], &b.epochs[i], sizeof(matrix)), 0)
                << inf.rtype << " epoch " << i;
    }
}

// One more observation line where the next epoch line is due: the epoch had more lines than
// satellites, so its rows are shifted (a line written twice) and it is abandoned at that line; the
// next epoch is read as ever. Lines that may stand between epochs (an event record, an epoch line
// the reader cannot take, a blank or a garbled line) leave the epoch before them as it was.
TEST(robs, extra_observation_line_abandons_its_epoch)
{
    const std::vector<int> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct {
        const char *what;
        infotype inf;
        int twice;           // observation line (0-based) of epoch 1 written twice, -1 none
        std::string between; // lines after epoch 1's observation lines
        bool abandoned;      // epoch 1 abandoned
    } cases[] = {
        {"Leica, first line twice", leica(), 0, "", true},
        {"Leica, last line twice", leica(), 5, "", true},
        {"Garmin, a middle line twice", garmin(), 2, "", true},
        {"Garmin, an event record", garmin(), -1,
         "                            4  1\n"
         "SECOND SITE                                                 MARKER NAME\n",
         false},
        {"Leica, an epoch of 12 satellites the reader skips", leica(), -1,
         epoch(2, twelve, 6).substr(0, epoch(2, twelve, 6).find('\n') + 1), false},
        {"Garmin, a blank line", garmin(), -1, "\n", false},
        {"Leica, a garbled line", leica(), -1, "  garbled 1 2\n", false},
    };
    for (auto &c : cases) {
        startmarkers();
        tally = {};
        int colums = c.inf.colums;
        std::string text = head(colums == 6 ? leicatypes : garmintypes) + epoch(0, six, colums);
        std::string e1 = epochline(1, 0.0, six, colums == 6);
        for (int k = 0; k < 6; k++) {
            e1 += obsline(six[k], 1, colums);
            if (k == c.twice) e1 += obsline(six[k], 1, colums);
        }
        text += e1 + c.between;
        // the line number of the first line after epoch 1's epoch line and six lines
        int after = 1;
        for (char ch : text) after += ch == '\n';
        after -= static_cast<int>(std::count(c.between.begin(), c.between.end(), '\n'));
        if (c.twice >= 0) after--;
        text += epoch(3, six, colums);
        run r = readall(text, c.inf);
        ASSERT_EQ(r.epochs.size(), c.abandoned ? 2u : 3u) << c.what;
        expectepoch(r.epochs[0], 0, six, colums, 0.0, c.what);
        if (!c.abandoned) expectepoch(r.epochs[1], 1, six, colums, 0.0, c.what);
        expectepoch(r.epochs.back(), 3, six, colums, 0.0, c.what);
        EXPECT_EQ(tally.epochs, c.abandoned ? 2 : 3) << c.what;
        EXPECT_EQ(tally.rejected, c.abandoned ? 1 : 0) << c.what;
        EXPECT_EQ(tally.firstrej, c.abandoned ? after : 0) << c.what;
    }
}

// CR LF lines of filler (no epoch lines) of exactly n bytes, n >= 2
static std::string crlffiller(size_t n)
{
    std::string s;
    while (n > 0) {
        size_t k = n < 90 ? n : 90;
        if (n - k == 1) k--; // a last line needs room for its CR LF
        s += std::string(k - 2, 'x') + "\r\n";
        n -= k;
    }
    return s;
}

// A line one character short of an epoch line's length limit, with its CR LF split by the end
// of the read buffer: the CR must be dropped there as anywhere else, or it lengthens the line
// into an epoch line. Around the boundary: the CR in the buffer's last byte but one, in its last
// byte (the LF in the next read), and in the first byte of the next read.
TEST(robs, crlf_split_across_the_buffer)
{
    const size_t bufsize = sizeof(txfile{}.buf);
    struct {
        infotype inf;
        std::string line; // without its line end
        size_t epochs;    // epochs the LF twin gives
    } layouts[] = {
        // Leica: 78 characters with the line end, not more than 78
        {leica(), epochline(3, 0.0, six, true).substr(0, 77), 2},
        // Garmin: 32 characters with the line end, not more than 32; one more and it is an
        // epoch of no satellites
        {garmin(), " 05  4  2  0  3  0.0000000  0 0", 2},
    };
    for (auto &l : layouts) {
        int colums = l.inf.colums;
        std::string head0 = head(colums == 6 ? leicatypes : garmintypes) + epoch(0, six, colums);
        std::string body = l.line + "\n";
        for (int p : six) body += obsline(p, 3, colums);
        body += epoch(5, six, colums);
        auto crlf = [](const std::string &s) {
            std::string t;
            for (char ch : s) t += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            return t;
        };
        for (size_t cr : {bufsize - 2, bufsize - 1, bufsize}) {
            // the CR of the line at byte cr of the file
            std::string pre = crlf(head0);
            size_t start = cr - l.line.size();
            ASSERT_GT(start, pre.size() + 2);
            pre += crlffiller(start - pre.size());
            std::string text = pre + crlf(body);
            ASSERT_EQ(text.substr(cr, 2), "\r\n");
            std::string lftwin;
            for (char ch : text)
                if (ch != '\r') lftwin += ch;
            std::string what = std::string(l.inf.rtype) + ", CR at byte " + std::to_string(cr);
            startmarkers();
            run a = readall(lftwin, l.inf);
            startmarkers();
            run b = readall(text, l.inf);
            ASSERT_EQ(a.epochs.size(), l.epochs) << what;
            EXPECT_EQ(b.epochs.size(), a.epochs.size()) << what;
            if (b.epochs.size() != a.epochs.size()) continue;
            for (size_t i = 0; i < a.epochs.size(); i++)
                EXPECT_EQ(std::memcmp(&a.epochs[i], &b.epochs[i], sizeof(matrix)), 0)
                    << what << " epoch " << i;
        }
    }
}

TEST(robs, unknown_receiver_reads_nothing)
{
    startmarkers();
    std::string name = writefile(head(leicatypes) + epoch(0, six, 6));
    ASSERT_TRUE(txopen(obsfile, name.c_str(), 'r'));
    infotype unknown = leica();
    unknown.rtypen = 0;
    matrix m = {};
    EXPECT_EQ(robs(obsfile, unknown, m), 0);
    EXPECT_STREQ(prevstr, "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32");
    infotype inf = leica();
    EXPECT_EQ(robs(obsfile, inf, m), 1) << "the stream was not moved";
    txclose(obsfile);
    std::remove(name.c_str());
}

// ---- the marker scan on the lines read while looking for an epoch line ------------------------

static std::string codes(const char *name)
{
    std::string s;
    for (int i = 0; i < 20; i++)
        s += " " + std::to_string(i < static_cast<int>(std::strlen(name)) ? name[i] : 32);
    return s + " ";
}

TEST(robs, marker_scan_sees_event_records)
{
    startmarkers();
    std::string text = head(garmintypes, "FIRST SITE") + epoch(0, six, 2) +
                       "                            4  2\n"
                       "SECOND SITE                                                 MARKER NAME\n"
                       "                                                            COMMENT\n" +
                       epoch(1, six, 2);
    std::string name = writefile(text);
    ASSERT_TRUE(txopen(obsfile, name.c_str(), 'r'));
    infotype inf = garmin();
    matrix m = {};
    ASSERT_EQ(robs(obsfile, inf, m), 1);
    EXPECT_STREQ(prevstr, codes("FIRST SITE").c_str());
    ASSERT_EQ(robs(obsfile, inf, m), 1);
    EXPECT_STREQ(prevstr, codes("SECOND SITE").c_str());
    expectepoch(m, 1, six, 2, 0.0, "after the event record");
    txclose(obsfile);
    std::remove(name.c_str());
}

TEST(robs, marker_scan_skips_observation_lines)
{
    startmarkers();
    // an observation line of two numbers that also holds the label is stored, never scanned
    std::string text = head(garmintypes, "FIRST SITE") + epochline(0, 0.0, {5}, false) +
                       "  20005000.125          52.500  MARKER NAME\n";
    run r = readall(text, garmin());
    ASSERT_EQ(r.epochs.size(), 1u);
    EXPECT_EQ(r.epochs[0].a[2][0], 20005000.125);
    EXPECT_STREQ(prevstr, codes("FIRST SITE").c_str());
}

TEST(robs, marker_scan_by_mode_and_stream)
{
    struct {
        int16_t mode;
        txfile *f;
        bool seen;
        const char *what;
    } cases[] = {
        {0, &obsfile, true, "mode 0"},
        {0, &obsfile1, true, "mode 0, any stream"},
        {1, &obsfile1, false, "mode 1, stationary"},
        {1, &obsfile2, true, "mode 1, roving"},
        {2, &obsfile1, false, "mode 2, stationary"},
        {2, &obsfile2, true, "mode 2, roving"},
    };
    for (auto c : cases) {
        startmarkers();
        mm = c.mode;
        run r = readall(head(leicatypes, "THE SITE") + epoch(0, six, 6), leica(), *c.f);
        EXPECT_EQ(r.epochs.size(), 1u) << c.what;
        EXPECT_STREQ(prevstr, c.seen
                                  ? codes("THE SITE").c_str()
                                  : "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32")
            << c.what;
    }
    mm = 0;
}

// ---- real recordings --------------------------------------------------------------------------

TEST(robs, real_recordings)
{
    std::string root = testroot() + "/real";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << nodata(root);
    struct {
        const char *file;
        size_t epochs;
    } cases[] = {
        {"geonet2005/leica/07590920.05o", 120},      {"geonet2005/leica/30400920.05o", 120},
        {"geonet2005/leica_snap/07590920.05o", 120}, {"geonet2005/leica_snap/30400920.05o", 120},
        {"geonet2005/garmin/07590920.05o", 120},     {"geonet2005/garmin/30400920.05o", 120},
        {"nima1999/leica/s081213a.99o", 2880},       {"nima1999/garmin/s081213a.99o", 2880},
    };
    for (auto c : cases) {
        startmarkers();
        std::string name = root + "/" + c.file;
        infotype inf = {};
        ASSERT_EQ(datypes(name.c_str(), inf), 1) << c.file;
        ASSERT_TRUE(txopen(obsfile, name.c_str(), 'r')) << c.file;
        matrix m = {};
        size_t k = 0;
        double prev = -1.0;
        while (robs(obsfile, inf, m)) {
            // 30 s epochs, each with its satellites and a pseudorange per satellite
            double t = m.a[0][3] * 3600 + m.a[0][4] * 60 + m.a[0][5];
            if (k > 0) { EXPECT_NEAR(t - prev, 30.0, 0.1) << c.file << " epoch " << k; }
            prev = t;
            EXPECT_GE(m.a[1][0], 4.0) << c.file << " epoch " << k;
            EXPECT_EQ(m.n, static_cast<int16_t>(m.a[1][0] + 2)) << c.file << " epoch " << k;
            for (int i = 2; i < m.n; i++)
                EXPECT_GT(m.a[i][0], 1.9e7) << c.file << " epoch " << k << " row " << i;
            k++;
        }
        EXPECT_EQ(m.err, 0) << c.file;
        EXPECT_EQ(k, c.epochs) << c.file;
        txclose(obsfile);
    }
}

TEST(robs, real_originals)
{
    std::string root = testroot() + "/real";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << nodata(root);
    struct {
        const char *file;
        int16_t rtypen;
    } cases[] = {
        {"nima1999/orig/s081213a.99o", 0},
        {"geonet2005/orig/07590920.05o", 1},
        {"geonet2005/orig/30400920.05o", 1},
    };
    for (auto c : cases) {
        startmarkers();
        std::string name = root + "/" + c.file;
        infotype inf = {};
        ASSERT_EQ(datypes(name.c_str(), inf), 1) << c.file;
        EXPECT_EQ(inf.rtypen, c.rtypen) << c.file;
        ASSERT_TRUE(txopen(obsfile, name.c_str(), 'r')) << c.file;
        matrix m = {};
        size_t k = 0;
        while (robs(obsfile, inf, m)) k++;
        EXPECT_EQ(k, 0u) << c.file;
        txclose(obsfile);
    }
}

// An epoch that the end of the file cuts short (after its epoch line, or inside its observation
// lines) is counted as abandoned, at the last line read; the epochs before it are read
TEST(robs, an_epoch_cut_by_the_end_of_the_file_is_abandoned)
{
    for (int lines : {0, 3, 5}) {
        startmarkers();
        tally = {};
        std::string text = head(leicatypes) + epoch(0, six, 6) + epochline(1, 0.0, six, true);
        for (int k = 0; k < lines; k++) text += obsline(six[static_cast<size_t>(k)], 1, 6);
        run r = readall(text, leica());
        ASSERT_EQ(r.epochs.size(), 1u) << lines;
        EXPECT_EQ(tally.epochs, 1) << lines;
        EXPECT_EQ(tally.rejected, 1) << lines;
        EXPECT_EQ(tally.firstrej, 4 + 7 + 1 + lines) << lines; // the last line of the file
    }
}
