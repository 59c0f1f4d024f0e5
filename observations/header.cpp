// observations/header.cpp: observation types and receiver type from the file header
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include <cctype>
#include <cmath>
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

// the text of columns from..to-1 of line, its blanks left out
static void squeezed(char *dest, size_t cap, const char *line, size_t from, size_t to)
{
    size_t k = 0, len = std::strlen(line);
    for (size_t i = from; i < to && i < len && k + 1 < cap; i++)
        if (!std::isspace(static_cast<unsigned char>(line[i]))) dest[k++] = line[i];
    dest[k] = 0;
}

int16_t rdhead(const char *name, rnxhead &h)
{
    static txfile f; // its buffer is too large for the stack
    h = rnxhead{};
    h.ntypes = -1;
    if (!txopen(f, name, 'r')) return 0;
    char line[linecap];
    for (int n = 1; n <= 1000 && txline(f, line); n++) {
        if (n == 1) {
            const unsigned char *u = reinterpret_cast<const unsigned char *>(line);
            if (u[0] == 0x1f && u[1] == 0x8b) std::strcpy(h.packing, "gzip");
            if (u[0] == 0x1f && u[1] == 0x9d) std::strcpy(h.packing, "compress");
            if (std::strstr(line, "CRINEX VERS")) std::strcpy(h.packing, "compact RINEX");
            if (h.packing[0]) break;
        }
        if (std::strstr(line, "RINEX VERSION / TYPE") && !h.version[0]) {
            squeezed(h.version, sizeof h.version, line, 0, 9);
            h.filetype = std::strlen(line) > 20 ? line[20] : 0;
        } else if (std::strstr(line, "# / TYPES OF OBSERV") && h.ntypes < 0) {
            char copy[linecap];
            std::strcpy(copy, line);
            copy[6] = 0;
            vector v = {};
            // a count that is no count (negative, -1e300) is none written
            h.ntypes = getnums(v, copy) == 1 && v.a[0] >= 0 ? trunc16(v.a[0]) : 0;
            // the codes of columns 6..59, one blank between them
            size_t k = 0, len = std::strlen(line);
            for (size_t i = 6; i < 60 && i < len; i++) {
                if (std::isspace(static_cast<unsigned char>(line[i]))) continue;
                if (k > 0 && std::isspace(static_cast<unsigned char>(line[i - 1])) &&
                    k + 1 < sizeof h.types)
                    h.types[k++] = ' ';
                if (k + 1 < sizeof h.types) h.types[k++] = line[i];
            }
            h.types[k] = 0;
            h.typeline = static_cast<int16_t>(n);
        } else if (std::strstr(line, "APPROX POSITION XYZ")) {
            char copy[linecap];
            std::strcpy(copy, line);
            copy[std::strlen(copy) > 60 ? 60 : std::strlen(copy)] = 0;
            vector v = {};
            if (getnums(v, copy) == 3) {
                for (int i = 0; i < 3; i++) h.xyz[i] = v.a[i];
                h.hasxyz = v.a[0] != 0.0 || v.a[1] != 0.0 || v.a[2] != 0.0 ? 1 : 0;
            }
        } else if (std::strstr(line, "TIME OF FIRST OBS")) {
            // year (four digits), month, day, hour, minute, seconds in columns 1 to 43
            char copy[linecap];
            std::strcpy(copy, line);
            copy[std::strlen(copy) > 43 ? 43 : std::strlen(copy)] = 0;
            vector v = {};
            if (getnums(v, copy) == 6 && v.a[0] >= 1980 && v.a[0] < 2100 && v.a[1] >= 1 &&
                v.a[1] <= 12 && v.a[2] >= 1 && v.a[2] <= 31) {
                int64_t d = gpsdays(trunc16(v.a[0]), trunc16(v.a[1]), trunc16(v.a[2]));
                h.first =
                    static_cast<double>(d) * 86400.0 + v.a[3] * 3600.0 + v.a[4] * 60.0 + v.a[5];
                h.hasfirst = std::isfinite(h.first) ? 1 : 0;
            }
        }
        if (std::strstr(line, "END OF HEADER")) break;
    }
    txclose(f);
    return 1;
}

} // namespace tv
