// tests/fuzz/antex_fuzz.cpp: the ANTEX reader and the interpolation of its patterns on any bytes
#include "fuzz.h"
#include "products/products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("antex");
    fuzzput(path, data, size);
    tv::antexdata d;
    std::string err, why;
    if (tv::antexread(path, d, err)) {
        for (const auto &a : d.ants) {
            for (const auto &f : a.freqs)
                for (double z : {-5.0, 0.0, 7.3, 45.0, 90.0, 120.0})
                    for (double az : {-30.0, 0.0, 181.0, 360.0, 725.0}) tv::antpcv(a, f, z, az);
            if (a.sat)
                tv::satant(d, a.sys, a.prn, a.from + 1.0, why);
            else
                tv::rcvant(d, a.type, a.radome, a.serial, true, why);
        }
    }
    return 0;
}
