// positioning/orbits.cpp: broadcast orbits and clocks of every system
#include "positioning/positioning.h"
#include <cmath>

namespace tv::pos {

// the constants of each system's user algorithm: gravitational parameter (m^3/s^2) and the
// Earth's rotation rate (rad/s) as its interface document gives them
static void constants(char sys, double &mu, double &omge)
{
    switch (sys) {
    case 'E':
        mu = 3.986004418e14, omge = 7.2921151467e-5;
        return;
    case 'C':
        mu = 3.986004418e14, omge = 7.292115e-5;
        return;
    default: // GPS and QZSS
        mu = 3.986005e14, omge = 7.2921151467e-5;
    }
}

// the BeiDou satellites in geostationary orbit
static bool bdsgeo(int prn)
{
    return prn <= 5 || prn >= 59;
}

void kephpos(const keph &k, double t, satstate &s)
{
    double mu, omge;
    constants(k.sys, mu, omge);
    double a = k.sqrta * k.sqrta;
    double tk = t - k.toe;
    double n = std::sqrt(mu / (a * a * a)) + k.deln;
    double M = k.m0 + n * tk;
    // Kepler's equation by Newton's method
    double E = M;
    for (int i = 0; i < 30; i++) {
        double f = E - k.e * std::sin(E) - M;
        double dE = f / (1.0 - k.e * std::cos(E));
        E -= dE;
        if (std::fabs(dE) < 1e-14) break;
    }
    double sinE = std::sin(E), cosE = std::cos(E);
    double nu = std::atan2(std::sqrt(1.0 - k.e * k.e) * sinE, cosE - k.e);
    double phi = nu + k.omg;
    double s2 = std::sin(2.0 * phi), c2 = std::cos(2.0 * phi);
    double u = phi + k.cus * s2 + k.cuc * c2;
    double r = a * (1.0 - k.e * cosE) + k.crs * s2 + k.crc * c2;
    double inc = k.i0 + k.idot * tk + k.cis * s2 + k.cic * c2;
    double xp = r * std::cos(u), yp = r * std::sin(u);
    double ci = std::cos(inc), si = std::sin(inc);
    if (k.sys == 'C' && bdsgeo(k.prn)) {
        // the orbit in the frame of the record (the node fixed in inertial space), then turned
        // by -5 degrees about x and by the Earth's rotation since toe about z
        double om = k.omg0 + k.omgd * tk - omge * k.toes;
        double co = std::cos(om), so = std::sin(om);
        double xg = xp * co - yp * ci * so, yg = xp * so + yp * ci * co, zg = yp * si;
        double f = -5.0 * pi / 180.0, cf = std::cos(f), sf = std::sin(f);
        double y1 = cf * yg + sf * zg, z1 = -sf * yg + cf * zg;
        double w = omge * tk, cw = std::cos(w), sw = std::sin(w);
        s.pos[0] = cw * xg + sw * y1;
        s.pos[1] = -sw * xg + cw * y1;
        s.pos[2] = z1;
    } else {
        double om = k.omg0 + (k.omgd - omge) * tk - omge * k.toes;
        double co = std::cos(om), so = std::sin(om);
        s.pos[0] = xp * co - yp * ci * so;
        s.pos[1] = xp * so + yp * ci * co;
        s.pos[2] = yp * si;
    }
    // the clock: polynomial, and the relativistic term of the orbit's eccentricity
    double dt = t - k.toc;
    double F = -2.0 * std::sqrt(mu) / (clight * clight);
    s.rel_s = F * k.e * k.sqrta * sinE;
    s.clk_s = k.af0 + k.af1 * dt + k.af2 * dt * dt + s.rel_s;
    s.clkd = k.af1 + 2.0 * k.af2 * dt;
    double sva = k.sva > 0.0 && k.sva < 100.0 ? k.sva : 10.0;
    s.var = sva * sva;
    s.k = &k;
    s.g = nullptr;
}

// GLONASS: the PZ-90 constants of its interface document
constexpr double glomu = 3.9860044e14, gloae = 6378136.0, gloj2 = 1.0826257e-3,
                 gloomge = 7.292115e-5;

// the derivative of the state (position, velocity) in the rotating frame
static void glodot(const double *x, const double *acc, double *d)
{
    double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2], r = std::sqrt(r2), r3 = r2 * r;
    double a = 1.5 * gloj2 * glomu * gloae * gloae / (r2 * r3), z2 = 5.0 * x[2] * x[2] / r2;
    double w2 = gloomge * gloomge;
    d[0] = x[3], d[1] = x[4], d[2] = x[5];
    d[3] = -glomu / r3 * x[0] - a * x[0] * (1.0 - z2) + w2 * x[0] + 2.0 * gloomge * x[4] + acc[0];
    d[4] = -glomu / r3 * x[1] - a * x[1] * (1.0 - z2) + w2 * x[1] - 2.0 * gloomge * x[3] + acc[1];
    d[5] = -glomu / r3 * x[2] - a * x[2] * (3.0 - z2) + acc[2];
}

