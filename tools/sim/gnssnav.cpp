// tools/sim/gnssnav.cpp: the multi-system recording's RINEX 3 and 4 headers and navigation
// records: GPS and QZSS LNAV, Galileo I/NAV and F/NAV, BeiDou D1 and D2, GLONASS FDMA
#include "tools/sim/gnss.h"

#include <cmath>
#include <cstdio>

namespace tv::sim {

std::string navdate(int64_t sunday, double t)
{
    stamp s = mkstamp(sunday, std::llround(t) * 10000000);
    char b[40];
    std::snprintf(b, sizeof b, "%04d %02d %02d %02d %02d %02d", s.yy + 2000, s.mo, s.dd, s.hh, s.mi,
                  static_cast<int>(s.sec));
    return b;
}

static void hl(simout &o, const std::string &text, const char *label)
{
    put(o, cli::hline(text, label));
}

static std::string pgmline(const gworld &w)
{
    const simcfg &c = *w.c;
    char b[80];
    std::snprintf(b, sizeof b, "%-20s%-20s%04d%02d%02d %02d%02d%02d UTC", "talvex-sim", "talvex",
                  c.year, c.month, c.day, c.hour, c.minute, static_cast<int>(c.second));
    return b;
}

static bool v4(const gworld &w)
{
    return w.c->gnss.version >= 4.0;
}

void obsheader3(const gworld &w, simout &o, int r, xyz r0)
{
    const simcfg &c = *w.c;
    char b[128];
    std::snprintf(b, sizeof b, "%9.2f%11s%-20s%c", c.gnss.version, "", "OBSERVATION DATA",
                  c.gnss.systems.size() == 1 ? c.gnss.systems[0] : 'M');
    hl(o, b, "RINEX VERSION / TYPE");
    hl(o, pgmline(w), "PGM / RUN BY / DATE");
    hl(o, "simulated recording; true positions in " + c.rx[r].name + ".truth", "COMMENT");
    hl(o, c.rx[r].sites[0].name, "MARKER NAME");
    hl(o, c.rx[r].speed != 0.0 ? "NON_GEODETIC" : "GEODETIC", "MARKER TYPE");
    hl(o, "surveyor            talvex", "OBSERVER / AGENCY");
    hl(o, "1                   SIM GNSS            1.0", "REC # / TYPE / VERS");
    hl(o,
       std::string("1                   ") + (c.gnss.antenna ? rxantenna : "SIM ANTENNA     NONE"),
       "ANT # / TYPE");
    std::snprintf(b, sizeof b, "%14.4f%14.4f%14.4f", r0.x, r0.y, r0.z);
    hl(o, b, "APPROX POSITION XYZ");
    std::snprintf(b, sizeof b, "%14.4f%14.4f%14.4f", c.gnss.antenna ? c.gnss.antheight : 0.0, 0.0,
                  0.0);
    hl(o, b, "ANTENNA: DELTA H/E/N");
    for (char sys : c.gnss.systems) {
        std::vector<std::string> types;
        for (const sigdef &s : sigsof(sys))
            for (char k : std::string(s.nophase ? "CS" : "CLDS"))
                types.push_back(k + std::string(s.code));
        std::snprintf(b, sizeof b, "%c  %3d", sys, static_cast<int>(types.size()));
        std::string l = b;
        for (size_t k = 0; k < types.size(); k++) {
            if (k > 0 && k % 13 == 0) {
                hl(o, l, "SYS / # / OBS TYPES");
                l = "      ";
            }
            l += " " + types[k];
        }
        hl(o, l, "SYS / # / OBS TYPES");
    }
    hl(o, "DBHZ", "SIGNAL STRENGTH UNIT");
    std::snprintf(b, sizeof b, "%10.3f", c.interval);
    hl(o, b, "INTERVAL");
    stamp f = mkstamp(w.sunday, std::llround((w.tstart + c.rx[r].tagoff) * 1e7));
    std::snprintf(b, sizeof b, "%6d%6d%6d%6d%6d%13.7f     GPS", f.yy + 2000, f.mo, f.dd, f.hh, f.mi,
                  f.sec);
    hl(o, b, "TIME OF FIRST OBS");
    // the phases carry no quarter-cycle shifts: every phase type with a correction of zero
    for (char sys : c.gnss.systems)
        for (const sigdef &s : sigsof(sys)) {
            if (s.nophase) continue;
            std::snprintf(b, sizeof b, "%c L%s  0.00000", sys, s.code);
            hl(o, b, "SYS / PHASE SHIFT");
        }
    if (c.gnss.systems.find('R') != std::string::npos) {
        std::vector<const gsat *> glo;
        for (const gsat &s : w.sats)
            if (s.sys == 'R') glo.push_back(&s);
        std::snprintf(b, sizeof b, "%3d ", static_cast<int>(glo.size()));
        std::string l = b;
        for (size_t k = 0; k < glo.size(); k++) {
            if (k > 0 && k % 8 == 0) {
                hl(o, l, "GLONASS SLOT / FRQ #");
                l = "    ";
            }
            std::snprintf(b, sizeof b, "R%02d %2d ", glo[k]->prn, glo[k]->fcn);
            l += b;
        }
        hl(o, l, "GLONASS SLOT / FRQ #");
        hl(o, " C1C    0.000 C1P    0.000 C2C    0.000 C2P    0.000", "GLONASS COD/PHS/BIS");
    }
    std::snprintf(b, sizeof b, "%6d", leapsec);
    hl(o, b, "LEAP SECONDS");
    hl(o, "", "END OF HEADER");
}

// ---- navigation ----

static const char *sysword(char sys)
{
    switch (sys) {
    case 'G':
        return "G: GPS";
    case 'R':
        return "R: GLONASS";
    case 'E':
        return "E: GALILEO";
    case 'C':
        return "C: BEIDOU";
    case 'J':
        return "J: QZSS";
    }
    return "M: MIXED";
}

static void navhead(const gworld &w, simout &o, char sys)
{
    const simcfg &c = *w.c;
    char b[128];
    std::snprintf(b, sizeof b, "%9.2f%11s%-20s%s", c.gnss.version, "", "N: GNSS NAV DATA",
                  sysword(sys));
    hl(o, b, "RINEX VERSION / TYPE");
    hl(o, pgmline(w), "PGM / RUN BY / DATE");
    hl(o, "simulated broadcast records: one orbit, clock a satellite", "COMMENT");
    auto has = [&](char s) {
        return sys == 'M' ? c.gnss.systems.find(s) != std::string::npos : sys == s;
    };
    int wk;
    double tow;
    {
        double f = std::floor(w.tstart / week);
        wk = w.week0 + static_cast<int>(f), tow = std::round(w.tstart - f * week);
    }
    if (!v4(w)) {
        if (c.atmosphere && has('G')) {
            const double *coef[2] = {ionalpha, ionbeta};
            const char *name[2] = {"GPSA", "GPSB"};
            for (int k = 0; k < 2; k++) {
                std::string l = name[k];
                l += " ";
                for (int j = 0; j < 4; j++) {
                    std::snprintf(b, sizeof b, "%12.4E", coef[k][j]);
                    l += b;
                }
                hl(o, l, "IONOSPHERIC CORR");
            }
        }
        // the fractions of the system time offsets; whole seconds are RINEX's own
        // (BeiDou's against UTC, whose whole seconds LEAP SECONDS gives, on its own week)
        struct corr {
            char sys;
            const char *name;
            double a0;
        } cs[] = {{'E', "GAGP", sysfrac(c, 'E')},
                  {'R', "GLGP", sysfrac(c, 'R')},
                  {'J', "QZGP", sysfrac(c, 'J')},
                  {'C', "BDUT", sysfrac(c, 'C')}};
        for (const corr &k : cs) {
            if (!has(k.sys)) continue;
            double t = tow + consts(k.sys).whole;
            int wn = wk + consts(k.sys).weekoff;
            if (k.sys == 'C' && t < 0) t += week, wn--;
            if (k.sys != 'C') t = tow, wn = wk;
            std::snprintf(b, sizeof b, "%s %17.10E%16.9E %6d %4d", k.name, k.a0, 0.0,
                          static_cast<int>(t), wn);
            hl(o, b, "TIME SYSTEM CORR");
        }
    }
    std::snprintf(b, sizeof b, "%6d", leapsec);
    hl(o, b, "LEAP SECONDS");
    hl(o, "", "END OF HEADER");
    if (v4(w) && c.atmosphere && has('G')) {
        // the broadcast ionosphere as a record of its own
        put(o, "> ION G01 LNAV");
        std::string l = "    " + navdate(w.sunday, std::floor(w.tstart / 3600.0) * 3600.0);
        for (int j = 0; j < 3; j++) l += e19(ionalpha[j]);
        put(o, l);
        l = "    " + e19(ionalpha[3]);
        for (int j = 0; j < 3; j++) l += e19(ionbeta[j]);
        put(o, l);
        put(o, "    " + e19(ionbeta[3]));
    }
}

// the bad-record fault of a satellite, if any: what is wrong with its record nearest tabs
static std::string badness(const gworld &w, const gsat &s, double tabs, double step)
{
    for (const gfault &f : w.c->gnss.faults) {
        if (f.kind != 0 || f.sat != satname(s)) continue;
        double at = w.tstart + f.from + consts(s.sys).whole;
        if (std::fabs(at - tabs) <= step / 2 && !(at - tabs == -step / 2)) return f.sig;
    }
    return "";
}

static void orbitline(simout &o, double a, double b, double c, double d, int n = 4)
{
    std::string l = "    ";
    double v[4] = {a, b, c, d};
    for (int k = 0; k < n; k++) l += e19(v[k]);
    put(o, l);
}

// the records of one satellite
static void satrecords(gworld &w, size_t i, simout &o)
{
    const gsat &s = w.sats[i];
    const sysconst &sc = consts(s.sys);
    std::string name = satname(s);
    if (s.sys == 'R') {
        for (size_t k = 0; k < s.states.size(); k++) {
            const gstate &g = s.states[k];
            std::string bad = badness(w, s, g.tb, sc.step);
            // the clock's offset and rate at tb, relativistic term included
            double tgps = g.tb - sc.whole - sysfrac(*w.c, 'R');
            satnow a = satat(w, i, tgps - 1.0), b = satat(w, i, tgps + 1.0), m = satat(w, i, tgps);
            double clk = q19(m.clk), rate = q19((b.clk - a.clk) / 2.0);
            double r[3] = {g.r[0], g.r[1], g.r[2]};
            if (bad == "orbit") r[0] += 500.0;
            if (bad == "clock") clk += 1e-6;
            if (bad == "unusable") r[0] = r[1] = r[2] = 0.0;
            double health = bad == "health" ? 1.0 : 0.0;
            if (v4(w)) put(o, "> EPH " + name + " FDMA");
            double wk = std::floor(g.tb / week), tk = g.tb - 30.0 - wk * week;
            if (tk < 0) tk += week;
            put(o, name + " " + navdate(w.sunday, g.tb) + e19(clk) + e19(rate) + e19(tk));
            orbitline(o, r[0] * 1e-3, g.v[0] * 1e-3, g.a[0] * 1e-3, health);
            orbitline(o, r[1] * 1e-3, g.v[1] * 1e-3, g.a[1] * 1e-3, s.fcn);
            orbitline(o, r[2] * 1e-3, g.v[2] * 1e-3, g.a[2] * 1e-3, 0.0);
            orbitline(o, 0.0, 0.0, 0.0, 0.0);
        }
        return;
    }
    const std::vector<kep> &rs = w.recs[i];
    for (size_t k = 0; k < rs.size(); k++) {
        kep e = rs[k];
        std::string bad = badness(w, s, e.tabs, sc.step);
        if (bad == "orbit") e.m0 += 1e-5;
        if (bad == "unusable") e.sqrta = 0.0;
        double health = bad == "health" ? 1.0 : 0.0;
        int iod = static_cast<int>(std::lround(e.tabs / sc.step));
        double ttm = e.toe - 1800.0;
        // Galileo: an I/NAV and an F/NAV record of each toe; the others one
        int kinds = s.sys == 'E' ? 2 : 1;
        for (int kind = 1; kind <= kinds; kind++) {
            double cl[3];
            bcclock(s, e.tabs, s.sys == 'E' ? kind : 0, cl);
            if (bad == "clock") cl[0] += 1e-6;
            const char *type = "LNAV";
            if (s.sys == 'E') type = kind == 1 ? "INAV" : "FNAV";
            if (s.sys == 'C') type = s.kind == geo ? "D2" : "D1";
            if (v4(w)) put(o, "> EPH " + name + " " + type);
            put(o, name + " " + navdate(w.sunday, e.tabs) + e19(cl[0]) + e19(cl[1]) + e19(cl[2]));
            double iode = s.sys == 'E' ? iod % 1024 : s.sys == 'C' ? iod % 32 : iod % 256;
            orbitline(o, iode, e.crs, e.dn, e.m0);
            orbitline(o, e.cuc, e.e, e.cus, e.sqrta);
            orbitline(o, e.toe, e.cic, e.omega0, e.cis);
            orbitline(o, e.i0, e.crc, e.w, e.omegadot);
            double g = std::pow(1575.42 / 1207.14, 2), ga = std::pow(1575.42 / 1176.45, 2);
            switch (s.sys) {
            case 'E': {
                double bgda = (s.d[0] - s.d[1]) / (1.0 - ga), bgdb = (s.d[0] - s.d[2]) / (1.0 - g);
                orbitline(o, e.idot, kind == 1 ? 517.0 : 258.0, e.week, 0.0);
                orbitline(o, 3.12, health, q19(bgda), q19(bgdb));
                orbitline(o, ttm, 0, 0, 0, 1);
                break;
            }
            case 'C':
                orbitline(o, e.idot, 0.0, e.week, 0.0);
                orbitline(o, 2.0, health, q19(s.d[0]), q19(s.d[1]));
                orbitline(o, ttm, iode, 0, 0, 2);
                break;
            default: // GPS and QZSS: one TGD of L1 (every signal's delay that times f1^2 / f^2)
                orbitline(o, e.idot, s.sys == 'J' ? 2.0 : 1.0, e.week, s.sys == 'J' ? 1.0 : 0.0);
                orbitline(o, 2.0, health, q19(s.d[0]), iode);
                orbitline(o, ttm, s.sys == 'J' ? 0.0 : 4.0, 0, 0, 2);
            }
        }
    }
}

bool navfiles(gworld &w, const std::string &stem, std::vector<std::unique_ptr<simout>> &outs,
              std::string &err)
{
    const simcfg &c = *w.c;
    std::vector<char> kinds;
    if (c.gnss.navfiles != 1) kinds.push_back('M');
    if (c.gnss.navfiles != 0)
        for (char s : c.gnss.systems) kinds.push_back(s);
    for (char k : kinds) {
        outs.emplace_back(new simout());
        simout &o = *outs.back();
        o.le = c.crlf ? "\r\n" : "\n";
        if (!o.f.open(stem + "_" + std::string(1, k) + "N.rnx", true, err)) return false;
        navhead(w, o, k);
        for (size_t i = 0; i < w.sats.size(); i++)
            if (k == 'M' || w.sats[i].sys == k) satrecords(w, i, o);
    }
    return true;
}

} // namespace tv::sim
