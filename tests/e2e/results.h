// tests/e2e/results.h: what the end-to-end cases of talvex-stats, talvex-export and talvex-report
// share: running a companion with its output streams kept apart, and the recordings they read
#pragma once
#include "harness.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct ran {
    std::string out, err; // standard output, standard error
    int status;
};

// runs a shell command line in dir
inline ran run(const std::string &dir, const std::string &cmd)
{
    std::string line = "cd '" + dir + "' && " + cmd + " > .out 2> .err; echo $? > .status";
    ran r;
    r.status = std::system(line.c_str()) == -1 ? -1 : 0;
    r.out = get(dir + "/.out");
    r.err = get(dir + "/.err");
    r.status = r.status < 0 ? -1 : std::atoi(get(dir + "/.status").c_str());
    return r;
}

inline bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// copies a folder of the real recordings into a fresh folder ("" when it cannot)
inline std::string realpair(const std::string &sub)
{
    std::string d = scratch();
    std::string cmd = "cp '" + testdata() + "/real/" + sub + "'/* '" + d + "'/";
    return std::system(cmd.c_str()) == 0 ? d : std::string();
}

// a program run in dir by GNU time (Debian's time; make test installs it), its output thrown
// away: its exit status and peak resident memory in KiB (-1 when time is missing). A process
// forked from the test would count the test's own memory as its peak.
struct peak {
    int status;
    long kib;
};
inline peak measured(const std::string &dir, const std::string &cmd)
{
    if (!exists("/usr/bin/time")) return {-1, -1};
    ran r = run(dir, "/usr/bin/time -f %M -o .peak " + cmd + " > /dev/null 2>&1");
    std::string k = get(dir + "/.peak");
    size_t nl = k.find_last_of('\n', k.size() > 1 ? k.size() - 2 : 0);
    return {r.status,
            k.empty() ? -1 : std::atol(k.c_str() + (nl == std::string::npos ? 0 : nl + 1))};
}

// the code text of a site name as the program's marker file writes it
inline std::string markercodes(std::string name)
{
    name.resize(20, ' ');
    std::string s;
    for (char ch : name) s += " " + std::to_string(static_cast<int>(static_cast<signed char>(ch)));
    return s + " ";
}

// the simulated two-site recording of the demo, fixed in mode 0: 60 fixes at each site
inline std::string twosites()
{
    std::string d = scratch();
    simulate(d, "--duration 3600 --interval 30 --marker \"SITE ONE\" --site-change 1800 "
                "\"SITE TWO\" -26.21 28.03 1620 --noise 0.5 --seed 7");
    talvex(d, {"", "n", "a", "xx.93n"});
    return d;
}

// how every companion refuses a marker file without any site beside fixes (after FILE: )
inline const std::string nosites =
    "the marker file holds no site, as a run that did not end leaves it (the program writes a "
    "site's line when the receiver leaves it or the run ends): --no-marker reads the fixes as one "
    "site";

// the header of an observation file whose receiver stands at x, y, z (Earth-centred, m; all
// zero: no position), its first epoch on Tuesday 1993-04-20 at 00:00 GPS, no epochs
inline std::string obsheader(double x, double y, double z)
{
    char pos[100];
    std::snprintf(pos, sizeof pos, "%14.4f%14.4f%14.4f", x, y, z);
    auto line = [](std::string text, const char *label) {
        text.resize(60, ' ');
        return text + label + "\n";
    };
    return line("     2.10           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
           line("XX", "MARKER NAME") + line(pos, "APPROX POSITION XYZ") +
           line("     4    C1    L1    L2    P2", "# / TYPES OF OBSERV") +
           line("  1993     4    20     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
           line("", "END OF HEADER");
}
// the default station of the simulator (-26.2 28.0 1750), and a receiver 13,000 km from it
inline std::string stationobs()
{
    return obsheader(5057651.4717, 2689200.9895, -2799732.9816);
}
inline std::string farobs()
{
    return obsheader(-3976219.1870, 3382371.6037, 3652511.1409);
}

// occurrences of part in text
inline int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// xmllint's verdict on a file: "" when it is well-formed XML, else its messages
inline std::string xmlcheck(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    ran r = run(dir, "xmllint --noout '" + path + "'");
    if (r.status == 127)
        return "xmllint is missing (Debian's libxml2-utils; make test installs it)";
    return r.status == 0 ? "" : r.err + " (status " + std::to_string(r.status) + ")";
}

// the lines of a text
inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}
