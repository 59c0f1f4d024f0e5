// tools/export/obsdate.cpp: the date of the fixes: the first observation's time, from the header
// of the observation file beside them
#include "tools/cli/cli.h"
#include "tools/export/export.h"
#include "tools/rinex/rinex.h"
#include <cerrno>
#include <cstring>
#include <vector>

namespace tv {

bool firstobs(const std::string &path, cli::caltime &c, std::string &err)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    std::fclose(f);
    // the header as the one reader of observation headers takes it
    obsreader r;
    if (!obsopen(r, path)) {
        err = r.err;
        return false;
    }
    const obsheader &h = r.h;
    std::string where = path + ":" + std::to_string(h.firstline) + ": ";
    if (!h.firstline) {
        err = path + ": no TIME OF FIRST OBS line in the header";
        return false;
    }
    if (!h.firstok) {
        err = where + "TIME OF FIRST OBS holds no date and time";
        return false;
    }
    if (h.timesys != "GPS") {
        err = where + "TIME OF FIRST OBS is in " + h.timesys + " time, not GPS time";
        return false;
    }
    c = h.first;
    return true;
}

} // namespace tv
