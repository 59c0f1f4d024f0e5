// bench/micro.cpp: micro-benchmarks of the operations on the per-epoch path
#include "ephemeris/ephemeris.h"
#include "geodesy/geodesy.h"
#include "observations/observations.h"
#include "positioning/positioning.h"
#include "session/session.h"
#include "solution/solution.h"
#include "tests/unit/positioning/geom.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tv;

// a plausible broadcast ephemeris of satellite prn, spread around the sky by prn
static ephemeris sampleeph(int16_t prn)
{
    ephemeris e = {};
    e.prn = prn;
    e.toe = 345600;
    e.a = 5153.7;
    e.e = 0.005 + 0.0003 * prn;
    e.m0 = 0.37 * prn;
    e.omegadt = -8.1e-9;
    e.omega0 = 1.047 * (prn % 6);
    e.sinw = std::sin(0.4 * prn);
    e.cosw = std::cos(0.4 * prn);
    e.n = 4.5e-9;
    e.i0 = 0.96;
    e.idot = 1e-10;
    e.crc = 220.0, e.crs = 40.0, e.cuc = 2e-6, e.cus = 7e-6, e.cic = 1e-7, e.cis = -5e-8;
    e.af0 = 3e-5, e.af1 = 1e-12;
    e.toc = e.toe;
    return e;
}

static ephemeris eights[8];
static vector origin()
{
    vector v = {};
    v.n = 4;
    geo2uvw(35.0, 139.0, 50.0, v.a[0], v.a[1], v.a[2]);
    return v;
}

static void BM_getnums(benchmark::State &st)
{
    const char line[] = " 23619095.486  124124123.12345  96718230.1234  23619099.123    45    39\n";
    char buf[200];
    vector v;
    for (auto _ : st) {
        std::memcpy(buf, line, sizeof line);
        benchmark::DoNotOptimize(getnums(v, buf));
    }
}
BENCHMARK(BM_getnums);

static void BM_eph2uvw(benchmark::State &st)
{
    ephemeris e = sampleeph(5);
    double t = 346000.0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(eph2uvw(e, t));
        t += 1e-3;
    }
}
BENCHMARK(BM_eph2uvw);

static void BM_matinv4(benchmark::State &st)
{
    matrix m = {};
    m.n = m.m = 4;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) m.a[i][j] = 1.0 / (i + j + 1) + (i == j ? 2.0 : 0.0);
    for (auto _ : st) benchmark::DoNotOptimize(matinv(m));
}
BENCHMARK(BM_matinv4);

static void BM_invert4(benchmark::State &st)
{
    double a[10][10] = {}, r[10][10];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) a[i][j] = 1.0 / (i + j + 1) + (i == j ? 2.0 : 0.0);
    for (auto _ : st) {
        benchmark::DoNotOptimize(invert(a, 4, r));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_invert4);

