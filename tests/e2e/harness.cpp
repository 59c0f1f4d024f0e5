// tests/e2e/harness.cpp: running the built program in a scratch folder with piped answers
#include "harness.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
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

std::vector<std::string> linesof(const std::string &path)
{
    std::vector<std::string> out;
    std::istringstream in(get(path));
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

void putlines(const std::string &path, const std::vector<std::string> &ls)
{
    std::string s;
    for (auto &l : ls) s += l + "\n";
    put(path, s);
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

static bool has(const std::string &s, const std::string &part)
{
    return s.find(part) != std::string::npos;
}

// one word, as the dialogue's word read takes it and a shell argument can carry it
static bool word(const std::string &s)
{
    if (s.empty()) return false;
    for (char ch : s)
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\'' || ch == '\n') return false;
    return true;
}

static bool decimal(const std::string &s)
{
    static const std::regex d("[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?");
    return std::regex_match(s, d);
}

static char lower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// the options that stand for a dialogue's answers, and the mode; false when the answers are
// more than the set-up (keys during processing) or the options cannot say them (a typed
// co-ordinate that is not a number, the end of input inside the questions)
static bool asoptions(const std::vector<std::string> &ans, std::string &args, int &mode)
{
    if (ans.size() < 4) return false;
    char k = ans[2].empty() ? 0 : lower(ans[2][0]);
    mode = k == 'b' ? 1 : k == 'c' ? 2 : 0;
    size_t names = mode == 0 ? 1 : 2;
    for (size_t i = 3; i < 3 + names; i++)
        if (i >= ans.size() || !word(ans[i])) return false;
    args = std::string(mode == 0 ? "-a" : mode == 1 ? "-b" : "-c") + " '" + ans[3] + "'";
    if (mode > 0) args += " '" + ans[4] + "'";
    size_t used = 3 + names;
    if (mode == 2) {
        if (ans.size() <= used) return false;
        char a = ans[used].empty() ? 0 : ans[used][0];
        used++;
        if (a == 'n' || a == 'N') {
            if (ans.size() < used + 3) return false;
            args += " --station";
            for (size_t i = used; i < used + 3; i++) {
                if (!decimal(ans[i])) return false;
                args += " " + ans[i];
            }
            used += 3;
        } else {
            args += " --alice";
        }
    }
    return ans.size() == used;
}

// the first occurrence of text in s from at on taken out; at moves to where it stood
static void cutout(std::string &s, size_t &at, const std::string &text)
{
    size_t p = s.find(text, at);
    if (p == std::string::npos) return;
    s.erase(p, text.size());
    at = p;
}

// what a scripted run should show: the dialogue's screen without the start screen, the notes,
// the questions and the keys echoed after them
static std::string unasked(std::string s, const std::vector<std::string> &ans, int mode)
{
    auto echoed = [](const std::string &a) {
        return !a.empty() && a[0] >= 32 && a[0] < 127 ? std::string(1, a[0]) : std::string();
    };
    const std::string q = "\n\nAnswer the question. ";
    size_t p = s.find(q);
    if (p == std::string::npos) return s;
    s.erase(0, p + q.size() + echoed(ans[2]).size());
    size_t at = 0;
    if (mode == 0) {
        cutout(s, at, "\n\nEnter ephemeris file name, including extension (xx.93n) : ");
        return s;
    }
    cutout(s, at,
           "\n\nEnter the ephemeris file name for the stationary GPS\nunit, including "
           "extension (eg. xx.93n) : ");
    cutout(s, at,
           "\nEnter the ephemeris file name for the roving GPS\nunit, including "
           "extension (yy.93n) : ");
    if (mode == 2) {
        cutout(s, at,
               "\nRead stationary unit's WGS84 co-ordinates from a file called alice? "
               "(y/n) " +
                   echoed(ans[5]));
        for (const char *t : {"\n\nLatitude: ", "Longitude: ", "Height: "}) cutout(s, at, t);
    }
    return s;
}

// the files of a folder (names and contents), the harness's own left out
static std::map<std::string, std::string> files(const std::string &dir)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name == ".keys" || name == ".screen" || name == ".status") continue;
        out[name] = e.is_regular_file(ec) ? get(e.path().string()) : std::string("(not a file)");
    }
    return out;
}

// The same answers given as options (with --force: the dialogue replaces an earlier run's files),
// in a copy of the folder as it was before the dialogue ran. A run that gets through its set-up
// must give the dialogue's files, exit status and screen after the set-up, with nothing on
// standard error but warnings. A set-up failure (the dialogue's status 0 and its message) fails
// a scripted run: status 1, the screen the dialogue's up to there, one last line "talvex: FILE:
// why" on standard error, and no file of the folder made or changed. A scripted run may fail
// where the dialogue went on (a file it cannot read is named), but never where the dialogue made
// a fix, unless the navigation file is another day's.
struct scriptedrun {
    std::string work, args, threads;
    int mode;
};

static bool prepare(const std::string &dir, const std::vector<std::string> &ans, scriptedrun &r)
{
    if (!asoptions(ans, r.args, r.mode)) return false;
    r.work = scratch();
    shell("cp -a '" + dir + "'/. '" + r.work + "'/");
    return true;
}

