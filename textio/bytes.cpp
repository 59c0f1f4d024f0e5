// textio/bytes.cpp: the file, its packing recognised by content, the gzip layer
#include "textio/lzw.h"
#include "textio/textio.h"
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

namespace tv {

// One decoding layer: compressed bytes pulled from the layer below (or the file) into in[],
// decoded bytes handed up.
struct bytelayer {
    int kind; // 1 gzip, 2 compress
    std::vector<unsigned char> in;
    size_t inpos, inlen;
    uint64_t inoff; // offset in the compressed stream of in[0]
    bool inend;     // the stream below has ended
    z_stream z;
    bool zlive;   // z initialised
    bool between; // a gzip member has ended; another may follow
    lzwstate lzw;
};

void layerfree::operator()(bytelayer *l) const
{
    if (l && l->zlive) inflateEnd(&l->z);
    delete l;
}

void fileclose::operator()(std::FILE *f) const
{
    if (f) std::fclose(f);
}

static constexpr size_t chunk = 1 << 16;

static long pull(bytestream &s, size_t level, unsigned char *buf, size_t n);

// bytes from below layer i: the file for layer 0
static long below(bytestream &s, size_t i, unsigned char *buf, size_t n)
{
    if (i > 0) return pull(s, i - 1, buf, n);
    size_t k = std::fread(buf, 1, n, s.f.get());
    if (k == 0 && std::ferror(s.f.get())) {
        s.err = "read error: " + std::string(std::strerror(errno));
        return -1;
    }
    s.fileread += k;
    return static_cast<long>(k);
}

// refills l.in from below when it is used up: 1 bytes there, 0 the end below, -1 failure
static int refill(bytestream &s, size_t i, bytelayer &l)
{
    if (l.inpos < l.inlen) return 1;
    if (l.inend) return 0;
    l.inoff += l.inlen;
    l.inpos = l.inlen = 0;
    if (l.in.size() < chunk) l.in.resize(chunk);
    long k = below(s, i, l.in.data(), l.in.size());
    if (k < 0) return -1;
    if (k == 0) {
        l.inend = true;
        return 0;
    }
    l.inlen = static_cast<size_t>(k);
    return 1;
}

static std::string at(const bytelayer &l)
{
    return "byte " + std::to_string(l.inoff + l.inpos);
}

static long gzpull(bytestream &s, size_t i, bytelayer &l, unsigned char *buf, size_t n)
{
    size_t out = 0;
    while (out == 0) {
        int r = refill(s, i, l);
        if (r < 0) return -1;
        if (l.between) {
            // after a member: another member, zero padding, or the end
            if (r == 0) return 0;
            unsigned char ch = l.in[l.inpos];
            if (ch == 0) {
                l.inpos++;
                continue;
            }
            if (ch != 0x1f) {
                s.err = at(l) + ": data after the end of the gzip stream";
                return -1;
            }
            inflateReset(&l.z);
            l.between = false;
        }
        l.z.next_in = l.in.data() + l.inpos;
        l.z.avail_in = static_cast<uInt>(l.inlen - l.inpos);
        l.z.next_out = buf + out;
        l.z.avail_out = static_cast<uInt>(n - out);
        int z = inflate(&l.z, Z_NO_FLUSH);
        size_t used = (l.inlen - l.inpos) - l.z.avail_in;
        l.inpos += used;
        out = n - l.z.avail_out;
        if (z == Z_STREAM_END) {
            l.between = true;
        } else if (z == Z_BUF_ERROR || (z == Z_OK && used == 0 && out == 0)) {
            if (r == 0) {
                // no more input inside a member: the text ends here, short (its last member's
                // check is lost with it, so what came out is all there is to know)
                if (s.cut.empty())
                    s.cut = "the gzip stream is cut short at byte " +
                            std::to_string(l.inoff + l.inpos) + " (the file ends inside a member)";
                return 0;
            }
        } else if (z != Z_OK) {
            s.err = at(l) + ": corrupt gzip data (" +
                    std::string(l.z.msg ? l.z.msg : "inflate failed") + ")";
            return -1;
        }
    }
    return static_cast<long>(out);
}

static long lzpull(bytestream &s, size_t i, bytelayer &l, unsigned char *buf, size_t n)
{
    for (;;) {
        int r = refill(s, i, l);
        if (r < 0) return -1;
        lzwio io = {l.in.data() + l.inpos, l.inlen - l.inpos, r == 0, buf, n};
        long k = lzwdecode(l.lzw, io);
        l.inpos = l.inlen - io.inleft;
        if (k < 0) {
            // the decoder reads ahead whole bytes into its bit buffer: the offset is that of
            // the byte where the bad code ends
            uint64_t off = l.inoff + l.inpos - static_cast<uint64_t>(l.lzw.nbuf / 8);
            s.err =
                "byte " + std::to_string(off) + ": corrupt compress (LZW) data (" + l.lzw.err + ")";
            return -1;
        }
        if (k > 0 || r == 0) return k;
    }
}

static long pull(bytestream &s, size_t level, unsigned char *buf, size_t n)
{
    bytelayer &l = *s.layers[level];
    return l.kind == 1 ? gzpull(s, level, l, buf, n) : lzpull(s, level, l, buf, n);
}

// bytes from the top of the chain (the file when there are no layers)
static long top(bytestream &s, unsigned char *buf, size_t n)
{
    if (s.layers.empty()) return below(s, 0, buf, n);
    return pull(s, s.layers.size() - 1, buf, n);
}

// a new layer on top, fed first with the bytes already looked at
static void push(bytestream &s, int kind)
{
    std::unique_ptr<bytelayer, layerfree> l(new bytelayer());
    l->kind = kind;
    l->in.assign(s.peek.begin(), s.peek.end());
    l->inlen = l->in.size();
    s.peek.clear();
    if (kind == 1) {
        inflateInit2(&l->z, 16 + MAX_WBITS);
        l->zlive = true;
    }
    s.packing = (kind == 1 ? "gzip" : "compress") + (s.packing.empty() ? "" : ", " + s.packing);
    s.layers.push_back(std::move(l));
}

std::string tname(const std::string &path)
{
    return path == "-" ? "standard input" : path;
}

int bopen(bytestream &s, const std::string &path)
{
    s.path = tname(path);
    // standard input through a stream of its own, closed with the record like any file
    s.f.reset(std::fopen(path == "-" ? "/dev/stdin" : path.c_str(), "rb"));
    if (!s.f) {
        s.err = "cannot open: " + std::string(std::strerror(errno));
        return 0;
    }
    struct stat st;
    if (fstat(fileno(s.f.get()), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            s.err = "is a folder";
            return 0;
        }
        s.filesize = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // look at the first bytes of each layer for the magic numbers of another
    for (int depth = 0; depth < 8; depth++) {
        s.peek.resize(64);
        size_t got = 0;
        while (got < 2) {
            long k =
                top(s, reinterpret_cast<unsigned char *>(s.peek.data()) + got, s.peek.size() - got);
            if (k < 0) return 0;
            if (k == 0) break;
            got += static_cast<size_t>(k);
        }
        s.peek.resize(got);
        unsigned char m0 = got > 0 ? static_cast<unsigned char>(s.peek[0]) : 0;
        unsigned char m1 = got > 1 ? static_cast<unsigned char>(s.peek[1]) : 0;
        if (m0 == 0x1f && m1 == 0x8b)
            push(s, 1);
        else if (m0 == 0x1f && m1 == 0x9d)
            push(s, 2);
        else
            break;
    }
    s.peekpos = 0;
    return 1;
}

void bunread(bytestream &s, const char *buf, size_t n)
{
    std::vector<char> back(buf, buf + n);
    back.insert(back.end(), s.peek.begin() + static_cast<long>(s.peekpos), s.peek.end());
    s.peek.swap(back);
    s.peekpos = 0;
    s.delivered -= n;
}

long bread(bytestream &s, char *buf, size_t n)
{
    if (s.peekpos < s.peek.size()) {
        size_t k = s.peek.size() - s.peekpos;
        if (k > n) k = n;
        std::memcpy(buf, s.peek.data() + s.peekpos, k);
        s.peekpos += k;
        s.delivered += k;
        return static_cast<long>(k);
    }
    long k = top(s, reinterpret_cast<unsigned char *>(buf), n);
    if (k > 0) s.delivered += static_cast<uint64_t>(k);
    return k;
}

} // namespace tv
