// tests/fuzz/pipeline_fuzz.cpp: the processing passes without the dialogue: a navigation part
// and an observation part split from the input, the store built for the first epoch, then for
// each epoch the selection, the fix, the conversion and the fix line; then the same file as
// both receivers of the positional-differential pass
#include "ephemeris/ephemeris.h"
#include "fuzz.h"
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cmath>
#include <cstring>
#include <string_view>

using namespace tv;

// the program-wide records the pass reads, as the driver sets them at its start
static void reset(const std::string &nav, const std::string &marker)
{
    killeph();
    mm = 0;
    std::snprintf(ename, sizeof ename, "%s", nav.c_str());
    std::snprintf(mkfilenm, sizeof mkfilenm, "%s", marker.c_str());
    totalfixes = presfixes = 0;
    std::strcpy(prevstr, "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32");
    std::strcpy(presstr, "                    ");
    xjohannesburg = vector{};
    xjohannesburg.n = 4;
    xjohannesburg.a[0] = 5247000.0;
    xjohannesburg.a[1] = 2508000.0;
    xjohannesburg.a[2] = -2611000.0;
    rl = xjohannesburg;
    csats = matrix{};
    csats.n = 4;
    csats.m = 3;
    xobs = matrix{};
    info = infotype{};
    t_last = t_now = dt_up = 0.0;
    gdop0 = 0.0;
    anobs = rinex{};
    zthesats[0] = 0;
}

// the fix line must read exactly as printf writes it (a NaN without its sign)
static double unsignednan(double x)
{
    return std::isnan(x) ? std::fabs(x) : x;
}

static void checkline(const double (&r)[3], double t, int16_t h, int16_t mi, int16_t s, double g,
                      const int16_t (&prn)[4])
{
    char got[2048], want[4096];
    int n = fixline(got, r, t, h, mi, s, g, prn);
    int m = std::snprintf(want, sizeof want, "\n%f %f %f %e %d %d %d %f %d %d %d %d",
                          unsignednan(r[0]), unsignednan(r[1]), unsignednan(r[2]), unsignednan(t),
                          h, mi, s, unsignednan(g), prn[0], prn[1], prn[2], prn[3]);
    if (n != m || n >= 2048 || std::memcmp(got, want, static_cast<size_t>(n)) != 0)
        __builtin_trap();
}

// one fix of the pass: accepted with a finite position, or failed with the zero solution
static int16_t onefix(const rinex &obs, vector &result, double *g)
{
    result = vector{};
    result.n = 4;
    int16_t conv = findrec(obs, aeph, result, g);
    for (int k = 0; k < 4; k++) {
        if (conv && !std::isfinite(result.a[k])) __builtin_trap();
        if (!conv && result.a[k] != 0.0) __builtin_trap();
    }
    // the corrected fix of the same satellites keeps the same promise
    static const ionpar ion = {
        {1.118e-8, 1.49e-8, -5.96e-8, -5.96e-8}, {8.806e4, 1.638e4, -1.966e5, -1.311e5}, 1};
    vector xm = {};
    xm.n = 4;
    double gm = 0.0;
    int16_t convm = findrecm(obs, aeph, ion, xm, &gm);
    for (int k = 0; k < 4; k++) {
        if (convm && !std::isfinite(xm.a[k])) __builtin_trap();
        if (!convm && xm.a[k] != 0.0) __builtin_trap();
    }
    return conv;
}

