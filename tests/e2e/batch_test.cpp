// tests/e2e/batch_test.cpp: a folder tree of recordings through GNU parallel, as README shows: on
// this machine, and over ssh to two "hosts" (a daemon of the test's own on a loopback address)
#include "harness.h"
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// the batch command of README, over the navigation files under the folder recordings/
static const char *batch = "find recordings -name '*.[0-9][0-9]n' | sort |\n"
                           "    parallel --will-cite -j 4 --joblog batch.joblog \\\n"
                           "        'talvex -C {//} -a {/} -q --summary=json > {.}.log 2>&1'";
// the same over the machines of the file nodes, which see the recordings at the same path
static const char *sshbatch =
    "find recordings -name '*.[0-9][0-9]n' | sort |\n"
    "    parallel --will-cite --sshloginfile nodes --workdir \"$PWD\" --joblog batch.joblog \\\n"
    "        'talvex -C {//} -a {/} -q --summary=json > {.}.log 2>&1'";

constexpr int recordings = 20, failing = 13; // recording 13 lacks its observation file

// a package the test needs is missing: make test installs every one, so there it is a failure;
// elsewhere the test is skipped, saying which
#define NEEDS(found, what)                                                                         \
    do {                                                                                           \
        if (found) break;                                                                          \
        if (std::getenv("TV_MAKE_TEST")) FAIL() << what << " is missing (make test installs it)";  \
        GTEST_SKIP() << "SKIPPED: " << what << " is missing (make test installs it)";              \
    } while (0)

static bool have(const std::string &command)
{
    return std::system(("command -v " + command + " > /dev/null 2>&1").c_str()) == 0;
}

// the tree of recordings under d/recordings, one of them broken
static void maketree(const std::string &d)
{
    for (int i = 1; i <= recordings; i++) {
        std::string rec = d + "/recordings/site" + std::to_string(i);
        std::filesystem::create_directories(rec);
        ASSERT_EQ(simulate(rec, "--duration 1800 --noise 2 --seed " + std::to_string(i)), 0);
        if (i == failing) std::remove((rec + "/xx.93o").c_str());
    }
}

// the batch command run in d with the built program first on the path; the joblog's lines
static std::vector<std::vector<std::string>> runbatch(const std::string &d, const char *command)
{
    std::string bindir = std::string(TV_TALVEX).substr(0, std::string(TV_TALVEX).rfind('/'));
    std::string cmd = "cd '" + d + "' && PATH='" + bindir + "':$PATH && " + command +
                      " > batch.out 2>&1; echo $? > batch.status";
    std::system(cmd.c_str());
    std::vector<std::vector<std::string>> jobs;
    std::istringstream log(get(d + "/batch.joblog"));
    std::string line;
    std::getline(log, line); // the column names
    while (std::getline(log, line)) {
        std::istringstream f(line);
        std::vector<std::string> col(9);
        for (auto &c : col) std::getline(f, c, '\t');
        jobs.push_back(col);
    }
    return jobs;
}

