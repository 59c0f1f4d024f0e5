// tests/fuzz/rionpar_fuzz.cpp: the navigation header's ionosphere coefficients over a file of any
// content
#include "ephemeris/ephemeris.h"
#include "fuzz.h"
#include <cmath>

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("ionnav");
    fuzzput(path, data, size);
    ionpar ion = {};
    int16_t got = rionpar(path.c_str(), ion);
    if (got != 0 && got != 1) __builtin_trap(); // the file exists
    if (ion.ok != got) __builtin_trap();
    for (int k = 0; k < 4; k++) {
        if (!std::isfinite(ion.alpha[k]) || !std::isfinite(ion.beta[k])) __builtin_trap();
        if (!got && (ion.alpha[k] != 0.0 || ion.beta[k] != 0.0)) __builtin_trap();
    }
    return 0;
}
