// tools/stats/write.cpp: the per-site blocks as text and as JSON, and the summary line
#include "gpstime/gpstime.h"
#include "tools/stats/stats.h"
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tv::stats {

using figures::block;

std::string jnum(double x)
{
    if (!std::isfinite(x)) return "null";
    char buf[40];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
    (void)ec; // 40 characters hold every double
    return std::string(buf, p);
}

// ---- text -------------------------------------------------------------------------------------

// a number with d decimals, "-" for NaN
static std::string num(double x, int d)
{
    if (!std::isfinite(x)) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", d, x);
    return buf;
}

static std::string m(double x)
{
    return std::isfinite(x) ? num(x, 3) + " m" : "-";
}

static std::string siteline(const block &b)
{
    if (!b.named) return "site (no marker file: the whole file)";
    return "site " + b.name;
}

std::string gpstext(double gs)
{
    double r = std::round(gs * 1000.0) / 1000.0;
    std::string t = timestr(r);
    double frac = r - std::floor(r);
    if (frac > 0.0) {
        char f[16];
        std::snprintf(f, sizeof f, "%.3f", frac);
        std::string fs = f + 1;
        while (fs.back() == '0') fs.pop_back();
        t += fs;
    }
    return t;
}

// the share of n in all, "12.5 %"
static std::string share(long n, long all)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", all > 0 ? 100.0 * static_cast<double>(n) / all : 0.0);
    return buf;
}

// what a solution file's epochs say of themselves: the lines after the spread's
static void soltext(tv::cli::outfile &o, const block &b)
{
    const figures::solfigs &sf = b.sf;
    o.printf("  own sigmas     east %s  north %s  up %s  (root mean square; median %s, %s, %s)\n",
             m(sf.sigrms.e).c_str(), m(sf.sigrms.n).c_str(), m(sf.sigrms.u).c_str(),
             m(sf.sigmed.e).c_str(), m(sf.sigmed.n).c_str(), m(sf.sigmed.u).c_str());
    o.printf("  satellites     median %s, %d to %d\n", num(sf.nsmed, 0).c_str(), sf.nsmin,
             sf.nsmax);
    if (sf.bysys) {
        o.printf("  by system     ");
        // a system the file counts but never used is left out
        for (int k = 0; k < fixfile::nsolsys; k++)
            if (std::isfinite(sf.sysmed[k]) && sf.sysmax[k] > 0)
                o.printf(" %c %s (at most %d)", fixfile::solsys[k], num(sf.sysmed[k], 0).c_str(),
                         sf.sysmax[k]);
        o.printf("\n");
    } else {
        o.printf("  by system      not in the file (it gives the satellites used in all)\n");
    }
    if (std::isfinite(sf.agemed))
        o.printf("  age            median %s s, largest %s s\n", num(sf.agemed, 2).c_str(),
                 num(sf.agemax, 2).c_str());
    if (std::isfinite(sf.ratiomed))
        o.printf("  ratio          median %s, lowest %s (fixed epochs)\n",
                 num(sf.ratiomed, 1).c_str(), num(sf.ratiomin, 1).c_str());
}

