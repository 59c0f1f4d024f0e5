// session/main.cpp: the program entry: the dialogue without arguments, else the options
#include "session/session.h"
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc == 1) return tv::run();
    char why[200];
    switch (tv::parseopts(argc, argv, tv::opts, why, sizeof why)) {
    case 1:
        std::fputs(tv::usage, stdout);
        return 0;
    case 2:
        std::fputs("Talvex 1.14\n", stdout);
        return 0;
    case 0:
        break;
    default:
        // one line: what is wrong, and where the usage is
        std::fprintf(stderr, "talvex: %s (try --help)\n", why);
        return 2;
    }
    if (tv::opts.dir && !tv::workin(tv::opts.dir, why, sizeof why)) {
        std::fprintf(stderr, "talvex: -C %s: %s\n", tv::opts.dir, why);
        return 2;
    }
    return tv::run();
}
