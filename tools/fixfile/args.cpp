// tools/fixfile/args.cpp: the command line of a companion that reads a fix file
#include "tools/fixfile/fixfile.h"

namespace tv::fix {

int readargs(const cli::program &p, std::vector<cli::option> table, int argc,
             const char *const *argv, fixargs &a)
{
    table.push_back({.lng = "no-marker", .on = &a.nomark});
    table.push_back({.lng = "force", .on = &a.force});
    table.push_back({.lng = "quiet", .shrt = 'q', .on = &a.quiet});
    std::vector<std::string> files;
    int done = cli::parse(p, table, argc, argv, files);
    if (done >= 0) return done;
    std::string err;
    if (!filesargs(files, a.nomark, a.markpath, err)) return cli::wrong(err);
    a.fixpath = files[0];
    return -1;
}

} // namespace tv::fix
