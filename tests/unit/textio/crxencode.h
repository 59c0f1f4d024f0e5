// tests/unit/textio/crxencode.h: the CRINEX encoder of the tests and the benchmarks (the
// companions only ever read CRINEX)
#pragma once
#include <string>
#include <string_view>

// the compact form (CRINEX 1.0 of RINEX 2, 3.0 of RINEX 3) of a whole plain RINEX observation
// text; "" when the text is not one
std::string crxencode(std::string_view rinex);
