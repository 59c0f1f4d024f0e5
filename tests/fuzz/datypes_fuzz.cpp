// tests/fuzz/datypes_fuzz.cpp: the observation header's readers over a file of any content: the
// types line of the epoch reader, and what the header says of the whole file (its RINEX version,
// packing, types and position)
#include "fuzz.h"
#include "observations/observations.h"
#include <cstring>

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("types");
    fuzzput(path, data, size);
    rnxhead h;
    if (!rdhead(path.c_str(), h)) __builtin_trap();
    if (strnlen(h.version, sizeof h.version) >= sizeof h.version) __builtin_trap();
    if (strnlen(h.packing, sizeof h.packing) >= sizeof h.packing) __builtin_trap();
    if (strnlen(h.types, sizeof h.types) >= sizeof h.types) __builtin_trap();
    if (h.ntypes < -1 || (h.ntypes >= 0) != (h.typeline > 0) || h.typeline > 1000) __builtin_trap();
    infotype inf = {};
    if (!datypes(path.c_str(), inf)) return 0;
    if (inf.ntypes < 0 || inf.ntypes > 10) __builtin_trap();
    for (int k = 0; k < inf.ntypes; k++)
        if (inf.gindex[k] < 0 || inf.gindex[k] > 9) __builtin_trap();
    int16_t want = inf.ntypes == 4 ? 1 : inf.ntypes == 2 ? 2 : 0;
    if (inf.rtypen != want) __builtin_trap();
    if (std::strlen(inf.rtype) >= sizeof inf.rtype) __builtin_trap();
    return 0;
}
