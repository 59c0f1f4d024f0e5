// tests/fuzz/stream_fuzz.cpp: any bytes read as text through the stream layers (gzip, compress
// and CRINEX are recognised by content, so one target reaches every decoder)
#include "fuzz.h"
#include "textio/textio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("stream");
    fuzzput(path, data, size);
    tv::textstream t = {};
    if (!tv::topen(t, path)) return 0;
    std::string_view l;
    size_t n = 0;
    while (tv::tline(t, l) > 0) n += l.size();
    return 0;
}
