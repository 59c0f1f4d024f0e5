// tools/prep/cat.cpp: --cat, a file's plain RINEX text on standard output
#include "tools/prep/prep.h"
#include <cstdio>

namespace tv::prep {

// the plain text of a file on standard output: the bytes as they are unless it is CRINEX
int cat(const std::string &path)
{
    bytestream b = {};
    if (!bopen(b, path)) {
        cli::say(path + ": " + b.err);
        return 1;
    }
    std::vector<char> buf(1 << 18);
    size_t got = 0;
    bool ended = false;
    while (got < 160 && !ended) {
        long k = bread(b, buf.data() + got, buf.size() - got);
        if (k < 0) {
            cli::say(path + ": " + b.err);
            return 1;
        }
        ended = k == 0;
        got += static_cast<size_t>(k);
    }
    std::string_view head(buf.data(), got);
    size_t nl = head.find('\n');
    std::string_view first = head.substr(0, nl);
    if (first.size() >= 71 && first.substr(60, 11) == "CRINEX VERS") {
        textstream t = {};
        if (!topen(t, path)) {
            cli::say(terror(t));
            return 1;
        }
        std::string out;
        std::string_view l;
        int r;
        while ((r = tline(t, l)) > 0) {
            out.append(l);
            out += '\n';
            if (out.size() > (1 << 20)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (r < 0) {
            std::fflush(stdout);
            cli::say(terror(t));
            return 1;
        }
    } else {
        std::fwrite(buf.data(), 1, got, stdout);
        for (;;) {
            long k = bread(b, buf.data(), buf.size());
            if (k < 0) {
                std::fflush(stdout);
                cli::say(path + ": " + b.err);
                return 1;
            }
            if (k == 0) break;
            std::fwrite(buf.data(), 1, static_cast<size_t>(k), stdout);
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        cli::say("standard output: write failed");
        return 1;
    }
    return 0;
}

} // namespace tv::prep
