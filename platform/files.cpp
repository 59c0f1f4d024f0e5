// platform/files.cpp: buffered text files on POSIX descriptors
#include "platform/platform.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

static thread_local constinit int openerr = 0; // errno of this thread's last failed txopen; -1
                                               // for a file that is not a regular one

const char *txwhy()
{
    return openerr == -1 ? "not a regular file" : std::strerror(openerr);
}

int16_t txopen(txfile &f, const char *name, char mode)
{
    f.fd = -1;
    f.eof = 0;
    f.err = 0;
    f.pos = 0;
    f.len = 0;
    f.lineno = 0;
    f.cont = 0;
    f.held = 0;
    f.at = 0;
    f.want = 0;
    int fd;
    if (mode == 'r') {
        // non-blocking so that a FIFO cannot hang the open; only regular files are read
        fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            openerr = errno;
            return 0;
        }
        struct stat st;
        bool known = fstat(fd, &st) == 0;
        if (!known || !S_ISREG(st.st_mode)) {
            openerr = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : -1;
            ::close(fd);
            return 0;
        }
        int fl = fcntl(fd, F_GETFL);
        if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    } else {
        int how = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == 'a' ? O_APPEND : O_TRUNC);
        fd = ::open(name, how, 0666);
        if (fd < 0) {
            openerr = errno;
            return 0;
        }
    }
    f.fd = fd;
    return 1;
}

bool txisopen(const txfile &f)
{
    return f.fd >= 0;
}

// refills the read buffer; false at the end of the file or on a read error
static bool refill(txfile &f)
{
    if (f.fd < 0 || f.eof) return false;
    f.at += f.len;
    f.pos = f.len = 0;
    for (;;) {
        size_t room = f.want > 0 && static_cast<size_t>(f.want) < sizeof f.buf
                          ? static_cast<size_t>(f.want)
                          : sizeof f.buf;
        ssize_t n = ::read(f.fd, f.buf, room);
        if (n > 0) {
            f.pos = 0;
            f.len = static_cast<int32_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) f.err = 1;
        f.eof = 1;
        f.pos = f.len = 0;
        return false;
    }
}

int64_t txtell(const txfile &f)
{
    return f.at + f.pos;
}

int16_t txseek(txfile &f, int64_t off)
{
    if (f.fd < 0 || off < 0 || ::lseek(f.fd, static_cast<off_t>(off), SEEK_SET) < 0) return 0;
    f.at = off;
    f.pos = f.len = 0;
    f.eof = 0;
    f.err = 0;
    f.cont = 0;
    f.held = 0;
    return 1;
}

void txunread(txfile &f, const char *line)
{
    std::strcpy(f.back, line);
    f.held = 1;
}

int16_t txline(txfile &f, char *line)
{
    int k = 0; // characters stored, line end included
    line[0] = 0;
    if (f.fd < 0) {
        f.eof = 1;
        return 0;
    }
    if (f.held) { // the counts and the position are already those after this line
        std::strcpy(line, f.back);
        f.held = 0;
        return 1;
    }
    // the whole line in the buffer, ended by LF or CR LF and with no other CR: one copy
    if (f.pos < f.len) {
        const char *s = f.buf + f.pos;
        size_t avail = static_cast<size_t>(f.len - f.pos);
        const void *nl = std::memchr(s, '\n', std::min(avail, static_cast<size_t>(linecap - 1)));
        if (nl) {
            size_t n = static_cast<size_t>(static_cast<const char *>(nl) - s); // before the LF
            const void *cr = std::memchr(s, '\r', n);
            size_t body = n;
            if (n > 0 && cr == s + n - 1) {
                body = n - 1; // CR LF
                cr = std::memchr(s, '\r', body);
            }
            if (!cr) {
                std::memcpy(line, s, body);
                line[body] = '\n';
                line[body + 1] = 0;
                f.pos += static_cast<int32_t>(n + 1);
                if (!f.cont) f.lineno++;
                f.cont = 0;
                return 1;
            }
        }
    }
    while (k < linecap - 1) {
        if (f.pos >= f.len && !refill(f)) break;
        char ch = f.buf[f.pos];
        if (ch == '\r') {
            // a CR is dropped when a LF follows it, which may lie in the next buffer
            if (f.pos + 1 >= f.len) {
                f.pos++;
                if (!refill(f)) {
                    line[k++] = '\r';
                    break;
                }
                if (f.buf[f.pos] == '\n') continue;
                line[k++] = '\r';
                continue;
            }
            if (f.buf[f.pos + 1] == '\n') {
                f.pos++;
                continue;
            }
        }
        f.pos++;
        line[k++] = ch;
        if (ch == '\n') break;
    }
    line[k] = 0;
    if (k == 0) return 0;
    if (!f.cont) f.lineno++;
    f.cont = line[k - 1] != '\n';
    return 1;
}

// writes all of n bytes; false on a failure
static bool writeall(int fd, const char *s, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        s += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int16_t txflush(txfile &f)
{
    if (f.fd < 0 || f.err) return 0;
    if (f.pos > 0) {
        if (!writeall(f.fd, f.buf, static_cast<size_t>(f.pos))) f.err = 1;
        f.pos = 0;
    }
    return f.err ? 0 : 1;
}

int16_t txwrite(txfile &f, const char *s, size_t n)
{
    if (f.fd < 0 || f.err) return 0;
    if (f.pos + n > sizeof f.buf) {
        if (!txflush(f)) return 0;
        if (n > sizeof f.buf) {
            if (!writeall(f.fd, s, n)) f.err = 1;
            return f.err ? 0 : 1;
        }
    }
    std::memcpy(f.buf + f.pos, s, n);
    f.pos += static_cast<int32_t>(n);
    return 1;
}

int16_t txclose(txfile &f)
{
    if (f.fd < 0) return 0;
    int16_t ok = 1;
    if (f.pos > 0 && !txflush(f)) ok = 0;
    if (f.err) ok = 0;
    if (::close(f.fd) != 0 && ok) ok = 0;
    f.fd = -1;
    f.pos = f.len = 0;
    f.held = 0;
    return ok;
}

int16_t txpeek(const char *name, char *line)
{
    static txfile f;
    line[0] = 0;
    if (!txopen(f, name, 'r')) return 0;
    txline(f, line);
    txclose(f);
    return 1;
}

int64_t txsize(const char *name)
{
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int16_t txexists(const char *name)
{
    struct stat st;
    return lstat(name, &st) == 0 ? 1 : 0;
}

void txremove(const char *name)
{
    ::unlink(name);
}

} // namespace tv
