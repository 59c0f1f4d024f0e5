// tools/stats/stats.h: talvex-stats's writers: the text, the JSON document, the summary line
#pragma once
#include "tools/cli/cli.h"
#include "tools/figures/figures.h"
#include <functional>
#include <string>
#include <vector>

namespace tv::stats {

// what one run found, for the writers
struct statsrun {
    const fixfile::fixset *set;
    const figures::config *cfg;
    // the figures of site k of set->sites, formed as the writers reach it: one site's held at a
    // time, so that thousands of sites (most of them without fixes) cost no memory
    std::function<figures::block(size_t k)> site;
    figures::block all; // the whole file
    // a solution file's: the figures per quality, and a static run's final position (its last
    // epoch; null for other modes)
    std::vector<figures::block> quals;
    const fixfile::fixrec *final = nullptr;
};

// a time of GPS time as "2022-01-01 03:39:00" (the milliseconds when there are any)
std::string gpstext(double gs);

void writetext(tv::cli::outfile &o, const statsrun &r);
void writejson(tv::cli::outfile &o, const statsrun &r);
// one line: n= hmed= hmax= vmed= vmax= dmed= dmax= unmatched= bad= (the whole file against the
// truth, m; bad counts the fixes that did not converge)
void writesummary(tv::cli::outfile &o, const statsrun &r);

// a number for JSON: the shortest text that reads back as the same double, null for NaN
std::string jnum(double x);

} // namespace tv::stats
