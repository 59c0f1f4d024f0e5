// tools/prep/window.cpp: the epochs kept: --from and --to read once, placed on the first epoch's
// day where they are times of day, and --every counted from the start of that day
#include "tools/prep/prep.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tv::prep {

// what follows hh:mm in a time: nothing, or ":" and the seconds
static bool seconds(const char *rest, double &sec)
{
    if (*rest == ':') {
        char *end = nullptr;
        sec = std::strtod(rest + 1, &end);
        if (end == rest + 1) return false;
        rest = end;
    }
    return *rest == 0;
}

bool parsetime(const std::string &s, when &w)
{
    int y, mo, d, h, mi;
    double sec = 0.0;
    char sep;
    int used = 0;
    // a date and a time
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &used) == 6 &&
        (sep == ' ' || sep == 'T')) {
        if (!seconds(s.c_str() + used, sec)) return false;
    } else if (std::sscanf(s.c_str(), "%d %d %d %d %d%n", &y, &mo, &d, &h, &mi, &used) == 5 &&
               y > 999) {
        const char *rest = s.c_str() + used;
        char *end = nullptr;
        double v = std::strtod(rest, &end);
        if (end != rest) sec = v, rest = end;
        while (*rest == ' ') rest++;
        if (*rest) return false;
    } else if (std::sscanf(s.c_str(), "%2d:%2d%n", &h, &mi, &used) == 2) {
        if (!seconds(s.c_str() + used, sec)) return false;
        if (h < 0 || h > 24 || mi < 0 || mi > 59 || !(sec >= 0 && sec < 60)) return false;
        w = {true, true, h * 3600.0 + mi * 60.0, sec};
        return true;
    } else {
        return false;
    }
    if (!realtime(y, mo, d, h, mi, sec)) return false;
    w = {true, false, gpssec(y, mo, d, h, mi, sec), 0.0};
    return true;
}

int inwindow(window &w, const prepopts &o, double t, double interval)
{
    if (!w.resolved) {
        w.day0 = std::floor(t / 86400.0) * 86400.0;
        // the day's start, the whole seconds, then the fraction: one rounding, as a time of the
        // epoch's own has
        w.from = o.from.ofday ? w.day0 + o.from.t + o.from.sec : o.from.t;
        w.to = o.to.ofday ? w.day0 + o.to.t + o.to.sec : o.to.t;
        w.resolved = true;
    }
    if (o.from.set && t < w.from - 1e-6) return 0;
    if (o.to.set && t >= w.to - 1e-6) return 0;
    if (o.every > 1 && interval > 0) {
        long long k = std::llround((t - w.day0) / interval);
        if (k % o.every != 0) return -1;
    }
    return 1;
}

} // namespace tv::prep
