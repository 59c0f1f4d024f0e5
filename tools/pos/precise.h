// tools/pos/precise.h: talvex-pos's precise modes (ppp-kinematic, ppp-static, and single on
// precise orbits): their options, the products' header lines, the run's counts and summary
#pragma once
#include "positioning/positioning.h"
#include "tools/cli/cli.h"
#include <memory>
#include <string>
#include <vector>

namespace tv::pos {

// the options of the precise modes as given
struct preciseopts {
    std::vector<std::vector<std::string>> sp3, clk, atx, bias, blq;
    std::string without;
    bool gradients = {}, skipnoant = {};
};

// the option table's entries of the precise modes (--sp3, --clk, --atx, --bias, --blq,
// --without, --gradients, --walk, --skip-no-antenna), filling po and set
std::vector<cli::option> preciseoptions(preciseopts &po, settings &set);
// The settings of the precise modes from the options and the mode's name: "" when good, else
// the usage error (a precise mode without --sp3, products with a mode that cannot use them, a
// model --without does not know)
std::string precisesettings(const preciseopts &po, const std::string &mode, settings &set);

// what a precise run keeps and counts beside the program's own tally
struct preciserun {
    precise prod;
    std::unique_ptr<pppstate> st = std::make_unique<pppstate>();
    convtrack conv;
    int64_t before = {}, after = {}; // epochs before the products' start, after their end
    double firstout = {};            // the first epoch after their end, s
    solution last;                   // the last solution
    bool haslast = {};
};

// reads the products: "" when good, else the failure ("FILE:LINE: what")
std::string precisestart(preciserun &pr, const preciseopts &po, const obsheader &h,
                         const settings &set);
// the solution file's header lines of the products and the precise settings
std::vector<std::string> preciseheader(const preciserun &pr, const preciseopts &po,
                                       const settings &set);
// the warnings of the start (an antenna not found, a station without ocean loading)
std::vector<std::string> precisewarnings(const preciserun &pr, const settings &set);
// whether the epoch at t can be solved (inside the products' span; counted when not)
bool preciseepoch(preciserun &pr, double t);
// an epoch's solution kept (convergence, the last position)
void precisesolved(preciserun &pr, const solution &sol);
// the summary's lines of the precise run (text), and its JSON members (", \"ppp\": {...}")
std::string precisetext(const preciserun &pr, const settings &set);
std::string precisejson(const preciserun &pr, const settings &set);
// the warnings at the end (epochs beyond the products, a static receiver that moved)
std::vector<std::string> precisedone(const preciserun &pr, const settings &set);

} // namespace tv::pos
