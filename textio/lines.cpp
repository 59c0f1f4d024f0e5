// textio/lines.cpp: decoded bytes cut into lines, the recognition of CRINEX text, and the
// lines handed out: plain text as it is, CRINEX through its decoder
#include "textio/crinex.h"
#include "textio/textio.h"
#include <cstring>

namespace tv {

static constexpr size_t linemax = 1 << 16; // a longer line is no RINEX text

int rawline(textstream &t, std::string_view &line)
{
    t.carry.clear(); // handed out by the last call, if at all
    bool partial = false;
    for (;;) {
        if (t.pos < t.len) {
            const char *p = t.buf.data() + t.pos;
            size_t left = t.len - t.pos;
            const char *e = static_cast<const char *>(std::memchr(p, '\n', left));
            if (e) {
                size_t k = static_cast<size_t>(e - p);
                t.pos += k + 1;
                if (partial) {
                    t.carry.append(p, k);
                    line = t.carry;
                } else {
                    line = std::string_view(p, k);
                }
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                t.lineno++;
                return 1;
            }
            t.carry.append(p, left);
            partial = true;
            t.pos = t.len;
            if (t.carry.size() > linemax) {
                t.err = "a line longer than " + std::to_string(linemax) +
                        " bytes: binary data, not RINEX text";
                t.errline = t.lineno + 1;
                return -1;
            }
        }
        if (t.eof) {
            // a last line without its line end: whole when its CR came (the LF alone is
            // missing), else cut short anywhere (a value in it may have lost digits, blanks may
            // be what is left of a compact line): the text ends before it
            if (partial && !t.carry.empty() && t.carry.back() == '\r') {
                line = t.carry;
                line.remove_suffix(1);
                t.lineno++;
                return 1;
            }
            bool content = partial && !t.carry.empty();
            if (t.cut.empty() && (content || !t.b.cut.empty())) {
                t.cut = !t.b.cut.empty() ? t.b.cut : "its last line has no line end";
                t.cutline = t.lineno + (content ? 1 : 0);
            }
            return 0; // carry keeps that line until the next call, for a look at it
        }
        if (t.feed) {
            // the next block from the decoding thread
            long k = feedbytes(t);
            if (k < 0) return -1;
            if (k == 0) t.eof = true;
            continue;
        }
        if (t.buf.size() < textblock) t.buf.resize(textblock);
        long k = bread(t.b, t.buf.data(), t.buf.size());
        if (k < 0) {
            t.err = t.b.err;
            t.errline = 0;
            return -1;
        }
        t.pos = 0;
        t.len = static_cast<size_t>(k);
        if (k == 0) t.eof = true;
    }
}

// a byte no RINEX text holds: control characters other than tab and CR, and NUL
static long binarybyte(std::string_view s)
{
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if ((ch < 0x20 && ch != '\t' && ch != '\r') || ch == 0x7f) return static_cast<long>(i);
    }
    return -1;
}

int topen(textstream &t, const std::string &path)
{
    if (!bopen(t.b, path)) {
        t.err = t.b.err;
        return 0;
    }
    return tbegin(t);
}

int tbegin(textstream &t)
{
    std::string_view first;
    int r = rawline(t, first);
    if (r < 0) return 0;
    if (r == 0 && t.carry.empty()) {
        t.err = t.cut.empty() ? "the file is empty" : t.cut + " (nothing before it)";
        return 0;
    }
    if (r == 0) first = t.carry; // a first line without its end: binary data, or cut short
    long bad = binarybyte(first.substr(0, 200));
    if (bad >= 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(first[bad]));
        t.err = "binary data, not RINEX text (byte " + std::to_string(bad) + " is 0x" + hex + ")";
        return 0;
    }
    if (r == 0) {
        t.err = t.cut + " (nothing before it)";
        return 0;
    }
    if (first.size() >= 71 && first.substr(60, 11) == "CRINEX VERS") {
        std::string ver(first.substr(0, 9));
        if (ver.find("1.0") != std::string::npos)
            t.crinex = 1;
        else if (ver.find("3.0") != std::string::npos)
            t.crinex = 3;
        else {
            t.err = "CRINEX version " + ver + " is not supported (1.0 and 3.0 are)";
            t.errline = 1;
            return 0;
        }
        t.crx.reset(crxnew(t.crinex));
        std::string_view second;
        r = rawline(t, second);
        if (r < 0) return 0;
        if (r == 0 || second.find("CRINEX PROG / DATE") == std::string_view::npos) {
            t.err = "no CRINEX PROG / DATE line after the CRINEX header line";
            t.errline = 2;
            return 0;
        }
        feedstart(t);
        return 1;
    }
    // a plain text: the first line is handed out again by the first tline, the rest cut into
    // lines as it is
    t.first.assign(first);
    t.held = true;
    feedstart(t);
    return 1;
}

int tline(textstream &t, std::string_view &line)
{
    if (t.held) {
        t.held = false;
        line = t.first;
        return 1;
    }
    if (!t.crinex) return rawline(t, line);
    return t.feed ? feedline(t, line) : crxline(*t.crx, t, line);
}

double tshare(const textstream &t)
{
    if (t.b.filesize == 0) return 0.0;
    double s = static_cast<double>(t.b.fileread) / static_cast<double>(t.b.filesize);
    return s > 1.0 ? 1.0 : s;
}

std::string terror(const textstream &t)
{
    if (t.errline > 0) return t.b.path + ":" + std::to_string(t.errline) + ": " + t.err;
    return t.b.path + ": " + t.err;
}

int tlast(const textstream &t, std::string_view &line)
{
    if (!t.eof || t.crinex || !t.b.cut.empty() || t.carry.empty() || t.cut.empty()) return 0;
    line = t.carry;
    return 1;
}

std::string tcut(const textstream &t)
{
    if (t.cut.empty()) return "";
    return t.b.path + ":" + std::to_string(t.cutline) + ": " + t.cut;
}

std::string tpacking(const textstream &t)
{
    std::string s = t.crinex == 1 ? "CRINEX 1.0" : t.crinex == 3 ? "CRINEX 3.0" : "";
    if (!t.b.packing.empty()) s += (s.empty() ? "" : ", ") + t.b.packing;
    return s.empty() ? "plain" : s;
}

} // namespace tv
