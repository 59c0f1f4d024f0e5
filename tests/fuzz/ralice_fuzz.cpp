// tests/fuzz/ralice_fuzz.cpp: the station co-ordinate file over a file of any content
#include "fuzz.h"
#include "solution/solution.h"
#include <cmath>

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("alice");
    fuzzput(path, data, size);
    vector r = {};
    int16_t got = ralice(path.c_str(), r);
    if (got != 1 && got != -1) __builtin_trap(); // the file exists: good or corrupted
    if (got == 1) {
        if (r.n != 3) __builtin_trap();
        for (int k = 0; k < 3; k++)
            if (!std::isfinite(r.a[k])) __builtin_trap();
    }
    return 0;
}
