// tools/report/svg.cpp: the SVG writer and the round ticks of the axes
#include "tools/cli/cli.h"
#include "tools/report/report.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tv::report {

void pxto(std::string &out, double v)
{
    // to 0.1 pixel: the tenths rounded once, then their digits (a drawing's coordinates are far
    // below the range where that is inexact; anything else goes through snprintf)
    double r = std::nearbyint(v * 10.0);
    if (!(std::fabs(r) < 1e15)) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        out += buf;
        return;
    }
    long long q = static_cast<long long>(r);
    if (q < 0) out += '-', q = -q;
    char buf[24];
    int n = 0;
    long long whole = q / 10;
    do {
        buf[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n) out += buf[--n];
    if (q % 10) out += '.', out += static_cast<char>('0' + q % 10);
}

std::string px(double v)
{
    std::string s;
    pxto(s, v);
    return s;
}

static std::string dashattr(const char *dash)
{
    return dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : "";
}

void svgline(svg &s, double x1, double y1, double x2, double y2, const char *colour, double width,
             const char *dash)
{
    s.body += "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" +
              px(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + px(width) + "\"" +
              dashattr(dash) + "/>\n";
}

void svgrect(svg &s, double x, double y, double w, double h, const char *stroke, const char *fill)
{
    s.body += "<rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" + px(w) + "\" height=\"" +
              px(h) + "\" stroke=\"" + stroke + "\" fill=\"" + fill + "\"/>\n";
}

void svgcircle(svg &s, double cx, double cy, double r, const char *colour, double width,
               const char *dash)
{
    s.body += "<circle cx=\"" + px(cx) + "\" cy=\"" + px(cy) + "\" r=\"" + px(r) +
              "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + px(width) + "\"" +
              dashattr(dash) + "/>\n";
}

void svgtext(svg &s, double x, double y, const std::string &text, double size, const char *anchor,
             double rotate, const char *colour)
{
    s.body += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" font-size=\"" + px(size) +
              "\" text-anchor=\"" + anchor + "\" fill=\"" + colour + "\"";
    if (rotate != 0)
        s.body += " transform=\"rotate(" + px(rotate) + " " + px(x) + " " + px(y) + ")\"";
    s.body += ">" + tv::cli::xmltext(text) + "</text>\n";
}

void svgdots(svg &s, const std::vector<std::pair<double, double>> &pts, const char *colour,
             double size, bool square, const std::string &series)
{
    std::string d;
    d.reserve(pts.size() * 14);
    for (auto [x, y] : pts) {
        d += 'M';
        pxto(d, x);
        d += ' ';
        pxto(d, y);
        d += "h0";
    }
    s.body += "<path class=\"data\" data-series=\"" + tv::cli::xmltext(series) +
              "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + px(size) +
              "\" stroke-linecap=\"" + (square ? "square" : "round") + "\" d=\"" + d + "\"/>\n";
}

void svgmarks(svg &s, const std::vector<std::pair<double, double>> &pts, const char *colour,
              double size, mark shape, const std::string &series)
{
    if (shape == m_round || shape == m_square) {
        svgdots(s, pts, colour, size, shape == m_square, series);
        return;
    }
    double r = size / 2, d = size;
    std::string path;
    path.reserve(pts.size() * 40);
    for (auto [x, y] : pts) {
        path += 'M';
        if (shape == m_cross) { // from the top left down, then the other stroke up
            pxto(path, x - r), path += ' ', pxto(path, y - r);
            path += 'l', pxto(path, d), path += ' ', pxto(path, d);
            path += "m0 ", pxto(path, -d);
            path += 'l', pxto(path, -d), path += ' ', pxto(path, d);
        } else { // across, then down through the middle
            pxto(path, x - r), path += ' ', pxto(path, y);
            path += 'h', pxto(path, d);
            path += 'm', pxto(path, -r), path += ' ', pxto(path, -r);
            path += 'v', pxto(path, d);
        }
    }
    s.body += "<path class=\"data\" data-series=\"" + tv::cli::xmltext(series) +
              "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
              px(std::max(1.2, size / 4)) + "\" d=\"" + path + "\"/>\n";
}

qstyle qualitystyle(int q)
{
    switch (q) {
    case 1:
        return {ink::blue, m_round};
    case 2:
        return {ink::orange, m_square};
    case 3:
        return {ink::grey, m_plus};
    case 4:
        return {ink::vermilion, m_cross};
    case 6:
        return {ink::green, m_round};
    default:
        return {ink::black, m_plus};
    }
}

std::string svgdoc(const svg &s, const std::string &title, bool standalone)
{
    std::string w = px(s.width), h = px(s.height);
    std::string out;
    out.reserve(s.body.size() + 600);
    if (standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" role=\"img\">\n<title>" +
           tv::cli::xmltext(title) + "</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out += s.body;
    out += "</svg>\n";
    return out;
}

// ---- ticks ------------------------------------------------------------------------------------

static ticks bystep(double lo, double hi, double step)
{
    ticks t;
    t.step = step;
    t.lo = std::floor(lo / step + 1e-9) * step;
    t.hi = std::ceil(hi / step - 1e-9) * step;
    if (t.hi <= t.lo) t.hi = t.lo + step;
    for (double v = t.lo; v <= t.hi + step * 1e-6; v += step)
        t.at.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return t;
}

ticks roundticks(double lo, double hi, int maxticks)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
    if (hi < lo) std::swap(lo, hi);
    if (hi - lo < 1e-9) lo -= 0.5, hi += 0.5; // one value: a unit about it
    double raw = (hi - lo) / std::max(1, maxticks - 1);
    double p = std::pow(10.0, std::floor(std::log10(raw)));
    double step = p * 10;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) {
            step = m * p;
            break;
        }
    ticks t = bystep(lo, hi, step);
    // widening to whole steps can add ticks: one step size up when there are too many
    if (static_cast<int>(t.at.size()) > maxticks + 1 && maxticks > 3)
        return roundticks(lo, hi, maxticks - 1);
    return t;
}

ticks timeticks(double lo, double hi, int maxticks)
{
    static const double steps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                   600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 60;
    if (hi - lo < 1) lo -= 30, hi += 30;
    double raw = (hi - lo) / std::max(1, maxticks - 1);
    double step = 0;
    for (double s : steps)
        if (s >= raw) {
            step = s;
            break;
        }
    if (step == 0) step = std::ceil(raw / 86400) * 86400;
    return bystep(lo, hi, step);
}

std::string ticklabel(double v, double step)
{
    int dec = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", dec, std::fabs(v) < step * 1e-6 ? 0.0 : v);
    return buf;
}

std::string timelabel(double t, double step)
{
    long s = std::lround(t);
    s = ((s % 86400) + 86400) % 86400;
    char buf[24];
    if (step < 60)
        std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%02ld:%02ld", s / 3600, s / 60 % 60);
    return buf;
}

} // namespace tv::report