static void textblock(tv::cli::outfile &o, const block &b, const std::string &title,
                      const figures::config &cfg)
{
    o.printf("\n%s\n", title.c_str());
    if (b.sf.sol) {
        o.printf("  epochs         %ld, %s to %s GPST (t %s to %s s)\n", b.fixes,
                 gpstext(b.sf.firstgps).c_str(), gpstext(b.sf.lastgps).c_str(),
                 jnum(b.first).c_str(), jnum(b.last).c_str());
        if (b.quality == 0) {
            o.printf("  quality       ");
            for (int q = 1; q <= 6; q++)
                if (b.sf.byq[q] > 0)
                    o.printf(" %s %ld (%s)", fixfile::qname(q), b.sf.byq[q],
                             share(b.sf.byq[q], b.fixes).c_str());
            o.printf("\n");
        }
    } else {
        o.printf("  fixes          %ld (%ld did not converge)", b.fixes, b.nan);
        if (b.fixes > 0)
            o.printf(", %s to %s (t %s to %s s)", figures::weektime(b.first).c_str(),
                     figures::weektime(b.last).c_str(), jnum(b.first).c_str(),
                     jnum(b.last).c_str());
        o.printf("\n");
    }
    if (b.fixes - b.nan == 0) {
        o.printf("  (no converged fix: no figures)\n");
        return;
    }
    if (cfg.differences) {
        o.printf("  mean           north %s  east %s  up %s  (%s %s degrees)\n",
                 m(b.meanm.n).c_str(), m(b.meanm.e).c_str(), m(b.meanm.u).c_str(),
                 num(b.meanlat, 8).c_str(), num(b.meanlon, 8).c_str());
        o.printf("  median         north %s  east %s  up %s  (%s %s degrees)\n",
                 m(b.medm.n).c_str(), m(b.medm.e).c_str(), m(b.medm.u).c_str(),
                 num(b.medlat, 8).c_str(), num(b.medlon, 8).c_str());
    } else {
        o.printf("  mean           %s %s degrees  %s\n", num(b.meanlat, 8).c_str(),
                 num(b.meanlon, 8).c_str(), m(b.meanh).c_str());
        o.printf("  median         %s %s degrees  %s\n", num(b.medlat, 8).c_str(),
                 num(b.medlon, 8).c_str(), m(b.medh).c_str());
    }
    o.printf("  std dev        east %s  north %s  up %s\n", m(b.sd.e).c_str(), m(b.sd.n).c_str(),
             m(b.sd.u).c_str());
    o.printf("  horizontal     CEP50 %s  95 %% %s  2DRMS %s\n", m(b.cep50).c_str(),
             m(b.r95).c_str(), m(b.drms2).c_str());
    o.printf("  vertical       95 %% %s\n", m(b.v95).c_str());
    if (b.sf.sol) {
        soltext(o, b);
    } else {
        o.printf("  GDOP           median %s  largest %s\n", num(b.gdopmed, 2).c_str(),
                 num(b.gdopmax, 2).c_str());
        o.printf("  satellites    ");
        for (auto [prn, n] : b.sats) o.printf(" %d (%ld)", prn, n);
        o.printf("\n");
    }
    size_t no = b.outliertimes.size();
    if (no == 0) {
        o.printf("  outliers       none farther than %s from the median\n", m(b.outlimit).c_str());
    } else {
        o.printf("  outliers       %zu farther than %s from the median:", no,
                 m(b.outlimit).c_str());
        for (size_t k = 0; k < no; k++)
            o.printf("%s%s (line %ld)", k % 4 ? ", " : "\n                 ",
                     figures::weektime(b.outliertimes[k]).c_str(), b.outlierlines[k]);
        o.printf("\n");
    }
    if (!b.hastruth) return;
    const figures::truthstats &t = b.truth;
    o.printf("  truth          %ld compared, %ld without a truth epoch\n", t.n, t.unmatched);
    if (t.n == 0) return;
    o.printf("    bias         east %s  north %s  up %s\n", m(t.bias.e).c_str(),
             m(t.bias.n).c_str(), m(t.bias.u).c_str());
    struct {
        const char *what;
        const figures::trio &v;
    } rows[3] = {{"horizontal", t.hor}, {"vertical  ", t.ver}, {"3-D       ", t.d3}};
    for (auto &r : rows)
        o.printf("    %s   median %s  95 %% %s  largest %s\n", r.what, m(r.v.median).c_str(),
                 m(r.v.p95).c_str(), m(r.v.max).c_str());
}

// a solution file's opening lines: what wrote it, from what, how
static void solopening(tv::cli::outfile &o, const fixfile::fixset &s)
{
    const fixfile::solhead &h = s.head;
    o.printf("%s: %zu epochs, a solution file", s.fixpath.c_str(), s.fixes.size());
    if (!h.program.empty()) o.printf(" of %s", h.program.c_str());
    if (!h.mode.empty()) o.printf(" (%s)", h.mode.c_str());
    o.printf("\n");
    std::string rover = fixfile::solrover(h);
    if (!rover.empty()) o.printf("rover: %s\n", rover.c_str());
    if (h.hasref)
        o.printf("base position: %s %s degrees  %s\n", num(h.ref[0], 9).c_str(),
                 num(h.ref[1], 9).c_str(), m(h.ref[2]).c_str());
}

