// tools/prep/receiver.cpp: one receiver's observation file: the types it will use, and its data
// epochs read in order, event records and gaps noted on the way
#include "tools/prep/prep.h"
#include <cctype>
#include <cmath>
#include <cstring>

namespace tv::prep {

// the indices of the types present among codes, in the order of the codes
static std::vector<int> prefer(const std::vector<std::string> &ts,
                               std::initializer_list<const char *> codes)
{
    std::vector<int> v;
    for (const char *cs : codes)
        for (size_t i = 0; i < ts.size(); i++)
            if (ts[i] == cs) {
                v.push_back(static_cast<int>(i));
                break;
            }
    return v;
}

// a position a receiver can stand at: within 200 km of the Earth's surface, about
static bool onearth(const double (&x)[3])
{
    double rad = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    return rad > 6.2e6 && rad < 6.6e6;
}

// a name as a file stem: lower case, letters, digits, '-' and '_' kept, every other run of
// characters one '_', none at either end, at most 40 characters
static std::string stemtext(std::string_view name)
{
    std::string out;
    for (char ch : name) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (std::isalnum(u) && u < 128)
            out += static_cast<char>(std::tolower(u));
        else if ((ch == '-' || ch == '_') && !out.empty())
            out += ch;
        else if (!out.empty() && out.back() != '_')
            out += '_';
        if (out.size() >= 40) break;
    }
    while (!out.empty() && (out.back() == '_' || out.back() == '-')) out.pop_back();
    return out;
}

std::string stemof(const std::string &marker, const std::string &path, const char *fallback)
{
    std::string s = stemtext(marker);
    if (!s.empty()) return s;
    if (path == "-") return fallback;
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    auto alnum = [&](size_t from, size_t n) {
        if (base.size() < from + n) return false;
        for (size_t k = from; k < from + n; k++)
            if (!std::isalnum(static_cast<unsigned char>(base[k]))) return false;
        return true;
    };
    // today's long names (SSSSMRCCC_...): the station, its monument and receiver and country;
    // the short ones (ssssdddf.yyt): the station's four characters
    if (alnum(0, 9) && base.size() > 9 && base[9] == '_')
        s = stemtext(base.substr(0, 9));
    else if (alnum(0, 8) && base.size() > 8 && base[8] == '.' &&
             std::isdigit(static_cast<unsigned char>(base[4])) &&
             std::isdigit(static_cast<unsigned char>(base[5])) &&
             std::isdigit(static_cast<unsigned char>(base[6])))
        s = stemtext(base.substr(0, 4));
    else
        s = stemtext(base.substr(0, base.find('.')));
    return s.empty() ? fallback : s;
}

// the indices of the GPS types the conversion takes, in order of preference, from the types in
// force (the header's, or an event record's since)
static void taketypes(receiver &r)
{
    const obsheader &h = r.rd.h;
    const auto &ts = typesof(h, 'G');
    if (h.version < 3.0) {
        r.prlist = prefer(ts, {"C1", "P1"});
        r.l1list = prefer(ts, {"L1"});
        r.l2list = prefer(ts, {"L2"});
        r.p2list = prefer(ts, {"P2"});
    } else {
        r.prlist = prefer(ts, {"C1C", "C1W", "C1P", "C1Y", "C1X", "C1L", "C1S", "C1M"});
        r.l1list = prefer(ts, {"L1C", "L1W", "L1P", "L1Y", "L1X", "L1L", "L1S"});
        r.l2list = prefer(ts, {"L2W", "L2P", "L2Y", "L2C", "L2X", "L2L", "L2S", "L2D"});
        r.p2list = prefer(ts, {"C2W", "C2P", "C2Y"});
    }
}

int open(receiver &r, const std::string &path, const std::string &stem, const char *fallback)
{
    r.path = tname(path);
    r.stem = stem;
    if (!obsopen(r.rd, path)) {
        cli::say(r.rd.err);
        return 0;
    }
    const obsheader &h = r.rd.h;
    if (r.stem.empty()) r.stem = stemof(h.marker, path, fallback);
    const auto &ts = typesof(h, 'G');
    taketypes(r);
    if (ts.empty() || (h.version >= 3.0 && h.types3['G' - 'A'].empty())) {
        cli::say(path + ": no GPS data: the header declares no GPS observation types");
        return 0;
    }
    if (r.prlist.empty()) {
        std::string all;
        for (auto &t : ts) all += " " + t;
        cli::say(path + ": no L1 pseudorange among the GPS observation types (" +
                 all.substr(all.empty() ? 0 : 1) + ")");
        return 0;
    }
    r.prfirst = ts[static_cast<size_t>(r.prlist[0])];
    r.marker = h.marker;
    r.interval = h.interval;
    if (h.haspos && onearth(h.pos)) {
        r.hasref = true;
        std::memcpy(r.ref, h.pos, sizeof r.ref);
        r.refsrc = "the header's APPROX POSITION XYZ";
    }
    return 1;
}

// what an event record's header lines say, as the reader took them: a new MARKER NAME is a new
// site, carried into the output as an event record; a new APPROX POSITION XYZ on the Earth is
// the new reference; new observation types are the columns from here on
static void event(receiver &r)
{
    const obsepoch &e = r.e;
    if (e.newmarker && e.marker != r.marker) {
        r.marker = e.marker;
        r.sitelines = e.sitelines;
        r.st.sitechanges++;
    }
    if (e.newpos && onearth(e.pos)) {
        std::memcpy(r.ref, e.pos, sizeof r.ref);
        r.hasref = true;
    }
    if (e.newtypes && e.typesys.find('G') != std::string::npos) {
        taketypes(r);
        r.st.typechanges++;
        r.st.typeline = e.line;
        r.st.typesnow.clear();
        for (const std::string &t : typesof(r.rd.h, 'G')) r.st.typesnow += " " + t;
    }
}

int fetch(receiver &r)
{
    for (;;) {
        int k = obsnext(r.rd, r.e);
        if (k < 0) {
            cli::say(r.rd.err);
            return -1;
        }
        if (k == 0) {
            // cut short: the epochs before are kept, and the loss is said at once
            if (!r.rd.cut.empty() && r.st.cut.empty()) {
                r.st.cut = r.rd.cut;
                cli::say(r.rd.cut);
            }
            return 0;
        }
        obsepoch &e = r.e;
        r.st.epochsin++;
        if (e.flag >= 2 && e.flag <= 5) {
            r.st.events[e.flag]++;
            event(r);
            continue;
        }
        if (e.flag == 6) {
            r.st.events[6]++;
            continue;
        }
        if (r.anyread && e.t < r.lastt - 1e-3) {
            r.st.backwards++;
            continue;
        }
        if (r.anyread && e.t <= r.lastt + 1e-3) {
            r.st.again++; // the same epoch again: the program would fix it twice
            continue;
        }
        if (!r.anyread) r.st.first = e.t;
        r.st.last = e.t;
        if (r.anyread) {
            double d = e.t - r.lastt;
            if (r.interval <= 0 && d > 1e-3) r.interval = d;
            if (r.interval > 0 && d > 2 * r.interval + 1e-3) {
                r.st.gaps++;
                if (d > r.st.gaplen) r.st.gaplen = d, r.st.gapfrom = r.lastt;
            }
        }
        r.anyread = true;
        r.lastt = e.t;
        return 1;
    }
}

} // namespace tv::prep