// one invtrace against eight at once (the search's form), on the same normal matrix; the
// argument picks the 128-bit (0) or the widest (1) registers for the eight
static void BM_invtrace4(benchmark::State &st)
{
    double a[4][4], t = 0.0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) a[i][j] = 1.0 / (i + j + 1) + (i == j ? 2.0 : 0.0);
    for (auto _ : st) {
        benchmark::DoNotOptimize(invtrace(a, t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_invtrace4);

static void BM_invtraces8(benchmark::State &st)
{
    double u[8][10], t[8];
    int16_t ok[8];
    for (int l = 0; l < 8; l++)
        for (int i = 0, k = 0; i < 4; i++)
            for (int j = i; j < 4; j++, k++) u[l][k] = 1.0 / (i + j + 1) + (i == j ? 2.0 : 0.0);
    for (auto _ : st) {
        invtraces(u, t, ok, st.range(0) != 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_invtraces8)->Arg(0)->Arg(1);

static matrix satmatrix(double t)
{
    matrix s = {};
    s.n = 4, s.m = 3;
    for (int i = 0; i < 4; i++) {
        vector p = eph2uvw(sampleeph(static_cast<int16_t>(i + 1)), t);
        for (int j = 0; j < 3; j++) s.a[i][j] = p.a[j];
    }
    return s;
}

static void BM_gdop(benchmark::State &st)
{
    matrix s = satmatrix(346000.0);
    vector x = origin();
    for (auto _ : st) benchmark::DoNotOptimize(gdop(s, x));
}
BENCHMARK(BM_gdop);

static void BM_dopselect8(benchmark::State &st)
{
    for (int i = 0; i < 8; i++) eights[i] = sampleeph(static_cast<int16_t>(i + 1));
    zthesats[0] = 8;
    for (int i = 0; i < 8; i++) {
        zthesats[i + 1] = static_cast<int16_t>(i + 1);
        zanobs[i] = 2.2e7 + i;
        zaeph[i] = &eights[i];
    }
    t_now = 346000.0;
    rl = origin();
    for (auto _ : st) benchmark::DoNotOptimize(dopselect());
}
BENCHMARK(BM_dopselect8);

static void BM_findrec(benchmark::State &st)
{
    ephemeris al[4];
    for (int i = 0; i < 4; i++) al[i] = sampleeph(static_cast<int16_t>(i + 1));
    xjohannesburg = vector{};
    xjohannesburg.n = 4;
    xjohannesburg.a[0] = 5247000.0, xjohannesburg.a[1] = 2508000.0, xjohannesburg.a[2] = -2611000.0;
    vector p = origin();
    rinex obs = {};
    obs.t = 346000.0;
    for (int i = 0; i < 4; i++) {
        vector s = eph2uvw(al[i], obs.t - 0.07);
        double d = 0;
        for (int j = 0; j < 3; j++) d += (s.a[j] - p.a[j]) * (s.a[j] - p.a[j]);
        obs.prs[i] = std::sqrt(d) - c * al[i].af0;
    }
    vector xx = {};
    xx.n = 4;
    double g;
    for (auto _ : st) benchmark::DoNotOptimize(findrec(obs, al, xx, &g));
}
BENCHMARK(BM_findrec);

static void BM_uvw3geo(benchmark::State &st)
{
    vector p = origin();
    double la, lo, h;
    for (auto _ : st) {
        benchmark::DoNotOptimize(uvw3geo(p.a[0], p.a[1], p.a[2], la, lo, h));
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_uvw3geo);

static void BM_fixline(benchmark::State &st)
{
    char buf[2048];
    const double r[3] = {-26.2, 28.0, 1750.0};
    const int16_t prn[4] = {2, 14, 16, 25};
    for (auto _ : st) benchmark::DoNotOptimize(fixline(buf, r, 388830.0, 12, 0, 30, 2.5, prn));
}
BENCHMARK(BM_fixline);

// robs and reph over the real recordings, when they are there
static void BM_robs(benchmark::State &st)
{
    std::string name = std::string(TV_TESTDATA) + "/real/nima1999/leica/s081213a.99o";
    if (!datypes(name.c_str(), info)) {
        st.SkipWithError("no recording");
        return;
    }
    int64_t epochs = 0;
    for (auto _ : st) {
        txopen(obsfile, name.c_str(), 'r');
        while (robs(obsfile, info, xobs)) epochs++;
        txclose(obsfile);
    }
    st.counters["epochs/s"] =
        benchmark::Counter(static_cast<double>(epochs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_robs)->Unit(benchmark::kMillisecond);

static void BM_reph(benchmark::State &st)
{
    std::string name = std::string(TV_TESTDATA) + "/real/nima1999/leica/s081213a.99n";
    static txfile f;
    int64_t recs = 0;
    for (auto _ : st) {
        if (!txopen(f, name.c_str(), 'r')) {
            st.SkipWithError("no recording");
            return;
        }
        matrix b = {};
        b.n = 8, b.m = 10;
        while (reph(f, &b)) recs++;
        txclose(f);
    }
    st.counters["records/s"] =
        benchmark::Counter(static_cast<double>(recs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_reph)->Unit(benchmark::kMillisecond);

// 30 float ambiguities of 16 satellites on two frequencies after three epochs, the model strong
// (bootstrapped success 0.99, arg 0) or weak (0.5, arg 1): 64 float vectors drawn from it
struct amb30 {
    Eigen::MatrixXd Q, L;
    Eigen::VectorXd D;
    std::vector<Eigen::VectorXd> a, z;
};
static amb30 makeamb30(bool weak)
{
    amb30 m;
    pos::test::rng r = {30};
    m.Q = pos::test::scaleps(pos::test::ddqamb(r, 16, 3, 0.3, 0.003), 30, weak ? 0.5 : 0.99);
    Eigen::MatrixXd L;
    Eigen::VectorXd D;
    pos::ltdl(m.Q, L, D);
    m.L = L, m.D = D;
    Eigen::MatrixXi Z;
    pos::zreduce(m.L, m.D, Z);
    for (int i = 0; i < 64; i++) {
        m.a.push_back(pos::test::drawq(r, L, D).array() + 7.0);
        m.z.push_back(Z.cast<double>().transpose() * m.a.back());
    }
    return m;
}

// the whole of it: factorisation, decorrelation, search of the two best, back-transformation
static void BM_lambda30(benchmark::State &st)
{
    amb30 m = makeamb30(st.range(0) != 0);
    size_t i = 0;
    for (auto _ : st) benchmark::DoNotOptimize(pos::lambda(m.a[i++ % 64], m.Q));
}
BENCHMARK(BM_lambda30)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// the search alone, in the decorrelated space
static void BM_ilsearch30(benchmark::State &st)
{
    amb30 m = makeamb30(st.range(0) != 0);
    Eigen::MatrixXd zs;
    Eigen::VectorXd s;
    size_t i = 0;
    for (auto _ : st) benchmark::DoNotOptimize(pos::ilsearch(m.z[i++ % 64], m.L, m.D, 2, zs, s));
}
BENCHMARK(BM_ilsearch30)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
