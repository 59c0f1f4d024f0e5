// tests/unit/textio/stream_test.cpp: gzip, compress and CRINEX streams read as text
#include "tests/unit/fixtures.h"
#include "tests/unit/textio/crxencode.h"
#include "tests/unit/textio/textlines.h"
#include "textio/lzw.h"
#include "textio/textio.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <zlib.h>

using namespace tv;

static std::string gzip(const std::string &text)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// a RINEX 2.11 text with what the readers must carry: 14 satellites (a continuation of the
// list), 7 types (two lines each), blank system letters, blank and flagged observations, a
// clock offset, an event record, satellites coming and going
static std::string rinex2()
{
    std::string s =
        "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
        "STAT                                                        MARKER NAME\n"
        "     7    C1    L1    L2    P2    P1    S1    S2            # / TYPES OF OBSERV\n"
        "                                                            END OF HEADER\n";
    std::mt19937 g(7);
    for (int e = 0; e < 40; e++) {
        int n = e % 10 == 5 ? 12 : 14;
        char b[200];
        std::snprintf(b, sizeof b, " 21  1  1  0 %2d%11.7f  0%3d", e / 2, (e % 2) * 30.0, n);
        std::string line = b;
        for (int k = 0; k < n; k++) {
            int prn = k + 1 + (e > 20 ? 1 : 0);
            std::snprintf(b, sizeof b, "%c%2d", k == 3 ? ' ' : k == 13 ? 'R' : 'G', prn);
            line += b;
            if (k == 11) {
                line.resize(68, ' ');
                // below one without its leading zero, as the CRINEX decompressor writes it
                std::snprintf(b, sizeof b, "%12.9f", 1e-4 * e);
                std::string clk = b;
                if (clk.compare(1, 2, "0.") == 0) clk = "  " + clk.substr(2);
                line += clk;
                s += line + "\n";
                line = std::string(32, ' ');
            }
        }
        if (n > 12) s += line + "\n";
        for (int k = 0; k < n; k++) {
            std::string rec;
            for (int j = 0; j < 7; j++) {
                double v = j < 5 ? 2e7 + 1e5 * k + 2.5 * e * e + j : 40 + k;
                std::snprintf(b, sizeof b, "%14.3f%c%c", j == 1 ? -v : v,
                              j == 1 && e == 7 ? '1' : ' ',
                              j < 3 ? static_cast<char>('5' + (k + e) % 4) : ' ');
                rec += (k + j + e) % 11 == 0 ? std::string(16, ' ') : std::string(b);
                if (j == 4) {
                    while (!rec.empty() && rec.back() == ' ') rec.pop_back();
                    s += rec + "\n";
                    rec.clear();
                }
            }
            while (!rec.empty() && rec.back() == ' ') rec.pop_back();
            s += rec + "\n";
        }
        if (e == 17)
            s += "                            4  1\n"
                 "a comment inside the data                                   COMMENT\n";
    }
    return s;
}

TEST(crinex, compact_form_round_trips)
{
    std::string plain = rinex2();
    std::string crx = crxencode(plain);
    ASSERT_FALSE(crx.empty());
    EXPECT_LT(crx.size(), plain.size() / 2);
    EXPECT_EQ(lines(fixture(crx, ".21d")), plain);
    std::string gz = fixture(gzip(crx), ".21d.gz");
    EXPECT_EQ(lines(gz), plain) << "CRINEX inside gzip";
    textstream t = {};
    ASSERT_TRUE(topen(t, gz));
    EXPECT_EQ(tpacking(t), "CRINEX 1.0, gzip");
}

