// tools/pos/precise.cpp: talvex-pos's precise modes: options, products, header lines, summary
#include "tools/pos/precise.h"
#include "textio/textio.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tv::pos {

// the models --without knows, by the words a user writes
static const struct {
    const char *name;
    uint32_t bit;
    const char *what;
} modelnames[] = {
    {"tides", pm_soltide, "solid Earth tides"},
    {"ocean", pm_ocean, "ocean loading"},
    {"windup", pm_windup, "phase wind-up"},
    {"sat-antenna", pm_satant, "satellite antenna offsets"},
    {"rcv-antenna", pm_rcvant, "receiver antenna offsets"},
    {"shapiro", pm_shapiro, "relativistic path delay"},
    {"eclipse", pm_eclipse, "eclipsing satellites left out"},
    {"biases", pm_biases, "code biases"},
};

static std::string fmt(int d, double x)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", d, x);
    return b;
}

// "1 epoch", "2 epochs"
static std::string epochs(int64_t n)
{
    return std::to_string(n) + (n == 1 ? " epoch" : " epochs");
}

static std::string satname(int sat)
{
    char b[8];
    std::snprintf(b, sizeof b, "%c%02d", syschars[sat / maxprn], sat % maxprn + 1);
    return b;
}

static std::string satlist(std::vector<int16_t> v)
{
    std::sort(v.begin(), v.end());
    std::string s;
    for (int16_t x : v) s += (s.empty() ? "" : " ") + satname(x);
    return s;
}

static std::vector<std::string> flat(const std::vector<std::vector<std::string>> &f)
{
    std::vector<std::string> v;
    for (const auto &w : f) v.push_back(w[0]);
    return v;
}

std::vector<cli::option> preciseoptions(preciseopts &po, settings &set)
{
    return {
        {.lng = "sp3", .n = 1, .each = &po.sp3},
        {.lng = "clk", .n = 1, .each = &po.clk},
        {.lng = "atx", .n = 1, .each = &po.atx},
        {.lng = "bias", .n = 1, .each = &po.bias},
        {.lng = "blq", .n = 1, .each = &po.blq},
        {.lng = "without", .n = 1, .text = &po.without},
        {.lng = "gradients", .on = &po.gradients},
        {.lng = "skip-no-antenna", .on = &po.skipnoant},
        {.lng = "walk",
         .n = 1,
         .take =
             [&set](const std::vector<std::string> &w) {
                 double x;
                 if (!cli::number(w[0], x) || !(x > 0.0 && x <= 1000.0))
                     return "--walk takes metres per root second above 0 up to 1000, not '" + w[0] +
                            "'";
                 set.ppp.walk = x;
                 return std::string();
             }},
    };
}

std::string precisesettings(const preciseopts &po, const std::string &mode, settings &set)
{
    pppopts &o = set.ppp;
    o.mode = mode == "ppp-kinematic" ? 1 : mode == "ppp-static" ? 2 : 0;
    o.precise = !po.sp3.empty();
    if (o.mode && !o.precise) return "--mode " + mode + " needs the precise orbits (--sp3 FILE)";
    bool any = !po.clk.empty() || !po.atx.empty() || !po.bias.empty() || !po.blq.empty();
    if (any && !o.precise) return "--clk, --atx, --bias and --blq need the precise orbits (--sp3)";
    if (o.precise && mode != "single" && !o.mode)
        return "--sp3 serves --mode single, ppp-kinematic and ppp-static, not " + mode;
    if (!o.mode && po.gradients) return "--gradients serves --mode ppp-kinematic and ppp-static";
    if (!o.precise && !po.without.empty()) return "--without serves the precise modes (--sp3)";
    o.gradients = po.gradients;
    o.skipnoant = po.skipnoant;
    size_t at = 0;
    while (at < po.without.size()) {
        size_t comma = po.without.find(',', at);
        std::string w =
            po.without.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? po.without.size() : comma + 1;
        bool known = false;
        for (const auto &m : modelnames)
            if (w == m.name) o.models &= ~m.bit, known = true;
        if (!known) {
            std::string names;
            for (const auto &m : modelnames)
                names += std::string(names.empty() ? "" : ", ") + m.name;
            return "--without takes models of " + names + ", not '" + w + "'";
        }
    }
    return "";
}

std::string precisestart(preciserun &pr, const preciseopts &po, const obsheader &h,
                         const settings &set)
{
    std::string err;
    if (!precload(pr.prod, flat(po.sp3), flat(po.clk), flat(po.atx), flat(po.bias), flat(po.blq),
                  err))
        return err;
    pppinit(*pr.st, h, pr.prod, set);
    return "";
}

