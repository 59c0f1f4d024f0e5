// ephemeris/navhead.cpp: the broadcast ionosphere coefficients of a navigation file's header
#include "ephemeris/ephemeris.h"
#include <cmath>
#include <cstring>

namespace tv {

// the four numbers before column 61 of a header line into q; true when all four are finite
static bool four(const char *line, double (&q)[4])
{
    char text[61];
    std::strncpy(text, line, 60);
    text[60] = 0;
    vector v = {};
    if (getnums(v, text) != 4) return false;
    for (int k = 0; k < 4; k++) {
        if (!std::isfinite(v.a[k])) return false;
        q[k] = v.a[k];
    }
    return true;
}

// whether the header label (from column 61) of line begins with label
static bool labelled(const char *line, const char *label)
{
    return std::strlen(line) > 60 && std::strncmp(line + 60, label, std::strlen(label)) == 0;
}

int16_t rionpar(const char *name, ionpar &ion)
{
    ion = {};
    static txfile f; // 64 kB of buffer: not on the stack; read once, at set-up
    if (!txopen(f, name, 'r')) return -1;
    char line[linecap];
    bool alpha = false, beta = false;
    // a header without its end line is read no further than a hundred lines
    for (int n = 0; n < 100 && txline(f, line); n++) {
        if (labelled(line, "END OF HEADER")) break;
        if (labelled(line, "ION ALPHA")) alpha = four(line, ion.alpha);
        if (labelled(line, "ION BETA")) beta = four(line, ion.beta);
    }
    txclose(f);
    if (!alpha || !beta) {
        ion = {};
        return 0;
    }
    ion.ok = 1;
    return 1;
}

} // namespace tv
