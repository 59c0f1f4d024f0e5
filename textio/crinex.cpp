// textio/crinex.cpp: compact RINEX (CRINEX 1.0 for RINEX 2, 3.0 for RINEX 3) decoded to
// the plain text

// The compact form keeps the header as it is. Each epoch line is a text difference from the
// one before (a blank keeps the character, & writes a blank, any other character replaces it;
// an initialised line starts with & in version 1, > in version 3), with every satellite on the
// one line; the receiver clock offset follows on a line of its own; then one line per satellite
// of the epoch: its observations as integers (the value times 1000) separated by blanks, an
// empty field for a missing one, "N&value" starting an arc of differences of order N, any
// other field the N-th difference from the arc's previous values; after them, the LLI and
// signal-strength characters of the satellite as a text difference from its previous ones.
// The file is long, near 500 lines, for it is one decoder: the epoch line, the clock and every
// satellite's arcs are one state, and splitting them would spread it over several files.
#include "textio/crinex.h"
#include <array>
#include <cstring>

namespace tv {

namespace {
struct crxarc {
    int order; // differences of this order once the arc is long enough; -1 no arc
    int k;     // order reached so far
    int64_t u[10];
};

// satellites are kept by key: system letter A to Z, then the number 0 to 99 (satkey)
constexpr size_t nkeys = 26 * 100;

struct crxsat {
    std::vector<crxarc> arcs;
    std::string flags;
    uint64_t last; // serial of the last epoch it was in (0 never)
};
} // namespace

struct crxstate {
    int ver;        // 1 or 3
    bool header;    // still in the header
    std::string ep; // the last epoch line, compact form
    bool epok;      // ep holds an epoch line
    crxarc clk;
    int ntypes2;                  // RINEX 2: types of every satellite
    std::array<int, 128> ntypes3; // RINEX 3: types by system letter
    char lastsys;                 // system of the last SYS / # / OBS TYPES line
    std::vector<crxsat> sats;     // by satellite key
    uint64_t serial;              // epochs decoded
    std::string out;              // decoded lines waiting, each ended by a newline
    size_t outpos;
    bool ended;       // the compact text has ended (whole or cut)
    std::string line; // scratch
    std::string sat;  // scratch for a satellite's lines, longer than what is written in it
};

void crxfree::operator()(crxstate *c) const
{
    delete c;
}

crxstate *crxnew(int ver)
{
    crxstate *c = new crxstate();
    c->ver = ver;
    c->header = true;
    c->clk.order = -1;
    c->ntypes3.fill(0);
    c->sats.resize(nkeys);
    return c;
}

static bool fail(textstream &t, const std::string &what)
{
    t.err = what;
    t.errline = t.lineno;
    return false;
}

static int toint(std::string_view s, int &v)
{
    v = 0;
    bool any = false;
    for (char ch : s) {
        if (ch == ' ') continue;
        if (ch < '0' || ch > '9') return 0;
        v = v * 10 + (ch - '0');
        any = true;
        if (v > 100000) return 0;
    }
    return any ? 1 : 0;
}

// the observation types a header line declares (RINEX 2 and 3), for the number of fields of a
// satellite's line
static void types(crxstate &c, std::string_view l)
{
    if (l.size() < 61) return;
    std::string_view label = l.substr(60);
    int n;
    if (label.substr(0, 19) == "# / TYPES OF OBSERV") {
        if (toint(l.substr(0, 6), n)) c.ntypes2 = n;
    } else if (label.substr(0, 19) == "SYS / # / OBS TYPES") {
        if (l[0] != ' ') c.lastsys = l[0];
        if (toint(l.substr(3, 3), n) && c.lastsys > 0)
            c.ntypes3[static_cast<unsigned char>(c.lastsys) & 127] = n;
    }
}

// the text difference d applied to s
static bool textdiff(std::string &s, std::string_view d)
{
    if (s.size() < d.size()) s.resize(d.size(), ' ');
    for (size_t i = 0; i < d.size(); i++) {
        char ch = d[i];
        if (ch == ' ') continue;
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e)
            return false;
        s[i] = ch == '&' ? ' ' : ch;
    }
    return true;
}

// an integer field: an optional minus, then 1 to 18 digits
static bool number(std::string_view f, int64_t &v)
{
    size_t i = 0;
    bool neg = false;
    if (i < f.size() && f[i] == '-') neg = true, i++;
    if (i == f.size() || f.size() - i > 18) return false;
    int64_t x = 0;
    for (; i < f.size(); i++) {
        char ch = f[i];
        if (ch < '0' || ch > '9') return false;
        x = x * 10 + (ch - '0');
    }
    v = neg ? -x : x;
    return true;
}

