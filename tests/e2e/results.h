// tests/e2e/results.h: what the end-to-end cases of talvex-stats, talvex-export and talvex-report
// share: running a companion with its output streams kept apart, and the recordings they read
#pragma once
#include "harness.h"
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
