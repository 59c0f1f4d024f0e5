// tests/e2e/harness.cpp: running the built program in a scratch folder with piped answers
#include "harness.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

// the scratch folders made by this test program, removed when it ends
static struct folders {
    std::vector<std::string> made;
    ~folders()
    {
        for (auto &d : made) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
} folders;

std::string scratch()
{
    char tmpl[] = "/tmp/talvex-e2e-XXXXXX";
    char *d = mkdtemp(tmpl);
    if (!d) return std::string("/tmp");
    folders.made.push_back(d);
    return std::string(d);
}

void put(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string get(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

static int shell(const std::string &cmd)
{
    int r = std::system(cmd.c_str());
    if (r == -1) return -1;
    if (WIFEXITED(r)) return WEXITSTATUS(r);
    return 128 + WTERMSIG(r);
}

outcome talvex(const std::string &dir, const std::vector<std::string> &answers)
{
    std::string keys;
    for (const auto &a : answers) keys += a + "\n";
    put(dir + "/.keys", keys);
    shell("cd '" + dir + "' && '" TV_TALVEX "' < .keys > .screen 2>&1; echo $? > .status");
    outcome o;
    o.screen = get(dir + "/.screen");
    o.status = std::atoi(get(dir + "/.status").c_str());
    return o;
}

int simulate(const std::string &dir, const std::string &options)
{
    return shell("'" TV_SIM "' --out '" + dir + "' " + options + " > '" + dir + "/.sim' 2>&1");
}

errors compare(const std::string &dir, const std::string &args)
{
    shell("cd '" + dir + "' && '" TV_CMP "' --summary " + args + " > .cmp 2>&1");
    std::string out = get(dir + "/.cmp");
    errors e = {-1, -1, -1, -1, -1, -1, -1};
    struct {
        const char *key;
        double *to;
    } keys[] = {{"n=", &e.n},       {"hmed=", &e.hmed}, {"hmax=", &e.hmax},
                {"vmed=", &e.vmed}, {"vmax=", &e.vmax}, {"unmatched=", &e.unmatched},
                {"bad=", &e.bad}};
    for (auto k : keys) {
        size_t at = out.find(std::string(" ") + k.key);
        if (out.rfind(k.key, 0) == 0)
            at = 0;
        else if (at != std::string::npos)
            at++;
        if (at != std::string::npos)
            *k.to = std::strtod(out.c_str() + at + std::strlen(k.key), nullptr);
    }
    return e;
}

std::vector<std::string> fixlines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::istringstream ls(l);
        std::string w;
        int n = 0;
        bool num = true;
        while (ls >> w) {
            char *end = nullptr;
            std::strtod(w.c_str(), &end);
            num = num && end && *end == 0;
            n++;
        }
        if (n == 12 && num) out.push_back(l);
    }
    return out;
}

std::string masked(const std::string &screen)
{
    static const std::regex rate("was: *[0-9.]+$");
    return std::regex_replace(screen, rate, "was: RATE");
}

std::vector<std::vector<double>> fixes(const std::string &fixfile)
{
    std::vector<std::vector<double>> out;
    std::istringstream in(get(fixfile));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream ls(line);
        std::vector<double> v;
        std::string w;
        while (ls >> w) v.push_back(std::strtod(w.c_str(), nullptr));
        out.push_back(v);
    }
    return out;
}

std::string testdata()
{
    std::string d = TV_TESTDATA;
    return exists(d) ? d : std::string();
}

// ---- bounded runs ----------------------------------------------------------------------------

outcome talvexbounded(const std::string &dir, const std::vector<std::string> &answers, int seconds)
{
    std::string keys;
    for (const auto &a : answers) keys += a + "\n";
    put(dir + "/.keys", keys);
    // once head has its fill the program writes into a closed pipe (it ignores SIGPIPE) until
    // timeout stops it
    shell("cd '" + dir + "' && { timeout " + std::to_string(seconds) +
          " '" TV_TALVEX "' < .keys 2>&1; echo $? > .status; } | head -c 16777216 > .screen");
    outcome o;
    o.screen = get(dir + "/.screen");
    o.status = std::atoi(get(dir + "/.status").c_str());
    return o;
}
