// products/blq.cpp: BLQ ocean-loading files: the 11 main constituents' amplitudes and phases of
// the vertical and horizontal displacement of each station
#include "products/products.h"
#include "textio/textio.h"
#include <cctype>

namespace tv {

const char *const blqwaves[nblq] = {"M2", "S2", "N2", "K2", "K1", "O1",
                                    "P1", "Q1", "Mf", "Mm", "Ssa"};

// the 11 numbers of a line: false when it holds other than 11 numbers
static bool eleven(std::string_view l, double *v)
{
    int n = 0;
    for (size_t p = 0; p < l.size();) {
        while (p < l.size() && (l[p] == ' ' || l[p] == '\t')) p++;
        size_t e = p;
        while (e < l.size() && l[e] != ' ' && l[e] != '\t') e++;
        if (e == p) break;
        if (n == nblq || !fnum(l.substr(p, e - p), v[n])) return false;
        n++;
        p = e;
    }
    return n == nblq;
}

int blqread(const std::string &path, blqdata &d, std::string &err)
{
    const std::string name = tname(path);
    textstream t;
    if (!topen(t, path)) return err = terror(t), 0;
    std::string_view l;
    std::vector<blqsite> sites;
    blqsite s = {};
    int rows = -1; // the rows of numbers read of the station s, -1 before its name
    std::string cut;
    for (;;) {
        int k = tline(t, l);
        if (k < 0) return err = terror(t), 0;
        if (k == 0) {
            if (rows >= 0) {
                std::string c = tcut(t);
                cut = (c.empty() ? name + ":" + std::to_string(t.lineno) : c) +
                      ": the file ends inside the station " + s.name + " (line " +
                      std::to_string(s.line) + ", " + std::to_string(rows) +
                      " of its 6 rows): it is left out, every one before it kept";
            } else if (!t.cut.empty()) {
                cut = tcut(t) + ": every station before it kept";
            }
            break;
        }
        if (l.substr(0, 2) == "$$" || ftrim(l).empty()) continue;
        double v[nblq];
        if (rows < 0) {
            if (eleven(l, v))
                return err = name + ":" + std::to_string(t.lineno) +
                             ": a row of numbers where a station's name was due",
                       0;
            s = {};
            s.name = std::string(ftrim(l));
            s.line = t.lineno;
            rows = 0;
            continue;
        }
        if (!eleven(l, v))
            return err = name + ":" + std::to_string(t.lineno) + ": row " +
                         std::to_string(rows + 1) + " of station " + s.name +
                         " does not hold 11 numbers: '" + std::string(l) + "'",
                   0;
        for (int j = 0; j < nblq; j++) {
            if (rows < 3) {
                if (!(v[j] >= 0.0 && v[j] < 1.0))
                    return err = name + ":" + std::to_string(t.lineno) + ": an amplitude of " +
                                 s.name + " out of range (0 to 1 m)",
                           0;
                s.amp[rows][j] = v[j];
            } else {
                s.phase[rows - 3][j] = v[j];
            }
        }
        if (++rows == 6) {
            sites.push_back(s);
            rows = -1;
        }
    }
    d.files.push_back(name);
    for (auto &x : sites) d.sites.push_back(x);
    if (d.cut.empty()) d.cut = cut;
    return 1;
}

// the first word of a name, upper case
static std::string firstword(const std::string &n)
{
    std::string w;
    for (char c : n) {
        if (c == ' ' || c == '\t' || c == ',') break;
        w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return w;
}

const blqsite *blqfind(const blqdata &d, const std::string &name, std::string &why)
{
    std::string w = firstword(name);
    for (const auto &s : d.sites)
        if (!w.empty() && firstword(s.name) == w) return &s;
    std::string files;
    for (const auto &f : d.files) files += (files.empty() ? "" : ", ") + f;
    why = name + ": no ocean-loading station of that name in " +
          (files.empty() ? "no BLQ file" : files);
    return nullptr;
}

} // namespace tv
