// tools/cli/outfile.cpp: output files written whole under a temporary name and renamed into
// place, alone or all of a run's together, with nothing left behind by a failure or a signal
#include "tools/cli/cli.h"
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

namespace tv::cli {

namespace fs = std::filesystem;

// The temporary files of an output NAME: ".NAME.PID.XXXXXXXX.tmp" for the new text and, while a
// set of renames is under way, ".NAME.PID.XXXXXXXX.old" for the file it replaces (a second name
// of it, to put back when a later rename fails). PID is the writing process: a file of this
// pattern whose process is gone is left over from a run that was killed.
static std::string tmpname(const fs::path &dir, const std::string &base, const char *kind)
{
    static std::random_device rd;
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%lld.%08x.%s", static_cast<long long>(ownpid()),
                  static_cast<unsigned>(rd()), kind);
    return (dir / ("." + base + tail)).string();
}

// the output name and writing process of a temporary file's name, or false when it is none
static bool tmpof(const std::string &file, std::string &base, int64_t &pid)
{
    size_t n = file.size();
    if (n < 16 || file[0] != '.') return false;
    std::string kind = file.substr(n - 4);
    if (kind != ".tmp" && kind != ".old") return false;
    // ".XXXXXXXX" before the kind, the digits of the process before that
    size_t hex = n - 4 - 9;
    if (file[hex] != '.') return false;
    for (size_t k = hex + 1; k < hex + 9; k++)
        if (!std::isxdigit(static_cast<unsigned char>(file[k]))) return false;
    size_t dot = file.rfind('.', hex - 1);
    if (dot == std::string::npos || dot < 2 || dot + 1 == hex) return false;
    pid = 0;
    for (size_t k = dot + 1; k < hex; k++) {
        if (file[k] < '0' || file[k] > '9' || pid > (int64_t(1) << 40)) return false;
        pid = pid * 10 + (file[k] - '0');
    }
    base = file.substr(1, dot - 1);
    return true;
}

// Removes the temporary files of base in dir that a process no longer alive left. The folder is
// read once per run: its left-overs are kept by output name for the outputs that follow.
static void sweep(const fs::path &dir, const std::string &base)
{
    static std::map<std::string, std::multimap<std::string, fs::path>> seen;
    std::string key = dir.empty() ? "." : dir.string();
    auto it = seen.find(key);
    if (it == seen.end()) {
        std::multimap<std::string, fs::path> stale;
        std::error_code ec;
        for (fs::directory_iterator d(key, ec), end; !ec && d != end; d.increment(ec)) {
            std::string b;
            int64_t pid;
            std::string name = d->path().filename().string();
            if (tmpof(name, b, pid) && pid != ownpid() && !pidlives(pid) && d->is_regular_file(ec))
                stale.emplace(b, d->path());
        }
        it = seen.emplace(key, std::move(stale)).first;
    }
    auto [a, b] = it->second.equal_range(base);
    for (auto k = a; k != b; ++k) {
        std::error_code ec;
        fs::remove(k->second, ec);
    }
    it->second.erase(a, b);
}

outfile::~outfile()
{
    discard();
}

bool outfile::open(const std::string &name, bool force, std::string &err,
                   const std::vector<std::string> &inputs)
{
    discard();
    path = target = name;
    error = 0;
    direct = false;
    if (name == "-") {
        // standard output through a buffer of its own, given once before anything is written to
        // it (a null buffer is ignored: 4 KiB writes), and never freed, for the stream is flushed
        // after every destructor has run
        static char outbuf[size_t(1) << 18];
        static bool given = false;
        if (!given) given = std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf) == 0;
        f = stdout;
        direct = true;
        return true;
    }
    std::error_code ec;
    fs::file_status link = fs::symlink_status(name, ec);
    fs::file_status st = fs::status(name, ec);
    bool there = fs::exists(st), dangling = fs::is_symlink(link) && !there;
    if (fs::is_directory(st)) {
        err = name + ": is a folder";
        return false;
    }
    for (const std::string &in : inputs) {
        std::error_code e2;
        if (there && fs::equivalent(name, in, e2) && !e2) {
            err = name + ": is one of the inputs (name another output)";
            return false;
        }
    }
    if (there && !fs::is_regular_file(st)) {
        // a FIFO, a device: written as it comes, never replaced by a file of ours
        f = std::fopen(name.c_str(), "wb");
        if (!f) {
            err = name + ": " + std::strerror(errno);
            return false;
        }
        direct = true;
    } else {
        if ((there || dangling) && !force) {
            err = name + ": exists already (--force replaces it)";
            return false;
        }
        if (there && fs::is_symlink(link)) {
            fs::path real = fs::canonical(name, ec);
            if (!ec) target = real.string();
        }
        fs::path t(target);
        fs::path dir = t.parent_path();
        std::string base = t.filename().string();
        sweep(dir, base);
        int why = 0;
        for (int attempt = 0; attempt < 10 && !f; attempt++) {
            tmp = tmpname(dir, base, "tmp");
            // listed before it is made (the first listing sets up the signals' clean-up): a
            // signal that comes just as it appears still removes it
            listed = tmpadd(tmp.c_str());
            f = std::fopen(tmp.c_str(), "wbx"); // x: never an existing file
            why = errno;
            if (!f) tmpdrop(listed), listed = nullptr;
            if (!f && why != EEXIST) break;
        }
        if (!f) {
            err = name + ": " + std::strerror(why);
            tmp.clear();
            return false;
        }
    }
    cache.resize(size_t(1) << 18);
    std::setvbuf(f, cache.data(), _IOFBF, cache.size());
    return true;
}