static void check(const std::string &dir, const std::vector<std::string> &ans, const scriptedrun &r,
                  const outcome &dialogue)
{
    std::string w = r.work + "/w";
    std::filesystem::rename(r.work, r.work + ".w");
    std::filesystem::create_directory(r.work);
    std::filesystem::rename(r.work + ".w", w);
    // the scripted run in a single thread, the dialogue's with several (below): the plain loop
    // and the processing ahead must agree
    auto before = files(w);
    shell("'" TV_TALVEX "' -C '" + w + "' --threads 1 --force " + r.args + " <&- > '" + r.work +
          "/screen' 2> '" + r.work + "/err'; echo $? > '" + r.work + "/status'");
    std::string what = "talvex --threads 1 --force " + r.args +
                       " against the dialogue's answers with " + r.threads + " threads";
    int status = std::atoi(get(r.work + "/status").c_str());
    std::string screen = get(r.work + "/screen"), err = get(r.work + "/err");
    std::string want = unasked(dialogue.screen, ans, r.mode);
    // the lines of standard error: warnings, then (after a failure) the reason
    std::vector<std::string> said;
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);) said.push_back(l);
    EXPECT_TRUE(err.empty() || err.back() == '\n') << what << "\n" << err;
    size_t warnings = 0;
    while (warnings < said.size() && said[warnings].rfind("talvex: warning: ", 0) == 0) warnings++;
    bool failed = status == 1 && !has(screen, "\nTotal fixes calculated in this session: ");
    if (failed) {
        // the one refusal where the dialogue makes fixes: they would rest on another day's orbits
        static const std::regex fixed("\nTotal fixes calculated in this session: [1-9]");
        if (!has(err, " navigation records lies within a day of the first observation: ")) {
            EXPECT_FALSE(std::regex_search(dialogue.screen, fixed)) << what << ": failed\n" << err;
        }
        EXPECT_EQ(dialogue.status, 0) << what;
        EXPECT_EQ(said.size(), warnings + 1) << what << "\n" << err;
        if (said.size() == warnings + 1) {
            EXPECT_EQ(said.back().rfind("talvex: ", 0), 0u) << what << "\n" << err;
        }
        EXPECT_EQ(want.rfind(screen, 0), 0u) << what << "\n" << screen << "\n---\n" << want;
        EXPECT_TRUE(files(w) == before) << what << ": a failed set-up made or changed a file";
        return;
    }
    EXPECT_EQ(status, dialogue.status) << what;
    EXPECT_EQ(warnings, said.size()) << what << "\n" << err;
    EXPECT_EQ(masked(screen), masked(want)) << what;
    auto a = files(dir), b = files(w);
    EXPECT_EQ(a.size(), b.size()) << what;
    for (auto &[name, text] : a) {
        auto it = b.find(name);
        if (it == b.end()) {
            ADD_FAILURE() << what << ": " << name << " not written";
            continue;
        }
        EXPECT_TRUE(it->second == text) << what << ": " << name << " differs";
    }
}

outcome talvex(const std::string &dir, const std::vector<std::string> &answers)
{
    scriptedrun r;
    bool scripted = prepare(dir, answers, r);
    std::string keys;
    for (const auto &a : answers) keys += a + "\n";
    put(dir + "/.keys", keys);
    // the dialogue's runs take 2, 3, 5 and 16 threads in turn (the reader alone working ahead, one
    // worker, several, more than the processors)
    static const char *const counts[] = {"2", "3", "5", "16"};
    static unsigned calls;
    r.threads = counts[calls++ % 4];
    shell("cd '" + dir + "' && TALVEX_THREADS=" + r.threads +
          " '" TV_TALVEX "' < .keys > .screen 2>&1; echo $? > .status");
    outcome o;
    o.screen = get(dir + "/.screen");
    o.status = std::atoi(get(dir + "/.status").c_str());
    if (scripted) check(dir, answers, r, o);
    return o;
}

scripted talvexargs(const std::string &dir, const std::string &args)
{
    shell("cd '" + dir + "' && '" TV_TALVEX "' " + args + " <&- > .out 2> .err; echo $? > .status");
    scripted s;
    s.out = get(dir + "/.out");
    s.err = get(dir + "/.err");
    s.status = std::atoi(get(dir + "/.status").c_str());
    std::filesystem::remove(dir + "/.out");
    std::filesystem::remove(dir + "/.err");
    std::filesystem::remove(dir + "/.status");
    return s;
}

int simulate(const std::string &dir, const std::string &options)
{
    return shell("'" TV_SIM "' --out '" + dir + "' " + options + " > '" + dir + "/.sim' 2>&1");
}

errors compare(const std::string &dir, const std::string &args)
{
    // "FIX TRUTH" or "--diff TRUTH1 TRUTH2 FIX", put as talvex-stats takes them
    std::istringstream in(args);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    std::string cmd;
    if (w.size() == 4 && w[0] == "--diff")
        cmd = "--differences " + w[3] + " --truth " + w[1] + " --truth " + w[2];
    else if (w.size() == 2)
        cmd = w[0] + " --truth " + w[1];
    shell("cd '" + dir + "' && '" TV_STATS "' --summary --no-marker " + cmd + " > .cmp 2>&1");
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
