// tools/fixfile/fixline.cpp: fix lines, and the streamed reader of a fix file or a solution file
#include "tools/fixfile/fixfile.h"
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tv::fixfile {

// a fix line is short (about 75 characters; 2047 at most however large its values); a longer
// line is refused before it can make the reader's memory grow
static constexpr size_t maxline = 4096;

// Indexed by a field's position on the line, so this order must match the line's and the positions
// in realat and intat below.
static const char *const fieldnames[12] = {"latitude", "longitude", "height", "time of week",
                                           "hour",     "minute",    "second", "GDOP",
                                           "PRN 1",    "PRN 2",     "PRN 3",  "PRN 4"};

// a field's text for a message: at most 24 characters, anything unprintable as '?'
static std::string shown(const char *s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && i < 24; i++) {
        // As unsigned char, bytes from 128 up compare above 126 and become '?' whether or not
        // plain char is signed.
        unsigned char c = static_cast<unsigned char>(s[i]);
        out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    if (n > 24) out += "...";
    return out;
}

static bool isnantext(const char *s, size_t n)
{
    if (n > 0 && (*s == '-' || *s == '+')) s++, n--;
    // Setting bit 0x20 folds ASCII letters to lower case, so "-NaN" loses its sign and matches as
    // "nan".
    return n == 3 && (s[0] | 0x20) == 'n' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'n';
}

// a decimal number filling the field: 1 a finite number, 2 nan (when allowed), 0 neither
static int realfield(const char *s, size_t n, bool nanok, double &x)
{
    if (nanok && isnantext(s, n)) {
        x = std::nan("");
        return 2;
    }
    const char *b = s, *e = s + n;
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here; a "+"
    // alone then leaves nothing and is refused.
    if (b != e && *b == '+') b++;
    if (b == e) return 0;
    auto [p, ec] = std::from_chars(b, e, x, std::chars_format::general);
    // p must reach the end, or "12x" would pass as 12. The isfinite test refuses "inf", and also
    // "nan" in a field where it is not allowed.
    if (ec != std::errc() || p != e || !std::isfinite(x)) return 0;
    return 1;
}

static bool intfield(const char *s, size_t n, long &x)
{
    const char *b = s, *e = s + n;
    if (b != e && *b == '+') b++;
    if (b == e) return false;
    auto [p, ec] = std::from_chars(b, e, x);
    // "3.0" is refused, since parsing stops at the point; a value too large for long fails through
    // ec.
    return ec == std::errc() && p == e;
}

bool parsefix(const char *text, size_t n, fixrec &r, std::string &why)
{
    r.s = {};
    const char *fs[12];
    size_t fl[12];
    int count = 0;
    for (size_t i = 0; i < n;) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
        if (i == n) break;
        size_t start = i;
        while (i < n && text[i] != ' ' && text[i] != '\t') i++;
        if (count < 12) fs[count] = text + start, fl[count] = i - start;
        count++;
    }
    if (count != 12) {
        why = std::to_string(count) + (count == 1 ? " field" : " fields") + ", a fix line has 12";
        return false;
    }
    // the real fields with their ranges: anything outside is no value the program writes
    struct {
        double *to;
        bool nanok;
        double lo, hi;
    } reals[5] = {{&r.lat, true, -90.0, 90.0},
                  {&r.lon, true, -180.0, 180.0},
                  {&r.h, true, -1e8, 1e8},
                  {&r.t, false, 0.0, 604800.0},
                  {&r.gdop, true, 0.0, 1e12}};
    const int realat[5] = {0, 1, 2, 3, 7};
    for (int k = 0; k < 5; k++) {
        int at = realat[k];
        double x = 0.0;
        int got = realfield(fs[at], fl[at], reals[k].nanok, x);
        if (got == 0) {
            why =
                std::string(fieldnames[at]) + " \"" + shown(fs[at], fl[at]) + "\" is not a number";
            return false;
        }
        if (got == 1 && (x < reals[k].lo || x > reals[k].hi)) {
            char range[96];
            std::snprintf(range, sizeof range, " is outside %g to %g", reals[k].lo, reals[k].hi);
            why = std::string(fieldnames[at]) + " " + shown(fs[at], fl[at]) + range;
            return false;
        }
        *reals[k].to = x;
    }
    struct {
        int *to;
        long lo, hi;
    } ints[7] = {{&r.hh, 0, 23},     {&r.mm, 0, 59},     {&r.ss, 0, 60},    {&r.prn[0], 0, 99},
                 {&r.prn[1], 0, 99}, {&r.prn[2], 0, 99}, {&r.prn[3], 0, 99}};
    const int intat[7] = {4, 5, 6, 8, 9, 10, 11};
    for (int k = 0; k < 7; k++) {
        int at = intat[k];
        long x = 0;
        if (!intfield(fs[at], fl[at], x)) {
            why = std::string(fieldnames[at]) + " \"" + shown(fs[at], fl[at]) +
                  "\" is not a whole number";
            return false;
        }
        if (x < ints[k].lo || x > ints[k].hi) {
            why = std::string(fieldnames[at]) + " " + shown(fs[at], fl[at]) + " is outside " +
                  std::to_string(ints[k].lo) + " to " + std::to_string(ints[k].hi);
            return false;
        }
        *ints[k].to = static_cast<int>(x);
    }
    return true;
}

