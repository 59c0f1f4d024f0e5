// positioning/epochs.cpp: observation epochs of every system and signal, from the RINEX reader
#include "positioning/positioning.h"
#include <cmath>
#include <cstring>

namespace tv::pos {

bool code2to3(char sys, std::string_view t2, char &type, char code[3])
{
    type = 0;
    if (t2.size() != 2) return false;
    char t = t2[0], band = t2[1];
    if (!std::strchr("CPLDS", t) || band < '1' || band > '8') return false;
    char attr = 0;
    switch (sys) {
    case 'G':
        if (band == '1')
            attr = t == 'P' ? 'W' : 'C';
        else if (band == '2')
            attr = t == 'C' ? 'X' : 'W';
        else if (band == '5')
            attr = 'X';
        break;
    case 'R':
        if (band == '1' || band == '2') attr = t == 'P' || (band == '2' && t != 'C') ? 'P' : 'C';
        break;
    case 'E':
        if (band == '1' || band == '5' || band == '6' || band == '7' || band == '8') attr = 'X';
        break;
    case 'S':
        if (band == '1')
            attr = 'C';
        else if (band == '5')
            attr = 'X';
        break;
    case 'J':
        if (band == '1')
            attr = 'C';
        else if (band == '2' || band == '5' || band == '6')
            attr = 'X';
        break;
    case 'C':
        if (band == '2' || band == '6' || band == '7') attr = 'I';
        break;
    }
    if (!attr) return false;
    type = t == 'P' ? 'C' : t;
    code[0] = band, code[1] = attr, code[2] = 0;
    return true;
}

bool legacygps(const obsheader &h)
{
    bool c1 = false, p2 = false;
    if (h.version < 3.0) {
        if (h.sys != 'G') return false;
        for (const std::string &t : h.types2) {
            if (t == "C1") c1 = true;
            if (t == "P2") p2 = true;
            if (t == "P1" || t == "C2" || t[1] == '5') return false;
        }
        return c1 && p2;
    }
    for (int k = 0; k < 26; k++)
        if (k != 'G' - 'A' && !h.types3[static_cast<size_t>(k)].empty()) return false;
    for (const std::string &t : h.types3['G' - 'A']) {
        if (t.size() != 3 || t[0] != 'C') continue;
        if (t == "C1C")
            c1 = true;
        else if (t[1] == '2' && (t[2] == 'W' || t[2] == 'P' || t[2] == 'Y' || t[2] == 'D'))
            p2 = true;
        else
            return false;
    }
    return c1 && p2;
}

int obsbegin(obsin &in, const std::string &path)
{
    in.path = path;
    return obsopen(in.r, path);
}

// the columns of a system's types: their letter and code
static void buildcols(obsin &in, char sys)
{
    size_t k = static_cast<size_t>(sys - 'A');
    const auto &ts = typesof(in.r.h, sys);
    auto &cs = in.cols[k];
    cs.assign(ts.size(), obsin::col{});
    for (size_t j = 0; j < ts.size(); j++) {
        const std::string &t = ts[j];
        obsin::col &c = cs[j];
        if (in.r.h.version >= 3.0) {
            if (t.size() == 3 && std::strchr("CLDS", t[0])) {
                c.type = t[0];
                c.code[0] = t[1], c.code[1] = t[2], c.code[2] = 0;
            }
        } else {
            code2to3(sys, t, c.type, c.code);
        }
    }
    in.colsof[k] = ts;
}

// a fixed-point observation value (F14.3, blanks around it): false when blank or unreadable
static bool value(const char *f, double &v)
{
    int i = 0, e = 14;
    while (i < e && f[i] == ' ') i++;
    while (e > i && f[e - 1] == ' ') e--;
    if (i == e) return false;
    bool neg = false;
    if (f[i] == '-')
        neg = true, i++;
    else if (f[i] == '+')
        i++;
    double x = 0.0, scale = 0.0;
    bool digit = false;
    for (; i < e; i++) {
        char ch = f[i];
        if (ch >= '0' && ch <= '9') {
            x = x * 10.0 + (ch - '0');
            if (scale != 0.0) scale *= 10.0;
            digit = true;
        } else if (ch == '.' && scale == 0.0) {
            scale = 1.0;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    if (scale > 1.0) x /= scale;
    v = neg ? -x : x;
    return true;
}

int obsget(obsin &in, epoch &e)
{
    obsepoch oe;
    for (;;) {
        int k = obsnext(in.r, oe);
        if (k <= 0) return k;
        if (oe.flag >= 2) {
            in.events++;
            continue;
        }
        break;
    }
    in.epochs++;
    e.t = oe.t;
    e.flag = static_cast<int16_t>(oe.flag);
    e.hasclk = oe.hasclk;
    e.clk_s = oe.clk;
    e.line = oe.line;
    e.sats.clear();
    bool checked[26] = {};
    for (const satrec &sr : oe.sats) {
        int sat = satidx(sr.sys, sr.prn);
        size_t sk = static_cast<size_t>(sr.sys - 'A');
        if (sat < 0) {
            in.other[sk]++;
            continue;
        }
        if (!checked[sk]) {
            if (in.colsof[sk] != typesof(in.r.h, sr.sys) || in.cols[sk].empty())
                buildcols(in, sr.sys);
            checked[sk] = true;
        }
        const auto &cs = in.cols[sk];
        e.sats.emplace_back();
        satobs &so = e.sats.back();
        so.sys = sr.sys;
        so.prn = sr.prn;
        so.sat = static_cast<int16_t>(sat);
        so.nsig = 0;
        int8_t ssi[maxsig];
        const char *d = oe.data.data() + sr.off;
        size_t nt =
            static_cast<size_t>(sr.ntypes) < cs.size() ? static_cast<size_t>(sr.ntypes) : cs.size();
        for (size_t j = 0; j < nt; j++) {
            const obsin::col &c = cs[j];
            if (!c.type) continue;
            const char *f = d + 16 * j;
            double v;
            if (!value(f, v) || v == 0.0) continue;
            int s = 0;
            while (s < so.nsig && std::memcmp(so.sig[s].code, c.code, 2) != 0) s++;
            if (s == so.nsig) {
                if (so.nsig == maxsig) {
                    in.dropped++;
                    continue;
                }
                so.sig[s] = sigobs{};
                std::memcpy(so.sig[s].code, c.code, 3);
                ssi[s] = 0;
                so.nsig++;
            }
            sigobs &g = so.sig[s];
            char lli = f[14], st = f[15];
            switch (c.type) {
            case 'C':
                g.P = v;
                if (st >= '1' && st <= '9' && !ssi[s]) ssi[s] = static_cast<int8_t>(st - '0');
                break;
            case 'L':
                g.L = v;
                if (lli >= '0' && lli <= '7') g.lli = static_cast<uint8_t>(lli - '0');
                if (st >= '1' && st <= '9') ssi[s] = static_cast<int8_t>(st - '0');
                break;
            case 'D':
                g.D = v;
                break;
            case 'S':
                g.S = v;
                break;
            }
        }
        for (int s = 0; s < so.nsig; s++)
            if (so.sig[s].S == 0.0 && ssi[s] > 0) so.sig[s].S = 6.0 * ssi[s] + 3.0;
        if (so.nsig == 0) e.sats.pop_back();
    }
    return 1;
}

} // namespace tv::pos