std::vector<std::string> preciseheader(const preciserun &pr, const preciseopts &po,
                                       const settings &set)
{
    std::vector<std::string> h;
    const precise &p = pr.prod;
    for (const auto &w : po.sp3)
        h.push_back("inp file  : " + w[0] + " (precise orbits, SP3-" +
                    std::string(1, p.sp3.version) + ")");
    for (const auto &w : po.clk) h.push_back("inp file  : " + w[0] + " (precise clocks)");
    for (const auto &w : po.atx) h.push_back("inp file  : " + w[0] + " (antennas, ANTEX)");
    for (const auto &w : po.bias) h.push_back("inp file  : " + w[0] + " (code biases)");
    for (const auto &w : po.blq) h.push_back("inp file  : " + w[0] + " (ocean loading, BLQ)");
    h.push_back(std::string("sat clocks: ") + (p.hasclk ? "the clock files" : "the SP3 file's") +
                ", from " + timestr(p.first) + " to " + timestr(p.last));
    h.push_back("pos ref   : the marker (the header's ANTENNA: DELTA H/E/N taken off)");
    if (set.ppp.mode) {
        std::string m;
        for (const auto &x : modelnames)
            if (set.ppp.models & x.bit)
                m += std::string(m.empty() ? "" : ", ") + x.what +
                     (x.bit == pm_ocean && !p.hasblq ? " (no BLQ file: none)" : "");
        h.push_back("models    : " + (m.empty() ? std::string("none") : m));
        h.push_back(std::string("tropo opt : ") +
                    "Saastamoinen hydrostatic, Niell mapping, wet delay estimated" +
                    (set.ppp.gradients ? ", gradients estimated" : ""));
        h.push_back("ionos opt : ionosphere-free combination");
        h.push_back("dynamics  : " +
                    std::string(set.ppp.mode == 2
                                    ? "static"
                                    : "random walk of " + fmt(3, set.ppp.walk) + " m/sqrt(s)"));
    }
    return h;
}

std::vector<std::string> precisewarnings(const preciserun &pr, const settings &set)
{
    std::vector<std::string> w;
    if (!set.ppp.mode) return w;
    const pppstate &st = *pr.st;
    if (!pr.prod.hasatx && (set.ppp.models & (pm_rcvant | pm_satant))) {
        w.push_back("no ANTEX file (--atx): neither the satellites' nor the receiver's antenna "
                    "offsets are applied (decimetres)");
        return w;
    }
    if (set.ppp.models & pm_rcvant) {
        if (!st.rant)
            w.push_back(st.rantwhy + ": the receiver's antenna offsets left out (centimetres of "
                                     "height)");
        else if (!st.rantwhy.empty())
            w.push_back(st.rantwhy);
    }
    if ((set.ppp.models & pm_ocean) && pr.prod.hasblq && !st.blq)
        w.push_back(st.blqwhy + ": no ocean loading");
    return w;
}

bool preciseepoch(preciserun &pr, double t)
{
    if (precspan(pr.prod, t)) return true;
    if (t < pr.prod.first)
        pr.before++;
    else if (pr.after++ == 0)
        pr.firstout = t;
    return false;
}

void precisesolved(preciserun &pr, const solution &sol)
{
    pr.last = sol;
    pr.haslast = true;
    double sd3 = std::sqrt(sol.cov[0] + sol.cov[4] + sol.cov[8]);
    convadd(pr.conv, sol.t, sol.pos, sd3);
}

// the sigmas north, east, up of a solution
static void neusd(const solution &s, double sd[3])
{
    double llh[3], E[9];
    ecef2llh(s.pos, llh);
    enumat(llh, E);
    for (int a = 0; a < 3; a++) {
        double v = 0.0;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) v += E[3 * a + i] * s.cov[3 * i + j] * E[3 * a + j];
        sd[a] = std::sqrt(std::fabs(v));
    }
}

static const char *lefttext[pl_count] = {
    "no precise orbit",
    "no precise clock",
    "not two frequencies with code and phase",
    "below the elevation mask",
    "in the Earth's shadow or a yaw turn faster than its block",
    "code rejected by the innovation test",
    "BeiDou geostationary (orbit and attitude too poor)",
    "no antenna offsets (--skip-no-antenna)",
};

static std::string minutes(double s)
{
    return s < 0.0 ? std::string("not within the recording") : fmt(1, s / 60.0) + " min";
}

