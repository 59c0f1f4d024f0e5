// tests/fuzz/bias_fuzz.cpp: the Bias-SINEX and DCB reader and its look-ups on any bytes
#include "fuzz.h"
#include "products/products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("bias");
    fuzzput(path, data, size);
    tv::biasdata d;
    std::string err, why;
    if (tv::biasread(path, d, err)) {
        double v, s;
        bool cyc;
        for (const auto &r : d.recs) {
            double t = r.start + 1.0;
            if (r.site.empty())
                tv::biasat(d, r.kind, r.sys, r.prn, r.obs1, r.obs2, t, v, s, cyc, why);
            else
                tv::sitebiasat(d, r.kind, r.site, r.sys, r.obs1, r.obs2, t, v, s, cyc, why);
        }
    }
    return 0;
}
