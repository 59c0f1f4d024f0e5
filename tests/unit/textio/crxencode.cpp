// tests/unit/textio/crxencode.cpp: the compact form of a plain RINEX observation text, written
// apart from the decoder (its own arcs, keys and text differences) so that a round trip checks
// the decoder against an independent reading of the format; for the tests and the benchmarks
#include "tests/unit/textio/crxencode.h"
#include <array>
#include <cstdint>
#include <vector>

namespace {
struct arc {
    int order; // differences of this order once the arc is long enough; -1 no arc
    int k;     // order reached so far
    int64_t u[10];
};

struct sat {
    std::vector<arc> arcs;
};

constexpr size_t nkeys = 26 * 100; // system letter A to Z, then the number 0 to 99

struct state {
    arc clk = {-1, 0, {}};
    int ntypes2 = 0;                   // RINEX 2: types of every satellite
    std::array<int, 128> ntypes3 = {}; // RINEX 3: types by system letter
    char lastsys = 0;                  // system of the last SYS / # / OBS TYPES line
    std::vector<sat> sats = std::vector<sat>(nkeys);
};
} // namespace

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

// the observation types a header line declares
static void types(state &c, std::string_view l)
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

// an optional minus, then 1 to 18 digits
static bool number(std::string_view f, int64_t &v)
{
    size_t i = 0;
    bool neg = false;
    if (i < f.size() && f[i] == '-') neg = true, i++;
    if (i == f.size() || f.size() - i > 18) return false;
    int64_t x = 0;
    for (; i < f.size(); i++) {
        if (f[i] < '0' || f[i] > '9') return false;
        x = x * 10 + (f[i] - '0');
    }
    v = neg ? -x : x;
    return true;
}

// the text difference that turns o into n
static std::string textdelta(std::string_view o, std::string_view n)
{
    std::string d;
    size_t len = o.size() > n.size() ? o.size() : n.size();
    d.reserve(len);
    for (size_t i = 0; i < len; i++) {
        char a = i < o.size() ? o[i] : ' ', b = i < n.size() ? n[i] : ' ';
        d += a == b ? ' ' : b == ' ' ? '&' : b;
    }
    rtrim(d, 0);
    return d;
}

// the integer of a fixed-point field (its digits without the point): false when it is none
static bool digits(std::string_view f, int64_t &v)
{
    std::string s;
    for (char ch : f)
        if (ch != ' ' && ch != '.') s += ch;
    return !s.empty() && number(s, v);
}

// the field that makes the decoder's arc a yield v (a start when the arc is dead)
static std::string encfield(arc &a, int64_t v, int order)
{
    if (a.order < 0) {
        a.order = order, a.k = 0, a.u[0] = v;
        return std::to_string(order) + "&" + std::to_string(v);
    }
    int k = a.k < a.order ? a.k + 1 : a.k;
    int64_t u[10];
    u[0] = v;
    for (int j = 0; j < k; j++) u[j + 1] = u[j] - a.u[j];
    for (int j = 0; j <= k; j++) a.u[j] = u[j];
    a.k = k;
    return std::to_string(u[k]);
}

