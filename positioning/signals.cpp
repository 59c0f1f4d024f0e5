// positioning/signals.cpp: the signals' frequencies and the choice of signals by priority lists
#include "positioning/positioning.h"
#include <cstring>

namespace tv::pos {

double sigfreq(char sys, char band, int k)
{
    switch (sys) {
    case 'G':
    case 'J':
        return band == '1'                 ? 1575.42e6
               : band == '2'               ? 1227.60e6
               : band == '5'               ? 1176.45e6
               : band == '6' && sys == 'J' ? 1278.75e6
                                           : 0.0;
    case 'R':
        if (k < -7 || k > 13) return 0.0;
        return band == '1' ? 1602.0e6 + 0.5625e6 * k : band == '2' ? 1246.0e6 + 0.4375e6 * k : 0.0;
    case 'E':
        return band == '1'   ? 1575.42e6
               : band == '5' ? 1176.45e6
               : band == '7' ? 1207.14e6
               : band == '8' ? 1191.795e6
               : band == '6' ? 1278.75e6
                             : 0.0;
    case 'C':
        return band == '2'   ? 1561.098e6
               : band == '1' ? 1575.42e6
               : band == '5' ? 1176.45e6
               : band == '7' ? 1207.14e6
               : band == '6' ? 1268.52e6
               : band == '8' ? 1191.795e6
                             : 0.0;
    }
    return 0.0;
}

// the index of the first signal of s whose code is one of the list ("1C 1W" style: codes of two
// characters, blank-separated) and whose pseudorange is there: -1 none
static int find(const satobs &s, const char *list)
{
    for (const char *p = list; p[0] && p[1]; p += p[2] ? 3 : 2) {
        for (int j = 0; j < s.nsig; j++)
            if (s.sig[j].code[0] == p[0] && s.sig[j].code[1] == p[1] && s.sig[j].P != 0.0) return j;
        if (!p[2]) break;
    }
    return -1;
}

// the pairs of each system, best first, and its single signals
struct plist {
    char sys;
    const char *pairs[4][2];
    const char *single;
};
static const plist lists[] = {
    {'G',
     {{"1W 1P 1Y", "2W 2P 2Y"}, {"1C", "2L 2S 2X"}, {"1C", "2W 2P"}, {"1C", "5Q 5X 5I"}},
     "1C 1W 1P 1X 1L"},
    {'R', {{"1P", "2P"}, {"1C", "2C"}, {"1C", "2P"}, {nullptr, nullptr}}, "1C 1P"},
    {'E', {{"1C 1X 1B", "5Q 5X 5I"}, {"1C 1X 1B", "7Q 7X 7I"}, {nullptr, nullptr}}, "1C 1X 1B"},
    {'C',
     {{"2I 2X 2Q", "6I 6X 6Q"}, {"1P 1X 1D", "5P 5X 5D"}, {"2I 2X 2Q", "7I 7X 7Q"}},
     "2I 2X 2Q 1P 1X 1D"},
    {'J', {{"1C", "2L 2S 2X"}, {"1C", "5Q 5X 5I"}, {nullptr, nullptr}}, "1C 1X 1L"},
};

sigpick picksig(const satobs &s)
{
    sigpick p;
    for (const plist &l : lists) {
        if (l.sys != s.sys) continue;
        p.single = static_cast<int8_t>(find(s, l.single));
        for (const auto &pr : l.pairs) {
            if (!pr[0]) break;
            int a = find(s, pr[0]), b = find(s, pr[1]);
            if (a >= 0 && b >= 0) {
                p.pair[0] = static_cast<int8_t>(a), p.pair[1] = static_cast<int8_t>(b);
                p.mixed = s.sys == 'G' && s.sig[a].code[1] == 'C' &&
                          (s.sig[b].code[1] == 'W' || s.sig[b].code[1] == 'P');
                break;
            }
        }
    }
    return p;
}

} // namespace tv::pos
