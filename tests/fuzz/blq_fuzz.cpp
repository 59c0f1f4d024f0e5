// tests/fuzz/blq_fuzz.cpp: the BLQ ocean-loading reader on any bytes
#include "fuzz.h"
#include "products/products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("blq");
    fuzzput(path, data, size);
    tv::blqdata d;
    std::string err, why;
    if (tv::blqread(path, d, err))
        for (const auto &s : d.sites) tv::blqfind(d, s.name, why);
    return 0;
}
