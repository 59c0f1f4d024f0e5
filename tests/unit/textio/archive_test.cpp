// tests/unit/textio/archive_test.cpp: bzip2 streams and zip archives of one file read as text,
// with the promises of the other packings: a cut stream ends after its last whole line and says
// so, a damaged one names its byte
#include "tests/unit/fixtures.h"
#include "tests/unit/textio/textlines.h"
#include "textio/textio.h"
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

using namespace tv;

// a text of many numbered lines, RINEX-like, blocks of bzip2 several times over (block size 1:
// 100 kB)
static std::string text(int n)
{
    std::string s =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
    char b[100];
    for (int i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "G%02d %14.3f %14.3f %14.3f line %d\n", i % 32 + 1,
                      2e7 + i * 17.25, 1e8 - i * 3.5, 40.0 + i % 9, i);
        s += b;
    }
    return s;
}

static std::string bzip2(const std::string &t)
{
    std::string out(t.size() + t.size() / 50 + 700, '\0');
    unsigned len = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(t.data()),
                                       static_cast<unsigned>(t.size()), 1, 0, 0),
              BZ_OK);
    out.resize(len);
    return out;
}

// a zip archive of the files given (name, text; stored when store), as libzip writes it
static std::string zipped(const std::vector<std::pair<std::string, std::string>> &files,
                          bool store = false)
{
    std::string path = fixture("", ".zip");
    std::remove(path.c_str());
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    for (auto &f : files) {
        zip_source_t *src = zip_source_buffer(za, f.second.data(), f.second.size(), 0);
        zip_int64_t k = f.first.back() == '/' ? zip_dir_add(za, f.first.c_str(), 0)
                                              : zip_file_add(za, f.first.c_str(), src, 0);
        if (f.first.back() == '/') zip_source_free(src);
        EXPECT_GE(k, 0);
        if (store && k >= 0)
            zip_set_file_compression(za, static_cast<zip_uint64_t>(k), ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    std::string out;
    char b[4096];
    for (size_t k; (k = std::fread(b, 1, sizeof b, fp)) > 0;) out.append(b, k);
    std::fclose(fp);
    return out;
}

static void le(std::string &s, uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; k++) s += static_cast<char>((v >> (8 * k)) & 0xff);
}

// a zip entry as a pipe's zip writes it: deflated, sizes and check in a data descriptor after
// the data, no directory (the archive's end lost, or not yet written)
static std::string streamed(const std::string &name, const std::string &t)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string data(deflateBound(&z, t.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(t.data()));
    z.avail_in = static_cast<uInt>(t.size());
    z.next_out = reinterpret_cast<Bytef *>(data.data());
    z.avail_out = static_cast<uInt>(data.size());
    deflate(&z, Z_FINISH);
    data.resize(z.total_out);
    deflateEnd(&z);
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(t.data()), static_cast<uInt>(t.size())));
    std::string s = "PK\x03\x04";
    le(s, 20, 2), le(s, 8, 2), le(s, 8, 2), le(s, 0, 4); // version, flags (descriptor), deflate
    le(s, 0, 4), le(s, 0, 4), le(s, 0, 4);               // check and sizes: in the descriptor
    le(s, static_cast<uint32_t>(name.size()), 2), le(s, 0, 2);
    s += name + data + "PK\x07\x08";
    le(s, crc, 4), le(s, static_cast<uint32_t>(data.size()), 4);
    le(s, static_cast<uint32_t>(t.size()), 4);
    return s;
}

// the place of the first mark ("!" or "~") in out; the text before it must be whole lines of want
static void wholebefore(const std::string &out, const std::string &want, size_t at,
                        const std::string &what)
{
    ASSERT_NE(at, std::string::npos) << what << ": " << out.substr(0, 200);
    EXPECT_TRUE(at == 0 || (want.compare(0, at, out, 0, at) == 0 && out[at - 1] == '\n'))
        << what << ": whole lines of the text before the mark";
}

