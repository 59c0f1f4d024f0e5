// tools/pos/main.cpp: talvex-pos, positions from today's receiver files as they are, every
// system, satellite and signal
#include "platform/platform.h"
#include "positioning/positioning.h"
#include "tools/cli/cli.h"
#include "tools/pos/precise.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tv;
using namespace tv::pos;

static const char usage[] =
    "usage: talvex-pos [options] OBS NAV... [--base BASEOBS] [--sp3 F]... [--clk F]... [--atx F]\n"
    "Positions of every epoch of a receiver file as it is (RINEX 2.10/2.11, 3.00-3.05,\n"
    "4.00-4.02; CRINEX; gzip or compress; - for standard input) from broadcast navigation files\n"
    "of any system (RINEX 2 n and g, 3, 4; merged, duplicates dropped), with every satellite of\n"
    "GPS, GLONASS, Galileo, BeiDou and QZSS and the signals of each system's priority list.\n"
    "  -o, --out FILE       the solution file (- standard output; default: OBS's name with its\n"
    "                       extensions replaced by .pos, in the current folder)\n"
    "  -m, --mode M         single (default), dgps, ppp-kinematic or ppp-static (kinematic\n"
    "                       and static: not yet)\n"
    "  -s, --systems L      the systems to use, letters of G R E C J (default: every system\n"
    "                       that has navigation data)\n"
    "      --base BASEOBS   dgps: the base station's observation file\n"
    "      --base-pos X Y Z dgps: the base's position: Earth-centred metres, or latitude and\n"
    "                       longitude (degrees) and height (m), told apart by size (default:\n"
    "                       the base file's APPROX POSITION XYZ, with a warning)\n"
    "      --mask DEG       elevation mask, degrees (default 10)\n"
    "      --iono M         auto (default: the dual-frequency combination where a satellite has\n"
    "                       two frequencies, else the broadcast model), model, or free (two\n"
    "                       frequencies only)\n"
    "      --max-age S      dgps: the oldest base data used, seconds (default 30)\n"
    "      --threads N      threads solving the epochs (default: one per processor); every\n"
    "                       count writes the same file\n"
    "Precise products (ppp-kinematic, ppp-static, and single on precise orbits):\n"
    "      --sp3 FILE       precise orbits (and clocks), SP3-c or SP3-d; repeat to join days\n"
    "      --clk FILE       precise clocks, RINEX clock 2.00-3.04 (default: the SP3 clocks)\n"
    "      --atx FILE       antennas, ANTEX 1.3 or 1.4 (the receiver's from OBS's header)\n"
    "      --bias FILE      code biases, Bias-SINEX or DCB (default: the broadcast group delays)\n"
    "      --blq FILE       ocean loading, BLQ (the station by OBS's MARKER NAME)\n"
    "      --without LIST   models left out, of tides, ocean, windup, sat-antenna, rcv-antenna,\n"
    "                       shapiro, eclipse, biases (comma-separated)\n"
    "      --gradients      estimate the troposphere's gradients too\n"
    "      --walk M         ppp-kinematic: the position's random walk, m/sqrt(s) (default 1)\n"
    "      --skip-no-antenna leave out satellites the ANTEX files lack (default: used without\n"
    "                       offsets, and named)\n"
    "Output and messages:\n"
    "      --summary[=json] what was read, used, left out and why, by system, on standard\n"
    "                       output (standard error when the solutions go there)\n"
    "  -q, --quiet          no messages but errors\n"
    "  -f, --force          replace an existing solution file\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n";

// the run's inputs and outputs (the estimators' settings are in settings)
struct runopts {
    std::string out, mode = "single", systems, base, iono;
    std::vector<std::vector<std::string>> basepos;
    bool summary = {}, json = {}, quiet = {}, force = {};
    preciseopts precise; // the precise modes' options
};

static const char *whytext[] = {
    "", "fewer usable satellites than unknowns", "a geometry beyond the GDOP limit",
    "the residual test failed with every exclusion allowed", "no base data within the age limit"};
static const char *usewhy[] = {"used",
                               "no usable ephemeris",
                               "below the elevation mask",
                               "no usable signal",
                               "excluded by the fault test",
                               "the same ranges as another satellite",
                               "no base data for it",
                               "system not used (not asked for, or without navigation data)",
                               "in an epoch not solved"};

static const char *sysname(char s)
{
    switch (s) {
    case 'G':
        return "GPS";
    case 'R':
        return "GLONASS";
    case 'E':
        return "Galileo";
    case 'C':
        return "BeiDou";
    case 'J':
        return "QZSS";
    case 'S':
        return "SBAS";
    case 'I':
        return "NavIC";
    }
    return "other";
}

// the default solution file: the observation file's name, its extensions replaced
static std::string defaultout(const std::string &obs)
{
    if (obs == "-") return "stdin.pos";
    std::string b =
        obs.substr(obs.find_last_of('/') == std::string::npos ? 0 : obs.find_last_of('/') + 1);
    size_t dot = b.find('.');
    if (dot != std::string::npos && dot > 0) b = b.substr(0, dot);
    return b + ".pos";
}

