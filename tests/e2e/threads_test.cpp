// tests/e2e/threads_test.cpp: the processing ahead on threads gives the plain loop's screen and
// files, byte for byte, whatever the threads
#include "harness.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Three hours at 2 s (several store builds, many worker blocks), a receiver that moves through
// three sites, a gap, a noisy pair with clock offsets; in the roving file a damaged observation
// line and a run of 300 comment lines naming sites (more marker lines than are kept ahead).
TEST(threads, every_count_gives_the_plain_loops_bytes)
{
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--pair --duration 10800 --interval 2 --noise 3 --seed 3 "
                          "--clock-offset 1e-4 -3e-4 --gap 3000 3100 yy "
                          "--site-change 4000 \"SITE TWO\" -26.21 28.03 1620 "
                          "--site-change 8000 \"SITE THREE\" -26.22 28.02 1610"),
              0);
    auto obs = linesof(d + "/yy.93o");
    std::vector<std::string> spoilt;
    int epochs = 0;
    for (size_t i = 0; i < obs.size(); i++) {
        spoilt.push_back(obs[i]);
        if (obs[i].rfind(" 93  4 20", 0) != 0) continue;
        epochs++;
        if (epochs == 1500) {
            for (int k = 0; k < 300; k++)
                spoilt.push_back("COMMENT SITE " + std::to_string(k) +
                                 "                                      MARKER NAME");
        }
        if (epochs == 2500) {
            spoilt.push_back("  garbled");
            i++;
        }
    }
    putlines(d + "/yy.93o", spoilt);
    put(d + "/alice", "-26.2\n28.0\n1750\n");

    struct {
        const char *mode, *fix;
    } modes[] = {{"-a yy.93n", "yy.93f"},
                 {"-b xx.93n yy.93n", "yy.93f"},
                 {"-c xx.93n yy.93n --alice", "yy.93f"}};
    for (auto m : modes) {
        scripted plain = talvexargs(d, std::string(m.mode) + " --threads 1 --summary --force");
        ASSERT_EQ(plain.status, 0) << m.mode;
        std::string fix = get(d + "/" + m.fix), mark = get(d + "/yy.93m");
        ASSERT_GT(fix.size(), 100000u) << m.mode;
        for (const char *t : {"2", "3", "4", "8", "16", "33"}) {
            std::string what = std::string(m.mode) + " --threads " + t;
            scripted s =
                talvexargs(d, std::string(m.mode) + " --threads " + t + " --summary --force");
            EXPECT_EQ(s.status, 0) << what;
            EXPECT_TRUE(get(d + "/" + m.fix) == fix) << what;
            EXPECT_TRUE(get(d + "/yy.93m") == mark) << what;
            EXPECT_TRUE(masked(s.out) == masked(plain.out)) << what;
            // the summary but for its times
            auto body = [](const std::string &e) { return e.substr(0, e.find("processing: ")); };
            EXPECT_EQ(body(s.err), body(plain.err)) << what;
        }
    }
}

// the processors this test may run on, by number
static std::vector<int> ownprocessors()
{
    std::vector<int> out;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set)) out.push_back(c);
    return out;
}

