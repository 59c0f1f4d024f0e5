// tools/cli/numbers.cpp: numbers from the command line and from the companions' own files
#include "tools/cli/cli.h"
#include <charconv>
#include <cmath>

namespace tv::cli {

bool number(const std::string &s, double &x)
{
    const char *b = s.data(), *e = b + s.size();
    if (b != e && *b == '+') b++; // a sign the parser itself does not take
    if (b == e) return false;
    double v = 0.0;
    auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
    if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
    x = v;
    return true;
}

bool isnumber(const std::string &s)
{
    double x;
    return number(s, x);
}

bool integer(const std::string &s, long &x)
{
    const char *b = s.data(), *e = b + s.size();
    if (b != e && *b == '+') b++;
    if (b == e) return false;
    long v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return false;
    x = v;
    return true;
}

} // namespace tv::cli
