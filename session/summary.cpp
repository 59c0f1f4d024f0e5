// session/summary.cpp: what a run read, fixed and left out, on standard error for scripts
#include "ephemeris/ephemeris.h"
#include "observations/observations.h"
#include "session/session.h"
#include "solution/solution.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tv {

// the summary is built in a fixed buffer and written at once; a summary too long for it (many
// sites) is cut at a line's end by the site list's own limit, never mid-text
static char sbuf[1 << 17];
static size_t slen;

static void put(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void put(const char *fmt, ...)
{
    if (slen >= sizeof sbuf - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(sbuf + slen, sizeof sbuf - slen, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    slen += static_cast<size_t>(n);
    if (slen > sizeof sbuf - 1) slen = sizeof sbuf - 1;
}

// a text as a JSON string: quotes, backslashes and control characters escaped, bytes above 127
// taken as Latin-1 characters
static void putjson(const char *s)
{
    put("\"");
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (*p == '"' || *p == '\\')
            put("\\%c", *p);
        else if (*p < 32 || *p >= 127)
            put("\\u%04x", *p);
        else
            put("%c", *p);
    }
    put("\"");
}

// a site name without the blanks that pad it to 20 characters
static void trimmed(char (&out)[21], const char *name)
{
    std::memcpy(out, name, 21);
    out[20] = 0;
    for (int i = 19; i >= 0 && out[i] == ' '; i--) out[i] = 0;
}

namespace {

struct receiver {
    const char *role;      // "receiver", "stationary", "roving"
    const char *nav, *obs; // file names
    const navtally *nt;    // what the first store build read from nav
    const readtally *tl;   // what the epoch reader met in obs
    int32_t unpaired;      // epochs without a partner (modes 1, 2)
};

} // namespace

static int receivers(receiver (&r)[2])
{
    if (mm == 0) {
        r[0] = {"receiver", ename, oname, &ntally, &tally, 0};
        return 1;
    }
    r[0] = {"stationary", ename, oname1, &ntally, &tally1, tally1.epochs - rtally.pairs};
    r[1] = {"roving", ename2, oname2, &ntally2, &tally2, tally2.epochs - rtally.pairs};
    return 2;
}

// the all-in-view solver: its settings, what its fixes used, and what its test left out
static const char *const iononame[4] = {"auto", "model", "scaled", "free"};
static const char *const ionotext[4] = {
    "", "the broadcast model",
    "the broadcast model scaled to the delays the two frequencies measure",
    "the ionosphere-free code where both frequencies are there"};

// a count by PRN on one line ("what: G16 720 (eccentricity), G25 3"), nothing when all are 0;
// why, when given, names what ephsane found
static void bylist(const char *what, const int32_t (&n)[100], const int16_t *why)
{
    bool first = true;
    for (int p = 1; p < 100; p++) {
        if (!n[p]) continue;
        if (first)
            put("%s: ", what);
        else
            put(", ");
        first = false;
        put("G%02d %d", p, n[p]);
        if (why && why[p] > 0 && why[p] < 7) put(" (%s)", ephwhy[why[p]]);
    }
    if (!first) put("\n");
}

// the same as a JSON object {"16": 720, ...}
static void byjson(const char *key, const int32_t (&n)[100])
{
    put("\"%s\": {", key);
    const char *sep = "";
    for (int p = 1; p < 100; p++) {
        if (!n[p]) continue;
        put("%s\"%d\": %d", sep, p, n[p]);
        sep = ", ";
    }
    put("}, ");
}

static void wlstext(const receiver *r, int nr)
{
    put("solver: all in view (weighted least squares), mask %g degrees, weights %s, ", wcfg.mask,
        wcfg.weights ? "by elevation and signal strength" : "equal");
    if (smcfg.window > 0)
        put("smoothing %g s (%g s on one frequency), ", smcfg.window,
            smcfg.window1 < smcfg.window ? smcfg.window1 : smcfg.window);
    else
        put("no smoothing, ");
    put("ionosphere %s, ", ionotext[wcfg.iono]);
    if (wcfg.fde)
        put("residual test at a false-alarm rate of %g\n", wcfg.alpha);
    else
        put("no residual test\n");
    double per = rtally.passes > 0 ? static_cast<double>(rtally.wsats) / rtally.passes : 0.0;
    put("satellites in the fixes: %lld, %.1f an epoch; on the ionosphere-free code %lld, on L1 "
        "%lld (%lld of them with a measured delay)\n",
        static_cast<long long>(rtally.wsats), per, static_cast<long long>(rtally.wif),
        static_cast<long long>(rtally.wsats - rtally.wif), static_cast<long long>(rtally.wmeas));
    if (rtally.nk > 0)
        put("ionosphere: the broadcast model scaled by %.2f on average (%d fixes)\n",
            rtally.sumk / rtally.nk, rtally.nk);
    for (int i = 0; i < nr; i++) {
        const smoothtally &sm = r[i].tl->sm;
        put("smoothing (%s): %d satellite-epochs, %d of them on two frequencies; filters started "
            "again: %d on a slip, %d after a gap\n",
            r[i].role, sm.sateps, sm.dualeps, sm.slips, sm.gaps);
    }
    if (wcfg.iono != ionmodel)
        put("measured delays: %d epochs in which they failed their test as a whole (the model "
            "used there)\n",
            rtally.wionrej);
    bylist("measured delays left out of the ionosphere's fit", rtally.ionoutprn, nullptr);
    bylist("satellites left out for an impossible navigation record (epochs)", rtally.badephprn,
           rtally.badephwhy);
    bylist("satellites left out as a repeat of another under a second PRN (epochs)", rtally.dupprn,
           nullptr);
    if (!wcfg.fde) return;
    put("residual test: %d satellites excluded in %d epochs", rtally.wexcl, rtally.wexclep);
    const char *sep = " (";
    for (int p = 1; p < 100; p++) {
        if (!rtally.exclprn[p]) continue;
        put("%sG%02d %d", sep, p, rtally.exclprn[p]);
        sep = ", ";
    }
    put("%s, %d of them gross errors found by the robust start; %d epochs could not pass (written "
        "as not converged), %d of them for the geometry left after the exclusions\n",
        *sep == ',' ? ")" : "", rtally.wgross, rtally.wfail, rtally.wweak);
}

static void wlsjson(const receiver *r, int nr)
{
    put("\"solver\": \"wls\", \"weights\": \"%s\", \"smoothing\": %g, \"smoothing_l1\": %g, "
        "\"iono\": \"%s\", \"satellites\": %lld, \"ionosphere_free\": %lld, "
        "\"measured_delays\": %lld, \"iono_scale\": ",
        wcfg.weights ? "model" : "equal", smcfg.window,
        smcfg.window1 < smcfg.window ? smcfg.window1 : smcfg.window, iononame[wcfg.iono],
        static_cast<long long>(rtally.wsats), static_cast<long long>(rtally.wif),
        static_cast<long long>(rtally.wmeas));
    if (rtally.nk > 0)
        put("%.4f, ", rtally.sumk / rtally.nk);
    else
        put("null, ");
    put("\"filters\": [");
    for (int i = 0; i < nr; i++) {
        const smoothtally &sm = r[i].tl->sm;
        put("%s{\"role\": \"%s\", \"satellite_epochs\": %d, \"dual\": %d, \"slips\": %d, "
            "\"gaps\": %d}",
            i ? ", " : "", r[i].role, sm.sateps, sm.dualeps, sm.slips, sm.gaps);
    }
    put("], ");
    put("\"iono_rejected\": %d, ", rtally.wionrej);
    byjson("iono_left_out", rtally.ionoutprn);
    byjson("impossible_records", rtally.badephprn);
    byjson("repeats", rtally.dupprn);
    put("\"fde\": ");
    if (!wcfg.fde) {
        put("null, ");
        return;
    }
    put("{\"false_alarm\": %g, \"excluded\": %d, \"gross\": %d, \"epochs\": %d, \"failed\": %d, "
        "\"weak\": %d, \"by_prn\": {",
        wcfg.alpha, rtally.wexcl, rtally.wgross, rtally.wexclep, rtally.wfail, rtally.wweak);
    const char *sep = "";
    for (int p = 1; p < 100; p++) {
        if (!rtally.exclprn[p]) continue;
        put("%s\"%d\": %d", sep, p, rtally.exclprn[p]);
        sep = ", ";
    }
    put("}}, ");
}

static const char *const modename[3] = {"a, non-differential", "b, positional differential",
                                        "c, pseudorange differential"};

static void text()
{
    receiver r[2];
    int nr = receivers(r);
    put("\ntalvex: summary\n");
    put("mode: %s\n", modename[mm]);
    if (sigstop())
        put("interrupted: by %s (signal %d); the fixes are those made before it\n",
            signame(sigwhich()), sigwhich());
    if (opts.models)
        put("corrections: Earth rotation, satellite clocks, troposphere, %s\n",
            rtally.ionok ? "ionosphere"
                         : "no ionosphere (no ION ALPHA/BETA in the navigation file header)");
    if (opts.mask > 0) put("elevation mask: %g degrees\n", opts.mask);
    if (opts.solver) wlstext(r, nr);
    for (int i = 0; i < nr; i++) {
        const navtally &nt = *r[i].nt;
        if (!nt.opened)
            put("navigation file %s (%s): could not be opened\n", r[i].nav, r[i].role);
        else
            put("navigation file %s (%s): %d records read, %d dropped", r[i].nav, r[i].role,
                nt.records, nt.rejected);
        if (nt.opened && nt.rejected) put(" (the first at line %d)", nt.firstrej);
        if (nt.opened) put("\n");
    }
    for (int i = 0; i < nr; i++) {
        const readtally &tl = *r[i].tl;
        put("observation file %s (%s): %d epochs read, %d abandoned", r[i].obs, r[i].role,
            tl.epochs, tl.rejected);
        if (tl.rejected) put(" (the first at line %d)", tl.firstrej);
        if (nr > 1) put(", %d without a partner", r[i].unpaired);
        put("\n");
    }
    put("fix file %s, marker file %s\n", opfile, mkfilenm);
    put("fixes: %d, of which %d did not converge\n", totalfixes, rtally.notconv);
    put("fixes more than %.0f km above or below the ellipsoid: %d\n", farheight / 1000, rtally.far);
    put("epochs with fewer than four usable satellites: %d\n", rtally.fewsats);
    put("epochs with no usable geometry: %d\n", rtally.nogeom);
    put("satellites rejected on elevation: %d\n", rtally.elnotes);
    put("warnings of old ephemerides: %d\n", rtally.oldeph);
    put("fixes on ephemerides more than 2.5 hours from their epoch: %d\n", rtally.oldfixes);
    put("sites: %d\n", nsites);
    int32_t listed = nsites < sitecap ? nsites : sitecap;
    for (int32_t i = 0; i < listed; i++) {
        char name[21];
        trimmed(name, sitelist[i].name);
        put("  %-20s %d fixes\n", name, sitelist[i].fixes);
    }
    if (nsites > listed) put("  and %d more sites\n", nsites - listed);
    put("processing: %.3f s, %.2f fixes per second, %d thread%s\n", rtally.elapsed, rtally.rate,
        rtally.threads, rtally.threads == 1 ? "" : "s");
}

static void json()
{
    receiver r[2];
    int nr = receivers(r);
    static const char *const modekey[3] = {"a", "b", "c"};
    put("{\"mode\": \"%s\", ", modekey[mm]);
    if (sigstop()) put("\"interrupted\": \"%s\", ", signame(sigwhich()));
    if (opts.models) put("\"models\": true, \"ionosphere\": %s, ", rtally.ionok ? "true" : "false");
    if (opts.mask > 0) put("\"mask\": %g, ", opts.mask);
    if (opts.solver) wlsjson(r, nr);
    put("\"navigation\": [");
    for (int i = 0; i < nr; i++) {
        const navtally &nt = *r[i].nt;
        put("%s{\"file\": ", i ? ", " : "");
        putjson(r[i].nav);
        put(", \"role\": \"%s\", \"opened\": %s, \"records\": %d, \"dropped\": %d, "
            "\"first_dropped_line\": ",
            r[i].role, nt.opened ? "true" : "false", nt.records, nt.rejected);
        if (nt.rejected)
            put("%d}", nt.firstrej);
        else
            put("null}");
    }
    put("], \"observation\": [");
    for (int i = 0; i < nr; i++) {
        const readtally &tl = *r[i].tl;
        put("%s{\"file\": ", i ? ", " : "");
        putjson(r[i].obs);
        put(", \"role\": \"%s\", \"epochs\": %d, \"abandoned\": %d, \"first_abandoned_line\": ",
            r[i].role, tl.epochs, tl.rejected);
        if (tl.rejected)
            put("%d", tl.firstrej);
        else
            put("null");
        if (nr > 1) put(", \"unpaired\": %d", r[i].unpaired);
        put("}");
    }
    put("], \"fix_file\": ");
    putjson(opfile);
    put(", \"marker_file\": ");
    putjson(mkfilenm);
    put(", \"fixes\": %d, \"not_converged\": %d, \"far_from_the_ellipsoid\": %d, ", totalfixes,
        rtally.notconv, rtally.far);
    put("\"few_satellites\": %d, \"no_geometry\": %d, ", rtally.fewsats, rtally.nogeom);
    put("\"rejected_on_elevation\": %d, \"old_ephemeris_warnings\": %d, "
        "\"old_ephemeris_fixes\": %d, ",
        rtally.elnotes, rtally.oldeph, rtally.oldfixes);
    put("\"site_count\": %d, \"sites\": [", nsites);
    int32_t listed = nsites < sitecap ? nsites : sitecap;
    for (int32_t i = 0; i < listed; i++) {
        char name[21];
        trimmed(name, sitelist[i].name);
        put("%s{\"name\": ", i ? ", " : "");
        putjson(name);
        put(", \"fixes\": %d}", sitelist[i].fixes);
    }
    put("], \"elapsed\": %.6f, \"rate\": %.2f, \"threads\": %d}\n", rtally.elapsed, rtally.rate,
        rtally.threads);
}

void summary()
{
    slen = 0;
    if (opts.summary == 2)
        json();
    else
        text();
    sbuf[slen] = 0;
    eputs(sbuf);
}

} // namespace tv
