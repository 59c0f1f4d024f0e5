// tests/fuzz/posobs_fuzz.cpp: the observation epochs of every signal (talvex-pos) on any bytes
#include "fuzz.h"
#include "positioning/positioning.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("posobs");
    fuzzput(path, data, size);
    tv::pos::obsin in;
    if (!tv::pos::obsbegin(in, path)) return 0;
    tv::pos::epoch e;
    while (tv::pos::obsget(in, e) > 0) {
        tv::pos::sigpick p;
        for (const auto &s : e.sats) p = tv::pos::picksig(s);
        (void)p;
    }
    return 0;
}
