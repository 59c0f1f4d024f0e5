// textio/bytes.cpp: the file, its packing recognised by content, the gzip, bzip2 and zip layers
#include "textio/lzw.h"
#include "textio/textio.h"
#include <bzlib.h>
#include <cstring>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

namespace tv {

// One decoding layer: compressed bytes pulled from the layer below (or the file) into in[],
// decoded bytes handed up.
struct bytelayer {
    int kind; // 1 gzip, 2 compress, 3 bzip2, 4 zip
    std::vector<unsigned char> in;
    size_t inpos, inlen;
    uint64_t inoff; // offset in the compressed stream of in[0]
    bool inend;     // the stream below has ended
    z_stream z;
    bool zlive;   // z initialised
    bool between; // a gzip member (a bzip2 stream) has ended; another may follow
    lzwstate lzw;
    bz_stream bz;
    bool bzlive; // bz initialised
    // zip: the entry being read
    int stage;            // 0 its local header is due, 1 its data, 2 its end checked, 3 done
    uint16_t flags;       // the header's general-purpose flags (bit 3: a data descriptor)
    uint16_t method;      // 0 stored, 8 deflated
    uint32_t crc, crcnow; // the CRC-32 the header gives, and that of what came out
    uint64_t left;        // a stored entry's bytes still to come
    uint64_t entry;       // the offset of its local header
    std::string name;     // its name
};

void layerfree::operator()(bytelayer *l) const
{
    if (l && l->zlive) inflateEnd(&l->z);
    if (l && l->bzlive) BZ2_bzDecompressEnd(&l->bz);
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

// what follows a gzip member or a bzip2 stream (r: refill's answer): 0 the end, 1 a zero byte
// of padding skipped, 2 the next one begins (its first byte first), -1 other data (err)
static int after(bytestream &s, bytelayer &l, int r, unsigned char first, const char *what)
{
    if (r == 0) return 0;
    unsigned char ch = l.in[l.inpos];
    if (ch == 0) {
        l.inpos++;
        return 1;
    }
    if (ch != first) {
        s.err = at(l) + ": data after the end of the " + what + " stream";
        return -1;
    }
    return 2;
}

static long gzpull(bytestream &s, size_t i, bytelayer &l, unsigned char *buf, size_t n)
{
    size_t out = 0;
    while (out == 0) {
        int r = refill(s, i, l);
        if (r < 0) return -1;
        if (l.between) {
            // after a member: another member, zero padding, or the end
            int b = after(s, l, r, 0x1f, "gzip");
            if (b <= 0) return b;
            if (b == 1) continue;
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

static long bzpull(bytestream &s, size_t i, bytelayer &l, unsigned char *buf, size_t n)
{
    size_t out = 0;
    while (out == 0) {
        int r = refill(s, i, l);
        if (r < 0) return -1;
        if (l.between) {
            // after a stream: another stream (bzip2 -c a b > c), zero padding, or the end
            int b = after(s, l, r, 'B', "bzip2");
            if (b <= 0) return b;
            if (b == 1) continue;
            BZ2_bzDecompressEnd(&l.bz);
            l.bz = bz_stream{};
            BZ2_bzDecompressInit(&l.bz, 0, 0);
            l.between = false;
        }
        l.bz.next_in = reinterpret_cast<char *>(l.in.data() + l.inpos);
        l.bz.avail_in = static_cast<unsigned>(l.inlen - l.inpos);
        l.bz.next_out = reinterpret_cast<char *>(buf + out);
        l.bz.avail_out = static_cast<unsigned>(n - out);
        int z = BZ2_bzDecompress(&l.bz);
        size_t used = (l.inlen - l.inpos) - l.bz.avail_in;
        l.inpos += used;
        out = n - l.bz.avail_out;
        if (z == BZ_STREAM_END) {
            l.between = true;
        } else if (z == BZ_OK) {
            if (r == 0 && used == 0 && out == 0) {
                // no more input inside a stream: its last block, whose check is lost with it,
                // gives nothing, and the text ends after the whole blocks before it
                if (s.cut.empty())
                    s.cut = "the bzip2 stream is cut short at byte " +
                            std::to_string(l.inoff + l.inpos) + " (the file ends inside a stream)";
                return 0;
            }
        } else {
            s.err = at(l) + ": corrupt bzip2 data (" +
                    (z == BZ_DATA_ERROR_MAGIC ? std::string("no bzip2 stream header")
                     : z == BZ_MEM_ERROR      ? std::string("out of memory")
                                              : std::string("a block fails its check")) +
                    ")";
            return -1;
        }
    }
    return static_cast<long>(out);
}

// up to n bytes of a zip layer's input (refilled as it runs out) into dst: the count, less than
// n at the end below, -1 on failure
static long zipbytes(bytestream &s, size_t i, bytelayer &l, unsigned char *dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        int r = refill(s, i, l);
        if (r < 0) return -1;
        if (r == 0) break;
        size_t k = l.inlen - l.inpos < n - got ? l.inlen - l.inpos : n - got;
        std::memcpy(dst + got, l.in.data() + l.inpos, k);
        l.inpos += k, got += k;
    }
    return static_cast<long>(got);
}

static uint32_t le(const unsigned char *p, int bytes)
{
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--) v = v << 8 | p[k];
    return v;
}

// the zip layer's cut: the archive ends inside its entry
static long zipcut(bytestream &s, const bytelayer &l)
{
    if (s.cut.empty())
        s.cut = "the zip archive is cut short at byte " + std::to_string(l.inoff + l.inpos) +
                " (the file ends inside " + (l.name.empty() ? "its first entry" : l.name) + ")";
    return 0;
}

// the local header of the next entry: 1 read (stage 1), 0 the archive ends or is cut (said),
// -1 failure
static int zipheader(bytestream &s, size_t i, bytelayer &l)
{
    for (;;) {
        l.entry = l.inoff + l.inpos;
        unsigned char h[30];
        long k = zipbytes(s, i, l, h, 4);
        if (k < 0) return -1;
        if (k < 4) return static_cast<int>(zipcut(s, l));
        uint32_t sig = le(h, 4);
        if (sig != 0x04034b50) {
            s.err = "byte " + std::to_string(l.entry) + ": no zip entry where one is due";
            return -1;
        }
        k = zipbytes(s, i, l, h + 4, 26);
        if (k < 0) return -1;
        if (k < 26) return static_cast<int>(zipcut(s, l));
        l.flags = static_cast<uint16_t>(le(h + 6, 2));
        l.method = static_cast<uint16_t>(le(h + 8, 2));
        l.crc = le(h + 14, 4);
        l.left = le(h + 18, 4);
        size_t nlen = le(h + 26, 2), xlen = le(h + 28, 2);
        std::string name(nlen, '\0');
        k = zipbytes(s, i, l, reinterpret_cast<unsigned char *>(name.data()), nlen);
        if (k < 0) return -1;
        if (static_cast<size_t>(k) < nlen) return static_cast<int>(zipcut(s, l));
        l.name = name;
        for (size_t x = 0; x < xlen; x++) {
            unsigned char b;
            k = zipbytes(s, i, l, &b, 1);
            if (k < 0) return -1;
            if (k < 1) return static_cast<int>(zipcut(s, l));
        }
        std::string where = "byte " + std::to_string(l.entry) + ": the zip entry " + name;
        if (l.flags & 1) {
            s.err = where + " is encrypted";
            return -1;
        }
        if (l.method != 0 && l.method != 8) {
            s.err = where + " is packed by method " + std::to_string(l.method) +
                    " (stored and deflated entries are read)";
            return -1;
        }
        if (l.method == 0 && ((l.flags & 8) || l.left == 0xffffffffu)) {
            s.err = where + " is stored without its size in its header";
            return -1;
        }
        if (!name.empty() && name.back() == '/' && l.method == 0 && l.left == 0)
            continue; // a folder's entry: the file follows
        l.crcnow = static_cast<uint32_t>(crc32(0, nullptr, 0));
        if (l.method == 8) {
            if (l.zlive) inflateEnd(&l.z);
            l.z = z_stream{};
            inflateInit2(&l.z, -MAX_WBITS);
            l.zlive = true;
        }
        l.stage = 1;
        return 1;
    }
}

// after the entry's data: its check (from the data descriptor where the header had none), then
// what follows: the archive's directory or its end, never another file
static long zipend(bytestream &s, size_t i, bytelayer &l)
{
    uint32_t want = l.crc;
    if (l.flags & 8) {
        unsigned char d[16];
        long k = zipbytes(s, i, l, d, 4);
        if (k < 0) return -1;
        if (k < 4) return zipcut(s, l);
        size_t at0 = le(d, 4) == 0x08074b50 ? 4 : 0; // the descriptor's own signature is optional
        if (at0) {
            k = zipbytes(s, i, l, d + 4, 4);
            if (k < 0) return -1;
            if (k < 4) return zipcut(s, l);
        }
        want = le(d + at0, 4);
    }
    if (want != l.crcnow) {
        s.err = at(l) + ": the zip entry " + l.name + " fails its check (CRC-32): corrupt data";
        return -1;
    }
    l.stage = 2;
    // what follows the descriptor's sizes (4 or 8 bytes each, skipped by their look): a local
    // header is a second file
    for (;;) {
        int r = refill(s, i, l);
        if (r < 0) return -1;
        if (r == 0) break;
        if (l.inlen - l.inpos >= 4 || l.inend) break;
        // fewer than 4 bytes in hand: take them into a buffer of their own
        std::vector<unsigned char> rest(l.in.begin() + static_cast<long>(l.inpos),
                                        l.in.begin() + static_cast<long>(l.inlen));
        l.inoff += l.inpos;
        l.inpos = l.inlen = 0;
        if (l.in.size() < chunk) l.in.resize(chunk);
        std::memcpy(l.in.data(), rest.data(), rest.size());
        long k = below(s, i, l.in.data() + rest.size(), l.in.size() - rest.size());
        if (k < 0) return -1;
        l.inlen = rest.size() + static_cast<size_t>(k);
        if (k == 0) l.inend = true;
    }
    size_t from = l.inpos;
    for (size_t p = from; p + 4 <= l.inlen && p < from + 20; p++)
        if (le(l.in.data() + p, 4) == 0x04034b50) {
            s.err = "byte " + std::to_string(l.inoff + p) +
                    ": the zip archive holds a file after " + l.name +
                    ": an archive of one RINEX file is read (unzip it, and give the "
                    "file you mean)";
            return -1;
        }
    l.stage = 3;
    return 0;
}

static long zippull(bytestream &s, size_t i, bytelayer &l, unsigned char *buf, size_t n)
{
    for (;;) {
        if (l.stage == 3) return 0;
        if (l.stage == 0) {
            int h = zipheader(s, i, l);
            if (h <= 0) return h;
        }
        if (l.stage == 2) return zipend(s, i, l);
        if (l.method == 0) {
            if (l.left == 0) {
                long e = zipend(s, i, l);
                if (e != 0) return e;
                return 0;
            }
            size_t want = l.left < n ? static_cast<size_t>(l.left) : n;
            long k = zipbytes(s, i, l, buf, want);
            if (k < 0) return -1;
            if (k == 0) return zipcut(s, l);
            l.left -= static_cast<uint64_t>(k);
            l.crcnow = static_cast<uint32_t>(crc32(l.crcnow, buf, static_cast<uInt>(k)));
            return k;
        }
        // deflated: until its stream ends
        int r = refill(s, i, l);
        if (r < 0) return -1;
        l.z.next_in = l.in.data() + l.inpos;
        l.z.avail_in = static_cast<uInt>(l.inlen - l.inpos);
        l.z.next_out = buf;
        l.z.avail_out = static_cast<uInt>(n);
        int z = inflate(&l.z, Z_NO_FLUSH);
        size_t used = (l.inlen - l.inpos) - l.z.avail_in;
        l.inpos += used;
        size_t out = n - l.z.avail_out;
        l.crcnow = static_cast<uint32_t>(crc32(l.crcnow, buf, static_cast<uInt>(out)));
        if (z == Z_STREAM_END) {
            l.stage = 2;
            if (out > 0) return static_cast<long>(out);
            continue;
        }
        if (z == Z_OK || z == Z_BUF_ERROR) {
            if (out > 0) return static_cast<long>(out);
            if (r == 0) return zipcut(s, l);
            continue;
        }
        s.err = at(l) + ": corrupt zip data in " + l.name + " (" +
                std::string(l.z.msg ? l.z.msg : "inflate failed") + ")";
        return -1;
    }
}

static long pull(bytestream &s, size_t level, unsigned char *buf, size_t n)
{
    bytelayer &l = *s.layers[level];
    switch (l.kind) {
    case 1:
        return gzpull(s, level, l, buf, n);
    case 3:
        return bzpull(s, level, l, buf, n);
    case 4:
        return zippull(s, level, l, buf, n);
    default:
        return lzpull(s, level, l, buf, n);
    }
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
    if (kind == 3) {
        BZ2_bzDecompressInit(&l->bz, 0, 0);
        l->bzlive = true;
    }
    static const char *const names[] = {"", "gzip", "compress", "bzip2", "zip"};
    s.packing = names[kind] + (s.packing.empty() ? "" : ", " + s.packing);
    s.layers.push_back(std::move(l));
}

// A zip archive that is a whole file: its directory (libzip's reading of it) must list one file,
// so that an archive of several is refused before any text; one libzip cannot open (cut short,
// from a pipe) is read entry by entry, and a second file is met where it starts
static bool onefile(bytestream &s, const std::string &path)
{
    if (s.filesize == 0 || path == "-") return true;
    int code = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!za) return true;
    std::string files;
    int64_t count = 0;
    for (zip_int64_t k = 0; k < zip_get_num_entries(za, 0); k++) {
        const char *name = zip_get_name(za, static_cast<zip_uint64_t>(k), 0);
        std::string nm = name ? name : "?";
        if (!nm.empty() && nm.back() == '/') continue; // a folder
        if (count < 4) files += (count ? ", " : "") + nm;
        count++;
    }
    zip_close(za);
    if (count == 1) return true;
    s.err = count == 0 ? std::string("an empty zip archive: no file to read")
                       : "a zip archive of " + std::to_string(count) + " files (" + files +
                             (count > 4 ? ", ..." : "") +
                             "): an archive of one RINEX file is read (unzip it, and give the "
                             "file you mean)";
    return false;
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
        while (got < 4) {
            long k =
                top(s, reinterpret_cast<unsigned char *>(s.peek.data()) + got, s.peek.size() - got);
            if (k < 0) return 0;
            if (k == 0) break;
            got += static_cast<size_t>(k);
        }
        s.peek.resize(got);
        unsigned char m0 = got > 0 ? static_cast<unsigned char>(s.peek[0]) : 0;
        unsigned char m1 = got > 1 ? static_cast<unsigned char>(s.peek[1]) : 0;
        unsigned char m2 = got > 2 ? static_cast<unsigned char>(s.peek[2]) : 0;
        unsigned char m3 = got > 3 ? static_cast<unsigned char>(s.peek[3]) : 0;
        if (m0 == 0x1f && m1 == 0x8b) {
            push(s, 1);
        } else if (m0 == 0x1f && m1 == 0x9d) {
            push(s, 2);
        } else if (m0 == 'B' && m1 == 'Z' && m2 == 'h' && m3 >= '1' && m3 <= '9') {
            push(s, 3);
        } else if (m0 == 'P' && m1 == 'K' && m2 == 3 && m3 == 4) {
            if (depth == 0 && !onefile(s, path)) return 0;
            push(s, 4);
        } else {
            break;
        }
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
