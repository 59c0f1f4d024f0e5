// tests/fuzz/robs_fuzz.cpp: the epoch reader over a file of any content, in the Leica and the
// Garmin layout; every line it looks at also passes the marker scan
#include "fuzz.h"
#include "observations/observations.h"
#include <cstring>

using namespace tv;

// the epoch matrix is checked against the layout after every epoch read
static void check(const matrix &ob, const infotype &inf)
{
    if (ob.n < 2 || ob.n > 10 || ob.m != 10) __builtin_trap();
    int nsats = static_cast<int>(ob.a[1][0]);
    if (nsats != ob.n - 2) __builtin_trap();
    if (inf.rtypen == 2 && ob.a[0][7] != 0.0) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("obs");
    static const std::string mpath = fuzzpath("obsm");
    fuzzput(path, data, size);
    fuzzput(mpath, nullptr, 0);
    std::snprintf(mkfilenm, sizeof mkfilenm, "%s", mpath.c_str());
    mm = 0;
    totalfixes = 1; // so that each "MARKER NAME" line writes its line
    presfixes = 0;

    infotype layouts[2] = {};
    std::strcpy(layouts[0].rtype, "Leica");
    layouts[0].rtypen = 1;
    layouts[0].colums = 6;
    layouts[0].ntypes = 4;
    std::strcpy(layouts[1].rtype, "Garmin");
    layouts[1].rtypen = 2;
    layouts[1].colums = 2;
    layouts[1].ntypes = 2;
    for (infotype &inf : layouts) {
        if (!txopen(obsfile, path.c_str(), 'r')) return 0;
        xobs = {};
        while (robs(obsfile, inf, xobs) == 1) check(xobs, inf);
        if (robs(obsfile, inf, xobs) != 0) __builtin_trap(); // the end stays the end
        txclose(obsfile);
    }
    return 0;
}
