// observations/marker.cpp: the marker file, fix counts per surveyed site
#include "observations/observations.h"
#include <cstdio>
#include <cstring>

namespace tv {

thread_local constinit int32_t totalfixes = 0, presfixes = 0;
char prevstr[102] = "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32";
char presstr[102] = "                    ";
char mkfilenm[80];
sitecount sitelist[sitecap];
int32_t nsites;
static char prevname[21] = "                    "; // the current site, plain

int16_t domarkers(const char *line)
{
    if (!std::strstr(line, "MARKER NAME")) return 0;
    // the site name, exactly 20 characters: padded with blanks or cut
    char name[linecap];
    striso(name, line);
    size_t len = std::strlen(name);
    if (len > 20) len = 20;
    for (size_t i = len; i < 20; i++) name[i] = ' ';
    name[20] = 0;
    str2asc(presstr, name);
    // the line of the site just left, built before the new site replaces it
    char out[160];
    int k = std::snprintf(out, sizeof out, "%d %s\n", static_cast<int>(presfixes), prevstr);
    std::strcpy(prevstr, presstr);
    int32_t left = presfixes;
    presfixes = 0;
    char leftname[21];
    std::memcpy(leftname, prevname, sizeof leftname);
    std::memcpy(prevname, name, sizeof prevname);
    // before the first fix the name met only becomes the current site
    if (totalfixes == 0) return 0;
    if (nsites < sitecap) {
        std::memcpy(sitelist[nsites].name, leftname, sizeof leftname);
        sitelist[nsites].fixes = left;
    }
    nsites++;
    static txfile f; // its buffer is too large for the stack
    bool ok = txopen(f, mkfilenm, 'a') != 0;
    if (ok) {
        ok = txwrite(f, out, static_cast<size_t>(k)) != 0;
        ok = txclose(f) != 0 && ok;
    }
    if (!ok) cprintf("\nWarning: could not write the marker line to %s.", mkfilenm);
    return 0;
}

int16_t striso(char *dest, const char *line)
{
    // the name field ends at the first "MARKER" (the whole line when there is none)
    const char *end = std::strstr(line, "MARKER");
    if (!end) end = line + std::strlen(line);
    const char *start = line;
    while (start < end && *start == ' ') start++;
    while (end > start && end[-1] == ' ') end--;
    size_t len = static_cast<size_t>(end - start);
    std::memcpy(dest, start, len);
    dest[len] = 0;
    return 0;
}

int16_t str2asc(char *dest, const char *src)
{
    // each character as a blank and its code taken as a signed 8-bit value, then one blank
    char *p = dest;
    for (; *src; src++)
        p += std::sprintf(p, " %d", static_cast<int>(static_cast<signed char>(*src)));
    *p++ = ' ';
    *p = 0;
    return 0;
}

} // namespace tv
