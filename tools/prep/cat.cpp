// tools/prep/cat.cpp: --cat, a file's plain RINEX text on standard output
#include "tools/prep/prep.h"
#include <cstdio>

namespace tv::prep {

// where the text holds a byte no RINEX text does (a control character other than tab, CR and
// LF, or DEL), -1 when it holds none
static long binaryat(std::string_view s)
{
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if ((ch < 0x20 && ch != '\t' && ch != '\r' && ch != '\n') || ch == 0x7f)
            return static_cast<long>(i);
    }
    return -1;
}

static std::string binarytext(std::string_view s, long at)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(s[static_cast<size_t>(at)]));
    return "binary data, not RINEX text (byte " + std::to_string(at) + " is 0x" + hex + ")";
}

// what was written put out, then the reason the text is not whole: 1
static int short_(cli::outfile &out, const std::string &why)
{
    std::string err;
    out.commit(err);
    cli::say(why);
    return 1;
}

// The plain text of a file on standard output: the bytes as they are unless it is CRINEX. A text
// that ends early (a cut stream, a compact text whose last line has no line end) is written as
// far as it is whole, and then said: status 1, for the text is not the file's.
int cat(const std::string &path)
{
    cli::outfile out;
    std::string err;
    if (!out.open("-", true, err)) return cli::failed(err);
    bytestream b = {};
    if (!bopen(b, path)) return cli::failed(tname(path) + ": " + b.err);
    std::vector<char> buf(1 << 18);
    size_t got = 0;
    bool ended = false;
    while (got < 160 && !ended) {
        long k = bread(b, buf.data() + got, buf.size() - got);
        if (k < 0) return cli::failed(b.path + ": " + b.err);
        ended = k == 0;
        got += static_cast<size_t>(k);
    }
    std::string_view head(buf.data(), got);
    size_t nl = head.find('\n');
    std::string_view first = head.substr(0, nl);
    // RINEX text or nothing: an archive of another kind, or a file of another sort, is refused
    // before a byte of it is written
    long bad = binaryat(head);
    if (bad >= 0) return cli::failed(b.path + ": " + binarytext(head, bad));
    if (got == 0)
        return cli::failed(b.path + ": " +
                           (b.cut.empty() ? "the file is empty" : b.cut + " (nothing before it)"));
    bool crinex = first.size() >= 71 && first.substr(60, 11) == "CRINEX VERS";
    if (!crinex && first.find("RINEX VERSION / TYPE") == std::string_view::npos)
        return cli::failed(b.path + ": not RINEX text: its first line is no RINEX VERSION / "
                                    "TYPE line");
    if (crinex) {
        // the file is opened once (a pipe can be read only once): what was read goes back
        textstream t = {};
        bunread(b, buf.data(), got);
        t.b = std::move(b);
        if (!tbegin(t)) return cli::failed(terror(t));
        std::string_view l;
        int r;
        while ((r = tline(t, l)) > 0) {
            out.write(l);
            out.write("\n", 1);
        }
        if (r < 0) return short_(out, terror(t));
        if (!t.cut.empty()) return short_(out, tcut(t));
    } else {
        out.write(buf.data(), got);
        uint64_t at = got; // bytes of text written
        for (;;) {
            long k = bread(b, buf.data(), buf.size());
            if (k < 0) return short_(out, b.path + ": " + b.err);
            if (k == 0) break;
            std::string_view block(buf.data(), static_cast<size_t>(k));
            long nb = binaryat(block);
            if (nb >= 0) {
                out.write(buf.data(), static_cast<size_t>(nb));
                return short_(out, b.path + ": byte " +
                                       std::to_string(at + static_cast<uint64_t>(nb)) +
                                       " of the text: " + binarytext(block, nb));
            }
            out.write(buf.data(), static_cast<size_t>(k));
            at += static_cast<uint64_t>(k);
        }
        if (!b.cut.empty()) return short_(out, b.path + ": " + b.cut);
    }
    if (!out.commit(err)) return cli::failed(err);
    return 0;
}

} // namespace tv::prep
