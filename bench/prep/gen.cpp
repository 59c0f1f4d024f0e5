// bench/prep/gen.cpp: benchmark input for talvex-prep: a simulated RINEX 3 recording made a
// multi-system one (28 GLONASS, Galileo and BeiDou satellites of eight types beside the GPS
// ones, numbers that change smoothly as real ones do), and its CRINEX form
//   usage: prepgen IN_MO.rnx OUT.rnx [OUT.crx]
#include "tests/unit/textio/crxencode.h"
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: prepgen IN_MO.rnx OUT.rnx [OUT.crx]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "prepgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string out, l;
    out.reserve(size_t(1) << 29);
    bool header = true;
    long epoch = 0;
    std::string pending;
    int gps = 0;
    auto others = [&](std::string &o) {
        const char sys[3] = {'R', 'E', 'C'};
        const int n[3] = {8, 10, 10};
        char b[64];
        for (int s = 0; s < 3; s++)
            for (int k = 1; k <= n[s]; k++) {
                double t = static_cast<double>(epoch);
                double r = 2.1e7 + 1.5e6 * std::sin(0.3 * k + s + t * 1.2e-4);
                std::snprintf(b, sizeof b, "%c%02d", sys[s], k);
                o += b;
                double f[8] = {
                    r,       r / 0.1903, -700.0 * std::cos(0.3 * k + t * 1.2e-4), 44.0 + k % 7,
                    r + 2.5, r / 0.2442, -540.0 * std::cos(0.3 * k + t * 1.2e-4), 41.0 + k % 5};
                for (int j = 0; j < 8; j++) {
                    std::snprintf(b, sizeof b, "%14.3f %c", f[j], (j % 4 == 1) ? '7' : ' ');
                    o += b;
                }
                while (o.back() == ' ') o.pop_back();
                o += '\n';
            }
    };
    auto flush = [&]() {
        if (pending.empty()) return;
        // the epoch line with the new count, the GPS lines, then the others
        size_t nl = pending.find('\n');
        std::string ep = pending.substr(0, nl);
        char b[16];
        std::snprintf(b, sizeof b, "%3d", (gps + 28) % 1000);
        ep.replace(32, 3, b);
        out += ep + "\n" + pending.substr(nl + 1);
        others(out);
        pending.clear();
        gps = 0;
        epoch++;
    };
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (header) {
            if (l.find("SYS / # / OBS TYPES") != std::string::npos && l[0] != 'G') continue;
            if (l.find("END OF HEADER") != std::string::npos) {
                out += "R    8 C1C L1C D1C S1C C2P L2P D2P S2P                      SYS / # / OBS "
                       "TYPES\n"
                       "E    8 C1X L1X D1X S1X C5X L5X D5X S5X                      SYS / # / OBS "
                       "TYPES\n"
                       "C    8 C2I L2I D2I S2I C7I L7I D7I S7I                      SYS / # / OBS "
                       "TYPES\n";
                header = false;
            }
            out += l + "\n";
            continue;
        }
        if (l[0] == '>') {
            flush();
            if (l[31] != '0' && l[31] != '1') {
                out += l + "\n"; // an event: its lines follow as they are
                continue;
            }
            pending = l + "\n";
        } else if (!pending.empty()) {
            if (l[0] == 'G') pending += l + "\n", gps++;
        } else {
            out += l + "\n";
        }
    }
    flush();
    std::ofstream o(argv[2], std::ios::binary);
    o << out;
    if (argc > 3) {
        std::ofstream c(argv[3], std::ios::binary);
        c << crxencode(out);
    }
    return o ? 0 : 1;
}
