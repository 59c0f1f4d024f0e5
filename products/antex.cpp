// products/antex.cpp: ANTEX 1.3 and 1.4 antenna files: satellite and receiver antennas'
// phase-centre offsets and variations by frequency, their look-up and interpolation
#include "gpstime/gpstime.h"
#include "products/products.h"
#include "textio/textio.h"
#include <cmath>
#include <cstring>

namespace tv {

static std::string at(const std::string &name, int64_t line)
{
    return name + ":" + std::to_string(line) + ": ";
}

// "VALID FROM" and "VALID UNTIL": 5I6, F13.7, GPS time
static bool validtime(std::string_view l, double &t)
{
    int y, mo, d, h, mi;
    double s;
    if (!fint(fcol(l, 0, 6), y) || !fint(fcol(l, 6, 6), mo) || !fint(fcol(l, 12, 6), d) ||
        !fint(fcol(l, 18, 6), h) || !fint(fcol(l, 24, 6), mi) || !fnum(fcol(l, 30, 13), s) ||
        !realtime(y, mo, d, h, mi, s))
        return false;
    t = gpssec(y, mo, d, h, mi, s);
    return true;
}

// the values of a pattern row (F8.2 from column 9 on), mm, into m: false when one is no number
static bool rowvalues(std::string_view l, int n, std::vector<double> &v)
{
    for (int j = 0; j < n; j++) {
        double x;
        if (!fnum(fcol(l, 8 + 8 * static_cast<size_t>(j), 8), x)) return false;
        v.push_back(x * 1e-3);
    }
    // nothing but blanks after them
    return ftrim(fcol(l, 8 + 8 * static_cast<size_t>(n), std::string_view::npos)).empty();
}

int antexread(const std::string &path, antexdata &d, std::string &err)
{
    const std::string name = tname(path);
    textstream t;
    if (!topen(t, path)) return err = terror(t), 0;
    std::string_view l;
    int k = tline(t, l);
    if (k < 0) return err = terror(t), 0;
    double version = 0.0;
    if (k == 0 || ftrim(fcol(l, 60, 20)) != "ANTEX VERSION / SYST" || !fnum(fcol(l, 0, 8), version))
        return err = name + ":1: not an ANTEX file: no ANTEX VERSION / SYST on its first line", 0;
    if (!(version >= 1.0 && version < 1.45))
        return err = name + ":1: ANTEX " + std::string(ftrim(fcol(l, 0, 8))) +
                     " is not supported (1.3 and 1.4 are, and the older 1.x)",
               0;
    char pcvtype = 0;
    for (;;) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) {
            std::string c = tcut(t);
            return err = (c.empty() ? name + ":" + std::to_string(t.lineno) : c) +
                         ": the file ends inside its header",
                   0;
        }
        std::string_view lab = ftrim(fcol(l, 60, 20));
        if (lab == "END OF HEADER") break;
        if (lab == "PCV TYPE / REFANT") pcvtype = l.empty() ? 0 : l[0];
    }
    if (pcvtype != 'A' && pcvtype != 'R')
        return err = name + ": no PCV TYPE / REFANT of A (absolute) or R (relative) in its header",
               0;
    const int16_t fileno = static_cast<int16_t>(d.files.size());
    std::vector<antenna> ants;
    antenna a;
    bool inant = false, infreq = false, inrms = false, haszen = false, hasoff = false;
    antfreq f;
    int nfreq = -1;
    int64_t freqline = 0;
    std::string cut;
    for (;;) {
        k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) {
            if (inant) {
                std::string c = tcut(t);
                cut = (c.empty() ? name + ":" + std::to_string(t.lineno) : c) +
                      ": the file ends inside an antenna: that antenna (line " +
                      std::to_string(a.line) + ", " + a.type + (a.sat ? " " + a.serial : "") +
                      ") is left out, every one before it kept";
            } else if (!t.cut.empty()) {
                cut = tcut(t) + ": every antenna before it kept";
            }
            break;
        }
        const int64_t ln = t.lineno;
        std::string_view lab = ftrim(fcol(l, 60, 20));
        if (inrms) {
            if (lab == "END OF FRQ RMS") inrms = false;
            continue;
        }
        if (infreq) {
            if (lab == "END OF FREQUENCY") {
                if (!hasoff)
                    return err = at(name, ln) + "a frequency without its NORTH / EAST / UP", 0;
                if (f.noazi.empty())
                    return err = at(name, ln) + "a frequency without its NOAZI values", 0;
                size_t rows =
                    a.dazi > 0.0 ? static_cast<size_t>(std::lround(360.0 / a.dazi)) + 1 : 0;
                if (f.azi.size() != rows * static_cast<size_t>(a.nzen))
                    return err = at(name, ln) +
                                 std::to_string(f.azi.size() / static_cast<size_t>(a.nzen)) +
                                 " azimuth rows where DAZI gives " + std::to_string(rows),
                           0;
                a.freqs.push_back(f);
                infreq = false;
            } else if (lab == "NORTH / EAST / UP") {
                for (int j = 0; j < 3; j++)
                    if (!fnum(fcol(l, 10 * static_cast<size_t>(j), 10), f.off[j]))
                        return err = at(name, ln) + "an unreadable NORTH / EAST / UP", 0;
                for (double &x : f.off) x *= 1e-3;
                hasoff = true;
            } else if (fcol(l, 0, 8) == "   NOAZI") {
                if (!rowvalues(l, a.nzen, f.noazi))
                    return err = at(name, ln) + "NOAZI does not hold " + std::to_string(a.nzen) +
                                 " numbers (ZEN1 / ZEN2 / DZEN)",
                           0;
            } else {
                // a row of the azimuth table: its azimuth, then its values
                double az;
                size_t row = f.azi.size() / static_cast<size_t>(a.nzen);
                if (a.dazi <= 0.0 || !fnum(fcol(l, 0, 8), az) ||
                    std::fabs(az - a.dazi * static_cast<double>(row)) > 1e-6)
                    return err = at(name, ln) + "not the azimuth row " +
                                 std::to_string(a.dazi * static_cast<double>(row)) + ": '" +
                                 std::string(fcol(l, 0, 60)) + "'",
                           0;
                if (!rowvalues(l, a.nzen, f.azi))
                    return err = at(name, ln) + "the row of azimuth " +
                                 std::string(ftrim(fcol(l, 0, 8))) + " does not hold " +
                                 std::to_string(a.nzen) + " numbers",
                           0;
            }
            continue;
        }
        if (lab == "START OF ANTENNA") {
            if (inant) return err = at(name, ln) + "START OF ANTENNA inside an antenna", 0;
            a = antenna{};
            a.line = ln;
            a.file = fileno;
            inant = true;
            haszen = false;
            nfreq = -1;
            continue;
        }
        if (!inant) {
            if (lab != "COMMENT" && !ftrim(l).empty())
                return err = at(name, ln) + "'" + std::string(lab) + "' outside an antenna", 0;
            continue;
        }
        if (lab == "TYPE / SERIAL NO") {
            std::string_view ser = ftrim(fcol(l, 20, 20));
            char sys;
            int prn;
            // a satellite's serial field is its code "G01", with an SVN or a COSPAR field or a
            // satellite's block for its type; a receiver antenna's serial number is neither
            std::string_view ty = ftrim(fcol(l, 0, 20));
            bool block = false;
            for (const char *b : {"BLOCK ", "GLONASS", "GALILEO", "BEIDOU", "QZSS", "IRNSS"})
                if (ty.substr(0, std::strlen(b)) == b) block = true;
            a.sat = ser.size() == 3 && fsat(ser, sys, prn) &&
                    (block || !ftrim(fcol(l, 40, 10)).empty() || !ftrim(fcol(l, 50, 10)).empty());
            if (a.sat) {
                a.type = std::string(ftrim(fcol(l, 0, 20)));
                a.serial = std::string(ser);
                a.sys = sys;
                a.prn = static_cast<int16_t>(prn);
                a.svn = std::string(ftrim(fcol(l, 40, 10)));
                a.cospar = std::string(ftrim(fcol(l, 50, 10)));
            } else {
                a.type = std::string(ftrim(fcol(l, 0, 16)));
                a.radome = std::string(ftrim(fcol(l, 16, 4)));
                a.serial = std::string(ser);
            }
            if (a.type.empty()) return err = at(name, ln) + "an antenna without its type", 0;
        } else if (lab == "DAZI") {
            if (!fnum(fcol(l, 2, 6), a.dazi) || a.dazi < 0.0 || a.dazi > 360.0 ||
                (a.dazi > 0.0 && std::fabs(360.0 / a.dazi - std::round(360.0 / a.dazi)) > 1e-9))
                return err = at(name, ln) + "a DAZI that does not divide 360 degrees", 0;
        } else if (lab == "ZEN1 / ZEN2 / DZEN") {
            if (!fnum(fcol(l, 2, 6), a.zen1) || !fnum(fcol(l, 8, 6), a.zen2) ||
                !fnum(fcol(l, 14, 6), a.dzen) || !(a.dzen > 0.0) || !(a.zen2 > a.zen1) ||
                std::fabs((a.zen2 - a.zen1) / a.dzen - std::round((a.zen2 - a.zen1) / a.dzen)) >
                    1e-9 ||
                (a.zen2 - a.zen1) / a.dzen > 1000.0)
                return err = at(name, ln) + "an unreadable ZEN1 / ZEN2 / DZEN", 0;
            a.nzen = static_cast<int16_t>(std::lround((a.zen2 - a.zen1) / a.dzen) + 1);
            haszen = true;
        } else if (lab == "# OF FREQUENCIES") {
            if (!fint(fcol(l, 0, 6), nfreq) || nfreq < 1 || nfreq > 99)
                return err = at(name, ln) + "an unreadable # OF FREQUENCIES", 0;
        } else if (lab == "VALID FROM") {
            if (!validtime(l, a.from)) return err = at(name, ln) + "an unreadable VALID FROM", 0;
        } else if (lab == "VALID UNTIL") {
            if (!validtime(l, a.until)) return err = at(name, ln) + "an unreadable VALID UNTIL", 0;
        } else if (lab == "START OF FREQUENCY") {
            if (!haszen) return err = at(name, ln) + "a frequency before ZEN1 / ZEN2 / DZEN", 0;
            std::string_view code = ftrim(fcol(l, 3, 3));
            if (code.size() != 3 || code[0] < 'A' || code[0] > 'Z')
                return err = at(name, ln) + "not a frequency code: '" + std::string(code) + "'", 0;
            f = antfreq{};
            std::memcpy(f.code, code.data(), 3);
            infreq = true;
            hasoff = false;
            freqline = ln;
        } else if (lab == "START OF FRQ RMS") {
            inrms = true;
        } else if (lab == "END OF ANTENNA") {
            if (a.type.empty())
                return err = at(name, ln) + "an antenna without TYPE / SERIAL NO", 0;
            if (nfreq >= 0 && static_cast<int>(a.freqs.size()) != nfreq)
                return err = at(name, ln) + a.type + ": " + std::to_string(a.freqs.size()) +
                             " frequencies where # OF FREQUENCIES says " + std::to_string(nfreq),
                       0;
            ants.push_back(std::move(a));
            inant = false;
        }
        // METH / BY / # / DATE, SINEX CODE, COMMENT: nothing the corrections need
    }
    (void)freqline;
    if (d.files.empty()) {
        d.version = version;
        d.pcvtype = pcvtype;
    }
    d.files.push_back(name);
    for (auto &x : ants) d.ants.push_back(std::move(x));
    if (d.cut.empty()) d.cut = cut;
    return 1;
}

