// tools/sim/rinex3.cpp: the RINEX 3.04 form of a simulated recording: xx_MO.rnx and xx_MN.rnx
// beside the RINEX 2 files, with a few GLONASS and Galileo satellites and several observation
// types (the pseudorange not first), for the tests of a converter

// The files are made from the RINEX 2 files just written, field by field, so both hold the very
// same GPS numbers and a conversion back can be compared digit for digit.
#include "tools/sim/sim.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tv::sim {

// the lines of a file just written (flushed first, read from its temporary name): false with err
static bool readlines(simout &o, std::vector<std::string> &v, std::string &err)
{
    std::ifstream f;
    if (o.f.f && std::fflush(o.f.f) == 0)
        f.open(o.f.tmp.empty() ? o.f.target : o.f.tmp, std::ios::binary);
    if (!f) {
        err = "cannot read " + o.f.path;
        return false;
    }
    std::string l;
    while (std::getline(f, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return true;
}

static std::string field(const std::string &l, size_t at, size_t n)
{
    std::string s = l.size() > at ? l.substr(at, n) : "";
    s.resize(n, ' ');
    return s;
}

// the observations of a satellite of another system: plausible numbers, never used
static std::string othersat(char sys, int prn, int epoch, int ntypes)
{
    char b[128];
    double pr = 20000000.0 + 1000.0 * prn + 0.5 * epoch;
    std::snprintf(b, sizeof b, "%c%02d%14.3f  %14.3f 7%14.3f  ", sys, prn, pr, pr / 0.19 + 12345.0,
                  45.0);
    std::string s = b;
    return s.substr(0, 3 + 16 * static_cast<size_t>(ntypes));
}

// the RINEX 3 code of a RINEX 2 GPS observation type: C1 C1C, P1 C1W, C2 C2L, P2 C2W, L1 L1C,
// L2 L2W, ... (band 5 Q, any other X)
static std::string code3(const std::string &t)
{
    char kind = t[0] == 'P' ? 'C' : t[0], band = t[1];
    char attr = band == '1'   ? (t[0] == 'P' ? 'W' : 'C')
                : band == '2' ? (t[0] == 'C' ? 'L' : 'W')
                : band == '5' ? 'Q'
                              : 'X';
    return std::string{kind, band, attr};
}

// the SYS / # / OBS TYPES lines of GPS for RINEX 2 types (thirteen to a line)
static std::vector<std::string> systypes(const std::vector<std::string> &types)
{
    std::vector<std::string> out;
    char b[16];
    std::snprintf(b, sizeof b, "G  %3zu", types.size());
    std::string text = b;
    for (size_t k = 0; k < types.size(); k++) {
        if (k > 0 && k % 13 == 0) {
            out.push_back(cli::hline(text, "SYS / # / OBS TYPES"));
            text = "      ";
        }
        text += " " + code3(types[k]);
    }
    out.push_back(cli::hline(text, "SYS / # / OBS TYPES"));
    return out;
}

// a RINEX 3 epoch line: its date, flag and count, and the receiver clock offset of the RINEX 2
// epoch line's columns 68..79 (none in the Garmin layout, or where they are blank)
static std::string epochline(const std::string &date, int flag, int n, const std::string &clk,
                             bool garmin)
{
    char b[64];
    std::snprintf(b, sizeof b, "  %d%3d", flag, n);
    std::string line = date + b;
    if (!garmin && clk.find_first_not_of(' ') != std::string::npos) {
        line.resize(41, ' ');
        std::snprintf(b, sizeof b, "%15.12f", std::stod(clk));
        line += b;
    }
    return line;
}

static bool obs3(const simcfg &c, simout &obs, simout &to, std::string &err)
{
    const std::string &in = obs.f.path;
    std::vector<std::string> ls;
    if (!readlines(obs, ls, err)) return false;
    std::ostringstream o;
    const char *le = to.le;
    size_t i = 0;
    for (; i < ls.size(); i++) {
        const std::string &l = ls[i];
        std::string label = l.size() > 60 ? l.substr(60) : "";
        while (!label.empty() && label.back() == ' ') label.pop_back();
        if (label == "RINEX VERSION / TYPE") {
            o << cli::hline("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE")
              << le;
        } else if (label == "# / TYPES OF OBSERV") {
            o << cli::hline(c.garmin ? "G    3 L1C C1C S1C" : "G    6 L1C C1C D1C S1C C2W L2W",
                            "SYS / # / OBS TYPES")
              << le;
            o << cli::hline("R    3 C1C L1C S1C", "SYS / # / OBS TYPES") << le;
            o << cli::hline("E    3 C1X L1X S1X", "SYS / # / OBS TYPES") << le;
        } else if (label == "WAVELENGTH FACT L1/2") {
            continue;
        } else if (label == "END OF HEADER") {
            o << l << le;
            i++;
            break;
        } else {
            o << l << le;
        }
    }
    int epoch = 0;
    // after a change of the observation types (an event record with # / TYPES OF OBSERV), the
    // GPS records are the RINEX 2 fields in the new order, under the types' RINEX 3 codes
    std::vector<std::string> types;
    bool changed = false;
    while (i < ls.size()) {
        const std::string &l = ls[i++];
        if (l.size() < 32) {
            if (l.find_first_not_of(' ') == std::string::npos) continue;
            err = in + ": unexpected line: " + l;
            return false;
        }
        int flag = l[28] - '0';
        int n = std::stoi(l.substr(29, 3));
        std::string date = "> " + std::to_string(1900 + std::stoi(l.substr(1, 2)) +
                                                 (std::stoi(l.substr(1, 2)) < 80 ? 100 : 0));
        char b[160];
        std::snprintf(b, sizeof b, " %02d %02d %02d %02d%s", std::stoi(l.substr(4, 2)),
                      std::stoi(l.substr(7, 2)), std::stoi(l.substr(10, 2)),
                      std::stoi(l.substr(13, 2)), l.substr(15, 11).c_str());
        date += b;
        if (flag == 4 && i < ls.size() && ls[i].find("# / TYPES OF OBSERV") != std::string::npos) {
            types.clear();
            for (int k = 0; k < n && i < ls.size(); k++) {
                std::istringstream words(ls[i++].substr(6, 54));
                std::string w;
                while (words >> w) types.push_back(w);
            }
            changed = true;
            std::vector<std::string> sl = systypes(types);
            std::snprintf(b, sizeof b, "  %d%3d", flag, static_cast<int>(sl.size()));
            o << date << b << le;
            for (const std::string &t : sl) o << t << le;
            continue;
        }
        if (flag > 1) {
            std::snprintf(b, sizeof b, "  %d%3d", flag, n);
            o << date << b << le;
            for (int k = 0; k < n && i < ls.size(); k++) o << ls[i++] << le;
            continue;
        }
        if (changed) {
            // each satellite's fields over its lines, five to a line, in the order of types
            size_t nl = (types.size() + 4) / 5;
            std::vector<std::string> out;
            for (int k = 0; k < n; k++) {
                std::string rec = field(l, 32 + 3 * static_cast<size_t>(k), 3);
                for (size_t t = 0; t < types.size(); t++) {
                    const std::string &sl = i + t / 5 < ls.size() ? ls[i + t / 5] : "";
                    rec += field(sl, 16 * (t % 5), 16);
                }
                i += nl;
                while (!rec.empty() && rec.back() == ' ') rec.pop_back();
                out.push_back(rec);
            }
            o << epochline(date, flag, n, field(l, 68, 12), c.garmin) << le;
            for (auto &r : out) o << r << le;
            epoch++;
            continue;
        }
        // a few satellites of other systems among the GPS ones
        std::vector<std::string> out;
        for (int k = 0; k < n; k++) {
            std::string sl = ls[i++];
            std::string prn = field(l, 32 + 3 * static_cast<size_t>(k), 3);
            std::string c1 = field(sl, 0, 14), l1 = field(sl, 16, 14);
            std::string rec = prn;
            if (c.garmin) {
                rec += l1 + "  " + c1 + "  " + std::string(16, ' ');
            } else {
                char ss = field(sl, 31, 1)[0];
                std::string l2 = field(sl, 32, 14), p2 = field(sl, 48, 14);
                char snr[32];
                std::snprintf(snr, sizeof snr, "%14.3f", 6.0 * (ss - '0'));
                rec += l1 + ' ' + ss + c1 + "  " + std::string(16, ' ') + snr + "  " + p2 + "  " +
                       l2 + ' ' + ss;
            }
            while (!rec.empty() && rec.back() == ' ') rec.pop_back();
            out.push_back(rec);
            if (k == 1) out.push_back(othersat('R', 1 + epoch % 3, epoch, 3));
        }
        out.push_back(othersat('E', 11, epoch, 3));
        out.push_back(othersat('R', 24, epoch, 2));
        o << epochline(date, flag, static_cast<int>(out.size()), field(l, 68, 12), c.garmin) << le;
        for (auto &s : out) o << s << le;
        epoch++;
    }
    to.f.write(o.str());
    return true;
}

static bool nav3(simout &nav, simout &to, std::string &err)
{
    std::vector<std::string> ls;
    if (!readlines(nav, ls, err)) return false;
    std::ostringstream o;
    const char *le = to.le;
    o << cli::hline("     3.04           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE")
      << le;
    o << cli::hline("talvex-sim          talvex", "PGM / RUN BY / DATE") << le;
    o << cli::hline("simulated broadcast ephemerides", "COMMENT") << le;
    o << cli::hline("", "END OF HEADER") << le;
    size_t i = 0;
    while (i < ls.size() && ls[i].find("END OF HEADER") == std::string::npos) i++;
    i++;
    std::string lastslot;
    while (i + 7 < ls.size() + 0 && i < ls.size()) {
        const std::string &l = ls[i];
        int prn = std::stoi(l.substr(0, 2));
        int yy = std::stoi(l.substr(3, 2));
        char b[64];
        std::snprintf(b, sizeof b, "G%02d %04d %02d %02d %02d %02d %02d", prn,
                      yy + (yy < 80 ? 2000 : 1900), std::stoi(l.substr(5, 3)),
                      std::stoi(l.substr(8, 3)), std::stoi(l.substr(11, 3)),
                      std::stoi(l.substr(14, 3)), static_cast<int>(std::stod(l.substr(17, 5))));
        std::string slot = std::string(b).substr(4);
        if (slot != lastslot) {
            // one record each of GLONASS (4 lines) and Galileo (8 lines) per time slot
            auto record = [&](const char *sat, int lines, const char *first) {
                o << sat << " " << slot << " 1.000000000000E-05 0.000000000000E+00 "
                  << "0.000000000000E+00" << le;
                for (int k = 1; k < lines; k++)
                    o << "     " << first << " 1.000000000000E+00 0.000000000000E+00 "
                      << "0.000000000000E+00" << le;
            };
            record("R05", 4, "1.000000000000E+04");
            record("E11", 8, "2.000000000000E+00");
            lastslot = slot;
        }
        o << b << l.substr(22) << le;
        for (int k = 1; k < 8; k++) o << " " << ls[i + static_cast<size_t>(k)] << le;
        i += 8;
    }
    to.f.write(o.str());
    return true;
}

bool rinex3(const simcfg &c, simout &obs, simout &nav, simout &o3, simout &n3, std::string &err)
{
    return obs3(c, obs, o3, err) && nav3(nav, n3, err);
}

} // namespace tv::sim
