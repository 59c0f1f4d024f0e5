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

// How a signal is made to meet the processing on any machine, however busy: the screen goes into
// a pipe that the test reads until the first fix line has come, and then leaves unread. The
// recording's screen is some 2 MB, the pipe holds 64 KiB: from then on the program is processing,
// or waiting for the pipe to take more, until the test reads on. A signal sent then meets it
// before its end every time; the test then reads the pipe to its end and waits for the program.
struct piped {
    pid_t pid;
    int screen; // the read end of the pipe that takes standard output (and, for the dialogue,
                // standard error)
};

// talvex started in dir, the mode-0 answers on its standard input (args empty) or as a scripted
// run with args (standard error into .err), its screen into a pipe
static piped start(const std::string &dir, const std::vector<std::string> &args = {})
{
    put(dir + "/.keys", "\nn\na\nxx.93n\n");
    int p[2];
    if (pipe(p) != 0) return {-1, -1};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(args.empty() ? ".keys" : "/dev/null", O_RDONLY);
        int err = args.empty() ? p[1] : open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(p[1], 1);
        dup2(err, 2);
        close(p[0]);
        std::vector<char *> argv = {const_cast<char *>(TV_TALVEX)};
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // processing ahead on several threads, whatever the machine: what was read and computed
        // ahead of the stop must leave no trace
        setenv("TALVEX_THREADS", "6", 1);
        execv(TV_TALVEX, argv.data());
        _exit(127);
    }
    close(p[1]);
    return {pid, p[0]};
}