void gephpos(const geph &g, double t, satstate &s)
{
    double x[6] = {g.pos[0], g.pos[1], g.pos[2], g.vel[0], g.vel[1], g.vel[2]};
    double tt = t - g.toe;
    int steps = static_cast<int>(std::ceil(std::fabs(tt) / 60.0));
    double h = steps > 0 ? tt / steps : 0.0;
    for (int i = 0; i < steps; i++) {
        double k1[6], k2[6], k3[6], k4[6], w[6];
        glodot(x, g.acc, k1);
        for (int j = 0; j < 6; j++) w[j] = x[j] + k1[j] * h / 2.0;
        glodot(w, g.acc, k2);
        for (int j = 0; j < 6; j++) w[j] = x[j] + k2[j] * h / 2.0;
        glodot(w, g.acc, k3);
        for (int j = 0; j < 6; j++) w[j] = x[j] + k3[j] * h;
        glodot(w, g.acc, k4);
        for (int j = 0; j < 6; j++) x[j] += (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j]) * h / 6.0;
    }
    for (int j = 0; j < 3; j++) s.pos[j] = x[j], s.vel[j] = x[3 + j];
    s.clk_s = -g.taun + g.gamn * tt;
    s.rel_s = 0.0; // GLONASS: the broadcast clock holds it
    s.clkd = g.gamn;
    s.var = 25.0;
    s.g = &g;
    s.k = nullptr;
}

bool satpos(const navstore &nav, int sat, double t, bool vel, satstate &s)
{
    if (sat < 0 || sat >= nsatmax) return false;
    char sys = syschars[sat / maxprn];
    const keph *k = nullptr;
    const geph *g = nullptr;
    if (sys == 'R')
        g = selgeph(nav, sat % maxprn + 1, t);
    else
        k = selkeph(nav, sat, t);
    if (k)
        kephpos(*k, t, s);
    else if (g)
        gephpos(*g, t, s);
    else
        return false;
    if (vel && k) {
        satstate b;
        kephpos(*k, t + 1e-3, b);
        for (int j = 0; j < 3; j++) s.vel[j] = (b.pos[j] - s.pos[j]) / 1e-3;
    }
    return true;
}

double satdelay(const satstate &s, char sys, char band)
{
    if (!s.k) return 0.0;
    const keph &k = *s.k;
    auto sq = [](double x) { return x * x; };
    switch (sys) {
    case 'G':
    case 'J':
        // the L1-L2 TGD scaled to each band by (f1 / f)^2: the interface document's L5 group
        // delay with its inter-signal corrections taken as zero (LNAV carries none)
        if (band == '1') return k.tgd[0];
        if (band == '2') return sq(1575.42 / 1227.60) * k.tgd[0];
        if (band == '5') return sq(1575.42 / 1176.45) * k.tgd[0];
        return 0.0;
    case 'E': {
        // the E1 delay is the BGD of the record's own clock pair; the other bands follow from
        // the BGD of their pair with E1
        double own = k.src == 2 ? k.tgd[0] : k.tgd[1];
        if (band == '1') return own;
        if (band == '5') return own + (sq(1575.42 / 1176.45) - 1.0) * k.tgd[0];
        if (band == '7') return own + (sq(1575.42 / 1207.14) - 1.0) * k.tgd[1];
        return 0.0;
    }
    case 'C':
        if (band == '2') return k.tgd[0];
        if (band == '7') return k.tgd[1];
        return 0.0;
    }
    return 0.0;
}

} // namespace tv::pos
