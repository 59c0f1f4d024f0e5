// observations/header.cpp: observation types and receiver type from the file header
#include "observations/observations.h"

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
    (void)name, (void)inf;
    return 0;
}

} // namespace tv
