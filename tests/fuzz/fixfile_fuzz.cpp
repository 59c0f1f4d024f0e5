// tests/fuzz/fixfile_fuzz.cpp: the fix-file and marker-file readers over a file of any content,
// read as a fix file, as a marker file and as both at once
#include "fuzz.h"
#include "tools/fixfile/fixfile.h"

using namespace tv::fixfile;

// every byte sequence the name decoder gives must be UTF-8 without control characters
static bool cleanutf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (len == 0 || i + len > s.size() || (len == 1 && (c < 32 || c == 127))) return false;
        for (size_t k = 1; k < len; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += len;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("fix.93f");
    fuzzput(path, data, size);
    std::string err;

    // as a fix file: every record within the ranges of a fix line, lines in order
    {
        fixreader rd;
        if (!rd.open(path, err)) __builtin_trap();
        fixrec r;
        long prev = 0, n = 0;
        int got;
        while ((got = rd.next(r, err)) == 1) {
            n++;
            if (r.line <= prev || r.line > rd.lineno) __builtin_trap();
            prev = r.line;
            if (!(std::isnan(r.lat) || std::fabs(r.lat) <= 90.0)) __builtin_trap();
            if (!(std::isnan(r.lon) || std::fabs(r.lon) <= 180.0)) __builtin_trap();
            if (!(r.t >= 0.0 && r.t <= 604800.0)) __builtin_trap();
            for (int p : r.prn)
                if (p < 0 || p > 99) __builtin_trap();
        }
        if (got == -1 && err.rfind(path + ":", 0) != 0) __builtin_trap();
        if (n != rd.fixes) __builtin_trap();
    }

    // as a marker file: names decoded to clean UTF-8, first indices from the counts
    std::vector<site> sites;
    if (readmarkers(path, sites, err)) {
        long first = 0;
        for (const site &s : sites) {
            if (s.count < 0 || s.first != first || !cleanutf8(s.name) || s.name.size() > 40)
                __builtin_trap();
            first += s.count;
        }
    } else if (err.rfind(path + ":", 0) != 0) {
        __builtin_trap();
    }

    // as both: a set that reads holds every fix in exactly one site
    fixset set;
    if (readset(path, path, set, err)) {
        long total = 0;
        for (const site &s : set.sites) total += s.count;
        if (total != static_cast<long>(set.fixes.size())) __builtin_trap();
    }
    return 0;
}