TEST(crinex, refuses_what_no_compact_line_holds)
{
    const std::string head =
        "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n"
        "RNX2CRX ver.4.0.8                       08-Apr-21 06:56     CRINEX PROG / DATE\n"
        "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n";
    const std::string ep = "> 2021 01 01 00 00  0.0000000  0  1      G01\n";
    struct {
        std::string body, message;
    } cases[] = {
        {ep + "\n3&2000000000O 3&1\n",
         ":8: satellite G01, field 1: not an arc start: '3&2000000000O'"},
        {ep + "\n3&20000000000 3&1\n" + "                  3\n\n12a 5\n",
         ":11: satellite G01, field 1: not a number: '12a'"},
        {ep + "\n3&20000000000 3&1 0x\n", ":8: satellite G01: a flag character 'x'"},
        {ep + "\n12 34\n", ":8: satellite G01, field 1: a difference without an arc: '12'"},
        {"                  3\n", ":6: an epoch line that is neither a full one nor follows one"},
        {ep + "x&5\n", ":7: receiver clock offset: not an arc start: 'x&5'"},
        {"> 2021 01 01 00 00  0.0000000  9  1      G01\n\n",
         ":6: epoch flag '9' is not one of 0 to 6"},
    };
    for (auto &c : cases) {
        std::string f = fixture(head + c.body, ".crx");
        std::string out = lines(f);
        size_t bang = out.find('!');
        ASSERT_NE(bang, std::string::npos) << c.body;
        EXPECT_EQ(out.substr(bang + 1), f + c.message) << c.body;
    }
}

TEST(gzip, members_padding_and_cuts)
{
    std::string a = rinex2(), b = "second member\n";
    EXPECT_EQ(lines(fixture(gzip(a) + gzip(b) + std::string(20, '\0'), ".gz")), a + b)
        << "members joined, zero padding ignored";
    // a stream cut short ends after its last whole line and says where; cut in its header,
    // with nothing before, it is no text at all; cut in its trailer, all its text is there
    std::string one = gzip(a);
    struct {
        size_t keep;
        const char *mark, *message;
    } cuts[] = {{5, "!", "the gzip stream is cut short at byte 5"},
                {one.size() / 2, "~", "the gzip stream is cut short at byte "},
                {one.size() - 4, "~", "the gzip stream is cut short at byte "}};
    for (auto &c : cuts) {
        std::string f = fixture(one.substr(0, c.keep), ".gz");
        std::string out = lines(f);
        size_t at = out.find(c.mark);
        ASSERT_NE(at, std::string::npos) << c.keep << ": " << out.substr(0, 200);
        EXPECT_NE(out.find(c.message, at), std::string::npos) << c.keep << ": " << out.substr(at);
        EXPECT_NE(out.find("(the file ends inside a member)", at), std::string::npos)
            << c.keep << ": " << out.substr(at);
        EXPECT_TRUE(at == 0 || (a.compare(0, at, out, 0, at) == 0 && out[at - 1] == '\n'))
            << c.keep << ": whole lines of the text before the cut";
    }
    EXPECT_TRUE(lines(fixture(one.substr(0, one.size() - 4), ".gz")).substr(0, a.size()) == a)
        << "cut in the trailer: every line";
    std::string bad = one;
    bad[one.size() / 3] = static_cast<char>(bad[one.size() / 3] ^ 0xff);
    bad[one.size() / 3 + 1] = static_cast<char>(bad[one.size() / 3 + 1] ^ 0xff);
    std::string out = lines(fixture(bad, ".gz"));
    EXPECT_NE(out.find("!"), std::string::npos);
    out = lines(fixture(one + "junk", ".gz"));
    EXPECT_NE(out.find("data after the end of the gzip stream"), std::string::npos);
}

