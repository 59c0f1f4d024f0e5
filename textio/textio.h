// textio/textio.h: input files read as plain text whatever their packing: gzip and Unix
// compress (LZW) streams and compact RINEX (CRINEX 1.0 and 3.0), in any combination,
// recognised by their content and decoded as the text is read

// Every reader here is streamed: memory stays constant in the length of the input. Failures are
// reported through the return value and a message in the stream record, never by exceptions.
// An input that ends early (a gzip stream cut inside a member, a last line without its line end)
// is not a failure: it ends where its whole text does, and says so in its cut.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// ---- byte streams -----------------------------------------------------------------------------

struct bytelayer; // one decoding layer (a gzip or LZW decoder), defined where it is used
struct layerfree {
    void operator()(bytelayer *l) const;
};
struct fileclose {
    void operator()(std::FILE *f) const;
};

struct bytestream {
    std::string path;                                          // the file, for messages
    std::unique_ptr<std::FILE, fileclose> f;                   // the open file
    std::vector<std::unique_ptr<bytelayer, layerfree>> layers; // decoders, innermost (file) first
    std::string packing;     // the layers found, outermost first ("gzip", "compress"; "" plain)
    uint64_t filesize = {};  // bytes of the file (0 when it is not a regular file: a pipe)
    uint64_t fileread = {};  // bytes of the file read so far
    uint64_t delivered = {}; // bytes of decoded text handed out so far
    std::vector<char> peek;  // decoded bytes looked at during recognition, handed out first
    size_t peekpos = {};
    std::string err; // why the last operation failed
    std::string cut; // the stream ended early: where and why ("byte N: the gzip stream ...")
};

// the name of an input in messages: "standard input" for "-", else the path
std::string tname(const std::string &path);
// opens path ("-": standard input; a FIFO or a pipe reads as a file does) and recognises its
// packing from the first bytes (a gzip or compress stream inside another is found too): 1
// opened, 0 failed (err says why)
int bopen(bytestream &s, const std::string &path);
// up to n decoded bytes into buf: the count, 0 at the end (cut says when it came early), -1 on
// failure (err names the byte offset in the compressed stream and what was wrong)
long bread(bytestream &s, char *buf, size_t n);

// ---- text streams -----------------------------------------------------------------------------

struct crxstate; // the CRINEX decoder's state
struct crxfree {
    void operator()(crxstate *c) const;
};

struct feeder; // the thread that decodes ahead of the reader, and the buffers between them
struct feedfree {
    void operator()(feeder *f) const;
};

struct textstream {
    bytestream b;
    std::string buf; // decoded bytes not yet cut into lines
    size_t pos = 0, len = 0;
    bool eof = {};       // the byte stream has ended
    std::string carry;   // a line that spans two fills of buf
    int64_t lineno = {}; // lines read from the decoded (compact, where CRINEX) text so far
    int crinex = {};     // 0 plain RINEX, 1 CRINEX 1.0, 3 CRINEX 3.0
    std::string first;   // plain text: its first line, read in the recognition
    bool held = {};      // first is still to be handed out
    std::unique_ptr<crxstate, crxfree> crx; // CRINEX: the compact text's decoder
    std::unique_ptr<feeder, feedfree> feed; // the thread that reads and decodes the input
    std::string err;                        // why the last operation failed
    int64_t errline = {}; // the line it failed at, 0 when it is not a line's ("byte N: what")
    // The text ended early: why ("" when it ended whole). Of plain text the cause ("its last
    // line has no line end", or the byte stream's cut); of CRINEX the decoder's account of the
    // epoch it left out. cutline: the line without its end, else the last line read.
    std::string cut;
    int64_t cutline = {};
};

// opens path as text, recognising the packing and a CRINEX header: 1 opened, 0 failed (err).
// The reading and decoding of the rest (unless it was all read in the recognition) then runs on
// a thread of its own, a few blocks of text ahead of tline, until the end of the input or of t;
// what tline hands out, its line numbers and its failures are those of decoding as the lines
// are read.
int topen(textstream &t, const std::string &path);
// topen on a byte stream already opened in t.b (what was read of it given back to its peek)
int tbegin(textstream &t);
// gives the first n decoded bytes, read and held in buf, back to the stream: they are handed
// out again first (n no more than were read in all)
void bunread(bytestream &s, const char *buf, size_t n);
// the next line of plain RINEX text, without its line end (a CR before the LF is dropped); the
// view lasts until the next call: 1 a line, 0 the end (cut set when it came early), -1 a failure
// (err). A last line without its line end is no line: it may be cut anywhere, a value in it
// changed; the text ends before it (but a CR there, the LF alone missing, ends it whole).
int tline(textstream &t, std::string_view &line);
// the last line of a plain text that ended without its line end, as tline left it (tline gave
// 0, its cut "its last line has no line end"): 1 with it in line, 0 when the text ended otherwise
// (whole, or a byte stream cut short). A reader of fixed fields may judge it whole where tline
// cannot: every field there, to its last column.
int tlast(const textstream &t, std::string_view &line);
// the share of the file read so far, 0 to 1 (0 when the size is unknown)
double tshare(const textstream &t);
// the message of the last failure with the file: "FILE:LINE: what" or "FILE: byte N: what"
std::string terror(const textstream &t);
// "FILE:LINE: why" of an early end (t.cut), "" when the text ended whole
std::string tcut(const textstream &t);
// a description of the packing for reports: "CRINEX 3.0, gzip" or "plain"
std::string tpacking(const textstream &t);

} // namespace tv
