// textio/crinex.h: the CRINEX decoder behind tline and the decoding thread (internal to
// the stream library)
#pragma once
#include "textio/textio.h"
#include <utility>

namespace tv {

// decoded bytes asked of the byte stream at a time; the decoding thread's blocks of text
constexpr size_t textblock = 1 << 18;

// the next line of the decoded text as it is, CRINEX or not (what tline decodes from)
int rawline(textstream &t, std::string_view &line);

// a decoder for CRINEX version ver (1 or 3)
crxstate *crxnew(int ver);
// the next plain RINEX line decoded from the text stream t: 1, 0 the end, -1 failure (t.err,
// t.errline)
int crxline(crxstate &c, textstream &t, std::string_view &line);
// whole epochs (or header lines) decoded from t into out until it holds want bytes: after each
// piece, its end in out and the line number of t then in marks. 1 more may follow, 0 the end,
// -1 a failure (t.err, t.errline; the failing piece is not in out)
int crxblock(crxstate &c, textstream &t, size_t want, std::string &out,
             std::vector<std::pair<size_t, int64_t>> &marks);

// ---- the decoding thread ----------------------------------------------------------------------

// moves the reading and decoding of t (just opened by topen) onto a thread of its own, unless
// the recognition has read all of it
void feedstart(textstream &t);
// the next block of decoded bytes into t.buf (t.pos, t.len): its length, 0 the end, -1 a
// failure (t.err); for a stream of plain text behind its layers
long feedbytes(textstream &t);
// the next decoded line of a CRINEX stream, with t.lineno that of decoding it: as tline
int feedline(textstream &t, std::string_view &line);

} // namespace tv
