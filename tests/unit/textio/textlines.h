// tests/unit/textio/textlines.h: a file read whole through the text stream, for the stream tests
#pragma once
#include "textio/textio.h"
#include <string>

// every line of a file through tline, each with a newline; "!" and the message on a failure,
// "~" and its account when the text ended early
inline std::string lines(const std::string &path)
{
    tv::textstream t = {};
    if (!tv::topen(t, path)) return "!" + tv::terror(t);
    std::string out;
    std::string_view l;
    int r;
    while ((r = tv::tline(t, l)) > 0) out.append(l).append("\n");
    if (r < 0) out += "!" + tv::terror(t);
    if (r == 0 && !t.cut.empty()) out += "~" + tv::tcut(t);
    return out;
}
