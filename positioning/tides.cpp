// positioning/tides.cpp: the displacements of a station by the solid Earth tides (IERS
// Conventions 2010, degree 2 and 3 with their corrections), the pole tide and ocean loading
#include "positioning/positioning.h"
#include "products/products.h"
#include <cmath>

namespace tv::pos {

constexpr double d2r = pi / 180.0;

static double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static double norm(const double a[3])
{
    return std::sqrt(dot(a, a));
}

// a local displacement (radial or up, east, north) at geocentric latitude and longitude (their
// sines and cosines) into Earth-fixed components, added to d
static void local2ecef(double dr, double de, double dn, double sp, double cp, double sl, double cl,
                       double d[3])
{
    d[0] += dr * cl * cp - de * sl - dn * sp * cl;
    d[1] += dr * sl * cp + de * cl - dn * sp * sl;
    d[2] += dr * sp + dn * cp;
}

// ---- solid Earth tides ------------------------------------------------------------------------

// The frequency-dependent corrections of the diurnal band (IERS Conventions 2010, table 7.3a, as
// the conventions' own routine has it, the 25th row's argument included): Doodson multipliers
// of tau, s, h, p, N', ps, then the radial in-phase and out-of-phase and the transverse
// in-phase and out-of-phase amplitudes, mm
static const double diurnal[31][10] = {
    {1, -3, 0, 2, 0, 0, -0.01, 0.00, 0.00, 0.00},  {1, -3, 2, 0, 0, 0, -0.01, 0.00, 0.00, 0.00},
    {1, -2, 0, 1, -1, 0, -0.02, 0.00, 0.00, 0.00}, {1, -2, 0, 1, 0, 0, -0.08, 0.00, -0.01, 0.01},
    {1, -2, 2, -1, 0, 0, -0.02, 0.00, 0.00, 0.00}, {1, -1, 0, 0, -1, 0, -0.10, 0.00, 0.00, 0.00},
    {1, -1, 0, 0, 0, 0, -0.51, 0.00, -0.02, 0.03}, {1, -1, 2, 0, 0, 0, 0.01, 0.00, 0.00, 0.00},
    {1, 0, -2, 1, 0, 0, 0.01, 0.00, 0.00, 0.00},   {1, 0, 0, -1, 0, 0, 0.02, 0.00, 0.00, 0.00},
    {1, 0, 0, 1, 0, 0, 0.06, 0.00, 0.00, 0.00},    {1, 0, 0, 1, 1, 0, 0.01, 0.00, 0.00, 0.00},
    {1, 0, 2, -1, 0, 0, 0.01, 0.00, 0.00, 0.00},   {1, 1, -3, 0, 0, 1, -0.06, 0.00, 0.00, 0.00},
    {1, 1, -2, 0, -1, 0, 0.01, 0.00, 0.00, 0.00},  {1, 1, -2, 0, 0, 0, -1.23, -0.07, 0.06, 0.01},
    {1, 1, -1, 0, 0, -1, 0.02, 0.00, 0.00, 0.00},  {1, 1, -1, 0, 0, 1, 0.04, 0.00, 0.00, 0.00},
    {1, 1, 0, 0, -1, 0, -0.22, 0.01, 0.01, 0.00},  {1, 1, 0, 0, 0, 0, 12.00, -0.80, -0.67, -0.03},
    {1, 1, 0, 0, 1, 0, 1.73, -0.12, -0.10, 0.00},  {1, 1, 0, 0, 2, 0, -0.04, 0.00, 0.00, 0.00},
    {1, 1, 1, 0, 0, -1, -0.50, -0.01, 0.03, 0.00}, {1, 1, 1, 0, 0, 1, 0.01, 0.00, 0.00, 0.00},
    {1, 0, 1, 0, 1, -1, -0.01, 0.00, 0.00, 0.00},  {1, 1, 2, -2, 0, 0, -0.01, 0.00, 0.00, 0.00},
    {1, 1, 2, 0, 0, 0, -0.11, 0.01, 0.01, 0.00},   {1, 2, -2, 1, 0, 0, -0.01, 0.00, 0.00, 0.00},
    {1, 2, 0, -1, 0, 0, -0.02, 0.00, 0.00, 0.00},  {1, 3, 0, 0, 0, 0, 0.00, 0.00, 0.00, 0.00},
    {1, 3, 0, 0, 1, 0, 0.00, 0.00, 0.00, 0.00},
};

// the same for the long-period band (table 7.3b): radial and transverse, in and out of phase
static const double longper[5][10] = {
    {0, 0, 0, 0, 1, 0, 0.47, 0.16, 0.23, 0.07},      {0, 0, 2, 0, 0, 0, -0.20, -0.11, -0.12, -0.05},
    {0, 1, 0, -1, 0, 0, -0.11, -0.09, -0.08, -0.04}, {0, 2, 0, 0, 0, 0, -0.13, -0.15, -0.11, -0.07},
    {0, 2, 0, 0, 1, 0, -0.05, -0.06, -0.05, -0.03},
};

void doodson(double t, double arg[6])
{
    // Julian centuries of TT from J2000 (GPS day 0 is JD 2444244.5; TT = GPS + 51.184 s) and
    // the hours of UT (as UTC) of the day
    double tt = (2444244.5 + (t + 51.184) / 86400.0 - 2451545.0) / 36525.0;
    double u = t - gpsleap(t);
    double fhr = std::fmod(u, 86400.0) / 3600.0;
    double T = tt;
    double s = 218.31664563 + (481267.88194 + (-0.0014663889 + 0.00000185139 * T) * T) * T;
    double tau =
        fhr * 15.0 + 280.4606184 + (36000.7700536 + (0.00038793 - 0.0000000258 * T) * T) * T - s;
    double pr = (1.396971278 + (0.000308889 + (0.000000021 + 0.000000007 * T) * T) * T) * T;
    s += pr;
    double h = 280.46645 +
               (36000.7697489 + (0.00030322222 + (0.000000020 - 0.00000000654 * T) * T) * T) * T;
    double p = 83.35324312 +
               (4069.01363525 + (-0.01032172222 + (-0.0000124991 + 0.00000005263 * T) * T) * T) * T;
    double zns =
        234.95544499 +
        (1934.13626197 + (-0.00207561111 + (-0.00000213944 + 0.00000001650 * T) * T) * T) * T;
    double ps =
        282.93734098 +
        (1.71945766667 + (0.00045688889 + (-0.00000001778 - 0.00000000334 * T) * T) * T) * T;
    double a[6] = {tau, s, h, p, zns, ps};
    for (int i = 0; i < 6; i++) {
        arg[i] = std::fmod(a[i], 360.0);
        if (arg[i] < 0.0) arg[i] += 360.0;
    }
}

void soltide(double t, const double r[3], const double sun[3], const double moon[3], double d[3])
{
    const double msun = 332946.0482, mmoon = 0.0123000371, re = 6378136.6; // GM ratios, m
    const double h20 = 0.6078, l20 = 0.0847, h3 = 0.292, l3 = 0.015;
    double rs = norm(r), rsun = norm(sun), rmon = norm(moon);
    double sp = r[2] / rs, cp = std::sqrt(r[0] * r[0] + r[1] * r[1]) / rs;
    double sl = cp > 0.0 ? r[1] / (cp * rs) : 0.0, cl = cp > 0.0 ? r[0] / (cp * rs) : 1.0;
    // degree 2 and 3, in phase, the Love and Shida numbers depending on latitude
    double h2 = h20 - 0.0006 * (1.0 - 1.5 * cp * cp), l2 = l20 + 0.0002 * (1.0 - 1.5 * cp * cp);
    const double *body[2] = {sun, moon};
    double rb[2] = {rsun, rmon};
    double fac2[2] = {msun * re * std::pow(re / rsun, 3), mmoon * re * std::pow(re / rmon, 3)};
    for (int i = 0; i < 3; i++) d[i] = 0.0;
    for (int b = 0; b < 2; b++) {
        double c = dot(r, body[b]) / (rs * rb[b]);
        double p2 = 3.0 * (h2 / 2.0 - l2) * c * c - h2 / 2.0;
        double p3 = 2.5 * (h3 - 3.0 * l3) * c * c * c + 1.5 * (l3 - h3) * c;
        double x2 = 3.0 * l2 * c, x3 = 1.5 * l3 * (5.0 * c * c - 1.0);
        double fac3 = fac2[b] * re / rb[b];
        for (int i = 0; i < 3; i++)
            d[i] += fac2[b] * (x2 * body[b][i] / rb[b] + p2 * r[i] / rs) +
                    fac3 * (x3 * body[b][i] / rb[b] + p3 * r[i] / rs);
    }
    // the out-of-phase parts (mantle anelasticity) of the diurnal and semidiurnal bands, and the
    // latitude dependence of l through l(1)
    const double hid = -0.0025, lid = -0.0007, his = -0.0022, lis = -0.0007;
    const double l1d = 0.0012, l1s = 0.0024;
    double c2l = cl * cl - sl * sl, s2l = 2.0 * sl * cl, c2p = cp * cp - sp * sp;
    double dr = 0.0, de = 0.0, dn = 0.0;
    for (int b = 0; b < 2; b++) {
        const double *x = body[b];
        double r2 = rb[b] * rb[b], f = fac2[b];
        double zs = x[2] * (x[0] * sl - x[1] * cl) / r2; // Zj (Xj sin l - Yj cos l) / Rj^2
        double zc = x[2] * (x[0] * cl + x[1] * sl) / r2; // Zj (Xj cos l + Yj sin l) / Rj^2
        double ws = ((x[0] * x[0] - x[1] * x[1]) * s2l - 2.0 * x[0] * x[1] * c2l) / r2;
        double wc = ((x[0] * x[0] - x[1] * x[1]) * c2l + 2.0 * x[0] * x[1] * s2l) / r2;
        // diurnal, out of phase
        dr += -3.0 * hid * sp * cp * f * zs;
        dn += -3.0 * lid * c2p * f * zs;
        de += -3.0 * lid * sp * f * zc;
        // semidiurnal, out of phase
        dr += -0.75 * his * cp * cp * f * ws;
        dn += 1.5 * lis * sp * cp * f * ws;
        de += -1.5 * lis * cp * f * wc;
        // l(1), diurnal and semidiurnal
        dn += -3.0 * l1d * sp * sp * f * zc;
        de += 3.0 * l1d * sp * c2p * f * zs;
        dn += -1.5 * l1s * sp * cp * f * wc;
        de += -1.5 * l1s * sp * sp * cp * f * ws;
    }
    local2ecef(dr, de, dn, sp, cp, sl, cl, d);
    // the frequency dependence of the Love and Shida numbers: diurnal and long-period terms
    double arg[6];
    doodson(t, arg);
    double lon = std::atan2(r[1], r[0]);
    dr = de = dn = 0.0;
    for (const auto &w : diurnal) {
        double th = 0.0;
        for (int k = 0; k < 6; k++) th += w[k] * arg[k];
        double a = th * d2r + lon, sa = std::sin(a), ca = std::cos(a);
        dr += (w[6] * sa + w[7] * ca) * 2.0 * sp * cp;
        dn += (w[8] * sa + w[9] * ca) * c2p;
        de += (w[8] * ca - w[9] * sa) * sp;
    }
    for (const auto &w : longper) {
        double th = 0.0;
        for (int k = 0; k < 6; k++) th += w[k] * arg[k];
        double a = th * d2r, sa = std::sin(a), ca = std::cos(a);
        dr += (w[6] * ca + w[7] * sa) * (1.5 * sp * sp - 0.5);
        dn += (w[8] * ca + w[9] * sa) * 2.0 * sp * cp;
    }
    local2ecef(dr * 1e-3, de * 1e-3, dn * 1e-3, sp, cp, sl, cl, d);
}

// ---- the pole tide ----------------------------------------------------------------------------

void poletide(double t, const double r[3], double xp, double yp, double d[3])
{
    // the secular pole (IERS Conventions 2010 as updated in 2018: linear from 2000), arcsec
    double years = (t - 630763200.0) / (365.25 * 86400.0);
    double xs = (55.0 + 1.677 * years) * 1e-3, ys = (320.5 + 3.460 * years) * 1e-3;
    double m1 = xp - xs, m2 = -(yp - ys);
    double rs = norm(r), sp = r[2] / rs, cp = std::sqrt(r[0] * r[0] + r[1] * r[1]) / rs;
    double lon = std::atan2(r[1], r[0]), sl = std::sin(lon), cl = std::cos(lon);
    // colatitude theta: sin 2theta = 2 sp cp, cos 2theta = sp^2 - cp^2, cos theta = sp; south
    // and east components, mm
    double ur = -33.0 * 2.0 * sp * cp * (m1 * cl + m2 * sl);
    double us = -9.0 * (sp * sp - cp * cp) * (m1 * cl + m2 * sl);
    double ue = 9.0 * sp * (m1 * sl - m2 * cl);
    for (int i = 0; i < 3; i++) d[i] = 0.0;
    local2ecef(ur * 1e-3, ue * 1e-3, -us * 1e-3, sp, cp, sl, cl, d);
}

// ---- ocean loading ----------------------------------------------------------------------------

void blqargs(double t, double chi[nblq], double f[nblq], double u[nblq])
{
    // the astronomical arguments at the instant, as the 11 constituents' speeds from 0 h UT and
    // the mean longitudes of the Sun (h0), the Moon (s0) and the lunar perigee (p0) at 0 h
    static const double speed[nblq] = {1.40519e-4,  1.45444e-4,  1.37880e-4, 1.45842e-4,
                                       0.72921e-4,  0.67598e-4,  0.72523e-4, 0.64959e-4,
                                       0.053234e-4, 0.026392e-4, 0.003982e-4}; // rad/s
    static const double fac[nblq][4] = {
        {2, -2, 0, 0},   {0, 0, 0, 0},      {2, -3, 1, 0},     {2, 0, 0, 0},
        {1, 0, 0, 0.25}, {1, -2, 0, -0.25}, {-1, 0, 0, -0.25}, {1, -3, 1, -0.25},
        {0, 2, 0, 0},    {0, 1, -1, 0},     {2, 0, 0, 0},
    };
    double ut = t - gpsleap(t);
    double day = std::floor(ut / 86400.0), fday = ut - day * 86400.0;
    // Julian centuries from 1900 January 0.5 to 0 h of the day (GPS day 0 is JD 2444244.5)
    double capt = (2444244.5 + day - 2415020.0) / 36525.0;
    double h0 = (279.69668 + (36000.768930485 + 3.03e-4 * capt) * capt) * d2r;
    double s0 = (((1.9e-6 * capt - 0.001133) * capt + 481267.88314137) * capt + 270.434358) * d2r;
    double p0 = (((-1.2e-5 * capt - 0.010325) * capt + 4069.0340329577) * capt + 334.329653) * d2r;
    // the nodal modulation of the lunar constituents by the longitude of the Moon's node
    double tj = (2444244.5 + ut / 86400.0 - 2451545.0) / 36525.0;
    double n = (125.0445479 - 1934.1362891 * tj) * d2r;
    double cn = std::cos(n), c2n = std::cos(2 * n), c3n = std::cos(3 * n);
    double sn = std::sin(n), s2n = std::sin(2 * n), s3n = std::sin(3 * n);
    double fm2 = 1.0004 - 0.0373 * cn + 0.0002 * c2n, um2 = -2.14 * sn;
    double fk2 = 1.0241 + 0.2863 * cn + 0.0083 * c2n - 0.0015 * c3n;
    double uk2 = -17.74 * sn + 0.68 * s2n - 0.04 * s3n;
    double fk1 = 1.0060 + 0.1150 * cn - 0.0088 * c2n + 0.0006 * c3n;
    double uk1 = -8.86 * sn + 0.68 * s2n - 0.07 * s3n;
    double fo1 = 1.0089 + 0.1871 * cn - 0.0147 * c2n + 0.0014 * c3n;
    double uo1 = 10.80 * sn - 1.34 * s2n + 0.19 * s3n;
    double fmf = 1.0429 + 0.4135 * cn - 0.004 * c2n, umf = -23.74 * sn + 2.68 * s2n - 0.38 * s3n;
    double fmm = 1.0 - 0.1300 * cn + 0.0013 * c2n;
    const double ff[nblq] = {fm2, 1.0, fm2, fk2, fk1, fo1, 1.0, fo1, fmf, fmm, 1.0};
    const double uu[nblq] = {um2, 0.0, um2, uk2, uk1, uo1, 0.0, uo1, umf, 0.0, 0.0};
    for (int k = 0; k < nblq; k++) {
        double a = speed[k] * fday + fac[k][0] * h0 + fac[k][1] * s0 + fac[k][2] * p0 +
                   fac[k][3] * 2.0 * pi;
        a = std::fmod(a, 2.0 * pi);
        chi[k] = a < 0.0 ? a + 2.0 * pi : a;
        f[k] = ff[k];
        u[k] = uu[k] * d2r;
    }
}

void oceanenu(double t, const blqsite &s, double enu[3])
{
    double chi[nblq], f[nblq], u[nblq], c[3] = {};
    blqargs(t, chi, f, u);
    for (int k = 0; k < nblq; k++)
        for (int j = 0; j < 3; j++)
            c[j] += f[k] * s.amp[j][k] * std::cos(chi[k] + u[k] - s.phase[j][k] * d2r);
    // the file's up, west, south into east, north, up
    enu[0] = -c[1];
    enu[1] = -c[2];
    enu[2] = c[0];
}

void oceanload(double t, const blqsite &s, const double r[3], double d[3])
{
    double enu[3];
    oceanenu(t, s, enu);
    double rs = norm(r), sp = r[2] / rs, cp = std::sqrt(r[0] * r[0] + r[1] * r[1]) / rs;
    double lon = std::atan2(r[1], r[0]);
    for (int i = 0; i < 3; i++) d[i] = 0.0;
    local2ecef(enu[2], enu[0], enu[1], sp, cp, std::sin(lon), std::cos(lon), d);
}

} // namespace tv::pos
