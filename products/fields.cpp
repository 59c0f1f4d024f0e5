// products/fields.cpp: fields of the products' fixed-column text, and the time systems they
// keep their epochs in
#include "gpstime/gpstime.h"
#include "products/products.h"
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tv {

std::string_view fcol(std::string_view line, size_t at, size_t len)
{
    if (at >= line.size()) return {};
    return line.substr(at, len);
}

std::string_view ftrim(std::string_view s)
{
    size_t i = 0, e = s.size();
    while (i < e && (s[i] == ' ' || s[i] == '\t')) i++;
    while (e > i && (s[e - 1] == ' ' || s[e - 1] == '\t')) e--;
    return s.substr(i, e - i);
}

bool fnum(std::string_view f, double &v)
{
    f = ftrim(f);
    if (f.empty() || f.size() >= 40) return false;
    char t[40];
    size_t n = 0;
    bool digit = false, expo = false, point = false;
    for (size_t k = 0; k < f.size(); k++) {
        char ch = f[k];
        if (ch >= '0' && ch <= '9') {
            digit = true;
        } else if (ch == 'D' || ch == 'd' || ch == 'E' || ch == 'e') {
            if (expo || !digit) return false;
            expo = true;
            ch = 'E';
        } else if (ch == '-' || ch == '+') {
            if (!(k == 0 || t[n - 1] == 'E')) return false;
        } else if (ch == '.') {
            if (point || expo) return false;
            point = true;
        } else {
            return false;
        }
        t[n++] = ch;
    }
    t[n] = 0;
    if (!digit || t[n - 1] == 'E' || t[n - 1] == '-' || t[n - 1] == '+') return false;
    const char *b = t[0] == '+' ? t + 1 : t; // from_chars takes no plus sign
    std::from_chars_result r = std::from_chars(b, t + n, v);
    if (r.ec != std::errc() || r.ptr != t + n) v = std::strtod(t, nullptr);
    return std::isfinite(v);
}

bool fint(std::string_view f, int &v)
{
    f = ftrim(f);
    if (f.empty() || f.size() > 9) return false;
    size_t i = f[0] == '-' || f[0] == '+' ? 1 : 0;
    if (i == f.size()) return false;
    int x = 0;
    for (size_t k = i; k < f.size(); k++) {
        if (f[k] < '0' || f[k] > '9') return false;
        x = x * 10 + (f[k] - '0');
    }
    v = f[0] == '-' ? -x : x;
    return true;
}

bool fsat(std::string_view f, char &sys, int &prn)
{
    if (f.size() < 2 || f.size() > 3) return false;
    char s = f[0];
    if (s == ' ') s = 'G'; // SP3-a wrote GPS numbers without a letter
    if (s < 'A' || s > 'Z') return false;
    int n = 0;
    for (size_t k = 1; k < f.size(); k++) {
        char ch = f[k] == ' ' ? '0' : f[k];
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    if (n < 1) return false;
    sys = s, prn = n;
    return true;
}

int gpsutc(int y, int mo, int d)
{
    int n = 0;
    for (int k = 0; k < nleaps; k++) {
        const leapsec &l = leaps[k];
        if (l.y < y || (l.y == y && (l.mo < mo || (l.mo == mo && l.d <= d)))) n = l.n;
    }
    return n;
}

bool tsysoffset(std::string_view sys, int y, int mo, int d, double &add)
{
    sys = ftrim(sys);
    // Galileo and QZSS system time are kept within tens of nanoseconds of GPS time by their
    // operators: the products take them as GPS time, as their headers say
    if (sys == "GPS" || sys == "GAL" || sys == "QZS" || sys == "IRN") {
        add = 0.0;
    } else if (sys == "BDT") {
        add = 14.0; // BeiDou time started at 2006-01-01 00:00 UTC, 14 s behind GPS time
    } else if (sys == "TAI") {
        add = -19.0; // TAI is 19 s ahead of GPS time
    } else if (sys == "UTC") {
        add = gpsutc(y, mo, d);
    } else if (sys == "GLO") {
        add = gpsutc(y, mo, d) - 10800.0; // GLONASS time is UTC(SU) + 3 h
    } else {
        return false;
    }
    return true;
}

} // namespace tv
