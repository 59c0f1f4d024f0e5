// tests/e2e/manpages_test.cpp: every manual page renders without a warning and names the same
// options as its program's --help
#include "harness.h"
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(manpages, render_without_warnings_and_agree_with_help)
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

// a line of a page as the reader sees it: the roff escapes of the examples decoded
static std::string unroff(const std::string &l)
{
    static const std::pair<const char *, const char *> esc[] = {
        {"\\-", "-"},    {"\\(aq", "'"}, {"\\(rs", "\\"}, {"\\(dq", "\""}, {"\\(lq", "\""},
        {"\\(rq", "\""}, {"\\ ", " "},   {"\\&", ""},     {"\\fB", ""},    {"\\fI", ""},
        {"\\fR", ""},    {"\\fP", ""},   {"\\e", "\\"},
    };
    std::string out;
    for (size_t i = 0; i < l.size();) {
        bool done = false;
        for (auto &e : esc) {
            size_t n = std::strlen(e.first);
            if (l.compare(i, n, e.first) == 0) {
                out += e.second;
                i += n;
                done = true;
                break;
            }
        }
        if (!done) out += l[i++];
    }
    return out;
}

// the example blocks of a page's EXAMPLES section (.EX to .EE, .nf to .fi), as text to type
static std::vector<std::string> examples(const std::string &page)
{
    std::vector<std::string> out;
    std::istringstream in(page);
    std::string l, block;
    bool section = false, inblock = false;
    while (std::getline(in, l)) {
        if (l.rfind(".SH", 0) == 0) section = l.find("EXAMPLES") != std::string::npos;
        if (!section) continue;
        if (l == ".EX" || l == ".nf") {
            inblock = true;
            block.clear();
        } else if (l == ".EE" || l == ".fi") {
            if (inblock && !block.empty()) out.push_back(block);
            inblock = false;
        } else if (inblock && l.rfind(".", 0) != 0) {
            block += unroff(l) + "\n";
        }
    }
    return out;
}

// Every command of every page's EXAMPLES runs as it stands, each block in a fresh copy of a
// folder of the simulator's files made ready for the page, and succeeds. A block that shows
// output rather than commands (its first word no command) is left alone. The dialogue ends a
// set-up failure with status 0, so a dialogue example must also reach its totals.
TEST(manpages, every_example_runs)
{
    struct {
        const char *page, *prepare;
    } preps[] = {
        {"talvex", "talvex-sim --pair --duration 600 && mkdir -p recordings/site1 && "
                   "cp xx.93n xx.93o recordings/site1/"},
        {"talvex-sim", "true"},
        {"talvex-stats", "talvex-sim --pair --duration 600 && talvex -b xx.93n yy.93n -q"},
        {"talvex-export", "talvex-sim --name 07590920 --start '2005 04 02 00 00 00' --duration "
                          "600 && talvex -a 07590920.05n -q"},
        {"talvex-report", "talvex-sim --duration 600 && talvex -a xx.93n -q"},
        {"talvex-prep",
         "talvex-sim --start '2021 01 01 00 00 00' --duration 3600 --rinex3 --marker PDEL && "
         "mv xx_MO.rnx PDEL00PRT_R_20210010000_01D_30S_MO.rnx && "
         "gzip PDEL00PRT_R_20210010000_01D_30S_MO.rnx && mv xx.21n brdc0010.21n && "
         "gzip -k brdc0010.21n && rm xx.21o xx_MN.rnx && "
         "talvex-sim --pair --start '2021 01 01 00 00 00' --duration 3600 --out pair && "
         "mv pair/xx.21o base.21o && mv pair/yy.21o rover.21o && rm -r pair"},
        {"talvex-pos", "talvex-sim --start '2021 01 01 00 00 00' --duration 1800 --rinex3 && "
                       "talvex-sim --pair --start '2021 01 01 00 00 00' --duration 1800"},
    };
    // the built programs by their names, the program through a wrapper that fails a dialogue
    // which ends in its set-up
    std::string bin = scratch();
    std::istringstream progs(TV_PROGRAMS);
    for (std::string w; progs >> w;) {
        size_t eq = w.find('=');
        std::string name = w.substr(0, eq), path = w.substr(eq + 1);
        if (name == "talvex") {
            put(bin + "/talvex",
                "#!/bin/bash\n"
                "if [ $# -gt 0 ]; then exec '" +
                    path +
                    "' \"$@\"; fi\n"
                    "out=$(mktemp)\n'" +
                    path +
                    "' | tee \"$out\"\n"
                    "st=${PIPESTATUS[0]}\n"
                    "grep -q 'Total fixes calculated in this session: ' \"$out\" || "
                    "{ echo 'talvex: the dialogue ended in its set-up' >&2; st=1; }\n"
                    "rm -f \"$out\"\nexit $st\n");
            chmod((bin + "/talvex").c_str(), 0755);
        } else {
            ASSERT_EQ(symlink(path.c_str(), (bin + "/" + name).c_str()), 0) << name;
        }
    }
    const std::string env = "PATH='" + bin + "':\"$PATH\" ";
    int pages = 0;
    for (auto &e : fs::directory_iterator(std::string(TV_SOURCE) + "/docs/man")) {
        if (e.path().extension() != ".1") continue;
        pages++;
        std::string name = e.path().stem().string();
        const char *prepare = nullptr;
        for (auto &p : preps)
            if (name == p.page) prepare = p.prepare;
        if (!prepare) {
            ADD_FAILURE() << name << ": no folder made ready for its examples";
            continue;
        }
        std::string ready = scratch();
        std::string cmd =
            "cd '" + ready + "' && " + env + "bash -e -c \"" + prepare + "\" > .prepare 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << name << "\n" << get(ready + "/.prepare");
        int commands = 0;
        for (auto &block : examples(get(e.path().string()))) {
            std::string first = block.substr(0, block.find_first_of(" \n"));
            std::string known =
                "PATH='" + bin + "':\"$PATH\" command -v '" + first + "' > /dev/null";
            if (std::system(known.c_str()) != 0) continue; // output shown, not a command
            commands++;
            std::string d = scratch();
            std::system(("cp -a '" + ready + "'/. '" + d + "'/").c_str());
            put(d + "/.example", block);
            std::string run =
                "cd '" + d + "' && " + env + "bash -e -o pipefail .example > .out 2>&1";
            EXPECT_EQ(std::system(run.c_str()), 0) << name << ":\n"
                                                   << block << "---\n"
                                                   << get(d + "/.out").substr(0, 2000);
        }
        EXPECT_GT(commands, 0) << name << ": no example to run";
    }
    EXPECT_GT(pages, 0);
}

