// tools/export/gpstime.cpp: the date of the fixes: the first observation's time
#include "tools/cli/cli.h"
#include "tools/export/export.h"
#include <cerrno>
#include <chrono>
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
    char line[256];
    long no = 0;
    bool found = false;
    // The loop runs only while err is empty, and the message for a missing line depends on it too,
    // so text left by the caller must go.
    err.clear();
    // the header's lines carry their label in columns 61 to 80
    while (!found && err.empty() && std::fgets(line, sizeof line, f)) {
        no++;
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // The length test matters: substr throws when its start lies beyond the end of a short
        // line.
        std::string label = l.size() > 60 ? l.substr(60) : "";
        if (label.rfind("END OF HEADER", 0) == 0) break;
        if (label.rfind("TIME OF FIRST OBS", 0) != 0) continue;
        // 5I6 year month day hour minute, F13.7 second, 5X, A3 time system
        std::string where = path + ":" + std::to_string(no) + ": ";
        long v[5];
        double s = 0;
        bool ok = true;
        for (int k = 0; k < 5 && ok; k++) {
            // With k = 1 this takes columns 7 to 12, and "     3" becomes "3". The label was found
            // past column 60, so these starts lie within the line.
            std::string w = l.substr(static_cast<size_t>(6 * k), 6);
            w.erase(0, w.find_first_not_of(' '));
            ok = cli::integer(w, v[k]);
        }
        std::string sec = l.substr(30, 13);
        sec.erase(0, sec.find_first_not_of(' '));
        ok = ok && cli::number(sec, s);
        // A failed field ends the test before v is read, since later fields are then unset. The
        // date is checked with a time of zero, the clock's ranges after it; seconds may reach 60
        // for a leap second.
        if (!ok ||
            !cli::realtime(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                           0, 0, 0.0) ||
            v[3] < 0 || v[3] > 23 || v[4] < 0 || v[4] > 59 || s < 0 || s >= 61) {
            err = where + "TIME OF FIRST OBS holds no date and time";
            break;
        }
        std::string sys = l.size() >= 51 ? l.substr(48, 3) : "";
        // A blank time system is taken as GPS.
        if (sys != "   " && sys != "GPS" && !sys.empty()) {
            err = where + "TIME OF FIRST OBS is in " + sys + " time, not GPS time";
            break;
        }
        c = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
             static_cast<int>(v[3]), static_cast<int>(v[4]), s};
        found = true;
    }
    // The errors inside the loop break instead of returning, so that the file is closed here in
    // each case.
    std::fclose(f);
    if (!found && err.empty()) err = path + ": no TIME OF FIRST OBS line in the header";
    return found;
}

} // namespace tv
