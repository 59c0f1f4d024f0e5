// tests/unit/cli/outfile_test.cpp: output files that appear whole or not at all, signals and
// failed renames included, and the targets that are not renamed over
#include "tools/cli/cli.h"
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tv;
namespace fs = std::filesystem;

// a fresh empty folder
static std::string folder()
{
    static int serial = 0;
    fs::path p = fs::temp_directory_path() /
                 ("tvout_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

static std::set<std::string> names(const std::string &dir)
{
    std::set<std::string> s;
    for (auto &e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
}

static std::string text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

static void put(const std::string &path, const std::string &t)
{
    std::ofstream(path, std::ios::binary) << t;
}

// whether a name is the temporary file of out.txt written by this process
static bool owntmp(const std::string &name, const std::string &out)
{
    std::string head = "." + out + "." + std::to_string(getpid()) + ".";
    return name.rfind(head, 0) == 0 && name.size() == head.size() + 12 &&
           name.substr(name.size() - 4) == ".tmp";
}

TEST(outfile, nothing_under_its_name_until_commit)
{
    std::string d = folder(), err;
    {
        cli::outfile o;
        ASSERT_TRUE(o.open(d + "/out.txt", false, err)) << err;
        o.write("one\n");
        o.printf("%d\n", 2);
        auto n = names(d);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_TRUE(owntmp(*n.begin(), "out.txt")) << *n.begin();
        ASSERT_TRUE(o.commit(err)) << err;
        EXPECT_EQ(names(d), (std::set<std::string>{"out.txt"}));
        EXPECT_EQ(text(d + "/out.txt"), "one\n2\n");
    }
    {
        cli::outfile o; // never committed: gone with the record
        ASSERT_TRUE(o.open(d + "/other.txt", false, err)) << err;
        o.write("lost");
    }
    EXPECT_EQ(names(d), (std::set<std::string>{"out.txt"}));
}

TEST(outfile, what_it_refuses_and_what_it_replaces)
{
    std::string d = folder(), err;
    put(d + "/old.txt", "old");
    fs::create_directory(d + "/dir");
    fs::create_symlink(d + "/nowhere", d + "/dangling");
    put(d + "/real.txt", "real");
    fs::create_symlink("real.txt", d + "/link");
    struct {
        std::string name;
        bool force;
        std::string why; // "" when it opens
    } cases[] = {
        {d + "/old.txt", false, ": exists already (--force replaces it)"},
        {d + "/dangling", false, ": exists already (--force replaces it)"},
        {d + "/dir", true, ": is a folder"},
        {d + "/./in.txt", true, ": is one of the inputs (name another output)"},
        {d + "/nofolder/x.txt", false, ": No such file or directory"},
        {d + "/new.txt", false, ""},
    };
    put(d + "/in.txt", "input");
    for (auto &c : cases) {
        cli::outfile o;
        bool ok = o.open(c.name, c.force, err, {d + "/in.txt"});
        EXPECT_EQ(ok, c.why.empty()) << c.name;
        if (!ok) { EXPECT_EQ(err, c.name + c.why); }
    }
    EXPECT_EQ(text(d + "/in.txt"), "input");
    // with --force: the file replaced, a link to a file has that file replaced and stays a link,
    // a dangling link is replaced by the file
    for (const char *n : {"old.txt", "link", "dangling"}) {
        cli::outfile o;
        ASSERT_TRUE(o.open(d + "/" + n, true, err)) << n << ": " << err;
        o.write(std::string("new ") + n);
        ASSERT_TRUE(o.commit(err)) << err;
    }
    EXPECT_EQ(text(d + "/old.txt"), "new old.txt");
    EXPECT_TRUE(fs::is_symlink(d + "/link"));
    EXPECT_EQ(text(d + "/real.txt"), "new link");
    EXPECT_FALSE(fs::is_symlink(d + "/dangling"));
    EXPECT_EQ(text(d + "/dangling"), "new dangling");
    EXPECT_FALSE(fs::exists(d + "/nowhere"));
}

TEST(outfile, targets_that_are_no_regular_file_are_written_directly)
{
    std::string d = folder(), err;
    // a FIFO stays a FIFO: its reader gets the text
    std::string fifo = d + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    {
        cli::outfile o;
        ASSERT_TRUE(o.open(fifo, false, err)) << err;
        EXPECT_TRUE(o.direct);
        o.write("through the pipe\n");
        ASSERT_TRUE(o.commit(err)) << err;
    }
    char buf[64] = {};
    EXPECT_EQ(::read(rd, buf, sizeof buf - 1), 17);
    EXPECT_STREQ(buf, "through the pipe\n");
    ::close(rd);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(names(d), (std::set<std::string>{"pipe"})) << "no temporary file beside it";
    // a device: /dev/null takes it, /dev/full refuses it with the reason
    cli::outfile n;
    ASSERT_TRUE(n.open("/dev/null", false, err)) << err;
    n.write("gone");
    EXPECT_TRUE(n.commit(err)) << err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    cli::outfile f;
    ASSERT_TRUE(f.open("/dev/full", false, err)) << err;
    for (int k = 0; k < 100000; k++) f.write("0123456789");
    EXPECT_FALSE(f.commit(err));
    EXPECT_EQ(err, "/dev/full: No space left on device");
}

TEST(outfile, a_later_run_removes_what_a_dead_run_left)
{
    std::string d = folder(), err;
    // a process id beyond any the system gives, and one that lives (this test's parent)
    std::string dead = std::to_string(1 << 30), live = std::to_string(getppid());
    std::set<std::string> stay = {
        ".out.txt." + live + ".0000abcd.tmp",   // its writer still runs
        ".other.txt." + dead + ".0000abcd.tmp", // another output's
        ".out.txt." + dead + ".0000abcd.tmpx",  // not of the pattern
        ".out.txt." + dead + ".abcd.tmp",       "out.txt." + dead + ".0000abcd.tmp",
    };
    std::set<std::string> gone = {".out.txt." + dead + ".0000abcd.tmp",
                                  ".out.txt." + dead + ".ffff0000.old"};
    for (auto &n : stay) put(d + "/" + n, "x");
    for (auto &n : gone) put(d + "/" + n, "x");
    cli::outfile o;
    ASSERT_TRUE(o.open(d + "/out.txt", false, err)) << err;
    ASSERT_TRUE(o.commit(err)) << err;
    std::set<std::string> want = stay;
    want.insert("out.txt");
    EXPECT_EQ(names(d), want);
}

TEST(outfile, a_signal_removes_the_temporary_file_and_ends_the_program)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string d = folder();
        auto child = [&] {
            std::string err;
            cli::outfile a, b;
            if (!a.open(d + "/a.txt", false, err) || !b.open(d + "/b.txt", false, err))
                std::exit(3);
            a.write("half");
            std::raise(sig);
            std::exit(4);
        };
        EXPECT_EXIT(child(), testing::KilledBySignal(sig), "") << sig;
        EXPECT_TRUE(names(d).empty()) << sig;
    }
}

// Standard output ("-") is written through a buffer of the file's size class, not in 4 KiB
// pieces: 100 KiB written are still in it until the commit, which puts them out whole
TEST(outfile, standard_output_is_written_in_large_blocks)
{
    int out[2], ready[2], go[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::fflush(stdout);
    const std::string text(100 * 1024, 'x');
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        cli::outfile o;
        std::string err;
        if (!o.open("-", false, err)) _exit(3);
        o.write(text);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(4);
        _exit(o.commit(err) ? 0 : 5);
    }
    close(out[1]);
    // written in small pieces, the text would fill the pipe and hold the child in its write
    pollfd p = {ready[0], POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (int fd : {out[0], ready[0], ready[1], go[0], go[1]}) close(fd);
        FAIL() << "the text went out before the commit, and filled the pipe";
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    char buf[65536];
    EXPECT_LT(read(out[0], buf, sizeof buf), 0) << "nothing before the commit";
    ASSERT_EQ(write(go[1], "g", 1), 1);
    fcntl(out[0], F_SETFL, 0);
    std::string got;
    for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(k));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(got == text) << got.size();
    for (int fd : {out[0], ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST(outfile, a_signal_during_the_renames_waits_for_them)
{
    std::string d = folder();
    put(d + "/b.txt", "old b");
    auto child = [&] {
        std::string err;
        cli::outfile a, b;
        if (!a.open(d + "/a.txt", false, err) || !b.open(d + "/b.txt", true, err)) std::exit(3);
        a.write("new a");
        b.write("new b");
        tmphold(true);
        std::raise(SIGTERM); // held: the commit goes on
        if (!cli::commitall({&a, &b}, err)) std::exit(5);
        tmphold(false);
        std::exit(4);
    };
    EXPECT_EXIT(child(), testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(names(d), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(text(d + "/a.txt"), "new a");
    EXPECT_EQ(text(d + "/b.txt"), "new b");
}

TEST(commitall, a_failed_rename_puts_back_what_was_there)
{
    std::string d = folder(), err;
    put(d + "/a.txt", "old a");
    cli::outfile a, b, c;
    ASSERT_TRUE(a.open(d + "/a.txt", true, err)) << err;
    ASSERT_TRUE(b.open(d + "/b.txt", false, err)) << err;
    ASSERT_TRUE(c.open(d + "/c.txt", false, err)) << err;
    a.write("new a"), b.write("new b"), c.write("new c");
    fs::create_directory(d + "/c.txt"); // made after the check: the last rename fails
    EXPECT_FALSE(cli::commitall({&a, &b, &c}, err));
    EXPECT_EQ(err.rfind(d + "/c.txt: cannot be put in place: ", 0), 0u) << err;
    EXPECT_EQ(names(d), (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(text(d + "/a.txt"), "old a");
}

TEST(commitall, a_failed_write_commits_none)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string d = folder(), err;
    cli::outfile a, full;
    ASSERT_TRUE(a.open(d + "/a.txt", false, err)) << err;
    ASSERT_TRUE(full.open("/dev/full", false, err)) << err;
    a.write("a");
    full.write("x");
    EXPECT_FALSE(cli::commitall({&a, &full}, err));
    EXPECT_EQ(err, "/dev/full: No space left on device");
    EXPECT_TRUE(names(d).empty());
}

TEST(commitall, outputs_closed_early_are_put_in_place_together)
{
    // more outputs than the process may hold open: each closed when written, as a report of
    // thousands of plots does; none is under its name until all are put in place
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    struct rlimit low = was;
    low.rlim_cur = 48;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::string d = folder(), err;
    std::vector<std::unique_ptr<cli::outfile>> outs;
    std::vector<cli::outfile *> all;
    bool ok = true;
    for (int k = 0; k < 200 && ok; k++) {
        outs.emplace_back(new cli::outfile());
        cli::outfile &o = *outs.back();
        ok = o.open(d + "/p" + std::to_string(k) + ".svg", false, err);
        o.write("plot " + std::to_string(k));
        ok = ok && o.close(err);
        EXPECT_TRUE(o.cache.empty()); // its buffer given back
        all.push_back(&o);
    }
    setrlimit(RLIMIT_NOFILE, &was);
    ASSERT_TRUE(ok) << err;
    EXPECT_FALSE(fs::exists(d + "/p0.svg"));
    ASSERT_TRUE(cli::commitall(all, err)) << err;
    EXPECT_EQ(names(d).size(), 200u);
    EXPECT_EQ(text(d + "/p199.svg"), "plot 199");

    // a write that failed before the close is still the commit's failure
    if (!fs::exists("/dev/full")) return;
    cli::outfile a, full;
    ASSERT_TRUE(a.open(d + "/a.txt", false, err)) << err;
    ASSERT_TRUE(full.open("/dev/full", false, err)) << err;
    a.write("a"), full.write("x");
    EXPECT_FALSE(full.close(err));
    EXPECT_FALSE(cli::commitall({&a, &full}, err));
    EXPECT_EQ(err, "/dev/full: No space left on device");
    EXPECT_FALSE(fs::exists(d + "/a.txt"));
}
