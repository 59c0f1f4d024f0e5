// tools/sim/antenna.cpp: the antennas of --antenna: the receiver's and the satellites'
// phase-centre offsets per frequency, the satellites' nominal attitude, and the ANTEX file that
// lists the offsets
#include "tools/sim/gnss.h"

#include <cmath>
#include <cstdio>

namespace tv::sim {

const char *const rxantenna = "TVSIMANT1       NONE";

std::string atxfreq(char sys, const sigdef &s)
{
    // the ANTEX frequency numbers: the band's number in RINEX, BeiDou's B1I as 2 and B1C as 1
    char b[8];
    std::snprintf(b, sizeof b, "%c0%c", sys, s.code[0]);
    return b;
}

// an offset that grows as the carrier's frequency falls, so that every frequency has its own
static double byfreq(const sigdef &s, double per)
{
    return (1575.42e6 - s.f0) * 1e-6 * per;
}

xyz rxpco(char sys, const sigdef &s)
{
    double k = sysno(sys) * 0.1e-3;
    return {0.6e-3 + k - byfreq(s, 2e-6), -0.4e-3 + byfreq(s, 1e-6), 0.066 + byfreq(s, 0.06e-3)};
}

xyz satpco(const gsat &s, const sigdef &sg)
{
    static const double x[5] = {0.394, -0.545, 0.150, 0.600, 0.0};
    static const double z[5] = {1.600, 2.300, 0.800, 1.100, 3.000};
    int k = sysno(s.sys);
    return {x[k], 0.0, z[k] + byfreq(sg, 0.2e-3)};
}

xyz satpcoref(const gsat &s)
{
    // the pair of the precise clocks (tools/sim/products.cpp), ionosphere-free
    int a = 0, b = 1;
    if (s.sys == 'G') a = 1, b = 2;
    if (s.sys == 'C') a = 0, b = 2;
    const std::vector<sigdef> &sg = sigsof(s.sys);
    const sigdef &sa = sg[static_cast<size_t>(a)], &sb = sg[static_cast<size_t>(b)];
    double fa = sigfreq(sa, s.fcn), fb = sigfreq(sb, s.fcn);
    double ka = fa * fa / (fa * fa - fb * fb), kb = -fb * fb / (fa * fa - fb * fb);
    xyz pa = satpco(s, sa), pb = satpco(s, sb);
    return {ka * pa.x + kb * pb.x, ka * pa.y + kb * pb.y, ka * pa.z + kb * pb.z};
}

static xyz unit(xyz a)
{
    double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / n, a.y / n, a.z / n};
}

static xyz cross(xyz a, xyz b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void bodyaxes(const gsat &s, xyz r, xyz v, xyz sun, xyz &ex, xyz &ey, xyz &ez)
{
    ez = unit({-r.x, -r.y, -r.z});
    if (s.kind == geo) {
        // orbit normal: y against the orbit's angular momentum (inertial velocity)
        const double we = 7.2921151467e-5;
        xyz vi = {v.x - we * r.y, v.y + we * r.x, v.z};
        xyz h = unit(cross(r, vi));
        ey = {-h.x, -h.y, -h.z};
    } else {
        ey = unit(cross(ez, unit({sun.x - r.x, sun.y - r.y, sun.z - r.z})));
    }
    ex = cross(ey, ez);
}

xyz bodyvec(xyz b, xyz ex, xyz ey, xyz ez)
{
    return {b.x * ex.x + b.y * ey.x + b.z * ez.x, b.x * ex.y + b.y * ey.y + b.z * ez.y,
            b.x * ex.z + b.y * ey.z + b.z * ez.z};
}

static void hl(simout &o, const std::string &t, const char *label)
{
    put(o, cli::hline(t, label));
}

// one frequency of an antenna: its offsets (mm) and a flat pattern over zen1..zen2
static void freq(simout &o, const std::string &code, xyz neu, double zen2, double dzen)
{
    char b[200];
    hl(o, "   " + code, "START OF FREQUENCY");
    std::snprintf(b, sizeof b, "%10.2f%10.2f%10.2f", neu.x * 1e3, neu.y * 1e3, neu.z * 1e3);
    hl(o, b, "NORTH / EAST / UP");
    std::string l = "   NOAZI";
    for (double z = 0; z <= zen2 + 1e-9; z += dzen) l += "    0.00";
    put(o, l);
    hl(o, "   " + code, "END OF FREQUENCY");
}

void antexfile(const gworld &w, simout &o)
{
    char b[200];
    hl(o, "     1.4            M", "ANTEX VERSION / SYST");
    hl(o, "A", "PCV TYPE / REFANT");
    hl(o, "talvex-sim: the simulated recording's antenna offsets", "COMMENT");
    hl(o, "", "END OF HEADER");
    std::snprintf(b, sizeof b, "%6d%6d%6d%6d%6d%13.7f", 2017, 1, 1, 0, 0, 0.0);
    std::string from = b;
    for (const gsat &s : w.sats) {
        const std::vector<sigdef> &sg = sigsof(s.sys);
        std::vector<std::string> codes;
        std::vector<xyz> pcos;
        for (size_t j = 0; j < sg.size(); j++) {
            std::string c = atxfreq(s.sys, sg[j]);
            bool dup = false;
            for (const std::string &d : codes) dup = dup || d == c;
            if (dup || !((s.sigs >> j) & 1u)) continue;
            codes.push_back(c);
            pcos.push_back(satpco(s, sg[j]));
        }
        hl(o, "", "START OF ANTENNA");
        std::snprintf(b, sizeof b, "%-20s%-20s%-10s%-10s", "TVSIM SATELLITE", satname(s).c_str(),
                      satname(s).c_str(), "");
        hl(o, b, "TYPE / SERIAL NO");
        hl(o, "SIMULATED           talvex-sim               0    01-JAN-17",
           "METH / BY / # / DATE");
        hl(o, "     0.0", "DAZI");
        hl(o, "     0.0  17.0   1.0", "ZEN1 / ZEN2 / DZEN");
        std::snprintf(b, sizeof b, "%6d", static_cast<int>(codes.size()));
        hl(o, b, "# OF FREQUENCIES");
        hl(o, from, "VALID FROM");
        for (size_t k = 0; k < codes.size(); k++) freq(o, codes[k], pcos[k], 17.0, 1.0);
        hl(o, "", "END OF ANTENNA");
    }
    // the receiver's: every frequency of the chosen systems
    std::vector<std::string> codes;
    std::vector<xyz> pcos;
    for (char sys : w.c->gnss.systems)
        for (const sigdef &s : sigsof(sys)) {
            std::string c = atxfreq(sys, s);
            bool dup = false;
            for (const std::string &d : codes) dup = dup || d == c;
            if (dup) continue;
            codes.push_back(c);
            pcos.push_back(rxpco(sys, s));
        }
    hl(o, "", "START OF ANTENNA");
    hl(o, rxantenna, "TYPE / SERIAL NO");
    hl(o, "SIMULATED           talvex-sim               0    01-JAN-17", "METH / BY / # / DATE");
    hl(o, "     0.0", "DAZI");
    hl(o, "     0.0  90.0   5.0", "ZEN1 / ZEN2 / DZEN");
    std::snprintf(b, sizeof b, "%6d", static_cast<int>(codes.size()));
    hl(o, b, "# OF FREQUENCIES");
    for (size_t k = 0; k < codes.size(); k++) freq(o, codes[k], pcos[k], 90.0, 5.0);
    hl(o, "", "END OF ANTENNA");
}

} // namespace tv::sim