// reads the screen until it shows a fix line: true then, false when the screen ended first
static bool firstfix(const piped &r, std::string &screen)
{
    char buf[4096];
    while (fixlines(screen).empty()) {
        ssize_t n = read(r.screen, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        screen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// the rest of the screen, to its end
static void drain(const piped &r, std::string &screen)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(r.screen, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        screen.append(buf, static_cast<size_t>(n));
    }
    close(r.screen);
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
        piped r = start(d);
        ASSERT_GT(r.pid, 0);
        std::string screen;
        ASSERT_TRUE(firstfix(r, screen)) << "signal " << sig << ": no fix shown";
        kill(r.pid, sig);
        drain(r, screen);
        EXPECT_EQ(finish(r.pid), 0) << "signal " << sig;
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

// What kill -9 leaves. The fix file is written out in large pieces (before every write of the
// screen), and a SIGKILL can end a write() part-way (the kernel copies a large write page by
// page): so the program promises the start of the fix file, byte for byte, every line the screen
// showed in it whole, and nothing else; its last line may end part-way. The marker file is left
// as a run that did not end leaves it (its site's line comes at the end), and the companions
// take the fix file's last line, when it does not read as a fix, for a cut and name it.
TEST(run, kill_leaves_the_fix_files_start_with_every_shown_line_whole)
{
    ASSERT_FALSE(longrun().empty());
    // the whole run's fix file, on one thread
    std::string whole = linkrun();
    ASSERT_EQ(std::system(("cd '" + whole +
                           "' && printf '\\nn\\na\\nxx.93n\\n' | "
                           "TALVEX_THREADS=1 '" TV_TALVEX "' > /dev/null 2>&1")
                              .c_str()),
              0);
    const std::string all = get(whole + "/xx.93f");
    ASSERT_GT(fixlines(all).size(), 20000u);
    // the kill met at the first fix shown and, three times, a little later
    for (int later = 0; later < 4; later++) {
        std::string d = linkrun();
        piped r = start(d);
        ASSERT_GT(r.pid, 0);
        std::string screen;
        ASSERT_TRUE(firstfix(r, screen)) << "no fix shown";
        if (later > 0) { // up to some 60 kB more of the screen, in whatever pieces come
            char buf[2048];
            for (size_t more = 0; more < 30000u * static_cast<size_t>(later);) {
                ssize_t n = read(r.screen, buf, sizeof buf);
                if (n <= 0) break;
                screen.append(buf, static_cast<size_t>(n));
                more += static_cast<size_t>(n);
            }
        }
        kill(r.pid, SIGKILL);
        drain(r, screen);
        EXPECT_EQ(finish(r.pid), 128 + SIGKILL) << later;
        std::string fix = get(d + "/xx.93f");
        // the start of the whole run's file, byte for byte
        ASSERT_LE(fix.size(), all.size()) << later;
        EXPECT_TRUE(all.compare(0, fix.size(), fix) == 0)
            << later << ": not the whole file's start";
        EXPECT_LT(fix.size(), all.size()) << later << ": the kill came after the end";
        // every line shown (the last one the screen's own write may have cut) whole in it, in
        // order: each ends where the next line's newline begins
        auto shown = fixlines(screen);
        ASSERT_GT(shown.size(), 0u) << later;
        if (!has(screen.substr(screen.rfind('\n') == std::string::npos ? 0 : screen.rfind('\n')),
                 "\n" + shown.back() + "\n"))
            shown.pop_back();
        size_t at = 0;
        for (const auto &l : shown) {
            size_t e = fix.find("\n" + l, at);
            ASSERT_EQ(e, at) << later << ": line " << l;
            at = e + 1 + l.size();
            ASSERT_TRUE(at == fix.size() || fix[at] == '\n') << later << ": line " << l << " cut";
        }
        // and no marker line: the site's line comes at the end of a run
        EXPECT_EQ(get(d + "/xx.93m"), "") << later;
    }
}

// The companions read a fix file whose last line a kill ended part-way: the lines before it are
// the fixes, the cut line is left out and named
TEST(run, a_cut_last_fix_line_is_read_as_a_cut_by_the_companions)
{
    const std::string l1 = "\n-26.199996 28.000320 1748.212540 2.016000e+05 8 0 0 2.9 1 11 26 31";
    const std::string l2 = "\n-26.199991 28.000322 1748.213310 2.016010e+05 8 0 1 2.9 1 11 26 31";
    struct {
        const char *what;
        std::string fix;
        int status, fixes;
        const char *says; // in standard error
    } cases[] = {
        {"cut in its middle", l1 + l2 + l2.substr(0, 30), 0, 2,
         "talvex-stats: note: xx.93f:4: the last line is cut short, as a run stopped by kill -9 "
         "leaves it: left out\n"},
        {"cut after its newline", l1 + l2 + "\n", 0, 2, ""},
        // a cut that leaves a fix line (inside the last PRN's digits) cannot be told
        {"cut inside its fourth PRN's digits: a fix line still", l1 + l2 + l2.substr(0, 66), 0, 3,
         ""},
        {"a line before the last that is no fix line", l1 + l2.substr(0, 30) + l2, 1, 0,
         "talvex-stats: xx.93f:3: "},
    };
    for (auto &c : cases) {
        std::string d = scratch();
        put(d + "/xx.93f", c.fix);
        std::string cmd = "cd '" + d + "' && '" TV_STATS "' --no-marker xx.93f > .out 2> .err";
        int st = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == c.status) << c.what << ": " << st;
        std::string err = get(d + "/.err");
        if (*c.says) {
            EXPECT_TRUE(has(err, c.says)) << c.what << "\n" << err;
        } else {
            EXPECT_EQ(err, "") << c.what;
        }
        if (c.status == 0) {
            EXPECT_TRUE(has(get(d + "/.out"), std::to_string(c.fixes) + " fixes"))
                << c.what << "\n"
                << get(d + "/.out");
        }
    }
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
        piped r = start(d, {"-a", "xx.93n", c.summary});
        ASSERT_GT(r.pid, 0);
        std::string screen;
        ASSERT_TRUE(firstfix(r, screen)) << what << ": no fix shown";
        kill(r.pid, c.sig);
        drain(r, screen);
        int st = 0;
        while (waitpid(r.pid, &st, 0) < 0 && errno == EINTR) {}
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << what << ": status " << st;
        std::string err = get(d + "/.err");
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