// The rule that a helper's pass is taken only when the state it was computed from (rl bit for
// bit, and whether the mask applies) is the driver's. A station far from the program's starting
// point, seen down to the horizon (so the mask rejects satellites); the four epochs just before
// every 64th (where the helpers' blocks begin) are spoilt in turn three ways, so that a helper's
// warm-up there leaves it with another state than the driver's:
// - three satellites: no fix, and the helper starts its block from the starting point and
//   without the mask, where the driver has the last fix and the mask;
// - three satellites, then four high in the sky, which both fix alike: the reference is the
//   same, the mask alone differs;
// - pseudoranges of 1e300: fixes that do not converge, which count towards the mask but never
//   become the reference: the mask is the same, the reference alone differs.
// A pass taken from such a state would change the selection, the notes and the fix lines.
TEST(pipepass, a_helpers_pass_is_taken_only_from_the_drivers_state)
{
    std::string d = scratch(), high = scratch();
    const std::string far = "--duration 3072 --interval 1 --max-sats 12 --noise 2 --seed 5 "
                            "--station 45.0 -75.0 100";
    ASSERT_EQ(simulate(d, far + " --mask 0"), 0);
    ASSERT_EQ(simulate(high, far + " --mask 15"), 0); // the satellites above 15 degrees
    auto lines = linesof(d + "/xx.93o"), highlines = linesof(high + "/xx.93o");
    auto count = [](const std::string &l) { return std::atoi(l.substr(29, 3).c_str()); };
    auto sats = [&](const std::string &l) {
        std::vector<std::string> s;
        for (int k = 0; k < count(l); k++) s.push_back(l.substr(32 + 3 * k, 3));
        return s;
    };
    // the epoch lines of the high recording, in order
    std::vector<std::string> highepochs;
    for (size_t i = 0; i < highlines.size(); i++)
        if (highlines[i].rfind(" 93  4 20", 0) == 0) highepochs.push_back(highlines[i]);
    std::vector<std::string> out;
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind(" 93  4 20", 0) != 0) out.push_back(lines[i++]);
    for (int e = 0; i < lines.size(); e++) {
        std::string line = lines[i];
        int n = count(line);
        std::vector<std::string> obs(lines.begin() + i + 1, lines.begin() + i + 1 + n);
        i += 1 + n;
        int boundary = (e / 64 + 1) * 64, before = boundary - e; // 1: the epoch just before
        int way = boundary / 64 % 3;
        if (e < 64 || before > 4 || way == 2) {
            if (e >= 64 && before <= 4)
                for (auto &o : obs) o.replace(0, 14, "         1e300");
            out.push_back(line);
            out.insert(out.end(), obs.begin(), obs.end());
            continue;
        }
        std::vector<std::string> all = sats(line), keep(all.begin(), all.begin() + 3);
        if (before == 1 && way == 1) {
            keep.clear();
            auto up = sats(highepochs[e]);
            for (auto &s : all)
                if (keep.size() < 4 && std::find(up.begin(), up.end(), s) != up.end())
                    keep.push_back(s);
        }
        std::string list;
        for (auto &s : keep) list += s;
        char head[4];
        std::snprintf(head, sizeof head, "%3d", static_cast<int>(keep.size()));
        list.resize(36, ' ');
        out.push_back(line.substr(0, 29) + head + list + line.substr(68));
        for (auto &s : keep) out.push_back(obs[std::find(all.begin(), all.end(), s) - all.begin()]);
    }
    putlines(d + "/xx.93o", out);

    scripted plain = talvexargs(d, "-a xx.93n --threads 1 --summary --force");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // what the case needs: satellites below the mask, epochs that cannot be fixed
    ASSERT_NE(plain.out.find("was rejected on elevation."), std::string::npos);
    ASSERT_NE(plain.out.find("Oops, record has only 3 sats"), std::string::npos);
    ASSERT_NE(plain.out.find("We have a convergence problem"), std::string::npos);
    std::string fix = get(d + "/xx.93f");
    auto body = [](const std::string &e) { return e.substr(0, e.find("processing: ")); };
    std::string stats = d + "/.pipestats";
    for (const char *t : {"4", "16"}) {
        std::remove(stats.c_str());
        setenv("TALVEX_PIPESTATS", stats.c_str(), 1);
        scripted s = talvexargs(d, std::string("-a xx.93n --summary --force --threads ") + t);
        unsetenv("TALVEX_PIPESTATS");
        EXPECT_EQ(s.status, 0) << t;
        EXPECT_TRUE(get(d + "/xx.93f") == fix) << t << " threads";
        EXPECT_TRUE(masked(s.out) == masked(plain.out)) << t << " threads";
        EXPECT_EQ(body(s.err), body(plain.err)) << t << " threads";
#ifndef NDEBUG
        // a debug build counts the passes the driver made again for want of the helper's state
        if (ownprocessors().size() >= 2) {
            std::string said = get(stats);
            size_t at = said.find(" again ");
            ASSERT_NE(at, std::string::npos) << said;
            EXPECT_GT(std::atoi(said.c_str() + at + 7), 0) << t << " threads: " << said;
        }
#endif
    }
}

