// bench/fmtcheck.cpp: fixline's text against snprintf's for many random and awkward values
#include "session/session.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

using namespace tv;

static std::mt19937_64 rng(20240601);

// a value of one of several kinds: random bits, ordinary magnitudes, exact ties at the sixth
// decimal (odd multiples of 1/128 and 1/2^k), values a hair either side of a tie, integers
static double pick()
{
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double sign = rng() & 1 ? -1.0 : 1.0;
    switch (kind(rng)) {
    case 0: {
        uint64_t b = rng();
        double x;
        std::memcpy(&x, &b, sizeof x);
        return x;
    }
    case 1:
        return sign * std::pow(10.0, u(rng) * 30 - 15);
    case 2:
        return sign *
               (static_cast<double>(rng() % 1000000) + static_cast<double>(rng() % 128) / 128);
    case 3:
        return sign * std::ldexp(static_cast<double>(rng() % (uint64_t(1) << 30) | 1),
                                 -static_cast<int>(rng() % 40));
    case 4: {
        double x = static_cast<double>(rng() % 604800) + static_cast<double>(rng() % 1024) / 1024;
        return std::nextafter(x, rng() & 1 ? 1e30 : -1e30);
    }
    case 5:
        return static_cast<double>(rng() % 604800) + static_cast<double>(rng() % 1000) / 1000;
    case 6:
        return sign * (u(rng) * 100.0);
    case 7:
        return sign * (6.3e6 + u(rng) * 1e5);
    case 8: {
        const double odd[] = {0.0,
                              -0.0,
                              0.5,
                              1.5,
                              2.5,
                              9999999.5,
                              9999999.4999999,
                              0.0000005,
                              1e-7,
                              5e-7,
                              999999.9999995,
                              1e7,
                              1e12,
                              9.99999999e11,
                              1.0,
                              10.0,
                              NAN,
                              -NAN,
                              INFINITY,
                              -INFINITY,
                              1e300,
                              4.9e-324,
                              2.2e-308};
        return odd[rng() % (sizeof odd / sizeof odd[0])];
    }
    default:
        return sign * std::ldexp(u(rng), static_cast<int>(rng() % 80) - 20);
    }
}

static double unan(double x)
{
    return std::isnan(x) ? std::fabs(x) : x;
}

int main(int argc, char **argv)
{
    long n = argc > 1 ? std::atol(argv[1]) : 2000000;
    long bad = 0;
    char got[2048], want[4096];
    for (long i = 0; i < n; i++) {
        double r[3] = {pick(), pick(), pick()}, t = pick(), g = pick();
        int16_t h = static_cast<int16_t>(rng()), mi = static_cast<int16_t>(rng() % 60);
        int16_t s = static_cast<int16_t>(rng() % 61);
        int16_t prn[4] = {static_cast<int16_t>(rng()), static_cast<int16_t>(rng() % 33), 7, -1};
        int k = fixline(got, r, t, h, mi, s, g, prn);
        int w = std::snprintf(want, sizeof want, "\n%f %f %f %e %d %d %d %f %d %d %d %d",
                              unan(r[0]), unan(r[1]), unan(r[2]), unan(t), h, mi, s, unan(g),
                              prn[0], prn[1], prn[2], prn[3]);
        if (k != w || std::memcmp(got, want, static_cast<size_t>(k)) != 0) {
            if (bad++ < 10) std::printf("mismatch:\n got %.*s\nwant %s\n", k, got, want);
        }
    }
    std::printf("fmtcheck: %ld lines, %ld mismatches\n", n, bad);
    return bad ? 1 : 0;
}