// one field into its arc: 1 a value (v), 0 no value, -1 a field no compact line can hold
static int field(crxarc &a, std::string_view f, int64_t &v, std::string &why)
{
    if (f.empty()) {
        a.order = -1;
        return 0;
    }
    if (f.size() >= 2 && f[1] == '&') {
        if (f[0] < '0' || f[0] > '9' || !number(f.substr(2), v)) {
            why = "not an arc start: '" + std::string(f) + "'";
            return -1;
        }
        a.order = f[0] - '0';
        a.k = 0;
        a.u[0] = v;
        return 1;
    }
    int64_t d;
    if (!number(f, d)) {
        why = "not a number: '" + std::string(f) + "'";
        return -1;
    }
    if (a.order < 0) {
        why = "a difference without an arc: '" + std::string(f) + "'";
        return -1;
    }
    if (a.k < a.order) a.k++;
    a.u[a.k] = d;
    for (int j = a.k - 1; j >= 0; j--)
        if (__builtin_add_overflow(a.u[j], a.u[j + 1], &a.u[j])) {
            why = "a value out of range";
            return -1;
        }
    v = a.u[0];
    // a value beyond 18 digits cannot come from a RINEX field and would not print
    if (v > 999999999999999999 || v < -999999999999999999) {
        why = "a value out of range";
        return -1;
    }
    return 1;
}

// v / 10^dec right-aligned in width (at most 16) characters at w, as the compact form's own
// decompressor writes it: %width.decf, but with no digit before the point when the whole part
// is zero (".000", "-.920", as the RINEX writers of old did; the compact form keeps only the
// integer, so this is the text it stands for), and wider when it needs more; 16 bytes at w are
// written whatever the width: the end. Width and decimals are constants, so the divisions are
// multiplications.
template <int width, int dec> static char *fixedto(char *w, int64_t v)
{
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233"
        "34353637383940414243444546474849505152535455565758596061626364656667"
        "6869707172737475767778798081828384858687888990919293949596979899";
    static const uint64_t p10[20] = {1u,
                                     10u,
                                     100u,
                                     1000u,
                                     10000u,
                                     100000u,
                                     1000000u,
                                     10000000u,
                                     100000000u,
                                     1000000000u,
                                     10000000000u,
                                     100000000000u,
                                     1000000000000u,
                                     10000000000000u,
                                     100000000000000u,
                                     1000000000000000u,
                                     10000000000000000u,
                                     100000000000000000u,
                                     1000000000000000000u,
                                     10000000000000000000u};
    uint64_t a = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    uint64_t whole = a / p10[dec], frac = a % p10[dec];
    int nw = 0; // digits of the whole part: none when it is zero
    while (nw < 20 && whole >= p10[nw]) nw++;
    const int len = (v < 0) + nw + 1 + dec;
    char *const end = w + (len > width ? len : width);
    std::memset(w, ' ', 16);
    // from the last digit back, two at a time
    char *e = end;
    int k = dec;
    for (; k >= 2; k -= 2, frac /= 100) std::memcpy(e -= 2, pairs + 2 * (frac % 100), 2);
    if (k == 1) *--e = static_cast<char>('0' + frac);
    *--e = '.';
    for (; whole >= 100; whole /= 100) std::memcpy(e -= 2, pairs + 2 * (whole % 100), 2);
    if (whole >= 10)
        std::memcpy(e -= 2, pairs + 2 * whole, 2);
    else if (whole > 0)
        *--e = static_cast<char>('0' + whole);
    if (v < 0) *--e = '-';
    return end;
}

// fixedto appended to o
template <int width, int dec> static void fixed(std::string &o, int64_t v)
{
    char t[48];
    char *e = fixedto<width, dec>(t, v);
    o.append(t, static_cast<size_t>(e - t));
}

static void rtrim(std::string &s, size_t from)
{
    size_t e = s.size();
    while (e > from && s[e - 1] == ' ') e--;
    s.resize(e);
}

static int satkey(char sys, char d1, char d2)
{
    if (sys == ' ') sys = 'G';
    int p1 = d1 == ' ' ? 0 : d1 - '0', p2 = d2 - '0';
    if (p1 < 0 || p1 > 9 || p2 < 0 || p2 > 9 || sys < 'A' || sys > 'Z') return -1;
    return (sys - 'A') * 100 + p1 * 10 + p2;
}

// The compact text ends inside what piece was making (what: where in it; kind, first: what it
// is and its first line): that is left out, and t.cut gives the account; 0, the end
static int ended(textstream &t, const std::string &what, const char *kind, int64_t first)
{
    std::string why = what;
    if (!t.cut.empty())
        why += ", " + t.cut; // the cause: a last line without its end, a cut stream
    else
        t.cutline = t.lineno;
    t.cut = why + ": that " + kind + " (line " + std::to_string(first) +
            ") is left out, every one before it kept";
    return 0;
}

