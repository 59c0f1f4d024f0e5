// tests/fuzz/sp3_fuzz.cpp: the SP3 reader and its interpolation on any bytes
#include "fuzz.h"
#include "products/products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("sp3");
    fuzzput(path, data, size);
    tv::sp3data d;
    std::string err, why;
    if (tv::sp3read(path, d, err)) {
        // every satellite read, at its span's ends and between its first two epochs
        for (const auto &s : d.sats) {
            double first, last, clk, var;
            tv::orbitpt o;
            if (tv::sp3span(d, s.sys, s.prn, first, last)) {
                tv::sp3orbit(d, s.sys, s.prn, first, o, why);
                tv::sp3orbit(d, s.sys, s.prn, last, o, why);
                tv::sp3orbit(d, s.sys, s.prn, first + d.interval / 2, o, why);
            }
            if (!d.t.empty()) tv::sp3clock(d, s.sys, s.prn, d.t[0] + 1.0, clk, var, why);
        }
    }
    return 0;
}
