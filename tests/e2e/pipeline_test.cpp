// tests/e2e/pipeline_test.cpp: the processing ahead where its threads wait for one another: pauses
// anywhere in a run, a pass whose screen text is more than its record holds, pieces that join.
// The processing ahead waits without a time limit, so a wake-up that is lost is a hang: these
// tests run under a ctest time limit (TIMEOUT), which ends a hung run as a failure.
#include "harness.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

static int shell(const std::string &cmd)
{
    int r = std::system(cmd.c_str());
    return r != -1 && WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// the dialogue in mode a on threads threads, its screen read as it comes: every pauseevery fix
// lines the test sends a pausing key, and after wait microseconds the key that resumes. The
// screen, with the exit status.
static outcome pausing(const std::string &dir, int threads, size_t pauseevery, int wait)
{
    std::signal(SIGPIPE, SIG_IGN); // the keys may come after the end: a failed write, no signal
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {"", -1};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        setenv("TALVEX_THREADS", std::to_string(threads).c_str(), 1);
        execl(TV_TALVEX, TV_TALVEX, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    const std::string answers = "\nn\na\nxx.93n\n";
    if (write(in[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
        return {"", -1};
    std::string screen;
    size_t lines = 0, next = pauseevery;
    char buf[8192];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; i++) lines += buf[i] == '\n';
        screen.append(buf, static_cast<size_t>(n));
        if (in[1] >= 0 && lines >= next) {
            next += pauseevery;
            // a key pauses at the next epoch, the one after it resumes
            bool ok = write(in[1], "p\n", 2) == 2;
            if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
            ok = ok && write(in[1], "\n", 1) == 1;
            if (!ok) close(in[1]), in[1] = -1; // the program has ended
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    return {screen, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)};
}

// Pauses all through a run, short and long, on 2 to 16 threads: after each the helpers asleep for
// want of work while the pause held the sequence are woken (a helper left asleep, with none to
// run the sequence, is a hang), and the run ends with the plain loop's files. The screen holds
// the pauses' keys' effects nowhere: the same fix lines, the same totals.
TEST(pipeline, pauses_anywhere_in_a_run_resume_every_thread)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 10800 --interval 1"), 0);
    ASSERT_EQ(shell("cd '" + d + "' && printf '\\nn\\na\\nxx.93n\\n' | TALVEX_THREADS=1 '" +
                    TV_TALVEX + "' > .plain 2>&1"),
              0);
    std::string fix = get(d + "/xx.93f"), marker = get(d + "/xx.93m");
    std::vector<std::string> plain = fixlines(get(d + "/.plain"));
    ASSERT_EQ(plain.size(), 10800u);
    struct {
        int threads;
        size_t every;
        int wait; // us
    } cases[] = {{2, 1500, 2000}, {4, 700, 0}, {6, 1000, 20000}, {16, 400, 300}, {3, 50, 0}};
    for (auto c : cases) {
        std::string what = std::to_string(c.threads) + " threads, a pause every " +
                           std::to_string(c.every) + " lines";
        outcome o = pausing(d, c.threads, c.every, c.wait);
        EXPECT_EQ(o.status, 0) << what;
        EXPECT_TRUE(fixlines(o.screen) == plain) << what;
        EXPECT_TRUE(has(o.screen, "\nTotal fixes calculated in this session: 10800")) << what;
        EXPECT_TRUE(get(d + "/xx.93f") == fix) << what;
        EXPECT_EQ(get(d + "/xx.93m"), marker) << what;
    }
}

// A pass whose screen text is longer than the record a helper keeps it in (a fix line and a
// note for each satellite rejected on elevation and each old ephemeris: some 400 characters) is
// made again by the driver, never shown cut: a navigation file of one record per satellite (the
// ephemerides grow old), the simulator's low satellites and a mask of 40 degrees.
TEST(pipeline, a_pass_whose_screen_overflows_its_record_is_made_again)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 21600 --interval 30 --mask 0 --max-sats 8"), 0);
    std::vector<std::string> ls = linesof(d + "/xx.93n"), out;
    size_t k = 0;
    while (ls[k].find("END OF HEADER") == std::string::npos) out.push_back(ls[k++]);
    out.push_back(ls[k++]);
    std::vector<int> seen;
    for (; k + 8 <= ls.size(); k += 8) {
        int prn = std::atoi(ls[k].substr(0, 2).c_str());
        if (std::find(seen.begin(), seen.end(), prn) != seen.end()) continue;
        seen.push_back(prn);
        out.insert(out.end(), ls.begin() + static_cast<long>(k),
                   ls.begin() + static_cast<long>(k) + 8);
    }
    putlines(d + "/xx.93n", out);
    scripted plain = talvexargs(d, "-a xx.93n --mask 40 --summary --force --threads 1");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // the fixture holds passes of more than 384 characters: between two fix lines, notes and all
    size_t longest = 0, from = 0;
    for (size_t at = 0; (at = plain.out.find('\n', at + 1)) != std::string::npos;) {
        size_t e = plain.out.find('\n', at + 1);
        std::string line = plain.out.substr(at + 1, e == std::string::npos ? e : e - at - 1);
        if (!fixlines(line).empty()) {
            longest = std::max(longest, at + 1 + line.size() - from);
            from = at + 1 + line.size();
        }
    }
    EXPECT_GT(longest, 384u) << "no pass long enough to overflow its record";
    std::string fix = get(d + "/xx.93f");
    for (int threads : {2, 4, 16}) {
        scripted s = talvexargs(d, "-a xx.93n --mask 40 --summary --force --threads " +
                                       std::to_string(threads));
        EXPECT_EQ(s.status, 0) << threads;
        EXPECT_TRUE(masked(s.out) == masked(plain.out)) << threads << " threads";
        EXPECT_TRUE(get(d + "/xx.93f") == fix) << threads << " threads";
    }
}

// The pieces of an observation file join: each is read a little past its nominal end (twice the
// longest epoch seen), so that the next piece, read from its own first line, has met the epoch
// lines of the reading, and the sequence takes it up from there without reading it again. A debug
// build counts the pieces read again (TALVEX_PIPESTATS): none in a clean file, however the
// threads were scheduled.
TEST(pipeline, pieces_read_past_their_nominal_end_join_without_reading_again)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the counts of the processing ahead are kept by a debug build only";
#else
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 7200 --interval 1 --max-sats 8"), 0);
    for (int threads : {3, 8}) {
        std::string stats = d + "/.pipestats";
        std::remove(stats.c_str());
        setenv("TALVEX_PIPESTATS", stats.c_str(), 1);
        scripted s = talvexargs(d, "-a xx.93n -q --force --threads " + std::to_string(threads));
        unsetenv("TALVEX_PIPESTATS");
        ASSERT_EQ(s.status, 0);
        std::string said = get(stats);
        size_t at = said.find(" reread ");
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_EQ(std::atoi(said.c_str() + at + 8), 0) << threads << " threads: " << said;
    }
#endif
}