// a static run's final position: its last epoch, with the error against the truth
static void finaltext(tv::cli::outfile &o, const statsrun &r)
{
    const fixfile::fixrec &f = *r.final;
    o.printf("\nfinal position (the last epoch of a static run)\n");
    o.printf("  epoch          %s GPST (line %ld), %s\n", gpstext(f.s.gps).c_str(), f.line,
             fixfile::qname(f.s.q));
    o.printf("  position       %s %s degrees  %s\n", num(f.lat, 9).c_str(), num(f.lon, 9).c_str(),
             num(f.h, 4).c_str());
    o.printf("  own sigmas     east %s  north %s  up %s\n", m(f.s.sde).c_str(), m(f.s.sdn).c_str(),
             m(f.s.sdu).c_str());
    figures::enu e;
    if (figures::errorof(f, *r.cfg, e))
        o.printf("  truth error    east %s  north %s  up %s  3-D %s\n", m(e.e).c_str(),
                 m(e.n).c_str(), m(e.u).c_str(),
                 m(std::sqrt(e.e * e.e + e.n * e.n + e.u * e.u)).c_str());
}

void writetext(tv::cli::outfile &o, const statsrun &r)
{
    const fixfile::fixset &s = *r.set;
    if (s.sol) {
        solopening(o, s);
        if (r.cfg->tr.kind != figures::truth::none) o.printf("truth: %s\n", r.cfg->tr.what.c_str());
        textblock(o, r.all, "whole file", *r.cfg);
        for (const block &b : r.quals)
            textblock(o, b, "quality " + b.name + " (" + std::to_string(b.quality) + ")", *r.cfg);
        if (r.final) finaltext(o, r);
        return;
    }
    o.printf("%s: %zu fixes, %ld converged", s.fixpath.c_str(), s.fixes.size(), s.converged);
    if (!s.markpath.empty())
        o.printf(", %zu site%s (marker file %s)", s.sites.size(), s.sites.size() == 1 ? "" : "s",
                 s.markpath.c_str());
    o.printf("\n");
    if (r.cfg->differences)
        o.printf("differences (roving minus stationary), metres at latitude %s\n",
                 num(r.cfg->scalelat, 6).c_str());
    if (r.cfg->tr.kind != figures::truth::none) o.printf("truth: %s\n", r.cfg->tr.what.c_str());
    for (size_t k = 0; k < s.sites.size(); k++) {
        block b = r.site(k);
        textblock(o, b, siteline(b), *r.cfg);
    }
    textblock(o, r.all, "whole file", *r.cfg);
}

// ---- JSON -------------------------------------------------------------------------------------

static std::string trio(const figures::trio &t)
{
    return "{\"median\": " + jnum(t.median) + ", \"p95\": " + jnum(t.p95) +
           ", \"max\": " + jnum(t.max) + "}";
}

static std::string jenu(const figures::enu &e)
{
    return "{\"e\": " + jnum(e.e) + ", \"n\": " + jnum(e.n) + ", \"u\": " + jnum(e.u) + "}";
}

// what a solution file's epochs say of themselves
static std::string jsonsol(const block &b)
{
    const figures::solfigs &sf = b.sf;
    std::string q = "{";
    bool one = false;
    for (int k = 1; k <= 6; k++)
        if (sf.byq[k] > 0)
            q += std::string(one ? ", " : "") + "\"" + fixfile::qname(k) +
                 "\": " + std::to_string(sf.byq[k]),
                one = true;
    std::string sys = "null";
    if (sf.bysys) {
        sys = "{";
        one = false;
        for (int k = 0; k < fixfile::nsolsys; k++)
            if (std::isfinite(sf.sysmed[k]))
                sys += std::string(one ? ", " : "") + "\"" + fixfile::solsys[k] +
                       "\": {\"median\": " + jnum(sf.sysmed[k]) +
                       ", \"max\": " + std::to_string(sf.sysmax[k]) + "}",
                    one = true;
        sys += "}";
    }
    return "{\"first_gps\": " + tv::cli::jsontext(gpstext(sf.firstgps)) +
           ", \"last_gps\": " + tv::cli::jsontext(gpstext(sf.lastgps)) + ", \"quality\": " + q +
           "}, \"satellites\": {\"median\": " + jnum(sf.nsmed) +
           ", \"min\": " + std::to_string(sf.nsmin) + ", \"max\": " + std::to_string(sf.nsmax) +
           ", \"by_system\": " + sys + "}, \"sigma\": {\"rms\": " + jenu(sf.sigrms) +
           ", \"median\": " + jenu(sf.sigmed) + "}, \"age\": {\"median\": " + jnum(sf.agemed) +
           ", \"max\": " + jnum(sf.agemax) + "}, \"ratio\": {\"median\": " + jnum(sf.ratiomed) +
           ", \"min\": " + jnum(sf.ratiomin) + "}}";
}

