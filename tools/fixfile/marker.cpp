// tools/fixfile/marker.cpp: marker lines and site names, the files beside a fix file, and a fix
// file (or a solution file) read whole with its sites
#include "tools/fixfile/fixfile.h"
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace tv::fixfile {

// ---- marker lines -----------------------------------------------------------------------------

static std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
        if (i == n) break;
        size_t start = i;
        while (i < n && text[i] != ' ' && text[i] != '\t') i++;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

static bool wholenumber(const std::string &w, long &x)
{
    const char *b = w.data(), *e = b + w.size();
    if (b != e && *b == '+') b++;
    if (b == e) return false;
    auto [p, ec] = std::from_chars(b, e, x);
    return ec == std::errc() && p == e;
}

// a word for a message: short, printable
static std::string shown(const std::string &w)
{
    std::string out;
    for (size_t i = 0; i < w.size() && i < 24; i++) {
        unsigned char c = static_cast<unsigned char>(w[i]);
        out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    if (w.size() > 24) out += "...";
    return out;
}

bool parsemarker(const std::string &text, site &s, std::string &why)
{
    std::vector<std::string> w = words(text);
    if (w.size() != 21) {
        why = "a marker line has a fix count and 20 character codes, this one " +
              std::to_string(w.size()) + (w.size() == 1 ? " word" : " words");
        return false;
    }
    long count = 0;
    if (!wholenumber(w[0], count) || count < 0 || count > 1000000000L) {
        why = "the fix count \"" + shown(w[0]) + "\" is not a whole number from 0";
        return false;
    }
    int codes[20];
    for (int k = 0; k < 20; k++) {
        long c = 0;
        // the program writes each byte of the name as a signed 8-bit value; the control
        // characters (0 to 31 and 127) are no part of a name
        if (!wholenumber(w[k + 1], c) || c < -128 || c > 127 || (c >= 0 && c < 32) || c == 127) {
            why = "character code " + std::to_string(k + 1) + " \"" + shown(w[k + 1]) +
                  "\" is not a character";
            return false;
        }
        codes[k] = static_cast<int>(c);
    }
    s.name = decodename(codes);
    s.named = true;
    s.count = count;
    return true;
}

// the length of a valid UTF-8 sequence at p (n bytes left), 0 when none starts there
static size_t utf8len(const unsigned char *p, size_t n)
{
    unsigned char c = p[0];
    size_t len;
    unsigned lo = 0x80, hi = 0xbf; // the range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0) lo = 0xa0; // no overlong forms
        if (c == 0xed) hi = 0x9f; // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    for (size_t k = 2; k < len; k++)
        if (p[k] < 0x80 || p[k] > 0xbf) return 0;
    return len;
}

std::string decodename(const int (&codes)[20])
{
    unsigned char bytes[20];
    size_t n = 20;
    for (int k = 0; k < 20; k++) bytes[k] = static_cast<unsigned char>(codes[k] & 0xff);
    while (n > 0 && bytes[n - 1] == ' ') n--;
    std::string out;
    for (size_t i = 0; i < n;) {
        size_t len = utf8len(bytes + i, n - i);
        if (len > 0) {
            out.append(reinterpret_cast<const char *>(bytes + i), len);
            i += len;
        } else { // ISO 8859-1: the byte is its code point
            out += static_cast<char>(0xc0 | (bytes[i] >> 6));
            out += static_cast<char>(0x80 | (bytes[i] & 0x3f));
            i++;
        }
    }
    return out;
}

// ---- marker files -----------------------------------------------------------------------------

// the next line of f into s without its line end (CR LF read as LF); a line longer than cap is
// cut there and flagged. false at the end of the file.
static bool getline(std::FILE *f, std::string &s, size_t cap, bool &toolong)
{
    s.clear();
    toolong = false;
    int c;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (s.size() < cap)
            s += static_cast<char>(c);
        else
            toolong = true;
    }
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return any;
}

bool readmarkers(const std::string &path, std::vector<site> &out, std::string &err)
{
    out.clear();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    std::string text;
    bool toolong = false;
    long lineno = 0, first = 0;
    bool ok = true;
    while (ok && getline(f, text, 512, toolong)) {
        lineno++;
        if (toolong) {
            err = path + ":" + std::to_string(lineno) + ": a line too long for a marker line";
            ok = false;
            break;
        }
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        // a meteorological RINEX file also ends in m
        if (lineno == 1 && text.find("RINEX VERSION / TYPE") != std::string::npos) {
            err =
                path + ":1: a RINEX file, not a marker file (name the marker file, or --no-marker)";
            ok = false;
            break;
        }
        site s;
        std::string why;
        if (!parsemarker(text, s, why)) {
            err = path + ":" + std::to_string(lineno) + ": " + why;
            ok = false;
            break;
        }
        s.first = first;
        s.line = lineno;
        first += s.count;
        out.push_back(s);
    }
    if (ok && std::ferror(f)) {
        err = path + ": the read failed after line " + std::to_string(lineno);
        ok = false;
    }
    std::fclose(f);
    return ok;
}

// ---- the files beside a fix file --------------------------------------------------------------

std::string sibling(const std::string &path, char letter)
{
    size_t slash = path.find_last_of('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (base >= path.size()) return "";
    std::string out = path;
    out.back() = letter;
    return out;
}

std::string markername(const std::string &fixpath)
{
    return sibling(fixpath, 'm');
}

std::string folder(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

char filekind(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    char buf[4096];
    size_t n = f ? std::fread(buf, 1, sizeof buf, f) : 0;
    if (f) std::fclose(f);
    // the first line that holds anything but blanks
    size_t at = 0;
    while (at < n) {
        size_t end = at;
        while (end < n && buf[end] != '\n') end++;
        std::string line(buf + at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) {
            fixrec r;
            site st;
            std::string why;
            if (line[0] == '%') return 's';
            if (parsefix(line.data(), line.size(), r, why)) return 'f';
            if (parsemarker(line, st, why)) return 'm';
            if (parsesol(defaulthead(), line.data(), line.size(), r, why)) return 's';
            break;
        }
        at = end + 1;
    }
    return path.empty() ? 0 : path.back();
}

bool filepairs(const std::vector<std::string> &files, bool nomark, std::vector<fixpair> &out,
               std::string &err)
{
    out.clear();
    if (files.empty()) {
        err = "a fix file is needed (FIXFILE [MARKERFILE])";
        return false;
    }
    bool prevsol = false; // the file before is a solution file
    for (size_t k = 0; k < files.size(); k++) {
        // a marker file follows a fix file that has none yet ("-": none, by --no-marker)
        char kind = filekind(files[k]);
        bool open = k > 0 && !prevsol && (out.back().mark.empty() || out.back().mark == "-");
        bool marker = open && kind != 'f' && kind != 's';
        if (prevsol && kind == 'm') {
            err = files[k] + " is a marker file, and " + out.back().fix +
                  " a solution file: a solution file has no marker file (its epochs are one site)";
            return false;
        }
        prevsol = kind == 's';
        if (!marker) {
            out.push_back({files[k], nomark || kind == 's' ? "-" : ""});
            continue;
        }
        if (nomark) {
            err = "a marker file and --no-marker";
            return false;
        }
        out.back().mark = files[k];
    }
    return true;
}

std::string choosemarker(const std::string &fixpath, const std::string &markpath)
{
    if (markpath == "-") return "";
    if (!markpath.empty()) return markpath;
    std::string m = markername(fixpath);
    std::error_code ec;
    // the fix file's own name ending in m is no marker file of it
    if (m.empty() || m == fixpath || !std::filesystem::is_regular_file(m, ec)) return "";
    return m;
}

std::string cutnote(const std::string &fixpath, long line)
{
    return fixpath + ":" + std::to_string(line) +
           ": the last line is cut short, as a run stopped by kill -9 leaves it: left out";
}

std::string nositeswhy(const std::string &markpath)
{
    return markpath + ": the marker file holds no site, as a run that did not end leaves it (the "
                      "program writes a site's line when the receiver leaves it or the run ends): "
                      "--no-marker reads the fixes as one site";
}

bool checkcounts(const std::string &markpath, const std::vector<site> &sites, long fixlines,
                 std::string &err)
{
    long sum = 0;
    for (const site &s : sites) {
        sum += s.count;
        if (sum > fixlines) {
            err = markpath + ":" + std::to_string(s.line) + ": the counts reach " +
                  std::to_string(sum) + " fixes here, the fix file holds " +
                  std::to_string(fixlines);
            return false;
        }
    }
    if (sum < fixlines) {
        if (sites.empty())
            err = nositeswhy(markpath);
        else
            err = markpath + ":" + std::to_string(sites.back().line) + ": the counts add up to " +
                  std::to_string(sum) + " fixes, the fix file holds " + std::to_string(fixlines);
        return false;
    }
    return true;
}

// ---- whole files ------------------------------------------------------------------------------

bool readset(const std::string &fixpath, const std::string &markpath, fixset &out, std::string &err)
{
    out = fixset();
    out.fixpath = fixpath;
    fixreader rd;
    if (!rd.open(fixpath, err)) return false;
    // a solution file's epochs are one site: it has no marker file
    out.sol = rd.sol;
    out.head = rd.head;
    out.markpath = rd.sol ? "" : choosemarker(fixpath, markpath);
    if (!out.markpath.empty() && !readmarkers(out.markpath, out.sites, err)) return false;
    fixrec r;
    int got;
    while ((got = rd.next(r, err)) > 0) {
        out.fixes.push_back(r);
        if (converged(r)) out.converged++;
    }
    if (got < 0) return false;
    out.cut = rd.cut;
    out.solcut = rd.solcut;
    long n = static_cast<long>(out.fixes.size());
    if (out.markpath.empty()) {
        out.sites.push_back({"", false, n, 0, 0});
        return true;
    }
    return checkcounts(out.markpath, out.sites, n, err);
}

} // namespace tv::fixfile
