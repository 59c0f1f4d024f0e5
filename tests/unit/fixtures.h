// tests/unit/fixtures.h: fixture files and sample records shared by the unit tests
#pragma once
#include "ephemeris/ephemeris.h"
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// a fixture file of the given text in the temporary folder, ending in suffix (".99n"); its path.
// The files are removed when the test program ends.
inline std::string fixture(const std::string &text, const std::string &suffix)
{
    static struct made {
        std::vector<std::string> names;
        ~made()
        {
            for (auto &n : names) std::remove(n.c_str());
        }
    } made;
    static int serial = 0;
    std::string name = std::filesystem::temp_directory_path().string() + "/tvfixture_" +
                       std::to_string(getpid()) + "_" + std::to_string(serial++) + suffix;
    FILE *fp = std::fopen(name.c_str(), "wb");
    if (fp) {
        std::fwrite(text.data(), 1, text.size(), fp);
        std::fclose(fp);
    }
    made.names.push_back(name);
    return name;
}

// a near-circular orbit of satellite prn (toe Thursday 00:00) in the plane of node omega0 at mean
// anomaly m0, rad
inline tv::ephemeris orbit(int16_t prn, double omega0, double m0)
{
    tv::ephemeris e = {};
    e.prn = prn;
    e.toe = 345600;
    e.toc = 345600;
    e.a = 5153.7;
    e.e = 0.01;
    e.i0 = 0.96;
    e.cosw = 1.0;
    e.omega0 = omega0;
    e.m0 = m0;
    return e;
}