// what the run counted, for the summary
struct tally {
    int64_t epochs = 0, solved = 0, byq[8] = {};
    int64_t written = 0; // epochs through the writing stage (epochs counts the reading)
    int64_t nofix[nofix_count] = {};
    int64_t satep[nsys] = {}, used[nsys] = {}, why[nsys][9] = {};
    std::map<std::string, int64_t> sigs[nsys]; // signals used ("1C", "1C+2W"): satellite-epochs
    // the same while counting, by the signals' four characters packed (few per system)
    std::vector<std::pair<uint32_t, int64_t>> sigkeys[nsys];
    int64_t mixed = 0; // GPS satellite-epochs on C1C with P(Y) on L2
    int64_t excluded = 0, duplicates = 0;
    int64_t onefreq = 0; // satellite-epochs on one signal: their second frequency held faulty
    const gfstate *gf = nullptr; // the ionosphere's choice from the data
    double first = 0.0, last = 0.0;
    double maxage = 0.0;
    bool legacy = {};          // auto chose the model for a legacy receiver's pairs
    double rr = 0.0, nr = 0.0; // post-fit residuals of the satellites used: sum of squares, count
    double noise[3] = {};      // the rms step of code less phase: pairs, one frequency (m)
};

// a number with d decimals
static std::string fmt(int d, double x)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", d, x);
    return b;
}

// a block of epochs as the pipeline carries it: the epochs read (with their base epochs in dgps)
// and, once solved, their solutions and the use of each satellite
struct block {
    int n = 0; // epochs in it
    std::vector<epoch> e, base;
    std::vector<char> hasbase; // dgps: base data within the age limit
    std::vector<solution> sol;
    std::vector<std::vector<satuse>> use;
    std::shared_ptr<const navstore> nav; // the navigation store of its epochs
};

// the terminal's progress line: epochs, the time reached, the quality so far
static std::string progressline(const tally &t, double tnow)
{
    std::string s = "talvex-pos: " + std::to_string(t.written) + " epochs, " + timestr(tnow) +
                    ", " + std::to_string(t.solved) + " solved";
    if (t.written) s += " (" + fmt(1, 100.0 * double(t.solved) / double(t.written)) + " %)";
    const char *qn[] = {"", "fixed", "float", "", "dgps", "single", "ppp"};
    for (int q = 1; q < 7; q++)
        if (t.byq[q] && t.byq[q] != t.solved)
            s += std::string(", ") + qn[q] + " " + std::to_string(t.byq[q]);
    if (t.nr > 0) s += ", residuals " + fmt(2, std::sqrt(t.rr / t.nr)) + " m rms";
    return s;
}

static void count(tally &t, const epoch &e, const solution &s, const std::vector<satuse> &use)
{
    for (size_t i = 0; i < use.size() && i < e.sats.size(); i++) {
        const satobs &o = e.sats[i];
        int k = sysidx(o.sys);
        if (k < 0) continue;
        t.satep[k]++;
        const satuse &u = use[i];
        int w = s.q == q_none && u.why == 0 ? 8 : u.why;
        if (u.used && s.q != q_none) {
            t.used[k]++;
            const char *a = o.sig[u.sig[0]].code;
            uint32_t key = uint32_t(uint8_t(a[0])) | uint32_t(uint8_t(a[1])) << 8;
            if (u.sig[1] >= 0) {
                const char *b = o.sig[u.sig[1]].code;
                key |= uint32_t(uint8_t(b[0])) << 16 | uint32_t(uint8_t(b[1])) << 24;
                if (o.sys == 'G' && a[1] == 'C' && (b[1] == 'W' || b[1] == 'P')) t.mixed++;
            }
            auto &v = t.sigkeys[k];
            size_t j = 0;
            while (j < v.size() && v[j].first != key) j++;
            if (j == v.size()) v.push_back({key, 0});
            v[j].second++;
        } else if (!u.used) {
            t.why[k][w]++;
        }
    }
    t.excluded += s.excluded;
    t.duplicates += s.duplicates;
}

// the signals' counts by name, from their packed keys
static void signames(tally &t)
{
    for (int k = 0; k < nsys; k++)
        for (const auto &p : t.sigkeys[k]) {
            std::string c = {char(p.first & 0xff), char(p.first >> 8 & 0xff)};
            if (p.first >> 16)
                c += std::string("+") + char(p.first >> 16 & 0xff) + char(p.first >> 24);
            t.sigs[k][c] += p.second;
        }
}

