// tools/sim/write.cpp: the text of a recording's files: header lines, navigation records, epoch
// lines and fixed-point numbers
#include "tools/sim/sim.h"
#include <cmath>
#include <cstdio>

namespace tv::sim {

void put(simout &o, std::string_view line)
{
    o.f.write(line);
    o.f.write(o.le);
}

// a header line
static void hline(simout &o, const std::string &text, const char *label)
{
    put(o, cli::hline(text, label));
}

stamp mkstamp(int64_t sunday, int64_t ticks)
{
    int64_t whole = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
    int64_t frac = ticks - whole * 10000000;
    int64_t day = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
    int64_t sod = whole - day * 86400;
    stamp s = {};
    int y, m, d;
    dayscivil(sunday + day, y, m, d);
    s.yy = y % 100, s.mo = m, s.dd = d;
    s.hh = static_cast<int>(sod / 3600), s.mi = static_cast<int>(sod % 3600 / 60);
    s.sec = static_cast<double>(sod % 60) + static_cast<double>(frac) / 1e7;
    s.tabs = static_cast<double>(whole) + static_cast<double>(frac) / 1e7;
    int64_t wsec = whole % 604800;
    if (wsec < 0) wsec += 604800;
    s.tow = static_cast<double>(wsec) + static_cast<double>(frac) / 1e7;
    return s;
}

static std::string datestr(int y, int m, int d, int hh, int mi)
{
    static const char *mon[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char b[40];
    std::snprintf(b, sizeof b, "%02d-%s-%02d %02d:%02d", d, mon[m - 1], y % 100, hh, mi);
    return b;
}

void navheader(simout &o, const simcfg &c)
{
    hline(o, "     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE");
    hline(o,
          "talvex-sim          talvex              " +
              datestr(c.year, c.month, c.day, c.hour, c.minute),
          "PGM / RUN BY / DATE");
    hline(o, "simulated broadcast ephemerides: one orbit per satellite", "COMMENT");
    if (c.atmosphere) {
        const double *coef[2] = {ionalpha, ionbeta};
        const char *label[2] = {"ION ALPHA", "ION BETA"};
        for (int k = 0; k < 2; k++) {
            std::string text = "  ";
            for (int j = 0; j < 4; j++) {
                char b[20];
                std::snprintf(b, sizeof b, "%12.4E", coef[k][j]);
                for (char *q = b; *q; q++)
                    if (*q == 'E') *q = 'D';
                text += b;
            }
            hline(o, text, label[k]);
        }
    }
    hline(o, "", "END OF HEADER");
}

void navrecord(simout &o, const eph &e, int64_t sunday)
{
    stamp s = mkstamp(sunday, static_cast<int64_t>(std::llround(e.tabs)) * 10000000);
    char b[160];
    std::snprintf(b, sizeof b, "%2d %02d%3d%3d%3d%3d%5.1f%s%s%s", e.prn, s.yy, s.mo, s.dd, s.hh,
                  s.mi, s.sec, fmtd(e.af0).c_str(), fmtd(e.af1).c_str(), fmtd(e.af2).c_str());
    put(o, b);
    double ttm = e.toe - 6000.0;
    if (ttm < 0.0) ttm += week;
    double rows[7][4] = {
        {static_cast<double>(e.iode), e.crs, e.dn, e.m0},
        {e.cuc, e.e, e.cus, e.sqrta},
        {e.toe, e.cic, e.omega0, e.cis},
        {e.i0, e.crc, e.w, e.omegadot},
        {e.idot, 1.0, static_cast<double>(e.week), 0.0},
        {e.ura, 0.0, e.tgd, static_cast<double>(e.iode)},
        {ttm, 0, 0, 0},
    };
    for (int r = 0; r < 7; r++) {
        std::string line = "   ";
        for (int k = 0; k < (r == 6 ? 1 : 4); k++) line += fmtd(rows[r][k]);
        put(o, line.c_str());
    }
}

void obsheader(simout &o, const simcfg &c, const rcvcfg &rc, xyz r0, const stamp &first)
{
    char b[128];
    hline(o, "     2.10           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    hline(o,
          "talvex-sim          talvex              " +
              datestr(c.year, c.month, c.day, c.hour, c.minute),
          "PGM / RUN BY / DATE");
    hline(o, "simulated recording; true positions in " + rc.name + ".truth", "COMMENT");
    hline(o, rc.sites[0].name, "MARKER NAME");
    hline(o, "surveyor            talvex", "OBSERVER / AGENCY");
    std::snprintf(b, sizeof b, "%-20s%-20s%s", "1", c.garmin ? "SIM GARMIN" : "SIM LEICA", "1.0");
    hline(o, b, "REC # / TYPE / VERS");
    hline(o, "1                   SIM ANTENNA", "ANT # / TYPE");
    std::snprintf(b, sizeof b, "%14.4f%14.4f%14.4f", r0.x, r0.y, r0.z);
    hline(o, b, "APPROX POSITION XYZ");
    hline(o, "        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N");
    hline(o, "     1     1", "WAVELENGTH FACT L1/2");
    hline(o, c.garmin ? "     2    C1    L1" : "     4    C1    L1    L2    P2",
          "# / TYPES OF OBSERV");
    std::snprintf(b, sizeof b, "%10.3f", c.interval);
    hline(o, b, "INTERVAL");
    std::snprintf(b, sizeof b, "%6d%6d%6d%6d%6d%13.7f     GPS", c.year, first.mo, first.dd,
                  first.hh, first.mi, first.sec);
    hline(o, b, "TIME OF FIRST OBS");
    hline(o, "", "END OF HEADER");
}

// fixed-point text of v with dec decimals, right-aligned in width characters (as %*.*f, apart
// from the rounding of exact halves); printf is the slowest part of a long recording otherwise
int putfix(char *p, int width, int dec, double v)
{
    static const int64_t pow10[] = {1,           10,           100,          1000,      10000,
                                    100000,      1000000,      10000000,     100000000, 1000000000,
                                    10000000000, 100000000000, 1000000000000};
    if (!(std::fabs(v) < 1e15 / static_cast<double>(pow10[dec])))
        return std::sprintf(p, "%*.*f", width, dec, v);
    int64_t q = std::llround(std::fabs(v) * static_cast<double>(pow10[dec]));
    char t[40];
    int n = 0;
    for (int k = 0; k < dec; k++, q /= 10) t[n++] = static_cast<char>('0' + q % 10);
    if (dec > 0) t[n++] = '.';
    do {
        t[n++] = static_cast<char>('0' + q % 10);
        q /= 10;
    } while (q > 0);
    if (std::signbit(v) && v != 0.0) t[n++] = '-';
    int len = 0;
    for (int k = n; k < width; k++) p[len++] = ' ';
    while (n > 0) p[len++] = t[--n];
    p[len] = '\0';
    return len;
}

double *navfield(eph &e, const std::string &name)
{
    struct {
        const char *name;
        double *v;
    } fs[] = {{"e", &e.e},     {"sqrta", &e.sqrta},   {"idot", &e.idot},
              {"af0", &e.af0}, {"af1", &e.af1},       {"af2", &e.af2},
              {"dn", &e.dn},   {"i0", &e.i0},         {"omegadot", &e.omegadot},
              {"m0", &e.m0},   {"omega0", &e.omega0}, {"w", &e.w},
              {"crs", &e.crs}, {"crc", &e.crc},       {"cuc", &e.cuc},
              {"cus", &e.cus}, {"cic", &e.cic},       {"cis", &e.cis},
              {"tgd", &e.tgd}, {"toe", &e.toe}};
    for (auto &f : fs)
        if (name == f.name) return f.v;
    return nullptr;
}

std::vector<std::string> obslines(const std::vector<std::string> &types, int dec, double c1,
                                  double l1, double l2, double p2, int ss)
{
    std::vector<std::string> out;
    std::string line;
    char b[48];
    for (size_t k = 0; k < types.size(); k++) {
        const std::string &t = types[k];
        bool code = t == "C1" || t == "P2";
        bool phase = t == "L1" || t == "L2";
        if (code || phase) {
            double v = t == "C1" ? c1 : t == "P2" ? p2 : t == "L1" ? l1 : l2;
            int n = putfix(b, 14, code ? dec : 3, v);
            b[n++] = ' ';
            b[n++] = phase && ss > 0 ? static_cast<char>('0' + ss) : ' ';
            line.append(b, static_cast<size_t>(n));
        } else {
            line.append(16, ' ');
        }
        if (k % 5 == 4 || k + 1 == types.size()) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
            line.clear();
        }
    }
    return out;
}

std::vector<std::string> typelines(const std::vector<std::string> &types)
{
    std::vector<std::string> out;
    char b[16];
    std::string text;
    std::snprintf(b, sizeof b, "%6zu", types.size());
    text = b;
    for (size_t k = 0; k < types.size(); k++) {
        if (k > 0 && k % 9 == 0) {
            out.push_back(cli::hline(text, "# / TYPES OF OBSERV"));
            text = "      ";
        }
        text += "    " + types[k];
    }
    out.push_back(cli::hline(text, "# / TYPES OF OBSERV"));
    return out;
}

int epochhead(char *b, size_t nb, const stamp &s, int flag, int n)
{
    return std::snprintf(b, nb, " %02d%3d%3d%3d%3d%11.7f%3d%3d", s.yy, s.mo, s.dd, s.hh, s.mi,
                         s.sec, flag, n);
}

} // namespace tv::sim