// a tag line of an option list cut into its words and the font of each ('B', 'I' or 'R'): the
// font macros (.B, .BI, .BR, ...) alternate their fonts over their arguments, and the \f escapes
// switch within (\fP back to the argument's font)
static std::vector<std::pair<std::string, char>> fonted(const std::string &line)
{
    std::vector<std::pair<std::string, char>> out;
    std::vector<std::string> args;
    std::string fonts = "R";
    if (line.rfind(".", 0) == 0) {
        std::string macro = line.substr(1, line.find(' ') - 1);
        fonts = macro.size() == 1 ? macro : macro.substr(0, 2);
        std::string rest =
            line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        // the arguments: words, or quoted strings (a doubled quote stands for one)
        for (size_t i = 0; i < rest.size();) {
            if (rest[i] == ' ') {
                i++;
                continue;
            }
            std::string a;
            if (rest[i] == '"') {
                for (i++; i < rest.size(); i++) {
                    if (rest[i] == '"' && i + 1 < rest.size() && rest[i + 1] == '"') {
                        a += '"', i++;
                    } else if (rest[i] == '"') {
                        i++;
                        break;
                    } else {
                        a += rest[i];
                    }
                }
            } else {
                while (i < rest.size() && rest[i] != ' ') a += rest[i++];
            }
            args.push_back(a);
        }
    } else {
        args.push_back(line);
    }
    for (size_t k = 0; k < args.size(); k++) {
        char own = fonts[k % fonts.size()], font = own;
        std::string word;
        auto flush = [&] {
            if (!word.empty()) out.push_back({unroff(word), font});
            word.clear();
        };
        const std::string &a = args[k];
        for (size_t i = 0; i < a.size(); i++) {
            if (a.compare(i, 2, "\\f") == 0 && i + 2 < a.size()) {
                flush();
                char f = a[i + 2];
                font = f == 'P' ? own : f;
                i += 2;
            } else if (a[i] == ' ') {
                flush();
            } else {
                word += a[i];
            }
        }
        flush();
    }
    return out;
}

// The tag of every option of every page holds the option and its arguments alone, its
// description on the lines after: the option's names in bold, its arguments in italics, between
// them nothing but punctuation and alternatives (on|off). A description on the tag line renders
// as a tag that runs on into the text.
TEST(manpages, option_tags_hold_the_options_alone)
{
    for (auto &e : fs::directory_iterator(std::string(TV_SOURCE) + "/docs/man")) {
        if (e.path().extension() != ".1") continue;
        std::istringstream in(get(e.path().string()));
        std::string l, prev;
        bool section = false;
        int tags = 0;
        while (std::getline(in, l)) {
            if (l.rfind(".SH", 0) == 0) section = l.find("OPTIONS") != std::string::npos;
            if (section && (prev == ".TP" || prev == ".TQ")) {
                tags++;
                for (auto &[w, font] : fonted(l)) {
                    bool ok = font == 'I' || (font == 'B' && (w[0] == '-' || w[0] == '=')) ||
                              (font == 'R' && (w.find_first_not_of(",|[]") == std::string::npos ||
                                               w.find('|') != std::string::npos));
                    EXPECT_TRUE(ok)
                        << e.path().filename().string() << ": \"" << w << "\" in the tag " << l;
                }
            }
            prev = l;
        }
        EXPECT_GT(tags, 0) << e.path().filename().string();
    }
}
