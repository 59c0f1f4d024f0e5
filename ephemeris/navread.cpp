// ephemeris/navread.cpp: the navigation file reader
#include "ephemeris/ephemeris.h"
#include <cmath>
#include <cstring>

namespace tv {

thread_local constinit vector rsize = {};
int32_t rephrej, rephline;

static void dropped(int32_t line)
{
    if (rephrej++ == 0) rephline = line;
}

// the eighth line carries the transmission time and, in newer files, the fit interval and
// spares: 1 to 4 numbers; none of them is kept
static const int16_t l8max = 4;

int16_t reph(txfile &anyfile, matrix *eblock, int64_t *at)
{
    std::strcpy(eblock->message, " ");
    eblock->err = 0;
    const double counts[8] = {10, 4, 4, 4, 4, 4, 4, 1};
    rsize = {};
    rsize.n = 8;
    for (int k = 0; k < 8; k++) rsize.a[k] = counts[k];

    char line[linecap];
    vector v = {};
    int k = 0;
    int64_t first = txtell(anyfile); // where the record's first line starts
    // a line of the wrong shape drops the record read so far; the next line is then tried as
    // a first line, never the offending one itself
    while (txline(anyfile, line)) {
        int16_t cnt = getnums(v, line);
        bool fits = k == 7 ? cnt >= rsize.a[7] && cnt <= l8max : cnt == rsize.a[k];
        if (!fits) {
            if (k > 0) dropped(anyfile.lineno);
            k = 0;
            first = txtell(anyfile);
            continue;
        }
        for (int j = 0; j < cnt; j++) eblock->a[k][j] = v.a[j];
        if (++k == 8) {
            if (at) *at = first;
            return 1;
        }
    }
    // a half-read record is dropped with the end of the file
    if (k > 0) dropped(anyfile.lineno);
    std::strcpy(eblock->message, "End of file reached. Trash this data.");
    eblock->err = 1;
    return 0;
}

int16_t puteph(ephemeris *eph, const matrix *z)
{
    const auto &a = z->a;
    eph->prn = trunc16(a[0][0]);
    eph->wntoe = trunc16(a[5][2]);
    eph->toe = trunc32(a[3][0]);
    eph->a = a[2][3];
    eph->e = a[2][1];
    eph->m0 = a[1][3];
    eph->omegadt = a[4][3];
    eph->omega0 = a[3][2];
    eph->sinw = std::sin(a[4][2]);
    eph->cosw = std::cos(a[4][2]);
    eph->n = a[1][2];
    eph->i0 = a[4][0];
    eph->idot = a[5][0];
    eph->crc = a[4][1];
    eph->crs = a[1][1];
    eph->cuc = a[2][0];
    eph->cus = a[2][2];
    eph->cic = a[3][1];
    eph->cis = a[3][3];
    eph->af0 = a[0][7];
    eph->af1 = a[0][8];
    eph->af2 = a[0][9];
    eph->toc = a[3][0]; // the toe number itself, not truncated
    eph->ura = a[6][0];
    eph->tgd = a[6][2];
    eph->aode = trunc16(a[1][0]);
    return 1;
}

} // namespace tv