std::string crxencode(std::string_view rinex)
{
    std::vector<std::string_view> lines;
    for (size_t p = 0; p < rinex.size();) {
        size_t e = rinex.find('\n', p);
        if (e == std::string_view::npos) e = rinex.size();
        std::string_view l = rinex.substr(p, e - p);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        p = e + 1;
    }
    if (lines.empty() || lines[0].size() < 21) return "";
    bool v3 = lines[0].substr(0, 9).find('3') != std::string_view::npos ||
              lines[0].substr(0, 9).find('4') != std::string_view::npos;
    state st;
    state *c = &st;
    std::string out = v3 ? "3.0                 COMPACT RINEX FORMAT                    "
                           "CRINEX VERS   / TYPE\n"
                         : "1.0                 COMPACT RINEX FORMAT                    "
                           "CRINEX VERS   / TYPE\n";
    out += "talvex                                                      CRINEX PROG / DATE\n";
    size_t i = 0;
    for (; i < lines.size(); i++) {
        types(st, lines[i]);
        out.append(lines[i]);
        out += '\n';
        if (lines[i].size() >= 73 && lines[i].substr(60, 13) == "END OF HEADER") break;
    }
    if (i == lines.size()) return "";
    i++;
    std::string prevep;
    std::vector<std::string> prevflags(nkeys);
    std::vector<uint64_t> last(nkeys, 0);
    uint64_t serial = 0;
    const size_t fpos = v3 ? 31 : 28, npos = v3 ? 32 : 29;
    while (i < lines.size()) {
        std::string_view l = lines[i];
        if (l.empty() && i + 1 == lines.size()) break;
        if (l.size() < npos + 1) return "";
        int n;
        if (!toint(l.substr(npos, 3), n)) return "";
        char flag = l[fpos];
        if (flag >= '2' && flag <= '5') {
            std::string e(l);
            if (!v3) e[0] = '&';
            out += e + "\n";
            for (int k = 0; k < n && i + 1 + k < lines.size(); k++) {
                types(st, lines[i + 1 + k]);
                out.append(lines[i + 1 + k]);
                out += '\n';
            }
            i += 1 + static_cast<size_t>(n);
            prevep.clear();
            continue;
        }
        // the compact epoch line: the fields, then every satellite
        std::string ep(l.substr(0, v3 ? 41 : 32));
        ep.resize(v3 ? 41 : 32, ' ');
        std::string clock(l.size() > (v3 ? 41u : 68u) ? l.substr(v3 ? 41 : 68) : "");
        std::vector<std::string> ids;
        size_t next = i + 1;
        if (!v3) {
            std::string_view sl = l.substr(32, l.size() > 68 ? 36 : l.size() - 32);
            for (int k = 0; k < n; k++) {
                if (k > 0 && k % 12 == 0) {
                    if (next >= lines.size()) return "";
                    sl = lines[next++].substr(32);
                }
                size_t at = 3 * static_cast<size_t>(k % 12);
                if (sl.size() < at + 3) return "";
                ids.emplace_back(sl.substr(at, 3));
            }
        } else {
            for (int k = 0; k < n; k++) {
                if (next + static_cast<size_t>(k) >= lines.size()) return "";
                ids.emplace_back(lines[next + static_cast<size_t>(k)].substr(0, 3));
            }
        }
        for (auto &s : ids) ep += s;
        if (prevep.empty()) {
            std::string e = ep;
            if (!v3) e[0] = '&';
            rtrim(e, 0);
            out += e + "\n";
        } else {
            out += textdelta(prevep, ep) + "\n";
        }
        prevep = ep;
        int64_t cv;
        bool hasclk = false;
        for (char ch : clock) hasclk = hasclk || (ch != ' ');
        if (hasclk && digits(clock, cv))
            out += encfield(c->clk, cv, 2);
        else
            c->clk.order = -1;
        out += '\n';
        serial++;
        for (int k = 0; k < n; k++) {
            const std::string &id = ids[static_cast<size_t>(k)];
            int key = satkey(id[0], id[1], id[2]);
            if (key < 0) return "";
            char sys = id[0] == ' ' ? 'G' : id[0];
            int nt = v3 ? c->ntypes3[static_cast<unsigned char>(sys)] : c->ntypes2;
            if (nt <= 0) return "";
            // the satellite's fields, 16 characters each
            std::string rec;
            if (v3) {
                std::string_view dl = lines[next++];
                rec.assign(dl.substr(3));
            } else {
                for (int j = 0; j < nt; j += 5) {
                    if (next >= lines.size()) return "";
                    std::string part(lines[next++]);
                    part.resize(80, ' ');
                    rec += part;
                }
            }
            rec.resize(16 * static_cast<size_t>(nt), ' ');
            sat &s = c->sats[static_cast<size_t>(key)];
            // new to the list, or its count of types changed by an event record: every arc and
            // the flags start afresh (as the decoder takes it)
            if (last[static_cast<size_t>(key)] == 0 ||
                last[static_cast<size_t>(key)] + 1 != serial ||
                s.arcs.size() != static_cast<size_t>(nt)) {
                s.arcs.assign(static_cast<size_t>(nt), arc{-1, 0, {}});
                prevflags[static_cast<size_t>(key)].clear();
            }
            last[static_cast<size_t>(key)] = serial;
            std::string dl, flags;
            for (int j = 0; j < nt; j++) {
                std::string_view f = std::string_view(rec).substr(16 * static_cast<size_t>(j), 16);
                if (j > 0) dl += ' ';
                int64_t v;
                bool blank = f.substr(0, 14).find_first_not_of(' ') == std::string_view::npos;
                if (blank) {
                    s.arcs[static_cast<size_t>(j)].order = -1;
                } else {
                    if (!digits(f.substr(0, 14), v)) return "";
                    dl += encfield(s.arcs[static_cast<size_t>(j)], v, 3);
                }
                flags += f[14];
                flags += f[15];
            }
            std::string d = textdelta(prevflags[static_cast<size_t>(key)], flags);
            prevflags[static_cast<size_t>(key)] = flags;
            if (!d.empty())
                dl += " " + d;
            else
                rtrim(dl, 0);
            out += dl + "\n";
        }
        i = next;
    }
    return out;
}
