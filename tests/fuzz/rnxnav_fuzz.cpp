// tests/fuzz/rnxnav_fuzz.cpp: the navigation reader of RINEX 2, 3 and 4 on any bytes
#include "fuzz.h"
#include "rinex/rinex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("rnxnav");
    fuzzput(path, data, size);
    tv::navfile nf;
    std::string err;
    tv::navread(path, 0, nf, err);
    return 0;
}