// The default is a thread on every processor the process may run on, and no more threads work
// than there are such processors; --summary says how many did.
TEST(runthreads, every_processor_the_process_may_run_on_and_no_more)
{
    auto cpus = ownprocessors();
    ASSERT_FALSE(cpus.empty());
    const int all = static_cast<int>(cpus.size()) < 64 ? static_cast<int>(cpus.size()) : 64;
    std::string d = scratch();
    ASSERT_EQ(simulate(d, "--duration 600 --interval 1"), 0);
    struct {
        int allowed;      // processors it may run on (0: all of this test's)
        const char *with; // the count asked for
        int want;         // threads it ran on (0: all)
    } cases[] = {
        {1, "", 1},
        {2, "", 2},
        {3, "", 3},
        {0, "", 0},
        {3, "--threads 2", 2},
        {3, "--threads 9", 3},
        {2, "--threads 1", 1},
        {0, "--threads 1024", 0},
        {3, "env:2", 2},
        {3, "env:7", 3},
    };
    for (auto c : cases) {
        int allowed = c.allowed ? c.allowed : static_cast<int>(cpus.size());
        if (allowed > static_cast<int>(cpus.size())) continue; // not on this machine
        std::string list;
        for (int k = 0; k < allowed; k++) list += (k ? "," : "") + std::to_string(cpus[k]);
        std::string with = c.with, env = "env -u TALVEX_THREADS";
        if (with.rfind("env:", 0) == 0) env = "env TALVEX_THREADS=" + with.substr(4), with = "";
        int want = c.want ? c.want : all;
        std::string cmd = "cd '" + d + "' && " + env + " taskset -c " + list +
                          " '" TV_TALVEX "' -a xx.93n -q --force --summary=json " + with +
                          " 2> .json > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string json = get(d + "/.json");
        EXPECT_NE(json.find("\"threads\": " + std::to_string(want) + "}"), std::string::npos)
            << allowed << " processors, " << c.with << ": " << json;
    }
    // the text summary says it too
    scripted s = talvexargs(d, "-a xx.93n -q --force --summary --threads 1");
    EXPECT_NE(s.err.find(" fixes per second, 1 thread\n"), std::string::npos) << s.err;
}