static std::string jsonblock(const block &b, const figures::config &cfg, const char *indent)
{
    std::string in = indent, s = "{\n";
    auto key = [&](const char *k, const std::string &v, bool last = false) {
        s += in + "  \"" + k + "\": " + v + (last ? "\n" : ",\n");
    };
    auto place = [&](double lat, double lon, double h, const figures::enu &mm) {
        std::string p =
            "{\"lat\": " + jnum(lat) + ", \"lon\": " + jnum(lon) + ", \"h\": " + jnum(h);
        if (cfg.differences)
            p += ", \"n\": " + jnum(mm.n) + ", \"e\": " + jnum(mm.e) + ", \"u\": " + jnum(mm.u);
        return p + "}";
    };
    key("name", b.named ? tv::cli::jsontext(b.name) : "null");
    key("fixes", std::to_string(b.fixes));
    key("nan", std::to_string(b.nan));
    key("first", jnum(b.first));
    key("last", jnum(b.last));
    key("mean", place(b.meanlat, b.meanlon, b.meanh, b.meanm));
    key("median", place(b.medlat, b.medlon, b.medh, b.medm));
    key("std",
        "{\"e\": " + jnum(b.sd.e) + ", \"n\": " + jnum(b.sd.n) + ", \"u\": " + jnum(b.sd.u) + "}");
    key("cep50", jnum(b.cep50));
    key("r95", jnum(b.r95));
    key("drms2", jnum(b.drms2));
    key("v95", jnum(b.v95));
    if (b.sf.sol) key("solution", jsonsol(b));
    key("gdop", "{\"median\": " + jnum(b.gdopmed) + ", \"max\": " + jnum(b.gdopmax) + "}");
    std::string sats = "{";
    for (size_t k = 0; k < b.sats.size(); k++)
        sats += (k ? ", \"" : "\"") + std::to_string(b.sats[k].first) +
                "\": " + std::to_string(b.sats[k].second);
    key("sats", sats + "}");
    key("outlier_limit", jnum(b.outlimit));
    std::string out = "[";
    for (size_t k = 0; k < b.outliertimes.size(); k++)
        out += (k ? ", " : "") + jnum(b.outliertimes[k]);
    key("outliers", out + "]", !b.hastruth);
    if (b.hastruth) {
        const figures::truthstats &t = b.truth;
        key("truth",
            "{\"n\": " + std::to_string(t.n) + ", \"unmatched\": " + std::to_string(t.unmatched) +
                ", \"bias\": {\"e\": " + jnum(t.bias.e) + ", \"n\": " + jnum(t.bias.n) +
                ", \"u\": " + jnum(t.bias.u) + "}, \"horizontal\": " + trio(t.hor) +
                ", \"vertical\": " + trio(t.ver) + ", \"3d\": " + trio(t.d3) + "}",
            true);
    }
    return s + in + "}";
}

// a solution file's header: what wrote it, from what, how, and every line of it
static std::string jsonhead(const fixfile::solhead &h)
{
    auto text = [](const std::string &t) {
        return t.empty() ? std::string("null") : tv::cli::jsontext(t);
    };
    std::string in = "[";
    for (size_t k = 0; k < h.inputs.size(); k++)
        in += std::string(k ? ", " : "") + "{\"path\": " + tv::cli::jsontext(h.inputs[k].path) +
              ", \"kind\": " + text(h.inputs[k].kind) + "}";
    std::string lines = "[";
    for (size_t k = 0; k < h.lines.size(); k++)
        lines += std::string(k ? ", " : "") + "[" + tv::cli::jsontext(h.lines[k].first) + ", " +
                 tv::cli::jsontext(h.lines[k].second) + "]";
    std::string ref = h.hasref ? "{\"lat\": " + jnum(h.ref[0]) + ", \"lon\": " + jnum(h.ref[1]) +
                                     ", \"h\": " + jnum(h.ref[2]) + "}"
                               : "null";
    return "{\"program\": " + text(h.program) + ", \"mode\": " + text(h.mode) +
           ", \"static\": " + (h.stat ? "true" : "false") +
           ", \"time_system\": " + (h.timesys == 'U' ? "\"UTC\"" : "\"GPST\"") +
           ", \"inputs\": " + in + "], \"base\": " + ref + ", \"lines\": " + lines + "]}";
}

