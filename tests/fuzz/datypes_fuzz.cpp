// tests/fuzz/datypes_fuzz.cpp: the observation-type header over a file of any content
#include "fuzz.h"
#include "observations/observations.h"
#include <cstring>

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("types");
    fuzzput(path, data, size);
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
