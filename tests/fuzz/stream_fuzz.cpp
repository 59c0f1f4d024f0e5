// tests/fuzz/stream_fuzz.cpp: any bytes read as text through the stream layers (gzip, compress
// and CRINEX are recognised by content, so one target reaches every decoder)
#include "fuzz.h"
#include "textio/textio.h"

// the sum of every byte of every line, kept where the compiler must leave it (a global another
// file could read), so that each line is read to its end: a view past the decoded text shows
unsigned streamsum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("stream");
    fuzzput(path, data, size);
    tv::textstream t = {};
    if (!tv::topen(t, path)) return 0;
    std::string_view l;
    while (tv::tline(t, l) > 0)
        for (char ch : l) streamsum += static_cast<unsigned char>(ch);
    return 0;
}