// ---- the reader -------------------------------------------------------------------------------

fixreader::~fixreader()
{
    if (f) std::fclose(f);
}

bool fixreader::open(const std::string &name, std::string &err)
{
    if (f) std::fclose(f);
    path = name;
    f = std::fopen(name.c_str(), "rb");
    pos = len = 0;
    offset = 0;
    eof = false;
    lineno = fixes = 0;
    sol = false;
    head = solhead();
    cut = 0;
    solcut.clear();
    if (!f) {
        err = name + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    return sniff(err);
}

// a solution file's header: the lines up to its first epoch line, each of "%" (or blank); a
// file whose first line is neither a fix line nor a "%" line but an epoch line of the default
// layout is a solution file without header. The reader is left at the first line after the
// header.
bool fixreader::sniff(std::string &err)
{
    char *got;
    char text[maxline + 2];
    long at = 0, n = 0, after = 0, afterline = 0;
    bool any = false; // a line that is not blank was met
    while ((got = std::fgets(text, sizeof text, f)) != nullptr) {
        size_t len0 = std::strlen(text);
        bool ended = len0 > 0 && text[len0 - 1] == '\n';
        n++;
        at += static_cast<long>(len0);
        std::string l(text, len0 - (ended ? 1 : 0));
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!ended && len0 == sizeof text - 1) break; // a long line: the reading says so
        if (l.find_first_not_of(" \t") == std::string::npos) {
            after = at, afterline = n;
            continue;
        }
        if (l[0] == '%') {
            if (!any) sol = true, head = defaulthead();
            any = true;
            if (!sol) break;
            std::string why;
            if (!parsesolhead(l, head, why)) {
                err = path + ":" + std::to_string(n) + ": " + why;
                return false;
            }
            if (head.columns && head.columnline == 0) head.columnline = n;
            after = at, afterline = n;
            continue;
        }
        if (!any) {
            // the first line of the file that holds anything
            fixrec r;
            std::string why;
            solhead d = defaulthead();
            if (!parsefix(l.data(), l.size(), r, why) && parsesol(d, l.data(), l.size(), r, why))
                sol = true, head = d;
        }
        break;
    }
    if (std::ferror(f)) {
        err = path + ": the read failed after line " + std::to_string(n);
        return false;
    }
    // back to the first line after the header (the start for a fix file)
    if (!sol) after = afterline = 0;
    if (std::fseek(f, after, SEEK_SET) != 0) {
        err = path + ": cannot be read again from the start";
        return false;
    }
    offset = after;
    lineno = afterline;
    return true;
}