// decodes the next compact epoch (or passes a header line) into c.out: 1, 0 the end, -1 failure
static int piece(crxstate &c, textstream &t)
{
    std::string_view l;
    int r = rawline(t, l);
    if (r < 0) return r;
    if (r == 0) {
        // between epochs: a cause of its own (the epoch line itself cut) is the account
        if (!c.header && !t.cut.empty()) t.cut += ": every epoch before it kept";
        return 0;
    }
    const int64_t first = t.lineno;
    if (c.header) {
        types(c, l);
        if (l.size() >= 73 && l.substr(60, 13) == "END OF HEADER") c.header = false;
        c.out.append(l);
        c.out += '\n';
        return 1;
    }
    const bool v1 = c.ver == 1;
    const char init = v1 ? '&' : '>';
    if (!l.empty() && l[0] == init) {
        c.ep.assign(l);
        if (v1) c.ep[0] = ' ';
        c.epok = true;
    } else {
        if (!c.epok) return fail(t, "an epoch line that is neither a full one nor follows one"), -1;
        if (!textdiff(c.ep, l)) return fail(t, "a control character in an epoch line"), -1;
    }
    const size_t fpos = v1 ? 28 : 31, npos = v1 ? 29 : 32, slist = v1 ? 32 : 41;
    if (c.ep.size() < npos + 3) return fail(t, "an epoch line cut short"), -1;
    char flag = c.ep[fpos];
    int n;
    if (!toint(std::string_view(c.ep).substr(npos, 3), n))
        return fail(t, "no satellite count in the epoch line"), -1;
    if (flag >= '2' && flag <= '5') {
        // an event: its line and the header lines it announces, as they are
        c.line = c.ep;
        rtrim(c.line, 0);
        c.out += c.line;
        c.out += '\n';
        for (int k = 0; k < n; k++) {
            r = rawline(t, l);
            if (r < 0) return -1;
            if (r == 0)
                return ended(t,
                             "the file ends inside an event record (" + std::to_string(k) + " of " +
                                 std::to_string(n) + " lines)",
                             "record", first);
            types(c, l);
            c.out.append(l);
            c.out += '\n';
        }
        return 1;
    }
    if (flag != '0' && flag != '1' && flag != '6' && flag != ' ')
        return fail(t, std::string("epoch flag '") + flag + "' is not one of 0 to 6"), -1;
    if (c.ep.size() < slist + 3 * static_cast<size_t>(n))
        return fail(t, "the epoch line lists fewer satellites than its count"), -1;
    // the receiver clock offset
    r = rawline(t, l);
    if (r < 0) return -1;
    if (r == 0) return ended(t, "the file ends after an epoch line", "epoch", first);
    int64_t clk = 0;
    bool hasclk = false;
    {
        std::string why;
        int k = field(c.clk, l, clk, why);
        if (k < 0) return fail(t, "receiver clock offset: " + why), -1;
        hasclk = k == 1;
    }
    // the epoch line of the plain text
    c.line.assign(c.ep, 0, v1 ? 32 : 41);
    if (v1) {
        for (int i = 0; i < n && i < 12; i++) c.line.append(c.ep, slist + 3 * i, 3);
        if (hasclk) {
            c.line.resize(68, ' ');
            fixed<12, 9>(c.line, clk);
        }
    } else {
        rtrim(c.line, 0);
        if (hasclk) {
            c.line.resize(41, ' ');
            fixed<15, 12>(c.line, clk);
        }
    }
    c.out += c.line;
    c.out += '\n';
    if (v1)
        for (int i = 12; i < n; i += 12) {
            c.line.assign(32, ' ');
            for (int j = i; j < n && j < i + 12; j++) c.line.append(c.ep, slist + 3 * j, 3);
            c.out += c.line;
            c.out += '\n';
        }
    c.serial++;
    std::string why;
    for (int i = 0; i < n; i++) {
        size_t at = slist + 3 * static_cast<size_t>(i);
        int key = satkey(c.ep[at], c.ep[at + 1], c.ep[at + 2]);
        if (key < 0)
            return fail(t, "a satellite '" + c.ep.substr(at, 3) + "' in the epoch line"), -1;
        char sys = c.ep[at] == ' ' ? 'G' : c.ep[at];
        int nt = v1 ? c.ntypes2 : c.ntypes3[static_cast<unsigned char>(sys)];
        if (nt <= 0 || nt > 999)
            return fail(t, "no observation types for satellite " + c.ep.substr(at, 3)), -1;
        crxsat &s = c.sats[static_cast<size_t>(key)];
        if (s.last == 0 || s.last + 1 != c.serial || s.arcs.size() != static_cast<size_t>(nt)) {
            // new to the list: every arc and the flags start afresh
            s.arcs.assign(static_cast<size_t>(nt), crxarc{-1, 0, {}});
            s.flags.clear();
        }
        s.last = c.serial;
        r = rawline(t, l);
        if (r < 0) return -1;
        if (r == 0)
            return ended(t,
                         "the file ends inside an epoch (" + std::to_string(i) + " of " +
                             std::to_string(n) + " satellites)",
                         "epoch", first);
        // the fields, then the flags: each field's value (at most 20 characters) and two
        // blanks written straight into the scratch line sat, len long
        size_t need = 3 + 23 * static_cast<size_t>(nt) + 16;
        if (c.sat.size() < need) c.sat.resize(need);
        char *const w0 = c.sat.data();
        char *w = w0;
        if (!v1) std::memcpy(w, c.ep.data() + at, 3), w += 3;
        size_t p = 0;
        for (int j = 0; j < nt; j++) {
            if (v1 && j > 0 && j % 5 == 0) *w++ = '\n';
            std::string_view f;
            if (p < l.size()) {
                const char *q =
                    static_cast<const char *>(std::memchr(l.data() + p, ' ', l.size() - p));
                size_t e = q ? static_cast<size_t>(q - l.data()) : l.size();
                f = l.substr(p, e - p);
                p = e + 1;
            } else {
                p = l.size() + 1;
            }
            int64_t v = 0;
            int k = field(s.arcs[static_cast<size_t>(j)], f, v, why);
            if (k < 0)
                return fail(t, "satellite " + c.ep.substr(at, 3) + ", field " +
                                   std::to_string(j + 1) + ": " + why),
                       -1;
            if (k == 1) {
                w = fixedto<14, 3>(w, v);
            } else {
                std::memset(w, ' ', 14);
                w += 14;
            }
            w[0] = w[1] = ' ';
            w += 2;
        }
        const size_t len = static_cast<size_t>(w - w0);
        if (p < l.size()) {
            std::string_view d = l.substr(p);
            for (char ch : d)
                if (ch != ' ' && ch != '&' && (ch < '0' || ch > '9'))
                    return fail(t, "satellite " + c.ep.substr(at, 3) + ": a flag character '" +
                                       std::string(1, ch) + "'"),
                           -1;
            textdiff(s.flags, d);
        }
        // the flag characters into the two places after each value
        size_t base = v1 ? 0 : 3;
        for (int j = 0, line0 = 0; j < nt; j++) {
            if (v1 && j > 0 && j % 5 == 0) line0 += 81; // 5 fields of 16 and the newline
            size_t pos =
                base + static_cast<size_t>(line0) + 16 * static_cast<size_t>(v1 ? j % 5 : j) + 14;
            size_t fi = 2 * static_cast<size_t>(j);
            if (s.arcs[static_cast<size_t>(j)].order < 0) continue; // no value: no flags printed
            if (fi < s.flags.size()) w0[pos] = s.flags[fi];
            if (fi + 1 < s.flags.size()) w0[pos + 1] = s.flags[fi + 1];
        }
        // each printed line without its trailing blanks
        size_t start = 0;
        for (;;) {
            const void *nl = v1 ? std::memchr(w0 + start, '\n', len - start) : nullptr;
            size_t end = nl ? static_cast<size_t>(static_cast<const char *>(nl) - w0) : len;
            size_t k = end;
            while (k > start && w0[k - 1] == ' ') k--;
            c.out.append(w0 + start, k - start);
            c.out += '\n';
            if (!nl) break;
            start = end + 1;
        }
    }
    return 1;
}