TEST(lzw, decodes_what_compress_writes)
{
    if (std::system("command -v compress > /dev/null 2>&1") != 0) GTEST_SKIP() << "no compress";
    // repetitive text (the table fills to 16 bits) and random text (block-mode clears)
    std::string text = rinex2();
    for (int k = 0; k < 3; k++) text += text;
    std::mt19937 g(3);
    std::string noise;
    for (int k = 0; k < 300000; k++)
        noise += k % 70 == 69 ? '\n' : static_cast<char>(' ' + g() % 90);
    noise += '\n';
    struct {
        const std::string *text;
        const char *opts;
    } cases[] = {{&text, ""}, {&noise, ""}, {&text, "-b 12"}};
    for (auto &c : cases) {
        std::string in = fixture(*c.text, ".txt"), z = fixture("", ".Z");
        ASSERT_EQ(
            std::system(
                ("compress -f " + std::string(c.opts) + " -c '" + in + "' > '" + z + "'").c_str()),
            0);
        EXPECT_TRUE(lines(z) == *c.text) << c.text->size() << " " << c.opts;
    }
}

// Every code width from 9 to 16 bits, on a short text, a repetitive one and a random one:
// where compress -d reads the stream, the decoder gives the very text; where it refuses it (the
// 9-bit streams whose table fills: compress -b9 writes 9-bit codes on, its decoder and gzip's
// read 10 from there), the decoder refuses it too, naming the byte.
TEST(lzw, agrees_with_compress_at_every_code_width)
{
    if (std::system("command -v compress > /dev/null 2>&1") != 0) GTEST_SKIP() << "no compress";
    std::string text = rinex2();
    std::mt19937 g(9);
    std::string noise;
    for (int k = 0; k < 150000; k++)
        noise += k % 70 == 69 ? '\n' : static_cast<char>(' ' + g() % 90);
    noise += '\n';
    const std::string small = text.substr(0, text.find('\n', 200) + 1);
    struct {
        const char *name;
        const std::string *text;
    } texts[] = {{"short", &small}, {"repetitive", &text}, {"random", &noise}};
    int refused = 0;
    for (int bits = 9; bits <= 16; bits++)
        for (auto &c : texts) {
            std::string in = fixture(*c.text, ".txt"), z = fixture("", ".Z"), d = fixture("", "");
            std::string b = std::to_string(bits);
            ASSERT_EQ(
                std::system(("compress -f -b " + b + " -c '" + in + "' > '" + z + "'").c_str()), 0);
            bool read =
                std::system(("compress -d -c '" + z + "' > '" + d + "' 2>/dev/null").c_str()) == 0;
            std::string out = lines(z);
            if (read) {
                std::ifstream f(d, std::ios::binary);
                std::string ref((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
                EXPECT_TRUE(ref == *c.text) << "compress -d itself, -b " << bits << " " << c.name;
                EXPECT_TRUE(out == *c.text) << "-b " << bits << " " << c.name;
            } else {
                refused++;
                EXPECT_NE(out.find("!" + z + ": byte "), std::string::npos)
                    << "-b " << bits << " " << c.name << ": " << out.substr(0, 100);
                EXPECT_NE(out.find("corrupt compress (LZW) data"), std::string::npos)
                    << "-b " << bits << " " << c.name;
                EXPECT_EQ(bits, 9) << c.name;
            }
        }
    EXPECT_EQ(refused, 2) << "the repetitive and the random text at 9 bits";
}

// A code's string is copied from where it was last written while that is still in the decoder's
// ring, else rebuilt from the table. A small ring, handed out in odd small pieces: text A, a
// text B that shares only the layout, A again (its strings were written before B, beyond the
// ring by then). The positions start just short of 2^32, where their low 32 bits (all the table
// keeps) wrap round, and the entries out of the ring are swept often.
TEST(lzw, strings_older_than_the_ring_rebuilt)
{
    if (std::system("command -v compress > /dev/null 2>&1") != 0) GTEST_SKIP() << "no compress";
    std::string a = rinex2(), b = a;
    for (char &ch : b)
        if (ch >= '0' && ch <= '9') ch = static_cast<char>('0' + (ch - '0' + 5) % 10);
    std::string text = a + b + b + b + a;
    ASSERT_GT(b.size() * 3, size_t(1) << 17);
    std::string in = fixture(text, ".txt"), z = fixture("", ".Z");
    ASSERT_EQ(std::system(("compress -f -c '" + in + "' > '" + z + "'").c_str()), 0);
    std::ifstream f(z, std::ios::binary);
    std::string packed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    lzwstate st;
    st.ringbits = 17;
    st.sweepbits = 18;
    st.wrote = st.handed = st.swept = (uint64_t(1) << 32) - 300000;
    std::mt19937 g(5);
    std::string out;
    size_t at = 0;
    for (int guard = 0; guard < 10000000; guard++) {
        // the input in pieces of up to 97 bytes, the output in pieces of up to 300
        size_t n = 1 + g() % 97;
        if (n > packed.size() - at) n = packed.size() - at;
        unsigned char buf[300];
        lzwio io = {reinterpret_cast<const unsigned char *>(packed.data()) + at, n,
                    at + n == packed.size(), buf, 1 + g() % sizeof buf};
        long k = lzwdecode(st, io);
        ASSERT_GE(k, 0) << st.err;
        at += n - io.inleft;
        out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(k));
        if (k == 0 && at == packed.size()) break;
    }
    EXPECT_TRUE(out == text) << out.size() << " of " << text.size() << " bytes";
    EXPECT_TRUE(lines(z) == text) << "the default ring";
}

// a RINEX 3 text of n epochs of 8 GPS satellites with two types, about 370 bytes an epoch
static std::string rinex3(int n)
{
    std::string s =
        "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n";
    char b[120];
    for (int e = 0; e < n; e++) {
        std::snprintf(b, sizeof b, "> 2021 01 %02d %02d %02d %02d.0000000  0  8\n", 1 + e / 2880,
                      e / 120 % 24, e / 2 % 60, e % 2 * 30);
        s += b;
        for (int k = 1; k <= 8; k++) {
            std::snprintf(b, sizeof b, "G%02d%14.3f  %14.3f\n", k, 2e7 + 1e5 * k + 3.5 * e,
                          1e8 + 7.25 * e * k);
            s += b;
        }
    }
    return s;
}

// The decoding runs ahead of the reader on a thread of its own (here over several of its
// blocks): the reader still gets every line with the compact text's line numbers, and a failure
// where it lies, after every line before it, only when it reaches it; a reader that stops early
// leaves nothing running.
TEST(topen, decoding_ahead_keeps_lines_numbers_and_failures)
{
    const int n = 4000, bad = 3990;
    std::string plain = rinex3(n), crx = crxencode(plain);
    ASSERT_GT(plain.size(), size_t(1) << 20);
    // the compact text: 5 header lines, then an epoch line, a clock line and 8 satellite lines
    // for each epoch; epoch k's satellite G01 is line 5 + 10 k + 3
    std::vector<std::string> cl;
    std::istringstream cs(crx);
    for (std::string l; std::getline(cs, l);) cl.push_back(l);
    ASSERT_EQ(cl.size(), 5u + 10u * n);
    std::string broken = crx;
    size_t at = 0;
    for (int k = 0; k < 5 + 10 * bad + 2; k++) at = broken.find('\n', at) + 1;
    broken[at] = 'x';
    std::string before = plain.substr(0, plain.find("> 2021 01 02 09 15 00.0000000"));
    for (const char *suffix : {".crx", ".crx.gz"}) {
        std::string text = std::string(suffix) == ".crx" ? broken : gzip(broken);
        std::string f = fixture(text, suffix);
        std::string out = lines(f);
        size_t bang = out.find('!');
        ASSERT_NE(bang, std::string::npos) << suffix;
        EXPECT_TRUE(out.substr(0, bang) == before) << suffix << ": the lines before the failure";
        std::string field = broken.substr(at, broken.find_first_of(" \n", at) - at);
        EXPECT_EQ(out.substr(bang + 1), f + ":" + std::to_string(5 + 10 * bad + 3) +
                                            ": satellite G01, field 1: not a number: '" + field +
                                            "'")
            << suffix;
    }
    // the line number of each epoch's last compact line while its decoded lines are read
    textstream t = {};
    ASSERT_TRUE(topen(t, fixture(gzip(crx), ".crx.gz")));
    std::string_view l;
    int64_t epochs = 0, wrong = 0;
    while (tline(t, l) > 0)
        if (!l.empty() && l[0] == '>') wrong += t.lineno != 5 + 10 * ++epochs;
    EXPECT_EQ(epochs, n);
    EXPECT_EQ(wrong, 0);
    // plain text, as it is and in gzip: every line; a cut stream ending after the lines before
    // it, and saying so
    EXPECT_TRUE(lines(fixture(plain, ".rnx")) == plain);
    std::string gz = gzip(plain);
    EXPECT_TRUE(lines(fixture(gz, ".gz")) == plain);
    std::string cut = lines(fixture(gz.substr(0, gz.size() * 9 / 10), ".gz"));
    size_t bang = cut.find('~');
    ASSERT_NE(bang, std::string::npos);
    EXPECT_TRUE(plain.compare(0, bang, cut, 0, bang) == 0);
    EXPECT_GT(bang, plain.size() / 2);
    EXPECT_NE(cut.find("the gzip stream is cut short", bang), std::string::npos);
    textstream early = {};
    ASSERT_TRUE(topen(early, fixture(gz, ".gz")));
    for (int k = 0; k < 3; k++) ASSERT_EQ(tline(early, l), 1);
    EXPECT_EQ(early.lineno, 3);
}

// The compact form keeps each value as an integer; its decompressor writes it back with no digit
// before the point when the whole part is zero, as the RINEX writers of old did (".000",
// "-.920"), in the observations and the clock offsets of both versions. Each form, written so
// in a plain file, is encoded and must decode to the very same text.
TEST(crinex, values_below_one_as_the_decompressor_writes_them)
{
    // an observation value (F14.3) and a clock offset of each version (F15.12 and F12.9)
    struct {
        const char *obs, *clk3, *clk1;
    } cases[] = {
        {"          .000", "  .000000000000", "  .000000000"},
        {"          .001", "  .000000000001", "  .000000001"},
        {"         -.001", " -.000000000001", " -.000000001"},
        {"          .500", "  .500000000000", "  .500000000"},
        {"         -.500", " -.500000000000", " -.500000000"},
        {"          .999", "  .999999999999", "  .999999999"},
        {"         -.920", " -.920000000000", " -.920000000"},
        {"        -1.000", "-1.000000000000", "-1.000000000"},
        {"         1.000", " 1.000000000000", " 1.000000000"},
        {"        10.250", "10.250000000000", "10.250000000"},
        {"  21936412.797", "99.999999999999", "99.999999999"},
        {" -98765432.123", "-99.999999999999", "-99.999999999"},
        {"9999999999.999", "  .000123456789", "  .000123456"},
        {"-999999999.999", " -.000000123456", " -.000123456"},
    };
    std::string h3 =
        "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "                                                            END OF HEADER\n";
    std::string h2 =
        "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
        "     2    C1    L1                                          # / TYPES OF OBSERV\n"
        "                                                            END OF HEADER\n";
    std::string p3 = h3, p2 = h2;
    int sec = 0;
    for (auto &c : cases) {
        char ep[100];
        std::snprintf(ep, sizeof ep, "> 2021 01 01 00 %02d %02d.0000000  0  1      %s\n", sec / 60,
                      sec % 60, c.clk3);
        p3 += ep;
        p3 += std::string("G01") + c.obs + "  " + c.obs + "\n";
        std::snprintf(ep, sizeof ep, " 21  1  1  0 %2d %2d.0000000  0  1G01%33s%s\n", sec / 60,
                      sec % 60, "", c.clk1);
        p2 += ep;
        p2 += std::string(c.obs) + "  " + c.obs + "\n";
        sec += 30;
    }
    for (const std::string *plain : {&p3, &p2}) {
        std::string crx = crxencode(*plain);
        ASSERT_FALSE(crx.empty());
        std::string back = lines(fixture(crx, ".crx"));
        EXPECT_TRUE(back == *plain) << "decoded:\n" << back << "\nplain:\n" << *plain;
    }
}

// A text that ends early ends after its last whole line (a line without its line end may have
// lost digits anywhere) and says why; a CRINEX text leaves out the epoch the end falls in and
// says which. A CR without its LF ends the text whole.
TEST(tline, a_text_cut_short_ends_after_its_last_whole_piece)
{
    std::string plain = rinex3(3);
    // plain text: the lines before the last, whose end is missing
    size_t last = plain.rfind('\n', plain.size() - 2) + 1;
    struct {
        std::string text, want;
    } texts[] = {
        {plain.substr(0, plain.size() - 1),
         plain.substr(0, last) + "~:30: its last line has no line end"},
        {plain.substr(0, plain.size() - 5),
         plain.substr(0, last) + "~:30: its last line has no line end"},
        {plain.substr(0, plain.size() - 1) + "\r", plain},
        {plain + "   ", plain + "~:31: its last line has no line end"},
    };
    for (auto &c : texts) {
        std::string f = fixture(c.text, ".rnx");
        std::string want = c.want;
        size_t at = want.find('~');
        if (at != std::string::npos) want.insert(at + 1, f);
        EXPECT_TRUE(lines(f) == want) << lines(f).substr(plain.size() / 2);
    }
    // CRINEX: 5 header lines, then 10 lines an epoch (its line, the clock's, 8 satellites); the
    // third epoch's line is line 26
    std::string crx = crxencode(plain);
    std::vector<size_t> ends; // where each compact line ends (its LF)
    for (size_t p = crx.find('\n'); p != std::string::npos; p = crx.find('\n', p + 1))
        ends.push_back(p);
    ASSERT_EQ(ends.size(), 35u);
    const std::string two = plain.substr(0, plain.find("> 2021 01 01 00 01 00"));
    const std::string left = ": that epoch (line 26) is left out, every one before it kept";
    struct {
        size_t keep;
        std::string want;
    } cuts[] = {
        {ends[34],
         ":35: the file ends inside an epoch (7 of 8 satellites), its last line has no line end" +
             left},
        {ends[34] - 1,
         ":35: the file ends inside an epoch (7 of 8 satellites), its last line has no line end" +
             left},
        {ends[30] + 1, ":31: the file ends inside an epoch (4 of 8 satellites)" + left},
        {ends[26] + 1, ":27: the file ends inside an epoch (0 of 8 satellites)" + left},
        {ends[25] + 1, ":26: the file ends after an epoch line" + left},
        {ends[25] - 4, ":26: its last line has no line end: every epoch before it kept"},
    };
    for (auto &c : cuts) {
        std::string f = fixture(crx.substr(0, c.keep), ".crx");
        std::string out = lines(f);
        EXPECT_TRUE(out == two + "~" + f + c.want) << c.keep << ": " << out.substr(two.size());
    }
    // inside gzip: the stream's own cut is the cause
    std::string gz = gzip(crx);
    std::string f = fixture(gz.substr(0, gz.size() - 30), ".crx.gz");
    std::string out = lines(f);
    size_t at = out.find('~');
    ASSERT_NE(at, std::string::npos) << out.substr(out.size() / 2);
    EXPECT_TRUE(plain.compare(0, at, out, 0, at) == 0 && plain.compare(at, 2, "> ") == 0)
        << "whole epochs: " << out.substr(0, at);
    EXPECT_NE(out.find("satellites), the gzip stream is cut short at byte ", at), std::string::npos)
        << out.substr(at);
    EXPECT_NE(out.find(" (the file ends inside a member): that epoch (line ", at),
              std::string::npos)
        << out.substr(at);
}
