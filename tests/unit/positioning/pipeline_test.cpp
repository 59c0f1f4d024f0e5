// tests/unit/positioning/pipeline_test.cpp: the ordered pipeline of blocks: the order kept on
// every thread count, a failed read or write stopping the run with at most what came before it
// written
#include "positioning/positioning.h"
#include <gtest/gtest.h>
#include <vector>

using namespace tv::pos;

TEST(pipeline, blocks_written_in_the_order_read_on_every_thread_count)
{
    struct {
        int threads, blocks, readfails, writefails; // -1: never
        int rc, written;
    } cases[] = {
        {1, 100, -1, -1, 1, 100}, {2, 100, -1, -1, 1, 100}, {3, 7, -1, -1, 1, 7},
        {8, 100, -1, -1, 1, 100}, {4, 0, -1, -1, 1, 0},     {1, 100, 50, -1, 0, 50},
        {3, 100, 50, -1, 0, 50},  {8, 100, -1, 10, 0, 10},  {1, 100, -1, 10, 0, 10},
    };
    for (auto &c : cases) {
        int nslots = c.threads > 1 ? 2 * c.threads + 2 : 1;
        std::vector<long> slot(static_cast<size_t>(nslots)), out;
        int next = 0;
        auto read = [&](int s) -> int {
            if (next == c.readfails) return -1;
            if (next == c.blocks) return 0;
            slot[static_cast<size_t>(s)] = next++;
            return 1;
        };
        // the work: a block's number squared, slowly for the early ones so that later blocks
        // finish first on several threads
        auto solve = [&](int s) {
            long v = slot[static_cast<size_t>(s)], x = 0;
            for (long i = 0; i < (v < 5 ? 200000 : 10); i++) x += i % 3;
            slot[static_cast<size_t>(s)] = v * v + (x < 0);
        };
        auto write = [&](int s) {
            if (static_cast<int>(out.size()) == c.writefails) return false;
            out.push_back(slot[static_cast<size_t>(s)]);
            return true;
        };
        int rc = pipeline(c.threads, nslots, read, solve, write);
        EXPECT_EQ(rc, c.rc) << c.threads << " threads, " << c.blocks << " blocks";
        // a failure stops the run: what was written is the blocks before it, in order (on
        // several threads those still being solved are not written)
        if (c.rc)
            ASSERT_EQ(static_cast<int>(out.size()), c.written) << c.threads << " threads";
        else
            ASSERT_LE(static_cast<int>(out.size()), c.written) << c.threads << " threads";
        for (size_t i = 0; i < out.size(); i++)
            EXPECT_EQ(out[i], static_cast<long>(i * i)) << c.threads << " threads, block " << i;
    }
}
