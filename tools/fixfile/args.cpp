// tools/fixfile/args.cpp: the command line of a companion that reads a fix file
#include "tools/fixfile/fixfile.h"

namespace tv::fixfile {

int readargs(const cli::program &p, std::vector<cli::option> table, int argc,
             const char *const *argv, fixargs &a, bool several)
{
    table.push_back({.lng = "no-marker", .on = &a.nomark});
    table.push_back({.lng = "force", .on = &a.force});
    table.push_back({.lng = "quiet", .shrt = 'q', .on = &a.quiet});
    std::vector<std::string> files;
    int done = cli::parse(p, table, argc, argv, files);
    if (done >= 0) return done;
    std::string err;
    if (!filepairs(files, a.nomark, a.each, err)) return cli::wrong(err);
    if (a.each.size() > 1 && !several) {
        char first = filekind(a.each[0].fix), second = filekind(a.each[1].fix);
        if (first == 's' || second == 's')
            return cli::wrong(a.each[1].fix + " is a " + (second == 's' ? "solution" : "fix") +
                              " file too: " + p.name +
                              " reads one fix or solution file at a time; run it once for each");
        if (second != 'f')
            return cli::wrong("one fix file and at most one marker file: " + a.each[1].fix +
                              " is a third file");
        return cli::wrong(a.each[1].fix + " is a fix file too: " + p.name +
                          " reads one fix file (and its marker file) at a time; run it once for "
                          "each");
    }
    a.fixpath = a.each[0].fix;
    a.markpath = a.each[0].mark;
    return -1;
}

} // namespace tv::fixfile