bool fixreader::fill()
{
    if (eof || !f) return false;
    pos = 0;
    // Overwrites the whole buffer, so it may be called only once pos has reached len. A length of
    // 0 means end of file or a read error; next tells them apart with ferror.
    len = std::fread(buf, 1, sizeof buf, f);
    if (len == 0) eof = true;
    return len > 0;
}

// the start of a fix line: fewer than its twelve fields, each but the last a whole number, the
// last the start of one (a line a write ended part-way)
static bool cutfix(const std::string &line)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') j++;
        if (j > i) w.push_back(line.substr(i, j - i));
        i = j;
    }
    if (w.empty() || w.size() >= 12) return false;
    for (size_t k = 0; k + 1 < w.size(); k++) {
        char *end = nullptr;
        std::strtod(w[k].c_str(), &end);
        if (*end || w[k] == "-nan") return false;
    }
    return w.back().find_first_not_of("0123456789+-.enan") == std::string::npos;
}

int fixreader::next(fixrec &r, std::string &err)
{
    for (;;) {
        line.clear();
        bool any = false, ended = false;
        while (!ended) {
            if (pos == len && !fill()) break;
            const char *s = buf + pos;
            size_t avail = len - pos;
            const char *nl = static_cast<const char *>(std::memchr(s, '\n', avail));
            size_t take = nl ? static_cast<size_t>(nl - s) : avail;
            if (line.size() + take > maxline) {
                err = path + ":" + std::to_string(lineno + 1) + ": a line longer than " +
                      std::to_string(maxline) +
                      (sol ? " characters is no epoch line" : " characters is no fix line");
                return -1;
            }
            line.append(s, take);
            pos += take + (nl ? 1 : 0);
            offset += static_cast<long>(take + (nl ? 1 : 0));
            any = true;
            ended = nl != nullptr;
        }
        if (!any) {
            if (f && std::ferror(f)) {
                err = path + ": the read failed after line " + std::to_string(lineno);
                return -1;
            }
            return 0;
        }
        lineno++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::string why;
        if (sol) {
            if (line[0] == '%') continue; // a note among the epochs
            if (!ended) {
                // talvex-pos and the peer end every line: one without its end was cut while
                // it was written, and a value in it may have lost digits
                solcut = path + ":" + std::to_string(lineno) +
                         ": the last line has no line end, as a run stopped while writing leaves "
                         "it: that epoch is left out, every one before it kept";
                eof = true, pos = len = 0;
                return 0;
            }
            if (!parsesol(head, line.data(), line.size(), r, why)) {
                err = path + ":" + std::to_string(lineno) + ": " + why;
                return -1;
            }
        } else if (!parsefix(line.data(), line.size(), r, why)) {
            // every fix line begins with its line end and the file ends without one: a last line
            // that is no fix line is one a write ended part-way
            if (!ended && (!f || !std::ferror(f)) && cutfix(line)) {
                cut = lineno;
                return 0;
            }
            err = path + ":" + std::to_string(lineno) + ": " + why;
            return -1;
        }
        r.line = lineno;
        fixes++;
        return 1;
    }
}

fixreader::mark fixreader::tell() const
{
    // offset is the place of the next unread byte; the position of f itself may be up to a buffer
    // further on.
    return {offset, lineno, fixes};
}

bool fixreader::seek(const mark &m)
{
    if (!f || std::fseek(f, m.offset, SEEK_SET) != 0) return false;
    // Drops the buffered bytes, which belong to the old place, so the next read fills from
    // m.offset. Restoring fixes as well keeps a replay in walk from counting lines twice before
    // checkcounts sees the total.
    pos = len = 0;
    eof = false;
    offset = m.offset;
    lineno = m.lineno;
    fixes = m.fixes;
    return true;
}

} // namespace tv::fixfile