// a static run's final position
static std::string jsonfinal(const statsrun &r)
{
    if (!r.final) return "null";
    const fixfile::fixrec &f = *r.final;
    figures::enu e;
    std::string err = "null";
    if (figures::errorof(f, *r.cfg, e))
        err = "{\"e\": " + jnum(e.e) + ", \"n\": " + jnum(e.n) + ", \"u\": " + jnum(e.u) +
              ", \"3d\": " + jnum(std::sqrt(e.e * e.e + e.n * e.n + e.u * e.u)) + "}";
    return "{\"gps\": " + tv::cli::jsontext(gpstext(f.s.gps)) +
           ", \"line\": " + std::to_string(f.line) +
           ", \"quality\": " + tv::cli::jsontext(fixfile::qname(f.s.q)) +
           ", \"lat\": " + jnum(f.lat) + ", \"lon\": " + jnum(f.lon) + ", \"h\": " + jnum(f.h) +
           ", \"sigma\": {\"e\": " + jnum(f.s.sde) + ", \"n\": " + jnum(f.s.sdn) +
           ", \"u\": " + jnum(f.s.sdu) + "}, \"truth_error\": " + err + "}";
}

void writejson(tv::cli::outfile &o, const statsrun &r)
{
    const fixfile::fixset &s = *r.set;
    const figures::config &cfg = *r.cfg;
    std::string j = "{\n";
    j += "  \"file\": " + tv::cli::jsontext(s.fixpath) + ",\n";
    j += std::string("  \"kind\": ") + (s.sol ? "\"solution\"" : "\"fix\"") + ",\n";
    if (s.sol) j += "  \"header\": " + jsonhead(s.head) + ",\n";
    j += "  \"marker\": " +
         (s.markpath.empty() ? std::string("null") : tv::cli::jsontext(s.markpath)) + ",\n";
    j += std::string("  \"differences\": ") + (cfg.differences ? "true" : "false") + ",\n";
    if (cfg.differences) j += "  \"scale_lat\": " + jnum(cfg.scalelat) + ",\n";
    j += "  \"truth_source\": " +
         (cfg.tr.kind == figures::truth::none ? std::string("null")
                                              : tv::cli::jsontext(cfg.tr.what)) +
         ",\n";
    j += "  \"sites\": [";
    o.write(j);
    for (size_t k = 0; k < s.sites.size(); k++) {
        if (k) o.write(", ");
        o.write(jsonblock(r.site(k), cfg, "  "));
    }
    o.write("],\n  \"all\": " + jsonblock(r.all, cfg, "  "));
    if (s.sol) {
        o.write(",\n  \"qualities\": [");
        for (size_t k = 0; k < r.quals.size(); k++) {
            std::string b = jsonblock(r.quals[k], cfg, "  ");
            // the block's quality number after its opening brace
            b.insert(2, "    \"q\": " + std::to_string(r.quals[k].quality) + ",\n");
            o.write((k ? ", " : "") + b);
        }
        o.write("],\n  \"final\": " + jsonfinal(r));
    }
    o.write("\n}\n");
}

void writesummary(tv::cli::outfile &o, const statsrun &r)
{
    const figures::truthstats &t = r.all.truth;
    auto f = [](double x) { return std::isfinite(x) ? x : 0.0; };
    o.printf("n=%ld hmed=%.6f hmax=%.6f vmed=%.6f vmax=%.6f dmed=%.6f dmax=%.6f unmatched=%ld "
             "bad=%ld\n",
             t.n, f(t.hor.median), f(t.hor.max), f(t.ver.median), f(t.ver.max), f(t.d3.median),
             f(t.d3.max), t.unmatched, r.all.nan);
}

} // namespace tv::stats