// piece, with nothing of a piece that does not come whole left in c.out, and nothing read after
// the end
static int decode(crxstate &c, textstream &t)
{
    if (c.ended) return 0;
    size_t before = c.out.size();
    int r = piece(c, t);
    if (r != 1) {
        c.out.resize(before);
        c.ended = r == 0;
    }
    return r;
}

int crxline(crxstate &c, textstream &t, std::string_view &line)
{
    if (c.outpos >= c.out.size()) {
        c.out.clear();
        c.outpos = 0;
        while (c.out.empty()) {
            int r = decode(c, t);
            if (r <= 0) return r;
        }
    }
    size_t e = c.out.find('\n', c.outpos);
    line = std::string_view(c.out).substr(c.outpos, e - c.outpos);
    c.outpos = e + 1;
    return 1;
}

int crxblock(crxstate &c, textstream &t, size_t want, std::string &out,
             std::vector<std::pair<size_t, int64_t>> &marks)
{
    c.out.swap(out);
    c.out.clear();
    marks.clear();
    int r = 1;
    while (c.out.size() < want) {
        size_t before = c.out.size();
        r = decode(c, t);
        if (r <= 0) {
            c.out.resize(before);
            break;
        }
        marks.emplace_back(c.out.size(), t.lineno);
    }
    c.out.swap(out);
    return r;
}

} // namespace tv