static std::string summarytext(const tally &t, const navstore &nav, const obsin &in,
                               const std::string &mode)
{
    std::string s = "talvex-pos: " + std::to_string(t.epochs) + " epochs read, " +
                    std::to_string(t.solved) + " solved (" + mode + ")\n";
    if (mode == "dgps")
        s += "  the base's data at most " + fmt(1, t.maxage) + " s old in the epochs solved\n";
    for (int k = 1; k < nofix_count; k++)
        if (t.nofix[k])
            s += "  left out: " + std::to_string(t.nofix[k]) + " epochs: " + whytext[k] + "\n";
    if (in.events) s += "  event records passed over: " + std::to_string(in.events) + "\n";
    for (int k = 0; k < nsys; k++) {
        char c = syschars[k];
        const navcount &n = nav.count[k];
        if (!t.satep[k] && !n.read) continue;
        s += std::string("  ") + c + " " + sysname(c) + ": navigation " + std::to_string(n.read) +
             " records read, " + std::to_string(n.kept) + " kept";
        if (n.duplicates) s += ", " + std::to_string(n.duplicates) + " read again (dropped)";
        if (n.refused) s += ", " + std::to_string(n.refused) + " refused";
        if (n.unhealthy) s += ", " + std::to_string(n.unhealthy) + " unhealthy (not used)";
        if (n.outside) s += ", " + std::to_string(n.outside) + " beyond the first window";
        s += "; observations " + std::to_string(t.satep[k]) + " satellite-epochs, " +
             std::to_string(t.used[k]) + " used\n";
        if (!t.sigs[k].empty()) {
            s += "    signals:";
            for (const auto &p : t.sigs[k]) s += " " + p.first + " " + std::to_string(p.second);
            s += "\n";
        }
        for (int w = 1; w < 9; w++)
            if (t.why[k][w])
                s += "    left out: " + std::to_string(t.why[k][w]) +
                     " satellite-epochs: " + usewhy[w] + "\n";
    }
    int64_t outside = 0;
    for (const navcount &n : nav.count) outside += n.outside;
    if (outside)
        s += "  navigation read in windows of time (5 h before the epoch being read to 15 h "
             "after), the next as the epochs reach it: the records' counts are the first "
             "window's\n";
    if (t.legacy)
        s += "  a legacy GPS receiver's file (C/A code and P(Y) on L2 only): the broadcast "
             "ionosphere on C1C in place of the pair\n";
    if (t.mixed)
        s += "  GPS: " + std::to_string(t.mixed) +
             " satellite-epochs paired C1C with P(Y) code on L2 (the file has no P(Y) code on "
             "L1): their C1-P1 bias enters the combination\n";
    for (int k = 0; k < 26; k++)
        if (nav.unused[k])
            s += std::string("  ") +
                 (k == 'Z' - 'A'
                      ? "navigation: "
                      : std::string(1, char('A' + k)) + " " + sysname(char('A' + k)) + ": ") +
                 std::to_string(nav.unused[k]) +
                 (k == 'Z' - 'A' ? " records of other kinds (EOP) read, not used\n"
                                 : " navigation records of kinds not used (SBAS, NavIC, the "
                                   "modernised messages) read\n");
    for (int k = 0; k < 26; k++)
        if (in.other[k])
            s += std::string("  ") + char('A' + k) + " " + sysname(char('A' + k)) + ": " +
                 std::to_string(in.other[k]) + " satellite-epochs read, not used\n";
    int shown = 0;
    for (const navbad &b : nav.bad) {
        if (shown++ == 10) {
            s += "  ... " + std::to_string(nav.bad.size() - 10) + " more records refused\n";
            break;
        }
        char id[8];
        std::snprintf(id, sizeof id, "%c%02d", b.sys, b.prn);
        s += "  refused: " + tname(nav.files[static_cast<size_t>(b.file)]) + ":" +
             std::to_string(b.line) + ": " + id + ": " + b.why + "\n";
    }
    if (t.gf && t.gf->fitted) {
        const gfstate &g = *t.gf;
        int nsat = 0;
        for (uint8_t x : g.seen) nsat += x;
        double n = 0.0;
        for (double x : g.sn) n += x;
        s += "  ionosphere measured by the pairs: the broadcast model times " + fmt(3, g.k) +
             " fits " + fmt(0, n) + " delays of " + std::to_string(nsat) + " satellites over " +
             fmt(1, (g.lastfit - g.first) / 3600.0) + " h within " + fmt(2, g.misfit) +
             " m rms (measured only: the pairs serve, or the model unscaled)\n";
    }
    if (t.onefreq)
        s += "  satellite-epochs on one frequency, their second frequency's delay far from the "
             "model and the other satellites': " +
             std::to_string(t.onefreq) + "\n";
    if (t.excluded)
        s += "  satellites excluded by the fault test: " + std::to_string(t.excluded) + "\n";
    if (t.duplicates)
        s += "  satellites left out as repeats of another: " + std::to_string(t.duplicates) + "\n";
    return s;
}