// A pause in the dialogue: everything the screen shows while it waits for the key is in the fix
// file already (the fix file is written out before the screen, before the key is read), and the
// processing ahead resumes where it stood.
TEST(keys, a_pause_finds_every_shown_fix_in_the_fix_file)
{
    std::string d = scratch(), plain = scratch();
    for (auto &dir : {d, plain}) ASSERT_EQ(simulate(dir, "--duration 3600 --interval 1"), 0);
    ASSERT_EQ(talvex(plain, {"", "n", "a", "xx.93n"}).status, 0);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open((d + "/.screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(d.c_str()) != 0 || out < 0) _exit(126);
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(out, 2);
        close(in[1]);
        setenv("TALVEX_THREADS", "4", 1);
        execl(TV_TALVEX, TV_TALVEX, static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(in[0]);
    // the answers and a key at once: the pause comes at the first epoch
    const std::string keys = "\nn\na\nxx.93n\np\n";
    ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    std::vector<std::string> shown;
    for (int i = 0; i < 6000 && shown.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = fixlines(get(d + "/.screen"));
    }
    std::vector<std::string> written = fixlines(get(d + "/xx.93f"));
    // the key that resumes, and the end of the answers
    ASSERT_EQ(write(in[1], "\n", 1), 1);
    close(in[1]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    EXPECT_FALSE(shown.empty()) << "nothing shown while paused";
    EXPECT_EQ(shown, written);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(get(d + "/xx.93f") == get(plain + "/xx.93f"));
    EXPECT_TRUE(get(d + "/xx.93m") == get(plain + "/xx.93m"));
}

// The pieces of an observation file read on many threads join into the plain loop's reading
// whatever lies where one piece ends and the next begins: every kind of damage and odd line the
// reader knows, spread so that some land on every piece boundary, in both layouts and with CR LF,
// compared with the plain loop's files, screen and summary (the line numbers of the first
// abandoned epoch included, which lie far into the file, where pieces count their lines from
// their own start).
TEST(readpiece, odd_lines_on_every_boundary_read_as_the_plain_loop)
{
    using spoiler = void (*)(std::vector<std::string> & out, const std::vector<std::string> &obs,
                             const std::string &epoch, int e);
    struct {
        const char *what, *sim;
        spoiler spoil;
    } cases[] = {
        {"an observation line written twice in every 23rd epoch from the 1000th", "",
         [](auto &out, auto &obs, auto &epoch, int e) {
             out.push_back(epoch);
             out.insert(out.end(), obs.begin(), obs.end());
             if (e >= 1000 && e % 23 == 0) out.push_back(obs.back());
         }},
        {"a garbled observation line in every 29th epoch from the 2000th", "",
         [](auto &out, auto &obs, auto &epoch, int e) {
             out.push_back(epoch);
             for (size_t k = 0; k < obs.size(); k++)
                 out.push_back(e >= 2000 && e % 29 == 0 && k == 1 ? std::string("  garbled")
                                                                  : obs[k]);
         }},
        {"a 300-character comment before every 31st epoch, CR LF", "--crlf",
         [](auto &out, auto &obs, auto &epoch, int e) {
             if (e % 31 == 0) out.push_back(std::string(240, 'x') + std::string(60, ' ') + "\r");
             out.push_back(epoch);
             out.insert(out.end(), obs.begin(), obs.end());
         }},
        {"20 KiB of comments, forty naming sites, before every 400th epoch", "",
         [](auto &out, auto &obs, auto &epoch, int e) {
             if (e > 0 && e % 400 == 0)
                 for (int k = 0; k < 250; k++)
                     out.push_back((k % 6 ? "COMMENT " : "SITE ") + std::to_string(k) +
                                   std::string(50, ' ') + (k % 6 ? "COMMENT" : "MARKER NAME"));
             out.push_back(epoch);
             out.insert(out.end(), obs.begin(), obs.end());
         }},
        {"Garmin runs of 500 epochs of one satellite (more than a piece holds)",
         "--garmin --max-sats 6",
         [](auto &out, auto &obs, auto &epoch, int e) {
             if (e % 600 >= 500) {
                 out.push_back(epoch);
                 out.insert(out.end(), obs.begin(), obs.end());
                 return;
             }
             // a Garmin epoch line ends with its satellites
             out.push_back(epoch.substr(0, 29) + "  1" + epoch.substr(32, 3));
             out.push_back(obs[0]);
         }},
    };
    for (auto c : cases) {
        std::string d = scratch();
        ASSERT_EQ(simulate(d, std::string("--duration 7200 --interval 1 --noise 2 ") + c.sim), 0);
        auto lines = linesof(d + "/xx.93o");
        std::vector<std::string> out;
        size_t i = 0;
        while (i < lines.size() && lines[i].rfind(" 93  4 20", 0) != 0) out.push_back(lines[i++]);
        for (int e = 0; i < lines.size(); e++) {
            int n = std::atoi(lines[i].substr(29, 3).c_str());
            std::vector<std::string> obs(lines.begin() + i + 1, lines.begin() + i + 1 + n);
            c.spoil(out, obs, lines[i], e);
            i += 1 + n;
        }
        putlines(d + "/xx.93o", out);
        scripted plain = talvexargs(d, "-a xx.93n --threads 1 --summary --force");
        ASSERT_EQ(plain.status, 0) << c.what << "\n" << plain.err;
        std::string fix = get(d + "/xx.93f"), mark = get(d + "/xx.93m");
        ASSERT_GT(fixlines(fix).size(), 1000u) << c.what;
        auto body = [](const std::string &e) { return e.substr(0, e.find("processing: ")); };
        for (const char *t : {"2", "5", "16"}) {
            scripted s = talvexargs(d, std::string("-a xx.93n --summary --force --threads ") + t);
            std::string what = std::string(c.what) + ", " + t + " threads";
            EXPECT_EQ(s.status, 0) << what;
            EXPECT_TRUE(get(d + "/xx.93f") == fix) << what;
            EXPECT_TRUE(get(d + "/xx.93m") == mark) << what;
            EXPECT_TRUE(masked(s.out) == masked(plain.out)) << what;
            EXPECT_EQ(body(s.err), body(plain.err)) << what;
        }
    }
}
