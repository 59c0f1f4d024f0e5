// tests/fuzz/rnxclk_fuzz.cpp: the RINEX clock reader and its interpolation on any bytes
#include "fuzz.h"
#include "products/products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("rnxclk");
    fuzzput(path, data, size);
    tv::clkdata d;
    std::string err, why;
    if (tv::clkread(path, d, err)) {
        double b, var;
        for (const auto &s : d.sats)
            if (!s.pts.empty()) {
                tv::clkat(d, s.sys, s.prn, s.pts[0].t + 7.5, b, var, why);
                tv::clkat(d, s.sys, s.prn, s.pts.back().t, b, var, why);
            }
        for (const auto &s : d.rcvs)
            if (!s.pts.empty()) tv::rclkat(d, s.name, s.pts[0].t + 7.5, b, var, why);
    }
    return 0;
}