// the failed recording says why in its log; every other fix and marker file is the one of a
// single run
static void checkresults(const std::string &d)
{
    std::string failedlog = get(d + "/recordings/site" + std::to_string(failing) + "/xx.log");
    // -q: the reason alone, on standard error
    EXPECT_NE(failedlog.find("talvex: xx.93o: No such file or directory (the observation file's "
                             "name is the navigation file's, xx.93n, with its last letter o;"),
              std::string::npos)
        << failedlog;
    for (int i = 1; i <= recordings; i++) {
        if (i == failing) continue;
        std::string rec = d + "/recordings/site" + std::to_string(i);
        std::string one = scratch();
        std::system(("cp '" + rec + "'/xx.93[no] '" + one + "'/").c_str());
        outcome o = talvex(one, {"", "n", "a", "xx.93n"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(get(one + "/xx.93f"), get(rec + "/xx.93f")) << "site" << i;
        EXPECT_EQ(get(one + "/xx.93m"), get(rec + "/xx.93m")) << "site" << i;
        EXPECT_NE(get(rec + "/xx.log").find("\"fixes\": 60,"), std::string::npos) << "site" << i;
    }
}

// what the batch must have done: parallel's status the count of failed recordings, the joblog's
// line of the failed one its only failure, and the results
static void checkbatch(const std::string &d, const std::vector<std::vector<std::string>> &jobs)
{
    EXPECT_EQ(get(d + "/batch.status"), "1\n") << get(d + "/batch.out");
    EXPECT_EQ(jobs.size(), static_cast<size_t>(recordings));
    int failed = 0;
    for (auto &col : jobs) {
        if (col[6] == "0" && col[7] == "0") continue;
        failed++;
        EXPECT_NE(col[8].find("site" + std::to_string(failing) + "/"), std::string::npos) << col[8];
    }
    EXPECT_EQ(failed, 1);
    checkresults(d);
}

TEST(batch, parallel_over_a_tree_of_recordings)
{
    NEEDS(have("parallel"), "GNU parallel");
    std::string d = scratch();
    maketree(d);
    checkbatch(d, runbatch(d, batch));
}

// a free TCP port on the loopback address (0 when none could be had)
static int freeport()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// The README's command over two machines that are this one: an ssh daemon started by the test as
// the user running it, on a loopback address and a high port, with host and login keys made for
// the test and a configuration in its folder (the daemon's sessions find the built program first
// on their path), and two login lines to it. Run by root, the daemon wants its privilege
// separation folder /run/sshd: it runs in a mount namespace of its own with a /run of its own, so
// that nothing of the system is touched. It is ended by its process id.
TEST(batch, parallel_over_ssh_to_two_hosts)
{
    NEEDS(have("parallel"), "GNU parallel");
    NEEDS(access("/usr/sbin/sshd", X_OK) == 0, "sshd (openssh-server)");
    NEEDS(have("ssh") && have("ssh-keygen"), "ssh (openssh-client)");
    bool root = geteuid() == 0;
    NEEDS(!root || have("unshare"), "unshare (util-linux)");
    std::string d = scratch(), k = d + "/ssh";
    std::filesystem::create_directories(k);
    for (const char *key : {"hostkey", "userkey"})
        ASSERT_EQ(std::system(
                      ("ssh-keygen -q -t ed25519 -N '' -f '" + k + "/" + key + "' > /dev/null 2>&1")
                          .c_str()),
                  0);
    std::filesystem::copy_file(k + "/userkey.pub", k + "/authorized_keys");
    int port = freeport();
    ASSERT_GT(port, 1024);
    std::string bindir = std::string(TV_TALVEX).substr(0, std::string(TV_TALVEX).rfind('/'));
    put(k + "/sshd_config", "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                                k + "/hostkey\nAuthorizedKeysFile " + k +
                                "/authorized_keys\nPidFile " + k +
                                "/sshd.pid\nStrictModes no\nUsePAM no\n"
                                "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                "PermitRootLogin prohibit-password\nSetEnv PATH=" +
                                bindir + ":/usr/local/bin:/usr/bin:/bin\nLogLevel ERROR\n");
    put(k + "/ssh_config", "Host hosta hostb\n  HostName 127.0.0.1\n  Port " +
                               std::to_string(port) + "\n  IdentityFile " + k +
                               "/userkey\n  UserKnownHostsFile " + k +
                               "/known_hosts\n  StrictHostKeyChecking accept-new\n"
                               "  BatchMode yes\n  LogLevel ERROR\n");
    std::string daemon = "exec /usr/sbin/sshd -D -e -f '" + k + "/sshd_config' 2> '" + k + "/log'";
    if (root)
        daemon = "exec unshare -m sh -c \"mount -t tmpfs -o mode=755 none /run && mkdir /run/sshd "
                 "&& " +
                 daemon + "\"";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", daemon.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    struct ender { // the daemon ended by its pid, however the test ends
        pid_t pid;
        ~ender()
        {
            kill(pid, SIGTERM);
            int st;
            waitpid(pid, &st, 0);
        }
    } end{pid};
    std::string login = "ssh -F '" + k + "/ssh_config' ";
    bool up = false;
    for (int i = 0; i < 100 && !up; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        up = std::system((login + "hosta true < /dev/null > /dev/null 2>&1").c_str()) == 0;
    }
    ASSERT_TRUE(up) << "the ssh daemon did not answer: " << get(k + "/log");
    put(d + "/nodes", "2/" + login + "hosta\n2/" + login + "hostb\n");
    maketree(d);
    auto jobs = runbatch(d, sshbatch);
    checkbatch(d, jobs);
    // both "machines" took recordings
    int ona = 0, onb = 0;
    for (auto &col : jobs) {
        ona += col[1].find("hosta") != std::string::npos;
        onb += col[1].find("hostb") != std::string::npos;
    }
    EXPECT_GT(ona, 0) << get(d + "/batch.joblog");
    EXPECT_GT(onb, 0) << get(d + "/batch.joblog");
}

// a process started with sh -c command, ended by its process id (SIGTERM, then waited for) when the
// test ends however it ends
struct daemonrun {
    pid_t pid;
    explicit daemonrun(const std::string &command)
    {
        pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~daemonrun()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int st;
        waitpid(pid, &st, 0);
    }
};

// README's Slurm job array on a cluster of one node started by the test: slurmctld and slurmd in
// the foreground, with a configuration, state, spool and logs in its folder, high ports on the
// loopback address and no authentication service (auth/none: the one node trusts itself), ended
// by their process ids. Without the cluster's accounting database sacct has nothing to show; the
// tasks' states and exit codes come from the job completion log instead.
TEST(batch, slurm_job_array_on_a_one_node_cluster)
{
    NEEDS(access("/usr/sbin/slurmctld", X_OK) == 0 && access("/usr/sbin/slurmd", X_OK) == 0 &&
              have("sbatch"),
          "Slurm (slurm-wlm)");
    // slurmd starts each job as its owner, which takes root
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: slurmd runs jobs only when started by root";
    std::string d = scratch(), c = d + "/slurm";
    for (const char *sub : {"/state", "/spool"}) std::filesystem::create_directories(c + sub);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name = host;
    name = name.substr(0, name.find('.'));
    int p1 = freeport(), p2 = freeport();
    ASSERT_GT(p1, 1024);
    ASSERT_GT(p2, 1024);
    ASSERT_NE(p1, p2);
    put(c + "/slurm.conf",
        "ClusterName=talvextest\nSlurmctldHost=" + name + "(127.0.0.1)\nSlurmctldPort=" +
            std::to_string(p1) + "\nSlurmdPort=" + std::to_string(p2) +
            "\nSlurmUser=root\nAuthType=auth/none\nCredType=cred/none\nStateSaveLocation=" + c +
            "/state\nSlurmdSpoolDir=" + c + "/spool\nSlurmctldPidFile=" + c +
            "/ctld.pid\nSlurmdPidFile=" + c + "/d.pid\nSlurmctldLogFile=" + c +
            "/ctld.log\nSlurmdLogFile=" + c +
            "/d.log\nProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
            "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
            "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/filetxt\n"
            "JobCompLoc=" +
            c +
            "/jobcomp.txt\nJobAcctGatherType=jobacct_gather/none\nMpiDefault=none\n"
            "ReturnToService=2\nNodeName=" +
            name + " NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN\nPartitionName=test Nodes=" + name +
            " Default=YES MaxTime=INFINITE State=UP\n");
    std::string conf = "SLURM_CONF='" + c + "/slurm.conf' ";
    daemonrun ctld("exec /usr/sbin/slurmctld -D -f '" + c + "/slurm.conf' > '" + c +
                   "/ctld.out' 2>&1");
    daemonrun node("exec /usr/sbin/slurmd -D -f '" + c + "/slurm.conf' > '" + c + "/d.out' 2>&1");
    ASSERT_GT(ctld.pid, 0);
    ASSERT_GT(node.pid, 0);
    bool up = false;
    for (int i = 0; i < 150 && !up; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        up = std::system((conf + "sinfo -h -o %t 2> /dev/null | grep -q idle").c_str()) == 0;
    }
    ASSERT_TRUE(up) << get(c + "/ctld.out") << get(c + "/d.out");
    maketree(d);
    // README's job script and commands, word for word
    put(d + "/batch.sh", "#!/bin/bash\n"
                         "#SBATCH --job-name=talvex --output=slurm-%A_%a.out --time=00:30:00\n"
                         "nav=$(sed -n \"${SLURM_ARRAY_TASK_ID}p\" navfiles.txt)\n"
                         "talvex -C \"$(dirname \"$nav\")\" -a \"$(basename \"$nav\")\" -q "
                         "--summary=json > \"${nav%.*}.log\" 2>&1\n");
    std::string bindir = std::string(TV_TALVEX).substr(0, std::string(TV_TALVEX).rfind('/'));
    std::string cmd = "cd '" + d + "' && export " + conf + "PATH='" + bindir +
                      "':$PATH && find recordings -name '*.[0-9][0-9]n' | sort > navfiles.txt && "
                      "sbatch --array=1-$(wc -l < navfiles.txt) batch.sh > sbatch.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << get(d + "/sbatch.out");
    // every task's line in the completion log
    std::vector<std::string> done;
    for (int i = 0; i < 1200 && done.size() < static_cast<size_t>(recordings); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = linesof(c + "/jobcomp.txt");
    }
    ASSERT_EQ(done.size(), static_cast<size_t>(recordings)) << get(c + "/ctld.log");
    auto navs = linesof(d + "/navfiles.txt");
    auto field = [](const std::string &l, const std::string &key) {
        size_t at = l.find(" " + key + "=");
        if (at == std::string::npos) return std::string();
        at += key.size() + 2;
        return l.substr(at, l.find(' ', at) - at);
    };
    int failed = 0;
    for (auto &l : done) {
        int task = std::atoi(field(l, "ArrayTaskId").c_str());
        ASSERT_TRUE(task >= 1 && task <= static_cast<int>(navs.size())) << l;
        bool broken =
            navs[task - 1].find("site" + std::to_string(failing) + "/") != std::string::npos;
        EXPECT_EQ(field(l, "JobState"), broken ? "FAILED" : "COMPLETED") << navs[task - 1];
        EXPECT_EQ(field(l, "ExitCode"), broken ? "1:0" : "0:0") << navs[task - 1];
        failed += broken;
    }
    EXPECT_EQ(failed, 1);
    checkresults(d);
}
