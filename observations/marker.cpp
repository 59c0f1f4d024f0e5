// observations/marker.cpp: the marker file, fix counts per surveyed site
#include "observations/observations.h"

namespace tv {

int32_t totalfixes, presfixes;
char prevstr[102] = "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32";
char presstr[102] = "                    ";
char mkfilenm[80];

int16_t domarkers(const char *line)
{
    (void)line;
    return 0;
}

int16_t striso(char *dest, const char *line)
{
    (void)line;
    dest[0] = 0;
    return 0;
}

int16_t str2asc(char *dest, const char *src)
{
    (void)src;
    dest[0] = 0;
    return 0;
}

} // namespace tv
