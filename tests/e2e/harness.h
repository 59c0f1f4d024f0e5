// tests/e2e/harness.h: running the built program in a scratch folder with piped answers
#pragma once
#include "tests/testdata.h"
#include <string>
#include <vector>

struct outcome {
    std::string screen; // everything the program wrote, standard error included
    int status;         // exit status
};

std::string scratch();                                      // a fresh empty folder
void put(const std::string &path, const std::string &text); // writes a file
std::string get(const std::string &path);                   // a file's text ("" if none)
std::vector<std::string> linesof(const std::string &path);  // a file's lines, without line ends
void putlines(const std::string &path, const std::vector<std::string> &ls); // lines to a file
bool exists(const std::string &path);
// runs talvex in dir with the answers (one per line) on its standard input; when the answers
// are nothing but the set-up, the same run is made with the options that stand for them, in a
// copy of dir as it was, and the files, status and screen must agree (a failure of the test)
outcome talvex(const std::string &dir, const std::vector<std::string> &answers);
// runs talvex in dir with the given arguments (shell words), standard input closed
struct scripted {
    std::string out, err; // standard output and standard error
    int status;
};
scripted talvexargs(const std::string &dir, const std::string &args);
// runs the simulator with the given options into dir; its exit status
int simulate(const std::string &dir, const std::string &options);
// talvex-stats's --summary of a fix file against truth files, args "FIX TRUTH" or "--diff TRUTH1
// TRUTH2 FIX" (mode-1 differences against TRUTH2 minus TRUTH1): the figures by name (n, hmed,
// hmax, vmed, vmax, ...; bad counts the fixes that did not converge); -1 when it could not run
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

// ---- bounded runs ----------------------------------------------------------------------------

// talvex as above, but stopped after the given seconds (status 124) and its screen cut at 16 MB:
// for cases where a fault would hang the program or keep it writing
outcome talvexbounded(const std::string &dir, const std::vector<std::string> &answers, int seconds);
