// observations/epoch.cpp: the epoch reader of Leica and Garmin observation files
#include "observations/observations.h"
#include <cstdlib>
#include <cstring>

namespace tv {

thread_local constinit matrix xobs = {}, xobs1 = {}, xobs2 = {};
txfile obsfile = {-1, 0, 0, 0, 0, 0, 0, {}, 0, {}, 0, 0},
       obsfile1 = {-1, 0, 0, 0, 0, 0, 0, {}, 0, {}, 0, 0},
       obsfile2 = {-1, 0, 0, 0, 0, 0, 0, {}, 0, {}, 0, 0};

thread_local constinit txfile *rdfile1 = &obsfile1, *rdfile2 = &obsfile2;

thread_local constinit readtally tally = {}, tally1 = {}, tally2 = {};

thread_local constinit markerfn markerhook = nullptr;

int16_t keepall = 0;
thread_local constinit epochall xall = {}, xall1 = {}, xall2 = {};

// the satellite numbers of a list that satstr2v accepted (its letters already blanks): the
// count and up to 12 numbers, past the ten its vector keeps
static void allsats(epochall &ea, const char *text, int nsats)
{
    const char *p = text;
    char *end = nullptr;
    std::strtol(p, &end, 10); // the count
    p = end;
    int n = 0;
    for (; n < nsats && n < allcap; n++) {
        long prn = std::strtol(p, &end, 10);
        if (end == p) break;
        ea.prn[n] = static_cast<int16_t>(prn < 0 || prn > 999 ? 0 : prn);
        p = end;
    }
    ea.n = static_cast<int16_t>(n);
}

constexpr int maxsats = 8; // observation rows 2..9 of the epoch matrix

static void marked(const char *line)
{
    if (!markerhook)
        domarkers(line);
    else if (std::strstr(line, "MARKER NAME"))
        markerhook(line);
}

static void rejected(readtally &tl, int32_t line)
{
    if (tl.rejected++ == 0) tl.firstrej = line;
}

int16_t robs(txfile &f, infotype &inf, matrix &aobs)
{
    if (inf.rtypen == 1) return rleica(f, inf, aobs);
    if (inf.rtypen == 2) return rgarmin(f, inf, aobs);
    return 0;
}

// copies at most n characters of line from column col on (fewer where the line ends)
static void cut(char *dest, const char *line, size_t len, size_t col, size_t n)
{
    size_t k = col < len ? len - col : 0;
    if (k > n) k = n;
    std::memcpy(dest, line + col, k);
    dest[k] = 0;
}

// whether a line has the shape of one more observation line: the count of numbers of one, and
// its first field (the pseudorange, columns 0..13) not blank, which no event record's line has
static bool obsshape(const char *line, int16_t colums)
{
    char copy[linecap];
    std::strcpy(copy, line); // getnums writes into its text
    vector v;
    if (getnums(v, copy) != colums) return false;
    for (int i = 0; i < 14 && line[i] && line[i] != '\n'; i++)
        if (line[i] != ' ' && line[i] != '\t') return true;
    return false;
}

// The reader of both layouts. A Leica epoch line is longer than 78 characters (line end
// included) and carries the clock offset in columns 67..79; a Garmin one is longer than 32
// and has none. Shorter lines get the texts " " and " " and so are never epoch lines.
static int16_t readepoch(txfile &f, infotype &inf, matrix &aobs, bool leica)
{
    std::strcpy(aobs.message, " ");
    aobs.err = 0;
    aobs.m = 10;
    const bool scan = mm == 0 || &f == rdfile2;
    readtally &tl = &f == rdfile1 ? tally1 : &f == rdfile2 ? tally2 : tally;
    epochall &ea = &f == rdfile1 ? xall1 : &f == rdfile2 ? xall2 : xall;
    const size_t minlen = leica ? 78 : 32;
    const int16_t colums = inf.colums;
    char line[linecap];
    char sattext[39], clocktext[14];
    vector v, sats, clk;
    for (;;) {
        // look for an epoch line: whole-line scan of exactly 8 numbers (it stops at the G of
        // the first satellite entry), one clock number, a satellite list that matches its count
        if (!txline(f, line)) return 0;
        if (scan) marked(line);
        size_t len = std::strlen(line);
        if (len <= minlen) continue;
        // the texts are cut before the whole-line scan changes D into E in the line
        cut(sattext, line, len, 30, 38);
        if (leica)
            cut(clocktext, line, len, 67, 13);
        else
            std::strcpy(clocktext, "0");
        if (getnums(v, line) != 8) continue;
        if (getnums(clk, clocktext) != 1) continue;
        if (satstr2v(sats, sattext) != 1) continue;

        // an epoch of more than 8 satellites keeps its first 8
        int nsats = static_cast<int>(sats.a[0]);
        int kept = nsats < maxsats ? nsats : maxsats;
        for (int j = 0; j < 7; j++) aobs.a[0][j] = v.a[j];
        aobs.a[0][7] = clk.a[0];
        aobs.a[1][0] = kept;
        for (int j = 1; j <= kept; j++) aobs.a[1][j] = sats.a[j];
        if (keepall) {
            allsats(ea, sattext, nsats);
            ea.colums = colums;
        }

        // one observation line per listed satellite; the lines beyond the eighth are checked
        // but not stored
        bool whole = true;
        for (int k = 0; k < nsats; k++) {
            if (!txline(f, line)) {
                rejected(tl, f.lineno);
                std::strcpy(aobs.message, "End of file reached. Trash this data.");
                aobs.err = 1;
                return 0;
            }
            if (getnums(v, line) != colums) {
                rejected(tl, f.lineno);
                whole = false; // abandoned: the search resumes after this line
                break;
            }
            if (k < maxsats)
                for (int j = 0; j < colums; j++) aobs.a[k + 2][j] = v.a[j];
            if (keepall && k < ea.n)
                for (int j = 0; j < colums && j < 6; j++) ea.v[k][j] = v.a[j];
        }
        // The line after the epoch is where the next epoch line is due. One more observation line
        // there means the epoch had more lines than satellites (a line written twice), so its
        // rows need not be its satellites': it is abandoned at that line, and the search for an
        // epoch line goes on from it (the line is read again, and so seen by the marker scan).
        if (whole && txline(f, line)) {
            txunread(f, line);
            if (obsshape(line, colums)) {
                rejected(tl, f.lineno);
                whole = false;
            }
        }
        if (whole) {
            tl.epochs++;
            aobs.n = static_cast<int16_t>(kept + 2);
            return 1;
        }
    }
}

int16_t rleica(txfile &f, infotype &inf, matrix &aobs)
{
    return readepoch(f, inf, aobs, true);
}

int16_t rgarmin(txfile &f, infotype &inf, matrix &aobs)
{
    return readepoch(f, inf, aobs, false);
}

} // namespace tv
