// solution/differential.cpp: station co-ordinates and pseudorange corrections
#include "observations/observations.h"
#include "platform/platform.h"
#include "solution/solution.h"
#include <cmath>

namespace tv {

vector rc, rcr;
thread_local constinit vector rs = {}, re = {};
thread_local constinit matrix csats1 = {};
thread_local constinit rinex cobs1 = {}, anobsrr = {};

int16_t ralice(const char *name, vector &r)
{
    static txfile f; // 64 kB of buffer: not on the stack
    if (!txopen(f, name, 'r')) return 0;
    // all three lines are read before the verdict; only the leading number of each counts
    bool bad = false;
    for (int k = 0; k < 3; k++) {
        char line[linecap];
        vector v = {};
        if (!txline(f, line) || getnums(v, line) < 1 || !std::isfinite(v.a[0])) {
            bad = true;
            continue;
        }
        r.a[k] = v.a[0];
    }
    txclose(f);
    if (bad) return -1;
    r.n = 3;
    return 1;
}

int16_t prcorrect()
{
    cobs1 = cobs;
    csats1 = csats;
    vector st = rcr;
    st.n = 3;
    rs.n = re.n = 4;
    rs.err = re.err = 0;
    for (int i = 0; i < 4; i++) {
        vector sv = {};
        sv.n = 3;
        for (int j = 0; j < 3; j++) sv.a[j] = csats1.a[i][j];
        rs.a[i] = frange(st, sv);         // geometric range from the known station
        re.a[i] = rs.a[i] - cobs1.prs[i]; // positive when the station range is the longer
        anobsrr.prs[i] = re.a[i] + anobs2.prs[i];
    }
    anobsrr.t = anobs2.t;
    return 1;
}

} // namespace tv