static std::string summaryjson(const tally &t, const navstore &nav, const obsin &in,
                               const std::string &mode)
{
    std::string s = "{\"program\": \"talvex-pos\", \"version\": \"" TV_VERSION "\", \"mode\": " +
                    cli::jsontext(mode) + ", \"epochs\": " + std::to_string(t.epochs) +
                    ", \"solved\": " + std::to_string(t.solved) +
                    ", \"events\": " + std::to_string(in.events) + ", \"unsolved\": {";
    bool first = true;
    for (int k = 1; k < nofix_count; k++) {
        s += std::string(first ? "" : ", ") + cli::jsontext(whytext[k]) + ": " +
             std::to_string(t.nofix[k]);
        first = false;
    }
    s += "}, \"systems\": {";
    first = true;
    for (int k = 0; k < nsys; k++) {
        const navcount &n = nav.count[k];
        s += std::string(first ? "" : ", ") + "\"" + syschars[k] +
             "\": {\"nav_read\": " + std::to_string(n.read) +
             ", \"nav_kept\": " + std::to_string(n.kept) +
             ", \"nav_duplicates\": " + std::to_string(n.duplicates) +
             ", \"nav_refused\": " + std::to_string(n.refused) +
             ", \"nav_unhealthy\": " + std::to_string(n.unhealthy) +
             ", \"nav_outside_first_window\": " + std::to_string(n.outside) +
             ", \"satellite_epochs\": " + std::to_string(t.satep[k]) +
             ", \"used\": " + std::to_string(t.used[k]) + ", \"signals\": {";
        bool f2 = true;
        for (const auto &p : t.sigs[k]) {
            s += std::string(f2 ? "" : ", ") + cli::jsontext(p.first) + ": " +
                 std::to_string(p.second);
            f2 = false;
        }
        s += "}, \"left_out\": {";
        f2 = true;
        for (int w = 1; w < 9; w++) {
            s += std::string(f2 ? "" : ", ") + cli::jsontext(usewhy[w]) + ": " +
                 std::to_string(t.why[k][w]);
            f2 = false;
        }
        s += "}}";
        first = false;
    }
    s += "}, \"nav_unused\": {";
    first = true;
    for (int k = 0; k < 26; k++)
        if (nav.unused[k]) {
            s += std::string(first ? "" : ", ") + "\"" + char('A' + k) +
                 "\": " + std::to_string(nav.unused[k]);
            first = false;
        }
    s += "}, \"max_age\": " + fmt(3, t.maxage) +
         ", \"residual_rms\": " + fmt(3, t.nr > 0 ? std::sqrt(t.rr / t.nr) : 0.0) +
         ", \"code_noise_pairs\": " + fmt(3, t.noise[0]) +
         ", \"code_noise_single\": " + fmt(3, t.noise[1]) +
         ", \"gps_c1c_with_p2\": " + std::to_string(t.mixed) +
         ", \"excluded\": " + std::to_string(t.excluded) +
         ", \"second_frequency_left_out\": " + std::to_string(t.onefreq) +
         ", \"iono_measured\": " + std::string(t.gf && t.gf->fitted ? "true" : "false") +
         ", \"iono_scale\": " + fmt(3, t.gf ? t.gf->k : 1.0) +
         ", \"iono_misfit\": " + fmt(3, t.gf ? t.gf->misfit : 0.0) +

         ", \"duplicates\": " + std::to_string(t.duplicates) + ", \"refused\": [";
    for (size_t i = 0; i < nav.bad.size(); i++) {
        const navbad &b = nav.bad[i];
        char id[8];
        std::snprintf(id, sizeof id, "%c%02d", b.sys, b.prn);
        s += std::string(i ? ", " : "") +
             "{\"file\": " + cli::jsontext(tname(nav.files[static_cast<size_t>(b.file)])) +
             ", \"line\": " + std::to_string(b.line) + ", \"satellite\": \"" + id +
             "\", \"why\": " + cli::jsontext(b.why) + "}";
    }
    s += "]}\n";
    return s;
}

// the header lines of the solution file
static std::vector<std::string> headlines(const runopts &o, const std::vector<std::string> &obs,
                                          const std::vector<std::string> &navs, const settings &set,
                                          const obsin &in)
{
    std::vector<std::string> h;
    h.push_back("program   : talvex-pos " TV_VERSION);
    h.push_back("inp file  : " + obs[0] + " (rover observations, " +
                kindtext(in.r.h.version, 'O', in.r.h.sys) + ")");
    if (!o.base.empty()) h.push_back("inp file  : " + o.base + " (base observations)");
    for (const std::string &n : navs) h.push_back("inp file  : " + n + " (navigation)");
    if (in.r.h.firstok) {
        const caltime &c = in.r.h.first;
        char b[80];
        std::snprintf(b, sizeof b, "obs start : %04d/%02d/%02d %02d:%02d:%04.1f %s", c.y, c.mo, c.d,
                      c.h, c.mi, c.s, "GPST");
        h.push_back(b);
    }
    h.push_back("pos mode  : " + o.mode);
    std::string sys;
    for (int k = 0; k < nsys; k++)
        if (set.use[k]) sys += std::string(sys.empty() ? "" : " ") + sysname(syschars[k]);
    h.push_back("navi sys  : " + sys);
    h.push_back("elev mask : " + fmt(1, set.mask * 180.0 / pi) + " deg");
    const char *io[] = {"auto (ionosphere-free where two frequencies, else broadcast)", "broadcast",
                        "ionosphere-free", "off"};
    h.push_back(std::string("ionos opt : ") + io[set.iono]);
    if (set.iono == iono_auto && set.mixedmodel)
        h.push_back("ionos note: a legacy GPS receiver's file (C/A and P(Y) on L2 only): the "
                    "broadcast model in place of those pairs");
    h.push_back(std::string("tropo opt : ") + (set.tropo ? "saastamoinen" : "off"));
    h.push_back("signals   : by each system's priority list (talvex-pos(1), SIGNALS)");
    if (set.mode == mode_dgps) {
        double llh[3];
        ecef2llh(set.basepos, llh);
        h.push_back("ref pos   : " + fmt(4, set.basepos[0]) + " " + fmt(4, set.basepos[1]) + " " +
                    fmt(4, set.basepos[2]) + " (" + fmt(9, llh[0] * 180.0 / pi) + " " +
                    fmt(9, llh[1] * 180.0 / pi) + " " + fmt(4, llh[2]) + ")");
        h.push_back("max age   : " + fmt(1, set.maxage) + " s");
    }
    return h;
}