// the positional-differential pass with the observation file as both receivers, so that
// every PRN an epoch repeats is common to both as often as it is listed
static void pass12(const std::string &nav, const std::string &marker, const std::string &obs)
{
    reset(nav, marker);
    mm = 1;
    std::snprintf(ename2, sizeof ename2, "%s", nav.c_str());
    if (!datypes(obs.c_str(), info1) || info1.rtypen == 0) {
        std::strcpy(info1.rtype, "Garmin");
        info1.rtypen = 2;
        info1.colums = 2;
    }
    info2 = info1;
    xobs1 = xobs2 = matrix{};
    if (!txopen(obsfile1, obs.c_str(), 'r')) return;
    if (!txopen(obsfile2, obs.c_str(), 'r')) {
        txclose(obsfile1);
        return;
    }
    int16_t neoobs = equaltimes();
    updeph(xobs1);
    while (neoobs) {
        checkselect1();
        checkselect2();
        int16_t comrec12 = commons12();
        if (comrec12 < -1 || comrec12 > 4) __builtin_trap();
        if (zthesats1[0] > 19 || zthesats2[0] > 19 || comcount > 19) __builtin_trap();
        if (comrec12 > 3) {
            vector r1, r2;
            if (onefix(anobs1, r1, &gdop1)) rl = r1;
            onefix(anobs2, r2, &gdop2);
            totalfixes++;
            presfixes++;
        }
        neoobs = equaltimes();
        ephcheck(xobs1);
    }
    domarkers(" XXXX  MARKER NAME");
    txclose(obsfile1);
    txclose(obsfile2);
    killeph();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string npath = fuzzpath("pnav");
    static const std::string opath = fuzzpath("pobs");
    static const std::string mpath = fuzzpath("pmarker");

    // the first bytes taken as the numbers of a fix line, whatever values they make
    if (size >= 54) {
        double v[5];
        int16_t k[7];
        std::memcpy(v, data, sizeof v);
        std::memcpy(k, data + sizeof v, sizeof k);
        const double r[3] = {v[0], v[1], v[2]};
        const int16_t prn[4] = {k[3], k[4], k[5], k[6]};
        checkline(r, v[3], k[0], k[1], k[2], v[4], prn);
    }

    // the navigation part ends at the first line "~~~~"; without one the whole input is both
    std::string_view in(reinterpret_cast<const char *>(data), size);
    size_t cut = in.find("\n~~~~\n");
    std::string_view nav = cut == std::string_view::npos ? in : in.substr(0, cut + 1);
    std::string_view obs = cut == std::string_view::npos ? in : in.substr(cut + 6);
    fuzzput(npath, reinterpret_cast<const uint8_t *>(nav.data()), nav.size());
    fuzzput(opath, reinterpret_cast<const uint8_t *>(obs.data()), obs.size());
    fuzzput(mpath, nullptr, 0);
    reset(npath, mpath);

    // the layout from the header; a file without a usable one is read as a Leica file
    if (!datypes(opath.c_str(), info) || info.rtypen == 0) {
        std::strcpy(info.rtype, "Leica");
        info.rtypen = 1;
        info.colums = 6;
    }
    if (!txopen(obsfile, opath.c_str(), 'r')) return 0;
    int16_t neoobs = robs(obsfile, info, xobs);
    updeph(xobs);
    while (neoobs) {
        int16_t comrecn = checkselect();
        if (comrecn > 4) __builtin_trap();
        if (comrecn < -1 || zthesats[0] > 19) __builtin_trap();
        if (comrecn > 3) {
            vector result;
            int16_t conv = onefix(anobs, result, &gdop0);
            if (conv) rl = result;
            vector geo = {};
            geo.n = 4;
            uvw3geo(result.a[0], result.a[1], result.a[2], geo.a[0], geo.a[1], geo.a[2]);
            const double r[3] = {geo.a[0], geo.a[1], geo.a[2]};
            checkline(r, anobs.t, trunc16(xobs.a[0][3]), trunc16(xobs.a[0][4]),
                      trunc16(xobs.a[0][5]), gdop0, thesats);
            totalfixes++;
            presfixes++;
        }
        neoobs = robs(obsfile, info, xobs);
        ephcheck(xobs);
    }
    domarkers(" XXXX  MARKER NAME");
    txclose(obsfile);
    killeph();
    pass12(npath, mpath, opath);
    return 0;
}
