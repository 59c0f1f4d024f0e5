// tools/sim/main.cpp: talvex-sim, writes a simulated recording with known truth
#include "tools/sim/sim.h"

int main(int argc, char **argv)
{
    tv::sim::simcfg cfg = tv::sim::defaults();
    int done = tv::sim::readargs(argc, argv, cfg);
    if (done >= 0) return done;
    std::string err;
    if (tv::sim::simulate(cfg, err) != 0) return tv::cli::failed(err);
    return 0;
}
