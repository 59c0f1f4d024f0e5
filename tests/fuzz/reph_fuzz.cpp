// tests/fuzz/reph_fuzz.cpp: the navigation reader over a file of any content; every record
// read is converted and its orbit evaluated
#include "ephemeris/ephemeris.h"
#include "fuzz.h"

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("nav");
    static txfile f;
    fuzzput(path, data, size);
    if (!txopen(f, path.c_str(), 'r')) return 0;
    static matrix block;
    block = {};
    block.n = 8;
    block.m = 10;
    for (int records = 0; reph(f, &block) == 1; records++) {
        ephemeris eph = {};
        puteph(&eph, &block);
        // at the time of ephemeris and half a week either side of it
        const double ts[] = {eph.toc, eph.toc + 302400.0, eph.toc - 302400.0, 0.0};
        for (double t : ts) {
            vector x = eph2uvw(eph, t);
            if (x.n != 3) __builtin_trap();
        }
    }
    if (block.err != 1) __builtin_trap(); // the end of the file is always reported
    txclose(f);
    return 0;
}
