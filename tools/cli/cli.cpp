// tools/cli/cli.cpp: option parsing, number parsing, messages and whole-or-nothing output files
#include "tools/cli/cli.h"
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <random>

namespace tvcli {

// ---- options ----------------------------------------------------------------------------------

static int findlong(const std::vector<optdef> &defs, const std::string &name)
{
    for (size_t k = 0; k < defs.size(); k++)
        if (name == defs[k].lng) return static_cast<int>(k);
    return -1;
}

static int findshort(const std::vector<optdef> &defs, char c)
{
    for (size_t k = 0; k < defs.size(); k++)
        if (defs[k].shrt && c == defs[k].shrt) return static_cast<int>(k);
    return -1;
}

// the arguments of option k that follow in argv from i (one, or three numbers for onethree);
// i is left at the last word taken
static bool takeargs(int argc, const char *const *argv, int &i, const optdef &d, optval &v,
                     const std::string &shown, std::string &err)
{
    if (i + 1 >= argc) {
        err = "option " + shown + " needs an argument";
        return false;
    }
    if (d.args == onethree && i + 3 < argc) {
        double x;
        bool three = true;
        for (int k = 1; k <= 3; k++) three = three && number(argv[i + k], x);
        if (three) {
            for (int k = 1; k <= 3; k++) v.args.push_back(argv[i + k]);
            i += 3;
            return true;
        }
    }
    v.args.push_back(argv[++i]);
    return true;
}

bool parseopts(int argc, const char *const *argv, const std::vector<optdef> &defs,
               std::vector<optval> &opts, std::vector<std::string> &operands, std::string &err)
{
    bool ended = false;
    for (int i = 1; i < argc; i++) {
        std::string w = argv[i];
        if (ended || w.size() < 2 || w[0] != '-') {
            operands.push_back(w);
            continue;
        }
        if (w == "--") {
            ended = true;
            continue;
        }
        if (w[1] == '-') {
            // --name, --name=value
            size_t eq = w.find('=');
            std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            int k = findlong(defs, name);
            if (k < 0) {
                err = "unknown option --" + name;
                return false;
            }
            optval v = {k, {}};
            if (eq != std::string::npos) {
                if (defs[k].args == none) {
                    err = "option --" + name + " takes no argument";
                    return false;
                }
                v.args.push_back(w.substr(eq + 1));
            } else if (defs[k].args != none &&
                       !takeargs(argc, argv, i, defs[k], v, "--" + name, err)) {
                return false;
            }
            opts.push_back(v);
            continue;
        }
        // -x, -xVALUE, -xyz (switches bundled)
        for (size_t p = 1; p < w.size(); p++) {
            int k = findshort(defs, w[p]);
            if (k < 0) {
                err = std::string("unknown option -") + w[p];
                return false;
            }
            optval v = {k, {}};
            if (defs[k].args != none) {
                if (p + 1 < w.size()) {
                    v.args.push_back(w.substr(p + 1));
                } else if (!takeargs(argc, argv, i, defs[k], v, std::string("-") + w[p], err)) {
                    return false;
                }
                opts.push_back(v);
                break;
            }
            opts.push_back(v);
        }
    }
    return true;
}

// ---- numbers ----------------------------------------------------------------------------------

bool number(const std::string &s, double &x)
{
    const char *b = s.data(), *e = b + s.size();
    if (b != e && *b == '+') b++; // a sign the parser itself does not take
    if (b == e) return false;
    double v = 0.0;
    auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
    if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
    x = v;
    return true;
}

bool integer(const std::string &s, long &x)
{
    const char *b = s.data(), *e = b + s.size();
    if (b != e && *b == '+') b++;
    if (b == e) return false;
    long v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return false;
    x = v;
    return true;
}

// ---- messages ---------------------------------------------------------------------------------

std::string xmltext(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string jsontext(const std::string &s)
{
    std::string out = "\"";
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

void say(const char *name, const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", name, text.c_str());
}

int wrong(const char *name, const std::string &text)
{
    say(name, text + " (try --help)");
    return 2;
}

int failed(const char *name, const std::string &text)
{
    say(name, text);
    return 1;
}

// ---- output files -----------------------------------------------------------------------------

outfile::~outfile()
{
    discard();
}

bool outfile::open(const std::string &name, bool force, std::string &err)
{
    namespace fs = std::filesystem;
    discard();
    path = name;
    failed = false;
    if (name == "-") {
        f = stdout;
        return true;
    }
    std::error_code ec;
    fs::file_status st = fs::status(name, ec);
    if (fs::is_directory(st)) {
        err = name + ": is a folder";
        return false;
    }
    if (fs::exists(st) && !force) {
        err = name + ": exists already (--force replaces it)";
        return false;
    }
    // the temporary name in the same folder, so that the rename never crosses file systems
    fs::path p(name);
    fs::path dir = p.parent_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 10 && !f; attempt++) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
        fs::path t = dir / ("." + p.filename().string() + suffix);
        tmp = t.string();
        f = std::fopen(tmp.c_str(), "wbx"); // x: never an existing file
        if (!f && errno != EEXIST) break;
    }
    if (!f) {
        err = name + ": cannot be written (" + std::strerror(errno) + ")";
        tmp.clear();
        return false;
    }
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return true;
}

void outfile::write(const char *s, size_t n)
{
    if (!f || failed) return;
    if (n > 0 && std::fwrite(s, 1, n, f) != n) failed = true;
}

void outfile::printf(const char *fmt, ...)
{
    if (!f || failed) return;
    std::va_list ap;
    va_start(ap, fmt);
    if (std::vfprintf(f, fmt, ap) < 0) failed = true;
    va_end(ap);
}

bool outfile::commit(std::string &err)
{
    if (!f) {
        err = path + ": not open";
        return false;
    }
    if (tmp.empty()) { // standard output
        bool ok = std::fflush(f) == 0 && !std::ferror(f) && !failed;
        f = nullptr;
        if (!ok) err = "standard output: the write failed";
        return ok;
    }
    bool ok = !failed && std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    f = nullptr;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) {
        tmp.clear();
        return true;
    }
    err = path + (ok ? ": cannot be renamed into place (" : ": the write failed (") +
          std::strerror(errno) + ")";
    std::remove(tmp.c_str());
    tmp.clear();
    return false;
}

void outfile::discard()
{
    if (f && !tmp.empty()) std::fclose(f);
    f = nullptr;
    if (!tmp.empty()) std::remove(tmp.c_str());
    tmp.clear();
}

} // namespace tvcli
