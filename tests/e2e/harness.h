// tests/e2e/harness.h: running the built program in a scratch folder with piped answers
#pragma once
#include <string>
#include <vector>

struct outcome {
    std::string screen; // everything the program wrote, standard error included
    int status;         // exit status
};

std::string scratch();                                      // a fresh empty folder
void put(const std::string &path, const std::string &text); // writes a file
std::string get(const std::string &path);                   // a file's text ("" if none)
bool exists(const std::string &path);
// runs talvex in dir with the answers (one per line) on its standard input
outcome talvex(const std::string &dir, const std::vector<std::string> &answers);
// runs the simulator with the given options into dir; its exit status
int simulate(const std::string &dir, const std::string &options);
// talvex-cmp's --summary of a fix file against truth files (its other arguments in args): the
// figures by name (n, hmed, hmax, vmed, vmax, ...); empty when it could not run
struct errors {
    double n, hmed, hmax, vmed, vmax, unmatched, bad;
};
errors compare(const std::string &dir, const std::string &args);
// the lines of a text that are fix lines: twelve fields, each a number (or nan)
std::vector<std::string> fixlines(const std::string &text);
// the screen with the rate figure masked
std::string masked(const std::string &screen);
// the numbers of each fix line of a fix file
std::vector<std::vector<double>> fixes(const std::string &fixfile);
// the folder of outside test data, or "" when it is absent
std::string testdata();

// ---- bounded runs ----------------------------------------------------------------------------

// talvex as above, but stopped after the given seconds (status 124) and its screen cut at 16 MB:
// for cases where a fault would hang the program or keep it writing
outcome talvexbounded(const std::string &dir, const std::vector<std::string> &answers, int seconds);