void outfile::write(const char *s, size_t n)
{
    if (!f || error) return;
    if (n > 0 && std::fwrite(s, 1, n, f) != n) error = errno ? errno : EIO;
}

void outfile::printf(const char *fmt, ...)
{
    if (!f || error) return;
    std::va_list ap;
    va_start(ap, fmt);
    if (std::vfprintf(f, fmt, ap) < 0) error = errno ? errno : EIO;
    va_end(ap);
}

// the name in messages: standard output has none
static std::string shown(const outfile &o)
{
    return o.path == "-" ? "standard output" : o.path;
}

std::string outfile::failure() const
{
    return error ? shown(*this) + ": " + std::strerror(error) : "";
}

// flushes and closes (standard output stays open): false with err when any write failed
static bool finish(outfile &o, std::string &err)
{
    if (!o.f && o.closed) {
        if (o.error) err = o.failure();
        return o.error == 0;
    }
    if (!o.f) {
        err = shown(o) + ": not open";
        return false;
    }
    errno = 0;
    if (!o.error && std::fflush(o.f) != 0) o.error = errno ? errno : EIO;
    if (!o.error && std::ferror(o.f)) o.error = EIO;
    if (o.f != stdout && std::fclose(o.f) != 0 && !o.error) o.error = errno ? errno : EIO;
    o.f = nullptr;
    if (o.error) err = o.failure();
    return o.error == 0;
}

bool outfile::close(std::string &err)
{
    bool ok = finish(*this, err);
    closed = true;
    std::vector<char>().swap(cache);
    return ok;
}

void outfile::discard()
{
    if (f && f != stdout) std::fclose(f);
    f = nullptr;
    if (!tmp.empty()) std::remove(tmp.c_str());
    tmpdrop(listed);
    listed = nullptr;
    tmp.clear();
    closed = false;
}

bool outfile::commit(std::string &err)
{
    return commitall({this}, err);
}

namespace {
// a file replaced in a set of renames: its second name, to put back should a later one fail
struct kept {
    std::string old; // "" when there was no file
    tmpnode *listed;
};
} // namespace

// a second name for the file at target (a hard link, or a copy where the file system has none)
static bool keep(const outfile &o, kept &k, std::string &err)
{
    k = {"", nullptr};
    std::error_code ec;
    fs::file_status st = fs::symlink_status(o.target, ec);
    if (!fs::is_regular_file(st) && !fs::is_symlink(st)) return true; // no file to put back
    fs::path t(o.target);
    k.old = tmpname(t.parent_path(), t.filename().string(), "old");
    k.listed = tmpadd(k.old.c_str());
    fs::create_hard_link(o.target, k.old, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(o.target, k.old, ec);
    }
    if (ec) {
        err = shown(o) +
              ": the file it replaces cannot be kept until all are written: " + ec.message();
        fs::remove(k.old, ec);
        tmpdrop(k.listed);
        k = {"", nullptr};
        return false;
    }
    return true;
}

bool commitall(const std::vector<outfile *> &outs, std::string &err)
{
    tmphold(true);
    bool ok = true;
    for (outfile *o : outs) {
        std::string why;
        if (!finish(*o, why) && ok) {
            err = why;
            ok = false;
        }
    }
    std::vector<kept> olds(outs.size(), kept{"", nullptr});
    size_t placed = 0;
    for (size_t k = 0; k < outs.size() && ok; k++)
        if (!outs[k]->direct) ok = keep(*outs[k], olds[k], err);
    for (; placed < outs.size() && ok; placed++) {
        outfile &o = *outs[placed];
        if (o.direct) continue;
        if (std::rename(o.tmp.c_str(), o.target.c_str()) != 0) {
            err = shown(o) + ": cannot be put in place: " + std::strerror(errno);
            ok = false;
            break;
        }
        o.tmp.clear();
    }
    if (!ok) {
        // the files already in place go back to what they were
        for (size_t k = 0; k < placed; k++) {
            outfile &o = *outs[k];
            if (o.direct) continue;
            if (!olds[k].old.empty())
                std::rename(olds[k].old.c_str(), o.target.c_str());
            else
                std::remove(o.target.c_str());
        }
    }
    for (size_t k = 0; k < outs.size(); k++) {
        if (!olds[k].old.empty()) std::remove(olds[k].old.c_str());
        tmpdrop(olds[k].listed);
        outs[k]->discard();
    }
    tmphold(false);
    return ok;
}

} // namespace tv::cli
