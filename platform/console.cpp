// platform/console.cpp: the text console (screen, keys, words, numbers), clock and signals
#include "platform/platform.h"
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace tv {

// ---- screen output ----------------------------------------------------------------------------

static char obuf[1 << 16];
static size_t olen;
static bool obroken;      // the screen went away (for example a closed pipe)
static bool (*fixhook)(); // flushes the fix file first

void conflushhook(bool (*hook)())
{
    fixhook = hook;
}

void cflush()
{
    if (fixhook) fixhook();
    const char *s = obuf;
    size_t n = olen;
    olen = 0;
    while (n > 0 && !obroken) {
        ssize_t w = ::write(1, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            obroken = true; // output is dropped from here on; processing goes on
            break;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

static thread_local constinit capture *tcap = nullptr;
static bool muted; // the screen's text is dropped (set and read by the driver's thread only)

void conmute(bool on)
{
    muted = on;
}

void concapture(capture *c)
{
    tcap = c;
}

void capput(capture &c, const char *s, size_t n)
{
    size_t room = static_cast<size_t>(c.cap - c.len);
    if (n > room) {
        n = room;
        c.over = 1;
    }
    std::memcpy(c.buf + c.len, s, n);
    c.len += static_cast<int32_t>(n);
}

void cwrite(const char *s, size_t n)
{
    if (tcap) {
        capput(*tcap, s, n);
        return;
    }
    if (muted) return;
    while (n > 0) {
        if (olen == sizeof obuf) cflush();
        size_t k = sizeof obuf - olen;
        if (k > n) k = n;
        std::memcpy(obuf + olen, s, k);
        olen += k;
        s += k;
        n -= k;
    }
}

void cputs(const char *s)
{
    cwrite(s, std::strlen(s));
}

void cprintf(const char *fmt, ...)
{
    char tmp[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof tmp) {
        cwrite(tmp, static_cast<size_t>(n));
        return;
    }
    // a long text (a long file name in a message): format it again into room of its size
    char *big = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) return;
    va_start(ap, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    cwrite(big, static_cast<size_t>(n));
    std::free(big);
}

void clrscr()
{
    if (isatty(1)) cputs("\033[2J\033[H");
}

// ---- terminal modes ---------------------------------------------------------------------------

static int interm = -1; // standard input is a terminal: 1, not: 0, not yet known: -1
static struct termios saved;
static bool havesaved;
static bool rawon;

static bool terminal()
{
    if (interm < 0) {
        interm = isatty(0) ? 1 : 0;
        if (interm && tcgetattr(0, &saved) == 0) havesaved = true;
    }
    return interm == 1;
}

// one key at a time, no echo (signals still come from the keyboard)
static void setraw(bool on)
{
    if (!terminal() || !havesaved || rawon == on) return;
    struct termios t = saved;
    if (on) {
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    }
    tcsetattr(0, TCSANOW, &t);
    rawon = on;
}

void restoreterm()
{
    if (havesaved && rawon) {
        tcsetattr(0, TCSANOW, &saved);
        rawon = false;
    }
}

// ---- input bytes ------------------------------------------------------------------------------

static char ibuf[4096];
static int ipos, ilen;
static bool ieof;

// next input byte, or -1 at the end of input
static int rdbyte()
{
    if (ipos < ilen) return static_cast<unsigned char>(ibuf[ipos++]);
    if (ieof) return -1;
    for (;;) {
        ssize_t n = ::read(0, ibuf, terminal() && rawon ? 1 : sizeof ibuf);
        if (n > 0) {
            ipos = 0;
            ilen = static_cast<int>(n);
            return static_cast<unsigned char>(ibuf[ipos++]);
        }
        if (n < 0 && errno == EINTR) {
            if (sigstop()) return -1;
            continue;
        }
        ieof = true;
        return -1;
    }
}

// the rest of the current input line is discarded
static void skipline()
{
    for (int ch = rdbyte(); ch != -1 && ch != '\n'; ch = rdbyte()) {}
}

bool kbhit()
{
    if (ipos < ilen) return true;
    if (ieof) return false;
    if (terminal()) setraw(true);
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (terminal()) return (p.revents & POLLIN) != 0;
    // a pipe or a file: readable may mean the end of input, which is no key
    ssize_t n = ::read(0, ibuf, sizeof ibuf);
    if (n > 0) {
        ipos = 0;
        ilen = static_cast<int>(n);
        return true;
    }
    if (n == 0 || errno != EINTR) ieof = true;
    return false;
}

static int readkey(bool echo)
{
    cflush();
    int ch;
    if (terminal()) {
        setraw(true);
        ch = rdbyte();
    } else {
        ch = rdbyte();
        if (ch == '\r') ch = rdbyte() == '\n' ? '\n' : '\r';
        if (ch != '\n' && ch != -1) skipline();
    }
    if (ch == -1) return nokey;
    if (echo && ch >= 32 && ch < 127) {
        char e = static_cast<char>(ch);
        cwrite(&e, 1);
        cflush();
    }
    return ch;
}

void wait()
{
    cputs("\nany key to continue ... ");
    getch();
}

int getch()
{
    return readkey(false);
}

int getche()
{
    return readkey(true);
}

static bool isspc(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

int16_t getword(char *buf, int cap)
{
    cflush();
    setraw(false); // line editing with echo on a terminal
    buf[0] = 0;
    int ch = rdbyte();
    while (ch != -1 && isspc(ch)) ch = rdbyte();
    if (ch == -1) return 0;
    int k = 0;
    bool toolong = false;
    while (ch != -1 && !isspc(ch)) {
        if (k < cap - 1)
            buf[k++] = static_cast<char>(ch);
        else
            toolong = true;
        ch = rdbyte();
    }
    if (ch != -1 && ch != '\n') skipline();
    buf[toolong ? 0 : k] = 0;
    return toolong ? -1 : 1;
}

int16_t getnumber(double &x)
{
    char w[128];
    int16_t r = getword(w, sizeof w);
    if (r <= 0) return r;
    return decnum(w, x) ? 1 : -1;
}

int16_t decnum(const char *w, double &x)
{
    // the decimal form alone: sign, digits with an optional point, optional exponent
    const char *p = w;
    if (*p == '+' || *p == '-') p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9') p++, digits++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits++;
    }
    if (digits == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!(*p >= '0' && *p <= '9')) return 0;
        while (*p >= '0' && *p <= '9') p++;
    }
    if (*p != 0) return 0;
    x = std::strtod(w, nullptr);
    return 1;
}

// ---- clock and signals ------------------------------------------------------------------------

void stdopen()
{
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int n = ::open("/dev/null", O_RDWR);
            if (n >= 0 && n != fd) {
                ::dup2(n, fd);
                ::close(n);
            }
        }
}

int16_t cpucount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return static_cast<int16_t>(n < 1 ? 1 : n > 1024 ? 1024 : n);
}

double clocks()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

static volatile sig_atomic_t processing;
static volatile sig_atomic_t stopreq;

static void onsignal(int sig)
{
    if (processing) {
        if (!stopreq) stopreq = sig; // the first signal names the stop
        return;
    }
    if (havesaved && rawon) tcsetattr(0, TCSANOW, &saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void siginit()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void sigprocessing(bool on)
{
    processing = on ? 1 : 0;
}

void sigaside()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

static void *thrmain(void *fn)
{
    reinterpret_cast<void (*)()>(fn)();
    return nullptr;
}

int16_t thrstart(thread &t, void (*fn)())
{
    pthread_t id;
    t.live = 0;
    if (pthread_create(&id, nullptr, thrmain, reinterpret_cast<void *>(fn)) != 0) return 0;
    static_assert(sizeof id <= sizeof t.id);
    t.id = static_cast<uint64_t>(id);
    t.live = 1;
    return 1;
}

void wordwait(int32_t *w, int32_t seen)
{
    // a short spin first: the news is often a few hundred cycles away
    for (int i = 0; i < 200; i++) {
        if (__atomic_load_n(w, __ATOMIC_ACQUIRE) != seen) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // no time limit: whoever changes what the waiter waits for changes the word too and wakes it
    syscall(SYS_futex, w, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wordwake(int32_t *w)
{
    syscall(SYS_futex, w, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void wordwaken(int32_t *w, int32_t n)
{
    syscall(SYS_futex, w, FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

void thrjoin(thread &t)
{
    if (!t.live) return;
    pthread_join(static_cast<pthread_t>(t.id), nullptr);
    t.live = 0;
}

bool sigstop()
{
    return stopreq != 0;
}

int sigwhich()
{
    return stopreq;
}

const char *signame(int sig)
{
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

void sigend(int sig)
{
    cflush();
    restoreterm();
    // the default action, unblocked, so that the parent sees the signal as the cause of the end
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig); // not reached for SIGINT and SIGTERM
}

void eputs(const char *s)
{
    size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(2, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

int16_t workin(const char *dir, char *why, int cap)
{
    if (::chdir(dir) == 0) return 1;
    std::snprintf(why, static_cast<size_t>(cap), "%s", std::strerror(errno));
    return 0;
}

void quit(int status)
{
    cflush();
    restoreterm();
    std::exit(status);
}

} // namespace tv
