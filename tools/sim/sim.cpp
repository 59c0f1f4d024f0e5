// tools/sim/sim.cpp: talvex-sim, writes a simulated recording with known truth

#include "simlib.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("talvex-sim " TV_VERSION);
            return 0;
        }
    tvsim::simcfg cfg = tvsim::defaults();
    std::string err;
    int rc = tvsim::parseargs(argc, argv, cfg, err);
    if (rc == 2) {
        std::fputs(tvsim::usage, stdout);
        return 0;
    }
    if (rc != 0) {
        std::fprintf(stderr, "talvex-sim: %s\n", err.c_str());
        return 2;
    }
    if (tvsim::simulate(cfg, err) != 0) {
        std::fprintf(stderr, "talvex-sim: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
