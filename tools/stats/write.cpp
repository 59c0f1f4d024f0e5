// tools/stats/write.cpp: the per-site blocks as text and as JSON, and the summary line
#include "tools/stats/stats.h"
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tv {

using fixstat::block;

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

static void textblock(tv::cli::outfile &o, const block &b, const std::string &title,
                      const fixstat::config &cfg)
{
    o.printf("\n%s\n", title.c_str());
    o.printf("  fixes          %ld (%ld did not converge)", b.fixes, b.nan);
    if (b.fixes > 0)
        o.printf(", %s to %s (t %s to %s s)", fixstat::weektime(b.first).c_str(),
                 fixstat::weektime(b.last).c_str(), jnum(b.first).c_str(), jnum(b.last).c_str());
    o.printf("\n");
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
    o.printf("  GDOP           median %s  largest %s\n", num(b.gdopmed, 2).c_str(),
             num(b.gdopmax, 2).c_str());
    o.printf("  satellites    ");
    for (auto [prn, n] : b.sats) o.printf(" %d (%ld)", prn, n);
    o.printf("\n");
    size_t no = b.outliertimes.size();
    if (no == 0) {
        o.printf("  outliers       none farther than %s from the median\n", m(b.outlimit).c_str());
    } else {
        o.printf("  outliers       %zu farther than %s from the median:", no,
                 m(b.outlimit).c_str());
        for (size_t k = 0; k < no; k++)
            o.printf("%s%s (line %ld)", k % 4 ? ", " : "\n                 ",
                     fixstat::weektime(b.outliertimes[k]).c_str(), b.outlierlines[k]);
        o.printf("\n");
    }
    if (!b.hastruth) return;
    const fixstat::truthstats &t = b.truth;
    o.printf("  truth          %ld compared, %ld without a truth epoch\n", t.n, t.unmatched);
    if (t.n == 0) return;
    o.printf("    bias         east %s  north %s  up %s\n", m(t.bias.e).c_str(),
             m(t.bias.n).c_str(), m(t.bias.u).c_str());
    struct {
        const char *what;
        const fixstat::trio &v;
    } rows[3] = {{"horizontal", t.hor}, {"vertical  ", t.ver}, {"3-D       ", t.d3}};
    for (auto &r : rows)
        o.printf("    %s   median %s  95 %% %s  largest %s\n", r.what, m(r.v.median).c_str(),
                 m(r.v.p95).c_str(), m(r.v.max).c_str());
}

void writetext(tv::cli::outfile &o, const statsrun &r)
{
    const fix::fixset &s = *r.set;
    o.printf("%s: %zu fixes, %ld converged", s.fixpath.c_str(), s.fixes.size(), s.converged);
    if (!s.markpath.empty())
        o.printf(", %zu site%s (marker file %s)", s.sites.size(), s.sites.size() == 1 ? "" : "s",
                 s.markpath.c_str());
    o.printf("\n");
    if (r.cfg->differences)
        o.printf("differences (roving minus stationary), metres at latitude %s\n",
                 num(r.cfg->scalelat, 6).c_str());
    if (r.cfg->tr.kind != fixstat::truth::none) o.printf("truth: %s\n", r.cfg->tr.what.c_str());
    for (size_t k = 0; k < s.sites.size(); k++) {
        block b = r.site(k);
        textblock(o, b, siteline(b), *r.cfg);
    }
    textblock(o, r.all, "whole file", *r.cfg);
}

// ---- JSON -------------------------------------------------------------------------------------

static std::string trio(const fixstat::trio &t)
{
    return "{\"median\": " + jnum(t.median) + ", \"p95\": " + jnum(t.p95) +
           ", \"max\": " + jnum(t.max) + "}";
}

static std::string jsonblock(const block &b, const fixstat::config &cfg, const char *indent)
{
    std::string in = indent, s = "{\n";
    auto key = [&](const char *k, const std::string &v, bool last = false) {
        s += in + "  \"" + k + "\": " + v + (last ? "\n" : ",\n");
    };
    auto place = [&](double lat, double lon, double h, const fixstat::enu &mm) {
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
        const fixstat::truthstats &t = b.truth;
        key("truth",
            "{\"n\": " + std::to_string(t.n) + ", \"unmatched\": " + std::to_string(t.unmatched) +
                ", \"bias\": {\"e\": " + jnum(t.bias.e) + ", \"n\": " + jnum(t.bias.n) +
                ", \"u\": " + jnum(t.bias.u) + "}, \"horizontal\": " + trio(t.hor) +
                ", \"vertical\": " + trio(t.ver) + ", \"3d\": " + trio(t.d3) + "}",
            true);
    }
    return s + in + "}";
}

void writejson(tv::cli::outfile &o, const statsrun &r)
{
    const fix::fixset &s = *r.set;
    const fixstat::config &cfg = *r.cfg;
    std::string j = "{\n";
    j += "  \"file\": " + tv::cli::jsontext(s.fixpath) + ",\n";
    j += "  \"marker\": " +
         (s.markpath.empty() ? std::string("null") : tv::cli::jsontext(s.markpath)) + ",\n";
    j += std::string("  \"differences\": ") + (cfg.differences ? "true" : "false") + ",\n";
    if (cfg.differences) j += "  \"scale_lat\": " + jnum(cfg.scalelat) + ",\n";
    j += "  \"truth_source\": " +
         (cfg.tr.kind == fixstat::truth::none ? std::string("null")
                                              : tv::cli::jsontext(cfg.tr.what)) +
         ",\n";
    j += "  \"sites\": [";
    o.write(j);
    for (size_t k = 0; k < s.sites.size(); k++) {
        if (k) o.write(", ");
        o.write(jsonblock(r.site(k), cfg, "  "));
    }
    o.write("],\n  \"all\": " + jsonblock(r.all, cfg, "  ") + "\n}\n");
}

void writesummary(tv::cli::outfile &o, const statsrun &r)
{
    const fixstat::truthstats &t = r.all.truth;
    auto f = [](double x) { return std::isfinite(x) ? x : 0.0; };
    o.printf("n=%ld hmed=%.6f hmax=%.6f vmed=%.6f vmax=%.6f dmed=%.6f dmax=%.6f unmatched=%ld "
             "bad=%ld\n",
             t.n, f(t.hor.median), f(t.hor.max), f(t.ver.median), f(t.ver.max), f(t.d3.median),
             f(t.d3.max), t.unmatched, r.all.nan);
}

} // namespace tv
