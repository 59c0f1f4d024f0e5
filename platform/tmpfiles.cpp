// platform/tmpfiles.cpp: the companions' temporary files, removed when a signal ends the program
#include "platform/platform.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <unistd.h>

namespace tv {

// The list is only ever added to: a node is taken off by clearing its live flag, so that the
// handler can walk it at any moment without a lock (a node's path is written before the node is
// published or made live again). A node whose file is gone serves a later path that fits it.
struct tmpnode {
    std::atomic<bool> live;
    size_t cap;
    char *path;
    tmpnode *next;
};

static std::atomic<tmpnode *> head{nullptr};
static std::atomic<int> held{0}, pending{0};
static const int endsigs[3] = {SIGINT, SIGTERM, SIGHUP};

// every listed file removed (async-signal-safe: unlink and atomics only)
static void clean()
{
    for (tmpnode *n = head.load(); n; n = n->next)
        if (n->live.exchange(false)) ::unlink(n->path);
}

// the signal's own end, as if no handler had been there
static void enddefault(int sig)
{
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

static void onend(int sig)
{
    if (held.load()) { // a set of renames is under way: it ends first, then tmphold(false) acts
        pending.store(sig);
        return;
    }
    clean();
    enddefault(sig);
}

// the handlers, once; a signal the program was started with ignored (nohup) stays ignored
static void install()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return;
    for (int s : endsigs) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onend;
        sigemptyset(&sa.sa_mask);
        for (int t : endsigs) sigaddset(&sa.sa_mask, t);
        sigaction(s, &sa, nullptr);
    }
}

tmpnode *tmpadd(const char *path)
{
    install();
    size_t len = std::strlen(path);
    for (tmpnode *n = head.load(); n; n = n->next) {
        bool expect = false;
        if (n->cap > len && !n->live.load() && n->path[0] == 0) {
            std::memcpy(n->path, path, len + 1);
            if (n->live.compare_exchange_strong(expect, true)) return n;
        }
    }
    tmpnode *n = new (std::nothrow) tmpnode;
    char *p = n ? new (std::nothrow) char[len + 64] : nullptr;
    if (!p) {
        delete n;
        return nullptr;
    }
    std::memcpy(p, path, len + 1);
    n->cap = len + 64;
    n->path = p;
    n->live.store(true);
    tmpnode *h = head.load();
    do {
        n->next = h;
    } while (!head.compare_exchange_weak(h, n));
    return n;
}

void tmpdrop(tmpnode *n)
{
    if (n && n->live.exchange(false)) n->path[0] = 0;
}

void tmphold(bool on)
{
    if (on) {
        held.fetch_add(1);
        return;
    }
    if (held.fetch_sub(1) != 1) return;
    int sig = pending.exchange(0);
    if (sig) {
        clean();
        enddefault(sig);
    }
}

int64_t ownpid()
{
    return static_cast<int64_t>(::getpid());
}

bool pidlives(int64_t pid)
{
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool isterm(int fd)
{
    return ::isatty(fd) == 1;
}

} // namespace tv