std::string precisetext(const preciserun &pr, const settings &set)
{
    const precise &p = pr.prod;
    std::string s = "  precise orbits: " + std::to_string(p.sp3.sats.size()) + " satellites, " +
                    timestr(p.sp3.t.front()) + " to " + timestr(p.sp3.t.back()) + "; clocks: " +
                    (p.hasclk ? std::to_string(p.clk.sats.size()) + " satellites in the clock files"
                              : std::string("the SP3 file's")) +
                    "\n";
    if (pr.before)
        s += "  left out: " + epochs(pr.before) + " before the start of " + p.firstof + " (" +
             timestr(p.first) + ")\n";
    if (pr.after)
        s += "  left out: " + epochs(pr.after) + " from " + timestr(pr.firstout) +
             " on, after the end of " + p.lastof + " (" + timestr(p.last) + ")\n";
    const pppstate &st = *pr.st;
    const pppcount &n = st.n;
    if (!n.noclock.empty())
        s += "  satellites without a precise clock at some epoch (left out then): " +
             satlist(n.noclock) + "\n";
    if (!set.ppp.mode) return s;
    if ((set.ppp.models & pm_rcvant) && p.hasatx) {
        s += "  receiver antenna: " +
             (st.rant ? st.ra.type + " " + (st.ra.radome.empty() ? "NONE" : st.ra.radome) +
                            " from the ANTEX files"
                      : st.rantwhy + ": offsets left out") +
             "\n";
        if (st.rant && !st.rantwhy.empty()) s += "    " + st.rantwhy + "\n";
        if (!n.rcvfell.empty()) {
            s += "    bands without its calibration, the GPS L1 or L2 one used:";
            for (const std::string &c : n.rcvfell) s += " " + c;
            s += "\n";
        }
    }
    if (!p.hasatx && (set.ppp.models & (pm_satant | pm_rcvant)))
        s += "  antennas: no ANTEX file (--atx): no offsets applied\n";
    else if ((set.ppp.models & pm_satant) && !n.noant.empty())
        s += "  satellites without antenna offsets in the ANTEX files (used without them): " +
             satlist(n.noant) + "\n";
    if (set.ppp.models & pm_biases)
        s += "  code biases (signal-epochs): " + std::to_string(n.biassrc[1]) +
             " Bias-SINEX OSB, " + std::to_string(n.biassrc[2]) + " DSB, " +
             std::to_string(n.biassrc[3]) + " broadcast group delays, " +
             std::to_string(n.biassrc[0]) + " none known\n";
    if ((set.ppp.models & pm_ocean) && !p.hasblq) s += "  ocean loading: no BLQ file (--blq)\n";
    for (int k = 0; k < nsys; k++) {
        bool any = n.used[k] > 0;
        for (int w = 0; w < pl_count; w++) any = any || n.left[k][w];
        if (!any) continue;
        s += std::string("  ") + syschars[k] + ": " + std::to_string(n.used[k]) +
             " satellite-epochs in the filter\n";
        // (below the mask and without two frequencies: the lines above say so)
        for (int w = 0; w < pl_count; w++)
            if (n.left[k][w] && w != pl_mask && w != pl_nopair)
                s += "    left out: " + std::to_string(n.left[k][w]) +
                     " satellite-epochs: " + lefttext[w] + "\n";
    }
    s +=
        "  ambiguities started again: " + std::to_string(n.slips) + " on detected slips, " +
        std::to_string(n.phaseout) +
        " on phases rejected by the innovation test; codes rejected: " + std::to_string(n.codeout) +
        "\n";
    if (n.clockjumps)
        s += "  receiver clock jumps (every phase off its Doppler): " +
             std::to_string(n.clockjumps) + "\n";
    if (pr.haslast) {
        const solution &l = pr.last;
        double llh[3], sd[3];
        ecef2llh(l.pos, llh);
        neusd(l, sd);
        s += std::string(set.ppp.mode == 2 ? "  static position" : "  last position") + ": " +
             fmt(4, l.pos[0]) + " " + fmt(4, l.pos[1]) + " " + fmt(4, l.pos[2]) + " (" +
             fmt(9, llh[0] * 180.0 / pi) + " " + fmt(9, llh[1] * 180.0 / pi) + " " +
             fmt(4, llh[2]) + "), sigma north " + fmt(4, sd[1]) + " east " + fmt(4, sd[0]) +
             " up " + fmt(4, sd[2]) + " m\n";
        if (set.ppp.mode == 2)
            s += "  converged (within 10 cm / 5 cm of the static position from then on): " +
                 minutes(convtime(pr.conv, l.pos, 0.10)) + " / " +
                 minutes(convtime(pr.conv, l.pos, 0.05)) + " after the first epoch solved\n";
        auto sg = [&](int k) {
            return pr.conv.sigt[k] < 0.0 ? minutes(-1.0) : minutes(pr.conv.sigt[k] - pr.conv.first);
        };
        s += "  the formal 3-D sigma below 10 cm / 5 cm from then on: " + sg(0) + " / " + sg(1) +
             "\n";
        double ztd, zsd;
        pppztd(st, ztd, zsd);
        s += "  zenith total delay: " + fmt(4, ztd) + " m (sigma " + fmt(4, zsd) + "), of it wet " +
             fmt(4, st.x[pppzwd]) + " m\n";
    }
    if (n.moving)
        s += "  the receiver seems to move: " + epochs(n.moving) + " from " +
             timestr(n.movingfrom) +
             " on whose phases fit no static position (--mode ppp-kinematic)\n";
    return s;
}