int main(int argc, char **argv)
{
    runopts o;
    settings set;
    // --summary=json and --summary=text: one word each for the option table
    std::vector<std::string> args(argv, argv + argc);
    for (std::string &a : args) {
        if (a == "--summary=json")
            a = "--summary-json";
        else if (a == "--summary=text")
            a = "--summary";
        else if (a.rfind("--summary=", 0) == 0) {
            cli::progname = "talvex-pos";
            return cli::wrong("--summary takes json or text, not '" + a.substr(10) + "'");
        }
    }
    std::vector<const char *> av;
    for (const std::string &a : args) av.push_back(a.c_str());
    double maxage = set.maxage, mask = set.mask * 180.0 / pi;
    int nthreads = cpucount(); // the solving threads: every processor the run may use
    std::vector<cli::option> table = {
        {.lng = "out", .shrt = 'o', .n = 1, .text = &o.out},
        {.lng = "mode", .shrt = 'm', .n = 1, .text = &o.mode},
        {.lng = "systems", .shrt = 's', .n = 1, .text = &o.systems},
        {.lng = "base", .n = 1, .text = &o.base},
        {.lng = "base-pos", .n = 3, .each = &o.basepos},
        {.lng = "mask",
         .n = 1,
         .take =
             [&](auto &w) {
                 if (!cli::number(w[0], mask) || !(mask >= 0.0 && mask < 90.0))
                     return "--mask takes degrees from 0 to below 90, not '" + w[0] + "'";
                 return std::string();
             }},
        {.lng = "iono", .n = 1, .text = &o.iono},
        {.lng = "max-age",
         .n = 1,
         .take =
             [&](auto &w) {
                 if (!cli::number(w[0], maxage) || !(maxage > 0.0 && maxage <= 3600.0))
                     return "--max-age takes seconds above 0 up to 3600, not '" + w[0] + "'";
                 return std::string();
             }},
        {.lng = "threads",
         .n = 1,
         .take =
             [&](auto &w) {
                 double x;
                 if (!cli::number(w[0], x) || !(x >= 1.0 && x <= 1024.0) || x != std::floor(x))
                     return "--threads takes a whole number from 1 to 1024, not '" + w[0] + "'";
                 nthreads = static_cast<int>(x);
                 return std::string();
             }},
        {.lng = "summary", .on = &o.summary},
        {.lng = "summary-json", .on = &o.json},
        {.lng = "quiet", .shrt = 'q', .on = &o.quiet},
        {.lng = "force", .shrt = 'f', .on = &o.force},
    };
    for (cli::option &x : preciseoptions(o.precise, set)) table.push_back(x);
    std::vector<std::string> files;
    int done = cli::parse({"talvex-pos", usage, TV_VERSION}, table, static_cast<int>(av.size()),
                          av.data(), files);
    if (done >= 0) return done;
    if (o.json) o.summary = true;
    set.mask = mask * pi / 180.0;
    set.maxage = maxage;
    if (o.mode == "single")
        set.mode = mode_single;
    else if (o.mode == "dgps")
        set.mode = mode_dgps;
    else if (o.mode == "ppp-kinematic" || o.mode == "ppp-static")
        set.mode = mode_single; // the code fixes that start and check the filter
    else if (o.mode == "kinematic" || o.mode == "static")
        return cli::wrong("--mode " + o.mode + ": not yet (single, dgps and ppp-* are)");
    else
        return cli::wrong("--mode takes single, dgps, ppp-kinematic or ppp-static, not '" + o.mode +
                          "'");
    if (std::string w = precisesettings(o.precise, o.mode, set); !w.empty()) return cli::wrong(w);
    if (o.iono.empty() || o.iono == "auto")
        set.iono = iono_auto;
    else if (o.iono == "model")
        set.iono = iono_model;
    else if (o.iono == "free")
        set.iono = iono_free;
    else
        return cli::wrong("--iono takes auto, model or free, not '" + o.iono + "'");
    bool asked = !o.systems.empty();
    if (asked) {
        for (int k = 0; k < nsys; k++) set.use[k] = false;
        for (char c : o.systems) {
            int k = sysidx(c);
            if (k < 0)
                return cli::wrong(std::string("--systems takes letters of G R E C J, not '") + c +
                                  "'");
            set.use[k] = true;
        }
    }
    if (files.size() < 2) return cli::wrong("needs OBS NAV...");
    if (set.mode == mode_dgps && o.base.empty())
        return cli::wrong("--mode dgps needs --base BASEOBS");
    if (set.mode != mode_dgps && (!o.base.empty() || !o.basepos.empty()))
        return cli::wrong("--base and --base-pos need --mode dgps");
    int stdins = 0;
    for (const std::string &f : files) stdins += f == "-";
    stdins += o.base == "-";
    if (stdins > 1) return cli::wrong("standard input (-) can be read once only");
    if (!o.basepos.empty()) {
        const auto &w = o.basepos.back();
        double x[3];
        for (int k = 0; k < 3; k++)
            if (!cli::number(w[static_cast<size_t>(k)], x[k]))
                return cli::wrong("--base-pos: not a number: '" + w[static_cast<size_t>(k)] + "'");
        if (std::fabs(x[0]) <= 90.0 && std::fabs(x[1]) <= 360.0 && std::fabs(x[2]) < 1e5) {
            double llh[3] = {x[0] * pi / 180.0, x[1] * pi / 180.0, x[2]};
            llh2ecef(llh, set.basepos);
        } else {
            double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            if (r < 6.0e6 || r > 7.0e6)
                return cli::wrong("--base-pos: neither a position near the Earth's surface (" +
                                  fmt(0, r) + " m from its centre) nor degrees");
            for (int k = 0; k < 3; k++) set.basepos[k] = x[k];
        }
        set.hasbase = true;
    }
    std::vector<std::string> obs(files.begin(), files.begin() + 1),
        navs(files.begin() + 1, files.end());
    if (o.out.empty()) o.out = defaultout(obs[0]);

    // the inputs
    obsin in;
    if (!obsbegin(in, obs[0])) return cli::failed(in.r.err);
    // The navigation store of a window of time about the epochs (from 5 h before the one being
    // read to 15 h after it), read again when an epoch comes within 5 h of its end: memory
    // constant in the files' length. nav keeps the first reading's counts, notes and refusals
    // for the summary.
    constexpr double before = 5.0 * 3600.0, after = 15.0 * 3600.0;
    constexpr double ahead = 3.0 * 3600.0; // the next window read this long before it is needed
    // a window being read on its own thread
    struct windowed {
        std::shared_ptr<navstore> nav;
        std::string err;
        int ok = 0;
    };
    std::future<windowed> pending;
    double from = -1e300, to = 1e300;
    if (in.r.h.firstok) {
        const caltime &c = in.r.h.first;
        double t0 = gpssec(c.y, c.mo, c.d, c.h, c.mi, c.s);
        from = t0 - before, to = t0 + after;
    }
    auto cur = std::make_shared<navstore>();
    std::string err;
    if (!navload(*cur, navs, err, from, to)) return cli::failed(err);
    navfreqs(*cur, in.r.h);
    navstore nav = *cur;
    for (auto &v : nav.k) v = std::vector<keph>();
    for (auto &v : nav.g) v = std::vector<geph>();
    set.mixedmodel = legacygps(in.r.h);
    if (!o.quiet)
        for (const std::string &n : nav.notes) cli::say("warning: " + n);
    if (!asked) {
        // every system with navigation data
        for (int k = 0; k < nsys; k++)
            set.use[k] = nav.count[k].kept > nav.count[k].unhealthy || nav.count[k].outside > 0;
    }
    basein bs;
    obsin &bin = bs.in;
    if (set.mode == mode_dgps) {
        if (!obsbegin(bin, o.base)) return cli::failed(bin.r.err);
        navfreqs(*cur, bin.r.h);
        if (!set.hasbase) {
            if (!bin.r.h.haspos)
                return cli::failed(tname(o.base) +
                                   ": no APPROX POSITION XYZ: the base position is needed "
                                   "(--base-pos)");
            for (int k = 0; k < 3; k++) set.basepos[k] = bin.r.h.pos[k];
            set.hasbase = true;
            if (!o.quiet)
                cli::say("warning: the base position is the base file's APPROX POSITION XYZ "
                         "(a receiver's own estimate, often metres off: --base-pos gives it)");
        }
        if (in.r.h.haspos) {
            double d = std::sqrt(std::pow(in.r.h.pos[0] - set.basepos[0], 2) +
                                 std::pow(in.r.h.pos[1] - set.basepos[1], 2) +
                                 std::pow(in.r.h.pos[2] - set.basepos[2], 2));
            if (d > 1.0e6)
                return cli::failed("the base is " + fmt(0, d / 1e3) +
                                   " km from the rover (at most 1000 km for dgps)");
        }
        if (in.r.h.firstok && bin.r.h.firstok) {
            const caltime &a = in.r.h.first, &b = bin.r.h.first;
            double d =
                gpssec(a.y, a.mo, a.d, a.h, a.mi, a.s) - gpssec(b.y, b.mo, b.d, b.h, b.mi, b.s);
            if (std::fabs(d) > 86400.0)
                return cli::failed("the base file starts " + fmt(1, std::fabs(d) / 86400.0) +
                                   " days from the rover's: a base of another day");
        }
    }

    // the precise products
    preciserun pr;
    if (set.ppp.precise) {
        if (std::string w = precisestart(pr, o.precise, in.r.h, set); !w.empty())
            return cli::failed(w);
        if (!o.quiet)
            for (const std::string &w : precisewarnings(pr, set)) cli::say("warning: " + w);
        // the filter and the precise code solution carry their state from epoch to epoch: the
        // epochs solved in order on one thread
        nthreads = 1;
    }

    // the output, written whole or not at all
    cli::outfile out;
    std::vector<std::string> inputs = files;
    if (!o.base.empty()) inputs.push_back(o.base);
    for (const auto *l :
         {&o.precise.sp3, &o.precise.clk, &o.precise.atx, &o.precise.bias, &o.precise.blq})
        for (const auto &w : *l) inputs.push_back(w[0]);
    if (!out.open(o.out, o.force, err, inputs)) return cli::failed(err);
    std::vector<std::string> hl = headlines(o, obs, navs, set, in);
    if (set.ppp.precise) {
        // the precise modes' own lines in place of the code estimators' atmosphere
        if (set.ppp.mode)
            std::erase_if(hl, [](const std::string &l) {
                return l.rfind("ionos ", 0) == 0 || l.rfind("tropo ", 0) == 0;
            });
        for (const std::string &l : preciseheader(pr, o.precise, set)) hl.push_back(l);
    }
    out.write(solheader(hl));

    tally t;
    const bool progress = !o.quiet && isterm(2);
    t.legacy = set.iono == iono_auto && set.mixedmodel;
    // the carrier smoothing of each receiver's codes, carried from epoch to epoch in the order
    // of the file by the reading thread
    auto smr = std::make_unique<smoother>(), smb = std::make_unique<smoother>();
    bool warnedspan = false;
    gfstate gf; // the second frequencies' test, in the order of the file
    if (in.r.h.haspos)
        for (int k = 0; k < 3; k++) gf.pos[k] = in.r.h.pos[k];
    // Blocks of epochs: read and smoothed in order, solved on the threads (each block on its own:
    // its first epoch without a prior, the next from the one before), written in order. The
    // blocks' size is fixed, so every thread count writes the same bytes.
    constexpr int blocksize = 16;
    constexpr double maxspan = 1800.0; // s of data in a block at most
    epoch carry;                       // the epoch read that starts the next block
    bool hascarry = false;
    const int nslots = nthreads > 1 ? 2 * nthreads + 2 : 1;
    std::vector<block> blocks(static_cast<size_t>(nslots));
    std::string failure;
    double lastshown = -1.0;
    auto read = [&](int slot) -> int {
        block &bl = blocks[static_cast<size_t>(slot)];
        bl.n = 0;
        bl.e.resize(blocksize), bl.base.resize(blocksize), bl.hasbase.assign(blocksize, 0);
        while (bl.n < blocksize) {
            epoch &e = bl.e[static_cast<size_t>(bl.n)];
            if (hascarry) {
                std::swap(e, carry);
                hascarry = false;
            } else {
                int k = obsget(in, e);
                if (k < 0) {
                    failure = in.r.err;
                    return -1;
                }
                if (k == 0) break;
                if (t.epochs == 0) t.first = e.t;
                t.last = e.t;
                t.epochs++;
            }
            // a block spans at most half an hour of data (so that the navigation window of its
            // last epoch holds its first's records too): an epoch beyond starts the next block
            if (bl.n > 0 && e.t - bl.e[0].t > maxspan) {
                std::swap(e, carry);
                hascarry = true;
                break;
            }
            // The next window is read on a thread of its own from 3 h before it is needed (the
            // epochs go on meanwhile), taken when an epoch comes within 5 h of this one's end;
            // an epoch that jumps beyond what it covers has one read for it there and then
            if (e.t > cur->to - before - ahead && !pending.valid() && cur->to < 1e299) {
                double a = e.t + ahead - before, b = e.t + ahead + after;
                pending = std::async(std::launch::async, [&navs, a, b] {
                    windowed w;
                    w.nav = std::make_shared<navstore>();
                    w.ok = navload(*w.nav, navs, w.err, a, b);
                    return w;
                });
            }
            if (e.t > cur->to - before) {
                windowed w;
                if (pending.valid()) w = pending.get();
                if (!w.nav || (w.ok && (e.t < w.nav->from + before || e.t > w.nav->to - before))) {
                    w.nav = std::make_shared<navstore>();
                    w.ok = navload(*w.nav, navs, w.err, e.t - before, e.t + after);
                }
                if (!w.ok) {
                    failure = w.err;
                    return -1;
                }
                navfreqs(*w.nav, in.r.h);
                if (set.mode == mode_dgps) navfreqs(*w.nav, bin.r.h);
                cur = w.nav;
            }
            if (!warnedspan && (e.t < nav.first - 14400.0 || e.t > nav.last + 14400.0)) {
                warnedspan = true;
                double gap = e.t < nav.first ? nav.first - e.t : e.t - nav.last;
                if (!o.quiet)
                    cli::say("warning: " + tname(obs[0]) + ":" + std::to_string(e.line) +
                             ": epoch " + timestr(e.t) + " lies " + fmt(1, gap / 3600.0) +
                             " h outside the navigation data (" + timestr(nav.first) + " to " +
                             timestr(nav.last) + ")");
            }
            if (set.ppp.precise && !preciseepoch(pr, e.t)) continue; // beyond the products
            if (set.mode == mode_dgps) {
                const epoch *be = nullptr;
                int b = basematch(bs, e.t, be);
                if (b < 0) {
                    failure = bs.in.r.err;
                    return -1;
                }
                double age = be ? e.t - be->t : 1e9;
                if (be && age <= set.maxage && age >= -bs.tol) {
                    epoch &bc = bl.base[static_cast<size_t>(bl.n)];
                    bc = *be;
                    smoothdgps(e, bc, *cur, set, *smr, *smb);
                    bl.hasbase[static_cast<size_t>(bl.n)] = 1;
                }
            } else if (!set.ppp.precise) {
                // (the precise modes smooth, and test, as they solve)
                if (set.iono != iono_model) gfcheck(e, *cur, set, gf);
                smoothcodes(e, *cur, set, *smr);
            }
            bl.n++;
        }
        // the store of the block's last epoch holds its earlier ones too (5 h before it, the
        // block half an hour at most)
        bl.nav = cur;
        return bl.n > 0;
    };
    auto solve = [&](int slot) {
        block &bl = blocks[static_cast<size_t>(slot)];
        const navstore &bnav = *bl.nav;
        bl.sol.resize(blocksize), bl.use.resize(blocksize);
        double prior[3];
        bool hasprior = false;
        for (int i = 0; i < bl.n; i++) {
            size_t j = static_cast<size_t>(i);
            const epoch &e = bl.e[j];
            solution &sol = bl.sol[j];
            std::vector<satuse> &use = bl.use[j];
            if (set.mode == mode_dgps) {
                if (!bl.hasbase[j]) {
                    sol = solution{};
                    sol.t = e.t;
                    sol.why = nofix_nobase;
                    use.assign(e.sats.size(), satuse{});
                    for (satuse &u : use) u.why = 6;
                } else {
                    dgps(e, bl.base[j], bnav, set, hasprior ? prior : nullptr, sol, use);
                }
            } else if (set.ppp.mode) {
                ppp(*pr.st, e, bnav, pr.prod, set, sol, use);
            } else if (set.ppp.precise) {
                singlep(e, bnav, pr.prod, pr.st->cache, pr.st->ra, set, hasprior ? prior : nullptr,
                        sol, use, smr.get());
            } else {
                single(e, bnav, set, hasprior ? prior : nullptr, sol, use);
            }
            if (sol.q != q_none) {
                for (int k = 0; k < 3; k++) prior[k] = sol.pos[k];
                hasprior = true;
            }
        }
    };
    auto write = [&](int slot) -> bool {
        block &bl = blocks[static_cast<size_t>(slot)];
        for (int i = 0; i < bl.n; i++) {
            size_t j = static_cast<size_t>(i);
            const epoch &e = bl.e[j];
            const solution &sol = bl.sol[j];
            const std::vector<satuse> &use = bl.use[j];
            count(t, e, sol, use);
            t.written++;
            if (sol.q == q_none) {
                t.nofix[sol.why]++;
                continue;
            }
            if (set.mode == mode_dgps && std::fabs(sol.age) > t.maxage)
                t.maxage = std::fabs(sol.age);
            for (const satuse &u : use)
                if (u.used) t.rr += u.resid * u.resid, t.nr++;
            t.solved++;
            t.byq[sol.q]++;
            out.write(solline(sol));
            if (set.ppp.precise) precisesolved(pr, sol);
        }
        if (progress && bl.n > 0) {
            double now = clocks();
            if (lastshown < 0.0 || now - lastshown >= 0.25) {
                lastshown = now;
                std::fputs(("\r" + progressline(t, bl.e[static_cast<size_t>(bl.n - 1)].t)).c_str(),
                           stderr);
                std::fflush(stderr);
            }
        }
        return true;
    };
    if (!pipeline(nthreads, nslots, read, solve, write)) {
        if (progress) std::fprintf(stderr, "\r%78s\r", "");
        out.discard();
        return cli::failed(failure);
    }
    if (progress) std::fprintf(stderr, "\r%78s\r", "");
    for (int k = 0; k < 3; k++)
        if (smr->nvar[k]) t.noise[k] = std::sqrt(smr->sumvar[k] / double(smr->nvar[k]));
    if (!in.r.cut.empty() && !o.quiet) cli::say(in.r.cut);
    if (set.mode == mode_dgps && !bin.r.cut.empty() && !o.quiet) cli::say(bin.r.cut);
    if (set.ppp.precise && !o.quiet)
        for (const std::string &w : precisedone(pr, set)) cli::say("warning: " + w);
    if (t.epochs == 0) {
        out.discard();
        return cli::failed(tname(obs[0]) + ": no epoch of observations");
    }
    if (t.solved == 0) {
        out.discard();
        std::string why = "no epoch could be solved";
        int best = 0;
        for (int k = 1; k < nofix_count; k++)
            if (t.nofix[k] > t.nofix[best]) best = k;
        if (best) why += std::string(" (") + whytext[best] + ")";
        if (set.ppp.precise && pr.before + pr.after == t.epochs)
            why += ": every epoch lies outside the precise products (" + timestr(pr.prod.first) +
                   " to " + timestr(pr.prod.last) + ")";
        if (t.first < nav.first - 14400.0 || t.first > nav.last + 14400.0)
            why += ": the navigation data (" + timestr(nav.first) + " to " + timestr(nav.last) +
                   ") do not cover the observations (" + timestr(t.first) + " on)";
        return cli::failed(why);
    }
    if (!out.commit(err)) return cli::failed(err);
    signames(t);
    t.onefreq = gf.flagged;
    t.gf = &gf;
    std::string sum =
        o.summary ? (o.json ? summaryjson(t, nav, in, o.mode) : summarytext(t, nav, in, o.mode))
                  : std::string();
    if (!sum.empty() && set.ppp.precise) {
        // the precise run's lines after the program's, its members inside the JSON object
        if (o.json)
            sum = sum.substr(0, sum.size() - 2) + precisejson(pr, set) + "}\n";
        else
            sum += precisetext(pr, set);
    }
    if (!sum.empty()) {
        std::FILE *f = o.out == "-" ? stderr : stdout;
        std::fputs(sum.c_str(), f);
    } else if (!o.quiet) {
        std::string msg = o.out + ": " + std::to_string(t.solved) + " of " +
                          std::to_string(t.epochs) + " epochs solved";
        int64_t left = t.epochs - t.solved;
        if (left) msg += " (" + std::to_string(left) + " left out: --summary says why)";
        cli::say(msg);
    }
    return 0;
}
