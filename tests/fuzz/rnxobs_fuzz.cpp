// tests/fuzz/rnxobs_fuzz.cpp: the RINEX 2, 3 and 4 observation reader on any bytes
#include "fuzz.h"
#include "rinex/rinex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("rnxobs");
    fuzzput(path, data, size);
    tv::obsreader r;
    if (!tv::obsopen(r, path)) return 0;
    tv::obsepoch e;
    while (tv::obsnext(r, e) > 0)
        for (const tv::satrec &s : e.sats)
            if (s.off + 16u * static_cast<unsigned>(s.ntypes) > e.data.size()) __builtin_trap();
    return 0;
}
