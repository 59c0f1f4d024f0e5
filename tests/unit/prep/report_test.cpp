// tests/unit/prep/report_test.cpp: what the converter says while it runs
#include "tools/prep/prep.h"
#include <gtest/gtest.h>

using namespace tv;
using namespace tv::prep;

// The progress line gives the share of a file read; of a pipe, whose size is not known, the
// megabytes read
TEST(progresstext, a_share_of_a_file_megabytes_of_a_pipe)
{
    struct {
        uint64_t size, read;
        const char *text;
    } cases[] = {
        {2000000, 500000, "talvex-prep: in.rnx:  25% read, 77 epochs"},
        {2000000, 2000000, "talvex-prep: in.rnx: 100% read, 77 epochs"},
        {0, 0, "talvex-prep: in.rnx: 0.0 MB read, 77 epochs"},
        {0, 12345678, "talvex-prep: in.rnx: 12.3 MB read, 77 epochs"},
    };
    cli::progname = "talvex-prep";
    for (auto &c : cases) {
        receiver r{};
        r.path = "in.rnx";
        r.rd.t.b.filesize = c.size;
        r.rd.t.b.fileread = c.read;
        r.st.epochsin = 77;
        EXPECT_EQ(progresstext(r), c.text) << c.size << " " << c.read;
    }
}
