// tools/prep/report.cpp: what talvex-prep says on standard error: each receiver's report, why a
// receiver gave nothing to write, and the share read while a long conversion runs
#include "solution/solution.h"
#include "tools/prep/prep.h"
#include <cstdio>

namespace tv::prep {

void report(const receiver &r, const prepopts &o)
{
    if (o.quiet) return;
    const obsheader &h = r.rd.h;
    const stats &s = r.st;
    std::FILE *f = stderr;
    std::fprintf(f, "%s: %s: %s, %s\n", cli::progname, r.path.c_str(),
                 kindtext(h.version, 'O', h.sys).c_str(), tpacking(r.rd.t).c_str());
    std::fprintf(f, "  station %s",
                 h.marker.empty() ? "(no MARKER NAME)" : ("'" + h.marker + "'").c_str());
    if (s.epochsin > 0 && r.anyread)
        std::fprintf(f, ", epochs %s to %s", timestr(s.first).c_str(), timestr(s.last).c_str());
    if (r.interval > 0) std::fprintf(f, ", interval %g s", r.interval);
    std::fputc('\n', f);
    std::fprintf(f, "  pseudorange %s", r.prfirst.c_str());
    for (const auto &u : s.prused)
        if (u.first != r.prfirst)
            std::fprintf(f, ", %s where it was blank (%lld)", u.first.c_str(),
                         static_cast<long long>(u.second));
    std::fprintf(f, "; elevations from %s\n",
                 r.hasref ? r.refsrc.c_str() : "nothing (no position known)");
    std::fprintf(f,
                 "  epochs: %lld read, %lld written; satellites per epoch written: at most %lld; "
                 "%lld epochs with more usable than its %zu places, %lld with fewer than 4\n",
                 static_cast<long long>(s.epochsin), static_cast<long long>(s.epochsout),
                 static_cast<long long>(s.maxlisted), static_cast<long long>(s.overcap), places(o),
                 static_cast<long long>(s.under4));
    if (s.under4 > 0 && s.epochsout > 0)
        std::fprintf(
            f, "  epochs the program can fix (four usable satellites): %lld of %lld (%.1f %%)\n",
            static_cast<long long>(s.epochsout - s.under4), static_cast<long long>(s.epochsout),
            100.0 * static_cast<double>(s.epochsout - s.under4) / static_cast<double>(s.epochsout));
    std::string d;
    auto add = [&](int64_t n, const std::string &what) {
        if (n) d += (d.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    std::string sys;
    int64_t other = 0;
    for (int k = 0; k < 26; k++)
        if (s.other[k]) {
            other += s.other[k];
            sys += std::string(sys.empty() ? "" : " ") + static_cast<char>('A' + k) + " " +
                   std::to_string(s.other[k]);
        }
    add(other, "of other systems (" + sys + ")");
    add(s.nopr, "without an L1 pseudorange");
    add(s.badpr, "with a pseudorange no receiver measures (outside 17000 to 33000 km)");
    add(s.noeph, "without an ephemeris");
    add(s.outfit, "without an ephemeris within its fit interval");
    add(s.unhealthy, "marked unhealthy");
    add(s.repeated, "listed twice");
    add(s.overflow,
        o.garmin ? "beyond the 12 places of an epoch" : "beyond the 11 places of an epoch");
    std::fprintf(f, "  satellites dropped: %s\n", d.empty() ? "none" : d.c_str());
    d.clear();
    add(s.events[2] + s.events[3] + s.events[4] + s.events[5], "event records (flags 2 to 5)");
    add(s.events[6], "cycle-slip records (flag 6)");
    add(s.window, "outside --from/--to");
    add(s.thinned, "thinned by --every");
    add(s.backwards, "going back in time");
    add(s.again, "of the same time as the one before");
    add(s.cut.empty() ? 0 : 1, "cut short at the end of the file (said above)");
    add(s.nosat, "without a usable GPS satellite");
    std::fprintf(f, "  epochs dropped: %s\n", d.empty() ? "none" : d.c_str());
    if (s.sitechanges)
        std::fprintf(f, "  site changes carried (event records with a new MARKER NAME): %lld\n",
                     static_cast<long long>(s.sitechanges));
    if (s.typechanges)
        std::fprintf(f,
                     "  observation types changed by event records: %lld, the columns read by the "
                     "types in force (the last change at line %lld: GPS%s)\n",
                     static_cast<long long>(s.typechanges), static_cast<long long>(s.typeline),
                     s.typesnow.c_str());
    d.clear();
    add(s.zeros, "blank observations written as 0.000 (the layout needs every number)");
    add(s.wide, "of them too wide for the layout's columns");
    add(s.clockzero, "receiver clock offsets beyond 99 s written as 0");
    add(s.lost,
        "phases with loss of lock written as 0.000 (the layout has no column for the indicator)");
    if (!d.empty()) std::fprintf(f, "  changed: %s\n", d.c_str());
    if (s.gaps)
        std::fprintf(f, "  gaps longer than twice the interval: %lld, the longest %g s from %s\n",
                     static_cast<long long>(s.gaps), s.gaplen, timestr(s.gapfrom).c_str());
    else
        std::fprintf(f, "  gaps longer than twice the interval: none\n");
}

void noepochs(const receiver &r)
{
    std::fprintf(stderr, "%s: %s: no epoch to write: ", cli::progname, r.path.c_str());
    const stats &st = r.st;
    int64_t gps = st.nopr + st.noeph + st.outfit + st.unhealthy;
    int64_t other = 0;
    for (int k = 0; k < 26; k++) other += st.other[k];
    if (st.epochsin == 0)
        std::fprintf(stderr, "the file holds no epoch\n");
    else if (gps == 0 && other > 0)
        std::fprintf(stderr, "no GPS data (only other systems' satellites)\n");
    else if (st.noeph + st.outfit > 0 && st.noeph + st.outfit >= gps)
        std::fprintf(stderr, "no navigation record covers its GPS satellites (epochs %s to %s)\n",
                     timestr(st.first).c_str(), timestr(st.last).c_str());
    else if (st.window + st.thinned > 0)
        std::fprintf(stderr, "every epoch lies outside the window\n");
    else
        std::fprintf(stderr, "no usable GPS satellite in any epoch\n");
}

void nofix(const receiver &r, const prepopts &o)
{
    const stats &st = r.st;
    std::string d;
    auto add = [&](int64_t n, const std::string &what) {
        if (n) d += ", " + std::to_string(n) + " " + what;
    };
    add(st.noeph, "satellites without an ephemeris");
    add(st.outfit, "without one within its fit interval");
    add(st.unhealthy, "marked unhealthy");
    char mask[32];
    std::snprintf(mask, sizeof mask, "%g", o.mask);
    add(st.below, std::string("written at or below the ") + mask + " degree mask");
    cli::say(r.path + ": no epoch written has four usable satellites (" +
             std::to_string(st.epochsout) + " epochs" + d +
             "): the program could fix none of them; nothing written" +
             (o.nav.size() == 1 ? " (a fuller navigation file, or another day's?)" : ""));
}

std::string progresstext(const receiver &r)
{
    char b[64];
    if (r.rd.t.b.filesize > 0)
        std::snprintf(b, sizeof b, "%3.0f%% read", 100.0 * tshare(r.rd.t));
    else // a pipe: its size is not known
        std::snprintf(b, sizeof b, "%.1f MB read", static_cast<double>(r.rd.t.b.fileread) / 1e6);
    return cli::progname + std::string(": ") + r.path + ": " + b + ", " +
           std::to_string(r.st.epochsin) + " epochs";
}

void tick(progress &p, const receiver &r)
{
    if (!p.on || (r.st.epochsin & 255) != 0) return;
    double t = clocks();
    if (t - p.start < 0.5 || t - p.last < 0.2) return;
    p.last = t;
    p.shown = true;
    std::fprintf(stderr, "\r%s\033[K", progresstext(r).c_str());
    std::fflush(stderr);
}

void untick(progress &p)
{
    if (p.shown) std::fputs("\r\033[K", stderr);
    p.shown = false;
}

} // namespace tv::prep
