// tests/testdata.h: where the tests find the real recordings that come from outside the project
#pragma once
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// the folder of the outside test data: TALVEX_TESTDATA when it is set, else the folder beside
// the checkout (TV_TESTDATA, ../shared/testdata)
inline std::string testroot()
{
    const char *env = std::getenv("TALVEX_TESTDATA");
    return env && *env ? std::string(env) : std::string(TV_TESTDATA);
}

// testroot() when it is a folder, else ""
inline std::string testdata()
{
    std::string d = testroot();
    struct stat st;
    return stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? d : std::string();
}

// The message of a test skipped for want of that data (what is missing: a path). `make test`
// counts the tests that gave it and says so in its last line (tests/skipped.sh), so that a run
// without the data does not pass for a complete one.
inline std::string nodata(const std::string &missing)
{
    return "real-data test skipped: no " + missing +
           " (TALVEX_TESTDATA names the folder of the test data)";
}