TEST(bzip2, streams_padding_cuts_and_damage)
{
    std::string a = text(20000), b = "a second stream\n";
    std::string one = bzip2(a);
    ASSERT_GT(one.size(), 200000u / 10); // several blocks of 100 kB
    EXPECT_TRUE(lines(fixture(one, ".bz2")) == a);
    EXPECT_TRUE(lines(fixture(one + bzip2(b) + std::string(7, '\0'), ".bz2")) == a + b)
        << "streams joined, zero padding ignored";
    // cut: the whole blocks before the cut, then their whole lines; inside the first block
    // nothing at all
    for (size_t keep : {one.size() / 2, one.size() - 3, size_t(60)}) {
        std::string f = fixture(one.substr(0, keep), ".bz2");
        std::string out = lines(f);
        size_t at = out.find(keep == 60 ? "!" : "~");
        wholebefore(out, a, at, "cut at " + std::to_string(keep));
        EXPECT_NE(out.find("the bzip2 stream is cut short at byte " + std::to_string(keep) +
                               " (the file ends inside a stream)",
                           at),
                  std::string::npos)
            << keep << ": " << out.substr(at);
        if (keep == one.size() / 2) { EXPECT_GT(at, a.size() / 4) << "whole blocks kept"; }
    }
    // damage: a failure with its byte, the text before it whole lines
    std::string bad = one;
    for (size_t k = one.size() / 2; k < one.size() / 2 + 8; k++)
        bad[k] = static_cast<char>(bad[k] ^ 0x5a);
    std::string out = lines(fixture(bad, ".bz2"));
    size_t at = out.find('!');
    wholebefore(out, a, at, "damaged");
    EXPECT_NE(out.find(": byte ", at), std::string::npos) << out.substr(at);
    EXPECT_NE(out.find("corrupt bzip2 data", at), std::string::npos) << out.substr(at);
    out = lines(fixture(one + "junk", ".bz2"));
    EXPECT_NE(out.find("data after the end of the bzip2 stream"), std::string::npos);
}

TEST(zip, an_archive_of_one_file_read_as_its_text)
{
    std::string a = text(4000);
    struct {
        const char *what;
        std::string archive, want;
    } cases[] = {
        {"deflated", zipped({{"site0010.21o", a}}), a},
        {"stored", zipped({{"site0010.21o", a}}, true), a},
        {"in a folder", zipped({{"day/", ""}, {"day/site0010.21o", a}}), a},
        {"a data descriptor, no directory", streamed("site0010.21o", a), a},
    };
    for (auto &c : cases) { EXPECT_TRUE(lines(fixture(c.archive, ".zip")) == c.want) << c.what; }
    // the packing is named for the reports
    textstream t = {};
    ASSERT_TRUE(topen(t, fixture(zipped({{"site0010.21o", a}}), ".zip")));
    EXPECT_EQ(tpacking(t), "zip");
}

TEST(zip, cuts_damage_and_what_is_refused)
{
    std::string a = text(4000);
    std::string z = zipped({{"site0010.21o", a}}), s = streamed("site0010.21o", a);
    // cut in the entry's data: its whole lines, then the cut with its byte and the entry
    for (auto &[what, archive] :
         std::vector<std::pair<std::string, std::string>>{{"libzip's", z}, {"streamed", s}}) {
        for (size_t keep : {archive.size() / 2, size_t(40)}) {
            std::string f = fixture(archive.substr(0, keep), ".zip");
            std::string out = lines(f);
            size_t at = out.find(keep == 40 ? "!" : "~");
            wholebefore(out, a, at, what + " cut at " + std::to_string(keep));
            // cut in the entry's name: the entry is not named yet
            std::string inside = keep == 40 ? "its first entry" : "site0010.21o";
            EXPECT_NE(out.find("the zip archive is cut short at byte " + std::to_string(keep) +
                                   " (the file ends inside " + inside + ")",
                               at),
                      std::string::npos)
                << what << " " << keep << ": " << out.substr(at);
        }
    }
    // cut in the directory, after the entry's check: the whole text
    EXPECT_TRUE(lines(fixture(z.substr(0, z.size() - 10), ".zip")) == a);
    // a changed byte of the data: the inflation or the entry's check fails, with its byte (the
    // text before it may hold the damage: the check comes at the entry's end, and the
    // converter then writes nothing)
    std::string bad = s;
    bad[s.size() / 2] = static_cast<char>(bad[s.size() / 2] ^ 0x01);
    std::string out = lines(fixture(bad, ".zip"));
    size_t at = out.find('!');
    ASSERT_NE(at, std::string::npos) << out.substr(0, 100);
    EXPECT_NE(out.find(": byte ", at), std::string::npos) << out.substr(at);
    EXPECT_TRUE(out.find("fails its check (CRC-32): corrupt data", at) != std::string::npos ||
                out.find("corrupt zip data in site0010.21o", at) != std::string::npos)
        << out.substr(at);
    // an archive of several files is refused, from its directory, before any text
    struct {
        const char *what;
        std::string archive, why;
    } refused[] = {
        {"two files", zipped({{"a.21o", a}, {"a.21n", "nav\n"}}),
         "a zip archive of 2 files (a.21o, a.21n): an archive of one RINEX file is read (unzip "
         "it, and give the file you mean)"},
        {"two files without a directory", streamed("a.21o", a) + streamed("a.21n", a),
         "the zip archive holds a file after a.21o: an archive of one RINEX file is read"},
        {"none", zipped({{"day/", ""}}), "an empty zip archive: no file to read"},
    };
    for (auto &c : refused) {
        std::string o = lines(fixture(c.archive, ".zip"));
        at = o.find('!');
        ASSERT_NE(at, std::string::npos) << c.what << ": " << o.substr(0, 100);
        EXPECT_NE(o.find(c.why, at), std::string::npos) << c.what << ": " << o.substr(at);
    }
}
