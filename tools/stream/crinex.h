// tools/stream/crinex.h: the CRINEX decoder behind tline (internal to the stream library)
#pragma once
#include "tools/stream/stream.h"

namespace tv {

// a decoder for CRINEX version ver (1 or 3), or 0 for plain text handed through
crxstate *crxnew(int ver);
// keeps a line already read, to be handed out first (the first line of a plain text)
void crxhold(crxstate &c, std::string_view line);
// the next plain RINEX line decoded from the text stream t: 1, 0 the end, -1 failure (t.err)
int crxline(crxstate &c, textstream &t, std::string_view &line);

} // namespace tv
