// tests/unit/textio/lzw_test.cpp: the compress decoder's ring at its edges: a string whose source
// lies among the ring's oldest bytes, and strings last written more than 2^32 bytes before
#include "textio/lzw.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tv;

namespace {
// a compress stream of 9 bits at most without block mode (the table fills and stays), and where
// each code's string begins in the text and where its bits end
struct packed {
    std::string bytes;
    std::vector<std::string> strings; // each code's string, in order
    std::vector<size_t> at;           // where it begins in the text
    std::vector<size_t> bitend;       // the bit of the stream (after the header) it ends before
};
} // namespace

// The codes are 9 bits wide until the table is full, then 10, after the padding of their group
// of eight: the width the decoders of compress and gzip read such a stream in (the table full,
// they take the width on to the limit of the next)
static packed encode(const std::string &text)
{
    packed p;
    p.bytes = "\x1f\x9d\x09"; // 9 bits at most, no block mode
    std::map<std::string, unsigned> dict;
    for (unsigned k = 0; k < 256; k++) dict[std::string(1, static_cast<char>(k))] = k;
    unsigned next = 256;
    uint64_t bits = 0;
    int nbits = 0, width = 9;
    size_t total = 0, group = 0; // bits written, codes of the current width
    bool full = false;           // the table filled at the last code: the width goes on after this
    auto put = [&](unsigned v, int n) {
        bits |= static_cast<uint64_t>(v) << nbits;
        nbits += n;
        total += static_cast<size_t>(n);
        while (nbits >= 8) {
            p.bytes += static_cast<char>(bits & 0xff);
            bits >>= 8;
            nbits -= 8;
        }
    };
    auto emit = [&](const std::string &w, size_t at) {
        put(dict[w], width);
        group++;
        p.strings.push_back(w);
        p.at.push_back(at);
        p.bitend.push_back(total);
        if (full && width == 9) {
            // the decoder makes the last entry on this code and widens before the next
            for (size_t k = group % 8 ? 8 - group % 8 : 0; k > 0; k--) put(0, width);
            width = 10;
            group = 0;
        }
    };
    std::string w(1, text[0]);
    size_t start = 0;
    for (size_t i = 1; i < text.size(); i++) {
        std::string wc = w + text[i];
        if (dict.count(wc)) {
            w = wc;
            continue;
        }
        emit(w, start);
        if (next < 512) dict[wc] = next++;
        full = next == 512;
        w = std::string(1, text[i]);
        start = i;
    }
    emit(w, start);
    if (nbits > 0) p.bytes += static_cast<char>(bits & 0xff);
    return p;
}

// decodes bytes [from, to) of a stream into out: false with the decoder's message
static bool decode(lzwstate &z, const std::string &bytes, size_t from, size_t to, bool last,
                   std::string &out)
{
    size_t at = from;
    for (int guard = 0; guard < 1000000; guard++) {
        unsigned char buf[4096];
        lzwio io = {reinterpret_cast<const unsigned char *>(bytes.data()) + at, to - at, last, buf,
                    sizeof buf};
        long k = lzwdecode(z, io);
        if (k < 0) return false;
        at = to - io.inleft;
        out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(k));
        if (k == 0) return true;
    }
    return false;
}

// Each code's string is copied from the ring sixteen bytes at a time, the bytes past its end
// landing on the ring's oldest. A short string whose source lies among those oldest bytes must be
// rebuilt from the table: at every age from 16 bytes short of the ring's size to its own length
// short of it, the text comes back.
TEST(lzw, a_string_among_the_oldest_bytes_of_the_ring_is_rebuilt)
{
    const size_t size = size_t(1) << 17; // the smallest ring
    // "abc" becomes a code of its own early on, is used once more, then waits behind a filler of
    // other letters (short strings copied from close by) until the end
    const std::string head = "abcqabcqabcqr";
    std::mt19937 g(7);
    std::string filler;
    for (size_t k = 0; k < size + 64; k++) filler += "xyz"[g() % 3];
    int tried = 0;
    for (size_t wanted = size - 15; wanted <= size - 3; wanted++) {
        // the age of the last "abc" at a first guess of the filler's length, then exactly
        size_t len = size - 200;
        packed p;
        size_t age = 0;
        for (int round = 0; round < 3; round++) {
            std::string text = head + filler.substr(0, len) + "abcr";
            p = encode(text);
            std::vector<size_t> uses;
            for (size_t k = 0; k < p.strings.size(); k++)
                if (p.strings[k] == "abc") uses.push_back(k);
            ASSERT_GE(uses.size(), 2u) << "abc is no code of its own twice";
            size_t before = uses[uses.size() - 2], last = uses.back();
            age = p.at[last] - p.at[before];
            if (age == wanted) break;
            len += wanted - age;
        }
        ASSERT_EQ(age, wanted);
        std::string text = head + filler.substr(0, len) + "abcr", out;
        lzwstate z;
        z.ringbits = 17;
        ASSERT_TRUE(decode(z, p.bytes, 0, p.bytes.size(), true, out)) << z.err;
        EXPECT_TRUE(out == text) << "the last abc " << size - age << " bytes short of the ring";
        tried++;
    }
    EXPECT_EQ(tried, 13);
}

// The table keeps the low 32 bits of where each string was last written; every 2^30 bytes the
// entries out of the ring are swept so that an age never wraps round to look recent. Here the
// text A fills the table, four times 2^30 bytes (of zeros, which is what the ring then holds)
// pass, then the text B is made of A's strings: each one rebuilt from the table, none copied from
// the ring.
TEST(lzw, strings_unused_for_four_gib_are_rebuilt_not_copied)
{
    std::mt19937 g(11);
    std::string a;
    for (int k = 0; k < 6000; k++) a += "abcdef"[g() % 6];
    a += 'q'; // a letter of its own: A's last code ends with A
    std::string b = a.substr(1000, 3000);
    packed p = encode(a + b);
    size_t na = 0;
    while (na < p.at.size() && p.at[na] < a.size()) na++;
    size_t split = (p.bitend[na - 1] + 7) / 8 + 3; // the bytes that hold A's codes
    lzwstate z;
    z.ringbits = 17;
    std::string out;
    ASSERT_TRUE(decode(z, p.bytes, 0, split, false, out)) << z.err;
    ASSERT_TRUE(out == a) << out.size() << " of " << a.size();
    for (int k = 0; k < 4; k++) {
        z.wrote += uint64_t(1) << 30;
        z.handed = z.wrote;
        std::fill(z.ring.begin(), z.ring.end(), 0);
        std::string none;
        ASSERT_TRUE(decode(z, p.bytes, split, split, false, none)) << z.err;
        ASSERT_EQ(none, "");
    }
    out.clear();
    ASSERT_TRUE(decode(z, p.bytes, split, p.bytes.size(), true, out)) << z.err;
    EXPECT_TRUE(out == b) << out.size() << " of " << b.size() << " bytes; "
                          << std::count(out.begin(), out.end(), '\0') << " zeros";
}