std::string precisejson(const preciserun &pr, const settings &set)
{
    const precise &p = pr.prod;
    const pppstate &st = *pr.st;
    const pppcount &n = st.n;
    auto list = [](std::vector<int16_t> v) {
        std::sort(v.begin(), v.end());
        std::string s = "[";
        for (size_t i = 0; i < v.size(); i++)
            s += std::string(i ? ", " : "") + "\"" + satname(v[i]) + "\"";
        return s + "]";
    };
    std::string s = ", \"precise\": {\"orbit_satellites\": " + std::to_string(p.sp3.sats.size()) +
                    ", \"clock_files\": " + (p.hasclk ? "true" : "false") +
                    ", \"first\": " + cli::jsontext(timestr(p.first)) +
                    ", \"last\": " + cli::jsontext(timestr(p.last)) +
                    ", \"last_of\": " + cli::jsontext(p.lastof) +
                    ", \"epochs_before\": " + std::to_string(pr.before) +
                    ", \"epochs_after\": " + std::to_string(pr.after) +
                    ", \"no_clock\": " + list(n.noclock);
    if (set.ppp.mode) {
        s += ", \"no_antenna\": " + list(n.noant) + ", \"receiver_antenna\": " +
             cli::jsontext(st.rant ? st.ra.type + " " + st.ra.radome : "") +
             ", \"slips\": " + std::to_string(n.slips) +
             ", \"phases_rejected\": " + std::to_string(n.phaseout) +
             ", \"codes_rejected\": " + std::to_string(n.codeout) +
             ", \"clock_jumps\": " + std::to_string(n.clockjumps) +
             ", \"moving_epochs\": " + std::to_string(n.moving) + ", \"left_out\": {";
        for (int k = 0; k < nsys; k++) {
            s += std::string(k ? ", " : "") + "\"" + syschars[k] +
                 "\": {\"used\": " + std::to_string(n.used[k]);
            for (int w = 0; w < pl_count; w++)
                s += ", " + cli::jsontext(lefttext[w]) + ": " + std::to_string(n.left[k][w]);
            s += "}";
        }
        s += "}";
        if (pr.haslast) {
            const solution &l = pr.last;
            double sd[3], ztd, zsd;
            neusd(l, sd);
            pppztd(st, ztd, zsd);
            s += ", \"position\": [" + fmt(4, l.pos[0]) + ", " + fmt(4, l.pos[1]) + ", " +
                 fmt(4, l.pos[2]) + "], \"sigma_neu\": [" + fmt(4, sd[1]) + ", " + fmt(4, sd[0]) +
                 ", " + fmt(4, sd[2]) + "], \"ztd\": " + fmt(4, ztd) +
                 ", \"ztd_sigma\": " + fmt(4, zsd);
            auto num = [](double x) { return x < 0.0 ? std::string("null") : fmt(1, x); };
            if (set.ppp.mode == 2)
                s += ", \"converge_10cm_s\": " + num(convtime(pr.conv, l.pos, 0.10)) +
                     ", \"converge_5cm_s\": " + num(convtime(pr.conv, l.pos, 0.05));
            s += ", \"sigma_10cm_s\": " +
                 num(pr.conv.sigt[0] < 0.0 ? -1.0 : pr.conv.sigt[0] - pr.conv.first) +
                 ", \"sigma_5cm_s\": " +
                 num(pr.conv.sigt[1] < 0.0 ? -1.0 : pr.conv.sigt[1] - pr.conv.first);
        }
    }
    return s + "}";
}

std::vector<std::string> precisedone(const preciserun &pr, const settings &set)
{
    std::vector<std::string> w;
    if (pr.after)
        w.push_back(epochs(pr.after) + " from " + timestr(pr.firstout) +
                    " on not solved: they lie after the end of " + pr.prod.lastof + " (" +
                    timestr(pr.prod.last) + ")");
    if (pr.before)
        w.push_back(epochs(pr.before) + " not solved: before the start of " + pr.prod.firstof +
                    " (" + timestr(pr.prod.first) + ")");
    if (set.ppp.mode == 2 && pr.st->n.moving)
        w.push_back("the receiver seems to move: from " + timestr(pr.st->n.movingfrom) +
                    " the phases of " + epochs(pr.st->n.moving) +
                    " fit no static position (--mode ppp-kinematic follows it)");
    return w;
}

} // namespace tv::pos
