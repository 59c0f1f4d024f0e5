// bench/fftable.cpp: the table of ratio thresholds for a fixed failure rate in
// positioning/lambda.cpp, made by simulation: for each count of ambiguities n and bootstrapped
// failure rate pfb, float vectors drawn around zero from the covariances of simulated
// geometries scaled to that pfb, each searched for its two best integer vectors; the threshold
// is the least ratio s2 / s1 at which the wrong fixes accepted are at most pf of the draws, the
// largest of the geometries kept. Prints the table's C++ text.
// usage: fftable [DRAWS [GEOMETRIES [THREADS]]]   (20000 12 4)
#include "positioning/positioning.h"
#include "tests/unit/positioning/geom.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tv::pos;
using namespace tv::pos::test;

static const int ns[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 30, 40};
static const double pfbs[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3, 0.5};
static const double pfs[] = {0.001, 0.01};
constexpr int nn = sizeof ns / sizeof ns[0], npfb = sizeof pfbs / sizeof pfbs[0];

// the threshold of one geometry for each pf
static void cell(int n, double pfb, int geo, int draws, double out[2])
{
    rng r = {static_cast<uint64_t>(1000003 * n + 7919 * geo) + static_cast<uint64_t>(pfb * 1e6)};
    // a geometry with at least n ambiguities (two frequencies) and up to six satellites more,
    // one to three epochs, code of 0.3 or 1 m
    const int m = (n + 1) / 2 + 1 + static_cast<int>(unif(r) * 7), nep = 1 + geo % 3;
    const double sc = geo % 2 ? 1.0 : 0.3;
    Eigen::MatrixXd Q = scaleps(ddqamb(r, std::max(m, 4), nep, sc, 0.003), n, 1.0 - pfb);
    Eigen::MatrixXd L, zs;
    Eigen::VectorXd D, s;
    Eigen::MatrixXi Z;
    ltdl(Q, L, D);
    zreduce(L, D, Z);
    std::vector<std::pair<double, bool>> rw; // ratio, wrong
    rw.reserve(static_cast<size_t>(draws));
    for (int k = 0; k < draws; k++) {
        Eigen::VectorXd z = drawq(r, L, D);
        if (ilsearch(z, L, D, 2, zs, s) != 2) continue;
        const bool wrong = zs.col(0).cwiseAbs().maxCoeff() > 0.5;
        rw.push_back({s[0] > 0 ? s[1] / s[0] : 1e300, wrong});
    }
    std::sort(rw.begin(), rw.end(), [](auto a, auto b) { return a.first > b.first; });
    for (int p = 0; p < 2; p++) {
        const double allowed = pfs[p] * draws;
        double wrong = 0, thr = 1.0;
        for (auto &x : rw) {
            wrong += x.second;
            if (wrong > allowed) {
                thr = x.first * (1 + 1e-9); // just above the ratio that let one too many in
                break;
            }
        }
        out[p] = std::max(thr, 1.0);
    }
}

int main(int argc, char **argv)
{
    const int draws = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int geos = argc > 2 ? std::atoi(argv[2]) : 12;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
    static double res[nn][npfb][2];
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([=] {
            for (int c = t; c < nn * npfb; c += threads) {
                const int i = c / npfb, j = c % npfb;
                double worst[2] = {1.0, 1.0};
                for (int g = 0; g < geos; g++) {
                    double o[2];
                    cell(ns[i], pfbs[j], g, draws, o);
                    worst[0] = std::max(worst[0], o[0]);
                    worst[1] = std::max(worst[1], o[1]);
                }
                res[i][j][0] = worst[0];
                res[i][j][1] = worst[1];
            }
        });
    for (auto &t : pool) t.join();
    // made monotone where the theory says it is, each time upwards (so never less strict than
    // a cell's own simulation): a weaker model never needs a lower threshold, nor fewer
    // ambiguities, nor a smaller failure rate
    for (int p = 0; p < 2; p++)
        for (int i = nn - 1; i >= 0; i--)
            for (int j = 0; j < npfb; j++) {
                if (j) res[i][j][p] = std::max(res[i][j][p], res[i][j - 1][p]);
                if (i + 1 < nn) res[i][j][p] = std::max(res[i][j][p], res[i + 1][j][p]);
            }
    for (int i = 0; i < nn; i++)
        for (int j = 0; j < npfb; j++) res[i][j][0] = std::max(res[i][j][0], res[i][j][1]);
    std::printf("// %d draws on each of %d geometries a cell\n", draws, geos);
    for (int p = 0; p < 2; p++) {
        std::printf("// pf = %g\n", pfs[p]);
        for (int i = 0; i < nn; i++) {
            std::printf("    {");
            for (int j = 0; j < npfb; j++)
                std::printf("%.2f%s", res[i][j][p], j + 1 < npfb ? ", " : "");
            std::printf("}, // n = %d\n", ns[i]);
        }
    }
    return 0;
}