static std::string filelist(const antexdata &d)
{
    std::string s;
    for (const auto &f : d.files) s += (s.empty() ? "" : ", ") + f;
    return s.empty() ? "no antenna file" : s;
}

const antenna *satant(const antexdata &d, char sys, int prn, double t, std::string &why)
{
    const antenna *best = nullptr;
    bool any = false;
    for (const auto &a : d.ants) {
        if (!a.sat || a.sys != sys || a.prn != prn) continue;
        any = true;
        if (a.from > t || (a.until > 0.0 && a.until < t)) continue;
        if (!best || a.from > best->from) best = &a; // the latest valid entry
    }
    if (!best) {
        char s[16];
        std::snprintf(s, sizeof s, "%c%02d", sys, prn);
        why = std::string(s) + ": no satellite antenna " +
              (any ? "valid at " + timestr(t) + " " : "") + "in " + filelist(d);
    }
    return best;
}

const antenna *rcvant(const antexdata &d, const std::string &type, const std::string &radome,
                      const std::string &serial, bool radomenone, std::string &why)
{
    std::string ty(ftrim(type)), ra(ftrim(radome)), se(ftrim(serial));
    if (ra.empty()) ra = "NONE";
    auto find = [&](const std::string &r) -> const antenna * {
        const antenna *mean = nullptr;
        for (const auto &a : d.ants) {
            if (a.sat || a.type != ty || (a.radome.empty() ? "NONE" : a.radome) != r) continue;
            if (!se.empty() && a.serial == se) return &a; // an individual calibration
            if (a.serial.empty() && !mean) mean = &a;
        }
        return mean;
    };
    const antenna *a = find(ra);
    if (a) return a;
    if (radomenone && ra != "NONE" && (a = find("NONE"))) {
        why = ty + " " + ra + ": not in " + filelist(d) + ": " + ty +
              " NONE used (the radome left out)";
        return a;
    }
    why = ty + " " + ra + ": no receiver antenna of that type and radome in " + filelist(d);
    return nullptr;
}

