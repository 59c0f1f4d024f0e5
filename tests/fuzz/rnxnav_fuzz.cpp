// tests/fuzz/rnxnav_fuzz.cpp: the navigation reader of RINEX 2, 3 and 4 on any bytes, for GPS
// and for every system
#include "fuzz.h"
#include "rinex/rinex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("rnxnav");
    fuzzput(path, data, size);
    tv::navfile nf;
    std::string err;
    tv::navread(path, 0, nf, err);
    // and every system's records, as talvex-pos reads them
    tv::navfile all;
    tv::navreadall(path, 0, all, err);
    return 0;
}
