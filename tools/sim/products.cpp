// tools/sim/products.cpp: the truth of the satellites (orbits, clocks, time offsets, group
// delays) and the precise products made from it: an SP3-d orbit and clock file and a RINEX 3.04
// clock file
#include "tools/sim/gnss.h"

#include <cmath>
#include <cstdio>

namespace tv::sim {

static const char *kindname(const gsat &s)
{
    return s.kind == geo ? "GEO" : s.kind == igso ? "IGSO" : "MEO";
}

// the signals whose ionosphere-free code the precise clocks refer to, per system
static void refpair(char sys, int &a, int &b)
{
    a = 0, b = 1;
    if (sys == 'G') a = 1, b = 2; // C1W C2W
    if (sys == 'C') a = 0, b = 2; // C2I C6I
}

// the group delay of a satellite's ionosphere-free reference code, s
static double refdelay(const gsat &s)
{
    int a, b;
    refpair(s.sys, a, b);
    const std::vector<sigdef> &sg = sigsof(s.sys);
    double fa = sigfreq(sg[static_cast<size_t>(a)], s.fcn),
           fb = sigfreq(sg[static_cast<size_t>(b)], s.fcn);
    return (fa * fa * s.d[static_cast<size_t>(a)] - fb * fb * s.d[static_cast<size_t>(b)]) /
           (fa * fa - fb * fb);
}

// the precise clock of satellite i at GPS time t: against GPS time, of the reference code, less
// the relativistic term -2 r.v / c^2 the user adds from the orbit
static double preciseclk(gworld &w, size_t i, double t, satnow &n)
{
    const gsat &s = w.sats[i];
    n = satat(w, i, t);
    double rv = n.r.x * n.v.x + n.r.y * n.v.y + n.r.z * n.v.z;
    return n.clk + 2.0 * rv / (clight * clight) + sysfrac(*w.c, s.sys) - refdelay(s);
}

bool orbittruth(gworld &w, simout &o, std::string &err)
{
    const simcfg &c = *w.c;
    o.f.printf("# talvex-sim satellite truth of the recording %s\n"
               "# sys LETTER WHOLE FRACTION: the system's time minus GPS time, s (GLONASS: "
               "UTC(SU); BeiDou: BDT);\n"
               "#   a code or phase of the system carries -c FRACTION besides the clocks\n",
               c.rx[0].name.c_str());
    for (char sys : c.gnss.systems)
        o.f.printf("sys %c %d %.12e\n", sys, consts(sys).whole, sysfrac(c, sys));
    o.f.printf(
        "# sat NAME KIND FCN OBS=DELAY...: each signal's code group delay, s (a code is late "
        "by c times it,\n"
        "#   the phases carry none); FCN: the GLONASS frequency number (0 elsewhere)\n"
        "# bcast NAME ...: the group delays its navigation records write (GPS, QZSS: tgd; "
        "Galileo: bgd_e5a\n"
        "#   bgd_e5b; BeiDou: tgd1 tgd2; GLONASS: dtau), and ref: the group delay of the "
        "precise clocks'\n"
        "#   ionosphere-free code (C1W C2W, C1C C5Q, C2I C6I, C1C C2C, C1C C2L)\n");
    for (const gsat &s : w.sats) {
        std::string l = "sat " + satname(s) + " " + kindname(s) + " " + std::to_string(s.fcn);
        const std::vector<sigdef> &sg = sigsof(s.sys);
        char b[80];
        for (size_t j = 0; j < sg.size(); j++) {
            if (!((s.sigs >> j) & 1u)) continue;
            std::snprintf(b, sizeof b, " C%s=%.12e", sg[j].code, s.d[j]);
            l += b;
        }
        put(o, l);
        double ga = std::pow(1575.42 / 1176.45, 2), gb = std::pow(1575.42 / 1207.14, 2);
        if (s.sys == 'E')
            std::snprintf(b, sizeof b, " bgd_e5a=%.12e bgd_e5b=%.12e",
                          q19((s.d[0] - s.d[1]) / (1 - ga)), q19((s.d[0] - s.d[2]) / (1 - gb)));
        else if (s.sys == 'C')
            std::snprintf(b, sizeof b, " tgd1=%.12e tgd2=%.12e", q19(s.d[0]), q19(s.d[1]));
        else if (s.sys == 'R')
            std::snprintf(b, sizeof b, " dtau=%.12e", 0.0);
        else
            std::snprintf(b, sizeof b, " tgd=%.12e", q19(s.d[0]));
        std::string bl = "bcast " + satname(s) + b;
        std::snprintf(b, sizeof b, " ref=%.12e", refdelay(s));
        put(o, bl + b);
    }
    o.f.printf(
        "# t: GPS week and seconds of the week; x y z: the antenna phase centre, Earth-fixed "
        "at t, m;\n"
        "# vx vy vz: its velocity in that frame, m/s; clk: the satellite clock minus its "
        "system's time at t, s:\n"
        "#   the navigation records' polynomial plus rel, the relativistic term "
        "(Keplerian systems: F e sqrt(A) sin E\n"
        "#   with the system's constant; GLONASS: -2 r.v / c^2, which its records' "
        "linear clock holds)\n"
        "# week tow sat x y z vx vy vz clk rel\n");
    double step = c.gnss.orbitinterval;
    char b[256];
    for (double t = std::ceil(w.tstart / step) * step; t <= w.tend + 1e-6; t += step) {
        double f = std::floor(t / week);
        int wk = w.week0 + static_cast<int>(f);
        double tow = t - f * week;
        for (size_t i = 0; i < w.sats.size(); i++) {
            satnow n = satat(w, i, t);
            std::snprintf(b, sizeof b, "%d %.3f %s %.4f %.4f %.4f %.6f %.6f %.6f %.15e %.15e", wk,
                          tow, satname(w.sats[i]).c_str(), n.r.x, n.r.y, n.r.z, n.v.x, n.v.y, n.v.z,
                          n.clk, n.rel);
            put(o, b);
        }
    }
    err.clear();
    return true;
}

// the calendar fields of a GPS time
static stamp when(const gworld &w, double t)
{
    return mkstamp(w.sunday, std::llround(t * 1e7));
}

bool products(gworld &w, simout &sp3, simout &clk, std::string &)
{
    const simcfg &c = *w.c;
    char b[256];
    // ---- SP3-d: every satellite, four epochs beyond the recording either side ----
    double step = c.gnss.sp3interval;
    double t0 = std::floor(w.tstart / step) * step - 4 * step;
    double t1 = std::ceil(w.tend / step) * step + 4 * step;
    int nep = static_cast<int>(std::lround((t1 - t0) / step)) + 1;
    stamp s0 = when(w, t0);
    char ftype = c.gnss.systems.size() == 1 ? c.gnss.systems[0] : 'M';
    std::snprintf(b, sizeof b, "#dP%4d %2d %2d %2d %2d %11.8f %7d %-5s %-5s %-3s %-4s",
                  s0.yy + 2000, s0.mo, s0.dd, s0.hh, s0.mi, s0.sec, nep, "ORBIT", "IGS20", "FIT",
                  "SIM");
    put(sp3, b);
    double f0 = std::floor(t0 / week);
    int64_t day = w.sunday + static_cast<int64_t>(std::floor(t0 / 86400.0));
    double fday = (t0 - std::floor(t0 / 86400.0) * 86400.0) / 86400.0;
    std::snprintf(b, sizeof b, "## %4d %15.8f %14.8f %5d %15.13f", w.week0 + static_cast<int>(f0),
                  t0 - f0 * week, step, static_cast<int>(day + 40587), fday);
    put(sp3, b);
    size_t ns = w.sats.size(), lines = std::max<size_t>(5, (ns + 16) / 17);
    for (size_t l = 0; l < lines; l++) {
        std::string t = l == 0 ? "+  " : "+        ";
        if (l == 0) {
            std::snprintf(b, sizeof b, "%3d   ", static_cast<int>(ns));
            t += b;
        }
        for (size_t k = l * 17; k < l * 17 + 17; k++) t += k < ns ? satname(w.sats[k]) : "  0";
        put(sp3, t);
    }
    for (size_t l = 0; l < lines; l++) {
        std::string t = "++       ";
        for (size_t k = l * 17; k < l * 17 + 17; k++) t += k < ns ? "  2" : "  0";
        put(sp3, t);
    }
    std::snprintf(b, sizeof b, "%%c %c  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
                  ftype);
    put(sp3, b);
    put(sp3, "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc");
    put(sp3, "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000");
    put(sp3, "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000");
    put(sp3, "%i    0    0    0    0      0      0      0      0         0");
    put(sp3, "%i    0    0    0    0      0      0      0      0         0");
    put(sp3,
        "/* talvex-sim: the simulated truth; positions of the antenna phase centres, Earth-fixed");
    put(sp3,
        "/* clocks against GPS time, of each system's ionosphere-free reference code, without");
    put(sp3, "/* the relativistic term -2 r.v / c^2 (added by the user)");
    put(sp3,
        "/* references: C1W C2W, GLONASS C1C C2C, Galileo C1C C5Q, BeiDou C2I C6I, QZSS C1C C2L");
    for (int e = 0; e < nep; e++) {
        double t = t0 + e * step;
        stamp s = when(w, t);
        std::snprintf(b, sizeof b, "*  %4d %2d %2d %2d %2d %11.8f", s.yy + 2000, s.mo, s.dd, s.hh,
                      s.mi, s.sec);
        put(sp3, b);
        for (size_t i = 0; i < ns; i++) {
            satnow n;
            double ck = preciseclk(w, i, t, n);
            if (c.gnss.antenna) {
                // the centre of mass: the broadcast orbit's point less the reference offset
                xyz ex, ey, ez;
                bodyaxes(w.sats[i], n.r, n.v, sunpos(t, w.week0), ex, ey, ez);
                xyz o = bodyvec(satpcoref(w.sats[i]), ex, ey, ez);
                n.r = {n.r.x - o.x, n.r.y - o.y, n.r.z - o.z};
            }
            std::snprintf(b, sizeof b, "P%s%14.6f%14.6f%14.6f%14.6f", satname(w.sats[i]).c_str(),
                          n.r.x * 1e-3, n.r.y * 1e-3, n.r.z * 1e-3, ck * 1e6);
            put(sp3, b);
        }
    }
    put(sp3, "EOF");

    // ---- RINEX 3.04 clocks: the satellites and the static receivers ----
    std::snprintf(b, sizeof b, "%9.2f%11s%-20s%c", 3.04, "", "C", ftype);
    put(clk, cli::hline(b, "RINEX VERSION / TYPE"));
    std::snprintf(b, sizeof b, "%-20s%-20s%04d%02d%02d %02d%02d%02d UTC", "talvex-sim", "talvex",
                  c.year, c.month, c.day, c.hour, c.minute, static_cast<int>(c.second));
    put(clk, cli::hline(b, "PGM / RUN BY / DATE"));
    put(clk, cli::hline("clocks of the simulated truth, as in the SP3 file beside", "COMMENT"));
    put(clk, cli::hline("   GPS", "TIME SYSTEM ID"));
    std::snprintf(b, sizeof b, "%6d", leapsec);
    put(clk, cli::hline(b, "LEAP SECONDS"));
    std::vector<int> rxs;
    for (int r = 0; r < (c.pair ? 2 : 1); r++)
        if (c.rx[r].speed == 0.0) rxs.push_back(r);
    std::snprintf(b, sizeof b, "%6d    AR    AS", 2);
    put(clk, cli::hline(b, "# / TYPES OF DATA"));
    put(clk, cli::hline("SIM  talvex-sim simulated truth", "ANALYSIS CENTER"));
    std::snprintf(b, sizeof b, "%6d    IGS20", static_cast<int>(rxs.size()));
    put(clk, cli::hline(b, "# OF SOLN STA / TRF"));
    for (int r : rxs) {
        xyz p = geo2xyz(c.rx[r].sites[0].pos);
        std::snprintf(b, sizeof b, "%-9.9s %-20s%11lld %11lld %11lld",
                      c.rx[r].sites[0].name.c_str(), "",
                      static_cast<long long>(std::llround(p.x * 1e3)),
                      static_cast<long long>(std::llround(p.y * 1e3)),
                      static_cast<long long>(std::llround(p.z * 1e3)));
        put(clk, cli::hline(b, "SOLN STA NAME / NUM"));
    }
    std::snprintf(b, sizeof b, "%6d", static_cast<int>(ns));
    put(clk, cli::hline(b, "# OF SOLN SATS"));
    std::string prns;
    for (size_t i = 0; i < ns; i++) {
        prns += satname(w.sats[i]) + " ";
        if (i % 15 == 14 || i + 1 == ns) {
            put(clk, cli::hline(prns, "PRN LIST"));
            prns.clear();
        }
    }
    put(clk, cli::hline("", "END OF HEADER"));
    double cs = c.gnss.clkinterval;
    for (double t = std::ceil(w.tstart / cs) * cs; t <= w.tend + 1e-6; t += cs) {
        stamp s = when(w, t);
        char date[64];
        std::snprintf(date, sizeof date, "%4d %02d %02d %02d %02d %9.6f", s.yy + 2000, s.mo, s.dd,
                      s.hh, s.mi, s.sec);
        for (int r : rxs) {
            std::snprintf(b, sizeof b, "AR %-9.9s %s  1   %19.12E", c.rx[r].sites[0].name.c_str(),
                          date, rxclock(c, r, t));
            put(clk, b);
        }
        for (size_t i = 0; i < ns; i++) {
            satnow n;
            double ck = preciseclk(w, i, t, n);
            std::snprintf(b, sizeof b, "AS %-9s %s  1   %19.12E", satname(w.sats[i]).c_str(), date,
                          ck);
            put(clk, b);
        }
    }
    return true;
}

} // namespace tv::sim
