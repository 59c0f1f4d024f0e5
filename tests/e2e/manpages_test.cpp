// tests/e2e/manpages_test.cpp: every manual page renders without a warning and names the same
// options as its program's --help
#include "harness.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

static std::string output(const std::string &cmd)
{
    std::string tmp = scratch() + "/out";
    if (std::system((cmd + " > '" + tmp + "' 2>&1").c_str()) != 0) return "(failed)\n" + get(tmp);
    return get(tmp);
}

// the built program of that name (the build's list of programs with a manual page), or ""
static std::string program(const std::string &name)
{
    std::istringstream in(TV_PROGRAMS);
    std::string w;
    while (in >> w)
        if (w.rfind(name + "=", 0) == 0) return w.substr(name.size() + 1);
    return "";
}

// option names in a text: long ones (--name) and short ones (-x) standing alone
static std::set<std::string> optionsin(const std::string &text)
{
    std::set<std::string> out;
    static const std::regex opt("(^|[\\s,\\[(|])(--?[A-Za-z][A-Za-z0-9-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), opt);
         it != std::sregex_iterator(); ++it) {
        std::string o = (*it)[2];
        if (o.size() == 2 || o[1] == '-') out.insert(o);
    }
    return out;
}

// the option names of a page's OPTIONS section, from its item lines (those after .TP or .TQ)
static std::set<std::string> pageoptions(const std::string &page)
{
    std::istringstream in(page);
    std::string l, items;
    bool section = false, item = false;
    while (std::getline(in, l)) {
        if (l.rfind(".SH", 0) == 0) section = l.find("OPTIONS") != std::string::npos;
        if (!section) continue;
        if (item) {
            // the roff escapes of a minus and of font changes read as plain text
            std::string t = std::regex_replace(l, std::regex("\\\\-"), "-");
            t = std::regex_replace(t, std::regex("\\\\f[BIRP]"), " ");
            t = std::regex_replace(t, std::regex("^\\.[A-Z]+ "), " ");
            items += " " + t + "\n";
        }
        item = l.rfind(".TP", 0) == 0 || l.rfind(".TQ", 0) == 0;
    }
    return optionsin(items);
}

TEST(manpages, renderWithoutWarningsAndAgreeWithHelp)
{
    if (std::system("command -v groff > /dev/null") != 0)
        GTEST_SKIP() << "no groff (make test installs it)";
    int pages = 0;
    for (auto &e : fs::directory_iterator(std::string(TV_SOURCE) + "/docs/man")) {
        if (e.path().extension() != ".1") continue;
        pages++;
        std::string page = e.path().string(), name = e.path().stem().string();
        EXPECT_EQ(output("groff -man -ww -z '" + page + "'"), "") << page;
        std::string prog = program(name);
        if (prog.empty()) {
            ADD_FAILURE() << name << ": no such program built";
            continue;
        }
        std::set<std::string> help = optionsin(output("'" + prog + "' --help"));
        std::set<std::string> listed = pageoptions(get(page));
        EXPECT_FALSE(help.empty()) << name;
        for (auto &o : help)
            EXPECT_TRUE(listed.count(o)) << name << ": " << o << " not in the page";
        for (auto &o : listed) EXPECT_TRUE(help.count(o)) << name << ": " << o << " not in --help";
    }
    EXPECT_GT(pages, 0);
}