const antfreq *antfreqof(const antenna &a, std::string_view code)
{
    for (const auto &f : a.freqs)
        if (code == std::string_view(f.code, std::strlen(f.code))) return &f;
    return nullptr;
}

double antpcv(const antenna &a, const antfreq &f, double zen, double azi)
{
    // the zenith or nadir angle's place in the rows, held to the table
    double x = (zen - a.zen1) / a.dzen;
    int n = a.nzen;
    if (x < 0.0) x = 0.0;
    if (x > n - 1) x = n - 1;
    int i = static_cast<int>(x);
    if (i > n - 2) i = n - 2;
    double wz = x - i;
    auto along = [&](const double *row) { return row[i] + wz * (row[i + 1] - row[i]); };
    if (f.azi.empty() || a.dazi <= 0.0) return along(f.noazi.data());
    double az = std::fmod(azi, 360.0);
    if (az < 0.0) az += 360.0;
    double y = az / a.dazi;
    int j = static_cast<int>(y);
    int rows = static_cast<int>(f.azi.size()) / n;
    if (j > rows - 2) j = rows - 2;
    double wa = y - j;
    double v0 = along(f.azi.data() + static_cast<size_t>(j) * n);
    double v1 = along(f.azi.data() + static_cast<size_t>(j + 1) * n);
    return v0 + wa * (v1 - v0);
}

} // namespace tv
