// positioning/base.cpp: the base station's epochs matched to the rover's by time
#include "positioning/positioning.h"
#include <utility>

namespace tv::pos {

int basematch(basein &bs, double t, const epoch *&b)
{
    b = nullptr;
    for (;;) {
        if (!bs.hasnext && !bs.ended) {
            int k = obsget(bs.in, bs.next);
            if (k < 0) return -1;
            if (k == 0)
                bs.ended = true;
            else
                bs.hasnext = true;
        }
        if (bs.hasnext && bs.next.t <= t + bs.tol) {
            std::swap(bs.cur, bs.next);
            bs.hascur = true;
            bs.hasnext = false;
            continue;
        }
        break;
    }
    if (!bs.hascur) return 0;
    b = &bs.cur;
    return 1;
}

} // namespace tv::pos
