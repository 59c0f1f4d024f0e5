// textio/feed.cpp: the reading and decoding of an input on a thread of its own, a few
// blocks ahead of the reader

// The thread owns the file, its decoding layers and (for CRINEX) the compact text's decoder; the
// reader keeps what its messages need (the path, the packing, the share read). Blocks pass
// through a ring of a few slots, their buffers swapped rather than copied: memory stays that of
// the slots whatever the length of the input. A block carries what ends it: more to come, the
// end, or the failure met after its text, so the reader meets a failure exactly where it would
// have decoding line by line. CRINEX blocks end at whole epochs and carry the compact text's
// line number after each, which the reader's line numbers take.
#include "textio/crinex.h"
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace tv {

namespace {
struct slot {
    std::string text; // the block (in bytes mode its first len bytes)
    size_t len = {};
    std::vector<std::pair<size_t, int64_t>> marks; // CRINEX: end of each epoch, its line number
    uint64_t fileread = {};                        // bytes of the file read for it
    int status = 1;                                // after the text: 1 more, 0 the end, -1 failure
    std::string err;                               // the failure
    int64_t errline = 0;                           // and its line (0: none)
    std::string cut;                               // at the end: why it came early ("" whole)
    int64_t cutline = 0;                           // and its line (CRINEX)
};
} // namespace

constexpr int nslots = 4;

struct feeder {
    textstream src; // the decoding side: the byte stream, and the compact text's state for CRINEX
    bool crinex = {};
    std::mutex m;
    std::condition_variable filled, emptied;
    slot ring[nslots];
    int head = 0, count = 0; // the next slot to fill; slots filled and not yet taken
    bool stop = {};          // the reader has gone
    bool done = {};          // the decoding side has handed over its last block
    bool threaded = {};      // false: the reader decodes each block itself when it needs it
    std::thread th;
    slot work; // the decoding side's block in the making
    slot cur;  // the reader's block (CRINEX); in bytes mode t.buf is the reader's buffer
    size_t pos = {}, mark = {};
};

void feedfree::operator()(feeder *f) const
{
    if (!f) return;
    if (f->threaded) {
        {
            std::lock_guard<std::mutex> g(f->m);
            f->stop = true;
        }
        f->emptied.notify_one();
        f->th.join();
    }
    delete f;
}

// the next block into f.work
static void produce(feeder &f)
{
    slot &w = f.work;
    w.err.clear();
    w.errline = 0;
    if (f.crinex) {
        int r = crxblock(*f.src.crx, f.src, textblock, w.text, w.marks);
        w.len = w.text.size();
        w.status = r;
        if (r < 0) w.err = f.src.err, w.errline = f.src.errline;
        w.cut = f.src.cut, w.cutline = f.src.cutline;
    } else {
        if (w.text.size() < textblock) w.text.resize(textblock);
        long k = bread(f.src.b, w.text.data(), textblock);
        w.len = k > 0 ? static_cast<size_t>(k) : 0;
        w.status = k > 0 ? 1 : static_cast<int>(k);
        if (k < 0) w.err = f.src.b.err, w.errline = 0;
        w.cut = f.src.b.cut;
    }
    w.fileread = f.src.b.fileread;
}

static void run(feeder *f)
{
    for (;;) {
        produce(*f);
        bool last = f->work.status != 1;
        {
            std::unique_lock<std::mutex> g(f->m);
            f->emptied.wait(g, [f] { return f->stop || f->count < nslots; });
            if (f->stop) return;
            std::swap(f->work, f->ring[f->head]);
            f->head = (f->head + 1) % nslots;
            f->count++;
        }
        f->filled.notify_one();
        if (last) return;
    }
}

// the next block into s, the reader's block given back for reuse
static void take(feeder &f, slot &s)
{
    if (!f.threaded) {
        produce(f);
        std::swap(s, f.work);
        return;
    }
    {
        std::unique_lock<std::mutex> g(f.m);
        f.filled.wait(g, [&f] { return f.count > 0; });
        int tail = (f.head - f.count + nslots) % nslots;
        std::swap(s, f.ring[tail]);
        f.count--;
    }
    f.emptied.notify_one();
}

void feedstart(textstream &t)
{
    bool crinex = t.crinex != 0;
    if (!crinex && t.eof) return; // already read to its end
    std::unique_ptr<feeder, feedfree> f(new feeder());
    f->crinex = crinex;
    f->src.b = std::move(t.b);
    if (crinex) {
        // the compact text read so far goes with its decoder
        f->src.buf = std::move(t.buf);
        f->src.pos = t.pos, f->src.len = t.len, f->src.eof = t.eof;
        f->src.lineno = t.lineno;
        f->src.crinex = t.crinex;
        f->src.crx = std::move(t.crx);
        t.buf.clear();
        t.pos = t.len = 0;
    }
    t.b = bytestream();
    t.b.path = f->src.b.path;
    t.b.packing = f->src.b.packing;
    t.b.filesize = f->src.b.filesize;
    t.b.fileread = f->src.b.fileread;
    try {
        f->th = std::thread(run, f.get());
        f->threaded = true;
    } catch (const std::system_error &) {
        f->threaded = false; // no thread to be had: each block decoded when it is needed
    }
    t.feed = std::move(f);
}

long feedbytes(textstream &t)
{
    feeder &f = *t.feed;
    slot s;
    s.text.swap(t.buf);
    take(f, s);
    t.buf.swap(s.text);
    // the reader's old buffer goes back into the ring in s
    t.b.fileread = s.fileread;
    t.b.cut = s.cut;
    t.pos = 0;
    t.len = s.len;
    if (s.status < 0) {
        t.err = s.err;
        t.errline = s.errline;
        return -1;
    }
    return static_cast<long>(s.len);
}

int feedline(textstream &t, std::string_view &line)
{
    feeder &f = *t.feed;
    slot &s = f.cur;
    while (f.pos >= s.len) {
        if (s.status != 1) {
            if (s.status < 0) t.err = s.err, t.errline = s.errline;
            if (s.status == 0) t.cut = s.cut, t.cutline = s.cutline;
            return s.status;
        }
        take(f, s);
        t.b.fileread = s.fileread;
        f.pos = f.mark = 0;
    }
    // every block ends with a whole line
    const char *p = s.text.data() + f.pos;
    size_t k =
        static_cast<size_t>(static_cast<const char *>(std::memchr(p, '\n', s.len - f.pos)) - p);
    line = std::string_view(p, k);
    f.pos += k + 1;
    while (s.marks[f.mark].first < f.pos) f.mark++;
    t.lineno = s.marks[f.mark].second;
    return 1;
}

} // namespace tv
