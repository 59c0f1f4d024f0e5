// observations/header.cpp: observation types and receiver type from the file header
#include "observations/observations.h"
#include <cstring>

namespace tv {

const char refstr[21] = "L1L2C1C2P1P2D1D2T1T2";
const char *const description[10] = {
    "Phase measurement on L1 (full cycles)",
    "Phase measurement on L2 (full cycles)",
    "Pseudorange using C/A code on L1 (metres)",
    "Pseudorange using C/A code on L1 and P2-P1 code (metres)",
    "Pseudorange using P-code on L1 (metres)",
    "Pseudorange using P-code on L2 (metres)",
    "Doppler frequency on L1 (Hz)",
    "Doppler frequency on L2 (Hz)",
    "Transit Integrated Doppler on 150MHz (cycles)",
    "Transit Integrated Doppler on 400MHz (cycles)",
};
infotype info, info1, info2;

int16_t datypes(const char *name, infotype &inf)
{
    static txfile f; // its buffer is too large for the stack
    char line[linecap];
    if (!txopen(f, name, 'r')) return 0;
    bool found = false;
    for (int i = 0; i < 20 && !found; i++) {
        if (!txline(f, line)) break;
        found = std::strstr(line, "# / TYPES OF OBSERV") != nullptr;
    }
    txclose(f);
    if (!found) {
        cputs("\nObservation file doesn't seem to have rinex data type definition.");
        return 0;
    }
    // column of the first occurrence of each code on the line, -1 when absent
    int col[10];
    int nfound = 0;
    for (int k = 0; k < 10; k++) {
        char code[3] = {refstr[2 * k], refstr[2 * k + 1], 0};
        const char *p = std::strstr(line, code);
        col[k] = p ? static_cast<int>(p - line) : -1;
        if (p) nfound++;
    }
    // the codes in line order; two codes cannot share a column, and codes beyond column 79
    // are left out
    int16_t nt = 0;
    for (int cl = 0; cl < 80 && nt < nfound; cl++)
        for (int k = 0; k < 10; k++)
            if (col[k] == cl) inf.gindex[nt++] = static_cast<int16_t>(k);
    inf.ntypes = nt;
    if (nt == 4) {
        std::strcpy(inf.rtype, "Leica");
        inf.rtypen = 1;
        inf.colums = 6;
    } else if (nt == 2) {
        std::strcpy(inf.rtype, "Garmin");
        inf.rtypen = 2;
        inf.colums = 2;
    } else {
        std::strcpy(inf.rtype, "Unknown");
        inf.rtypen = 0;
    }
    return 1;
}

} // namespace tv
