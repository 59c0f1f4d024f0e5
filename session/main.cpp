// session/main.cpp: the program entry: arguments, then the interactive run
#include "session/session.h"
#include <cstdio>
#include <cstring>

static const char usage[] = "Usage: talvex [--help | --version]\n"
                            "Computes GPS position fixes from RINEX 2 navigation and observation\n"
                            "files; every other setting is asked for at the console.\n";

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("Talvex 1.14\n", stdout);
        return 0;
    }
    if (argc > 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    return tv::run();
}
