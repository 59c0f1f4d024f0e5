// tests/e2e/faults_test.cpp: signals and a lost screen during processing, end to end: what
// was shown stays in the fix file, the marker line and the totals are written
#include "harness.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static bool has(const std::string &screen, const std::string &text)
{
    return screen.find(text) != std::string::npos;
}

static long filesize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A long recording, simulated once for every test of this file: at one epoch a second it
// takes the program a good while, so a signal meets it while it processes.
static const std::string &longrun()
{
    static std::string d;
    if (d.empty()) {
        d = scratch();
        if (simulate(d, "--duration 21600 --interval 1") != 0) d.clear();
        // some 12 MB: not left behind
        std::atexit([] {
            std::error_code ec;
            if (!d.empty()) std::filesystem::remove_all(d, ec);
        });
    }
    return d;
}

// talvex started in dir with the mode-0 answers on its standard input and its screen into
// .screen; its process id
static pid_t start(const std::string &dir)
{
    put(dir + "/.keys", "\nn\na\nxx.93n\n");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(".keys", O_RDONLY);
        int out = open(".screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // processing ahead on several threads, whatever the machine: what was read and computed
        // ahead of the stop must leave no trace
        setenv("TALVEX_THREADS", "6", 1);
        execl(TV_TALVEX, TV_TALVEX, static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// talvex started in dir as a scripted run with the given arguments, its screen into .screen and
// its standard error into .err; its process id
static pid_t startargs(const std::string &dir, const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int out = open(".screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv = {const_cast<char *>(TV_TALVEX)};
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        setenv("TALVEX_THREADS", "6", 1);
        execv(TV_TALVEX, argv.data());
        _exit(127);
    }
    return pid;
}

// waits until the file holds at least n bytes or the process has ended; false when it ended
static bool grows(pid_t pid, const std::string &path, long n)
{
    for (int i = 0; i < 60000; i++) {
        if (filesize(path) >= n) return true;
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

static int finish(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    return 128 + WTERMSIG(st);
}

// a fresh folder whose navigation and observation files are links to the long recording's (the
// fix and marker files are the run's own)
static std::string linkrun()
{
    std::string d = scratch();
    for (const char *f : {"/xx.93n", "/xx.93o"})
        if (symlink((longrun() + f).c_str(), (d + f).c_str()) != 0) return std::string();
    return d;
}

TEST(run, interrupt_keeps_the_shown_fixes_and_writes_the_marker_line)
{
    ASSERT_FALSE(longrun().empty());
    for (int sig : {SIGINT, SIGTERM}) {
        std::string d = linkrun();
        pid_t pid = start(d);
        ASSERT_GT(pid, 0);
        // the signal comes once the fix file has been written to
        ASSERT_TRUE(grows(pid, d + "/xx.93f", 1)) << "signal " << sig << ": ended too soon";
        kill(pid, sig);
        EXPECT_EQ(finish(pid), 0) << "signal " << sig;
        std::string screen = get(d + "/.screen");
        auto shown = fixlines(screen);
        auto written = fixlines(get(d + "/xx.93f"));
        EXPECT_GT(shown.size(), 0u) << "signal " << sig;
        EXPECT_EQ(shown, written) << "signal " << sig;
        EXPECT_TRUE(has(screen, "\nYou quat.")) << "signal " << sig;
        EXPECT_FALSE(has(screen, "\nEnd of obs file has been reached.")) << "signal " << sig;
        EXPECT_TRUE(has(screen, "\nTotal fixes calculated in this session: " +
                                    std::to_string(shown.size())))
            << "signal " << sig;
        EXPECT_TRUE(has(screen, "\nAverage rate, in fixes per second, was: ")) << "signal " << sig;
        // one marker line for the one site, with the count of all fixes
        std::string marker = get(d + "/xx.93m");
        EXPECT_EQ(marker.substr(0, marker.find(' ')), std::to_string(shown.size()))
            << "signal " << sig << ": " << marker;
        EXPECT_EQ(std::count(marker.begin(), marker.end(), '\n'), 1) << "signal " << sig;
    }
}

TEST(run, lost_screen_still_writes_the_whole_fix_file)
{
    std::string whole = scratch(), piped = scratch();
    for (const auto &d : {whole, piped}) ASSERT_EQ(simulate(d, "--duration 7200 --interval 5"), 0);
    outcome o = talvex(whole, {"", "n", "a", "xx.93n"});
    ASSERT_EQ(o.status, 0);
    // the screen goes into a reader that stops after 100 bytes: later writes meet a broken pipe
    put(piped + "/.keys", "\nn\na\nxx.93n\n");
    std::string cmd = "cd '" + piped + "' && '" TV_TALVEX "' < .keys | head -c 100 > .screen";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(get(piped + "/.screen").size(), 100u);
    std::string fix = get(whole + "/xx.93f");
    EXPECT_GT(fixlines(fix).size(), 1000u);
    EXPECT_EQ(get(piped + "/xx.93f"), fix);
    EXPECT_EQ(get(piped + "/xx.93m"), get(whole + "/xx.93m"));
}

TEST(run, kill_loses_only_the_unflushed_fix_lines)
{
    ASSERT_FALSE(longrun().empty());
    std::string d = linkrun();
    pid_t pid = start(d);
    ASSERT_GT(pid, 0);
    // the fix file watched as it grows, one size per flush, until it has passed 300 kB
    std::vector<long> sizes = {0};
    bool running = true;
    for (int i = 0; i < 120000 && sizes.back() < 300000; i++) {
        long n = filesize(d + "/xx.93f");
        if (n > sizes.back()) sizes.push_back(n);
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            running = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(running) << "ended too soon";
    kill(pid, SIGKILL);
    EXPECT_EQ(finish(pid), 128 + SIGKILL);
    std::string fix = get(d + "/xx.93f");
    std::string screen = get(d + "/.screen");
    // whole lines only (every line begins with its newline, the last one is complete), and
    // every line shown among them, in order
    ASSERT_FALSE(fix.empty());
    auto written = fixlines(fix);
    EXPECT_EQ(fix.size(), [&] {
        size_t n = 0;
        for (const auto &l : written) n += l.size() + 1;
        return n;
    }()) << "a line was cut";
    auto shown = fixlines(screen);
    ASSERT_LE(shown.size(), written.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), written.begin()));
    // the largest step of the file is the most lines one flush writes: what a kill can lose
    size_t most = 0;
    for (size_t i = 1; i < sizes.size(); i++) {
        size_t lines = static_cast<size_t>(std::count(
            fix.begin() + sizes[i - 1],
            fix.begin() + std::min<long>(sizes[i], static_cast<long>(fix.size())), '\n'));
        most = std::max(most, lines);
    }
    EXPECT_GT(most, 0u);
    std::printf("kill -9: at most %zu fix lines unflushed (largest step of %zu flushes seen); "
                "%zu written, %zu shown\n",
                most, sizes.size() - 1, written.size(), shown.size());
}

// A scripted run stopped by SIGINT or SIGTERM makes its orderly end (the shown fixes written, the
// marker line, the totals, the summary saying it was interrupted) and then ends by that signal,
// so that a script or a batch system sees the job as stopped, not as complete.
TEST(run, scripted_interrupt_ends_by_the_signal_and_says_so)
{
    ASSERT_FALSE(longrun().empty());
    struct {
        int sig;
        const char *summary, *says;
    } cases[] = {
        {SIGINT, "--summary",
         "\ninterrupted: by SIGINT (signal 2); the fixes are those made "
         "before it\n"},
        {SIGTERM, "--summary",
         "\ninterrupted: by SIGTERM (signal 15); the fixes are those made "
         "before it\n"},
        {SIGINT, "--summary=json", "{\"mode\": \"a\", \"interrupted\": \"SIGINT\", "},
        {SIGTERM, "--summary=json", "{\"mode\": \"a\", \"interrupted\": \"SIGTERM\", "},
    };
    for (auto c : cases) {
        std::string what = std::string(c.summary) + ", signal " + std::to_string(c.sig);
        std::string d = linkrun();
        pid_t pid = startargs(d, {"-a", "xx.93n", c.summary});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(grows(pid, d + "/xx.93f", 1)) << what << ": ended too soon";
        kill(pid, c.sig);
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << what << ": status " << st;
        std::string screen = get(d + "/.screen"), err = get(d + "/.err");
        auto shown = fixlines(screen);
        EXPECT_GT(shown.size(), 0u) << what;
        EXPECT_EQ(shown, fixlines(get(d + "/xx.93f"))) << what;
        EXPECT_TRUE(has(screen, "\nYou quat.")) << what;
        EXPECT_TRUE(has(screen, "\nTotal fixes calculated in this session: " +
                                    std::to_string(shown.size())))
            << what;
        EXPECT_TRUE(has(err, c.says)) << what << "\n" << err;
        std::string count = std::to_string(shown.size());
        EXPECT_TRUE(has(err, "fixes: " + count + ",") || has(err, "\"fixes\": " + count + ","))
            << what << "\n"
            << err;
        std::string marker = get(d + "/xx.93m");
        EXPECT_EQ(marker.substr(0, marker.find(' ')), count) << what;
    }
    // a run that ends at the end of its recording says nothing of the kind
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 300"), 0);
    scripted whole = talvexargs(d, "-a xx.93n --summary");
    EXPECT_EQ(whole.status, 0);
    EXPECT_FALSE(has(whole.err, "interrupted")) << whole.err;
}
