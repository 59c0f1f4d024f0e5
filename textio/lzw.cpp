// textio/lzw.cpp: the decoder of Unix compress (.Z) streams

// The stream: the bytes 1f 9d, a flag byte (largest code width in the low five bits, block mode
// in the top bit), then codes of 9 bits upwards, least significant bit first. The width grows
// by one when the table fills the current width; codes are written in groups of eight, and at a
// change of width or a table clear (code 256 in block mode) the rest of the group is padding.
//
// Each code stands for a string: the string of an earlier code and one byte more. Walking that
// chain back costs a dependent table look-up per byte, so the decoder keeps the last bytes it
// decoded in a ring and remembers where each code's string was last written there: a code whose
// string is still in the ring is copied from it, sixteen bytes at a time. Only a code unused for
// longer than the ring holds is rebuilt from the chain.
#include "textio/lzw.h"
#include <cstring>

namespace tv {

static bool fill(lzwstate &z, lzwio &io, int need)
{
    if (z.nbuf >= need) return true;
    if (io.inleft >= 8) {
        // whole bytes up to 56 bits in the buffer, in one load
        uint64_t w;
        std::memcpy(&w, io.in, 8);
        int take = (63 - z.nbuf) >> 3;
        w &= (uint64_t(1) << (8 * take)) - 1;
        z.bits |= w << z.nbuf;
        z.nbuf += 8 * take;
        io.in += take;
        io.inleft -= static_cast<size_t>(take);
        return true;
    }
    while (z.nbuf < need && io.inleft > 0) {
        z.bits |= static_cast<uint64_t>(*io.in++) << z.nbuf;
        z.nbuf += 8;
        io.inleft--;
    }
    return z.nbuf >= need;
}

// discards the padding to the end of the current group of eight codes
static void align(lzwstate &z)
{
    uint64_t r = z.ncodes % 8;
    z.skip = r == 0 ? 0 : static_cast<int>((8 - r) * static_cast<uint64_t>(z.nbits));
    z.ncodes = 0;
}

// n bytes at src copied to dst in the ring (src + n <= dst: the source lies wholly before)
static void copy(lzwstate &z, uint64_t src, uint64_t dst, uint32_t n)
{
    const uint64_t size = uint64_t(1) << z.ringbits, mask = size - 1;
    unsigned char *r = z.ring.data();
    uint64_t s = src & mask, d = dst & mask;
    if (s + n + 16 <= size && d + n + 16 <= size) {
        // sixteen bytes at a time through a register: the bytes past n land where nothing
        // still readable lies (the ring's oldest bytes, and the check in string() allows for it)
        for (uint32_t i = 0; i < n; i += 16) {
            unsigned char t[16];
            std::memcpy(t, r + s + i, 16);
            std::memcpy(r + d + i, t, 16);
        }
        return;
    }
    for (uint32_t i = 0; i < n; i++) r[(dst + i) & mask] = r[(src + i) & mask];
}

// the string of code into the ring at dst, n bytes, last written at the position whose low 32
// bits are at: copied while it is still in the ring, else rebuilt from the chain of prefixes,
// last byte first
static void string(lzwstate &z, uint32_t code, uint32_t at, uint64_t dst, uint32_t n)
{
    const uint64_t size = uint64_t(1) << z.ringbits, mask = size - 1;
    const uint64_t age = static_cast<uint32_t>(static_cast<uint32_t>(dst) - at);
    if (age + n + 16 <= size) {
        copy(z, dst - age, dst, n);
        return;
    }
    unsigned char *r = z.ring.data();
    for (uint32_t i = n; i-- > 1;) {
        r[(dst + i) & mask] = z.suffix[code];
        code = z.prefix[code];
    }
    r[dst & mask] = static_cast<unsigned char>(code);
}

// one step of the stream: a code decoded into the ring, a change of width or a clear: 1, 0 the
// input ends before the next code (or inside padding), -1 corrupt (err)
static int step(lzwstate &z, lzwio &io)
{
    while (z.skip > 0) {
        int k = z.skip < 32 ? z.skip : 32;
        if (!fill(z, io, k)) return 0; // padding cut at the end is fine
        z.bits >>= k;
        z.nbuf -= k;
        z.skip -= k;
    }
    const uint32_t maxmax = 1u << z.maxbits;
    if (z.freeent > z.maxcode) {
        // as the reference decoders read it: at the largest width the table may fill without
        // another change, but a stream of 9 bits at most starts at that width with the limit
        // of the others, and its full table takes it on to 10 bits (where compress's own
        // encoder stays at 9: such a stream is refused, by them and so here)
        align(z);
        z.nbits++;
        z.maxcode = z.nbits == z.maxbits ? maxmax : (1u << z.nbits) - 1;
        return 1;
    }
    if (!fill(z, io, z.nbits)) return 0; // the end, or more input
    uint32_t code = static_cast<uint32_t>(z.bits & ((uint64_t(1) << z.nbits) - 1));
    z.bits >>= z.nbits;
    z.nbuf -= z.nbits;
    z.ncodes++;
    const uint64_t mask = (uint64_t(1) << z.ringbits) - 1;
    const uint64_t dst = z.wrote;
    if (z.oldcode == -1) {
        if (code >= 256) {
            z.err = "the first code is not a literal";
            return -1;
        }
        z.ring[dst & mask] = static_cast<unsigned char>(code);
        z.oldcode = static_cast<int32_t>(code);
        z.oldat = dst;
        z.wrote++;
        return 1;
    }
    if (code == 256 && z.block) {
        // a clear: the table starts again at 9 bits, after the padding of this group
        align(z);
        z.freeent = 256; // the entry made by the next code is never used (256 is the clear)
        z.nbits = 9;
        z.maxcode = (1u << 9) - 1;
        return 1;
    }
    const uint32_t old = static_cast<uint32_t>(z.oldcode);
    uint32_t n;
    if (code < 256) {
        z.ring[dst & mask] = static_cast<unsigned char>(code);
        n = 1;
    } else if (code < z.freeent) {
        lzwentry &e = z.ent[code];
        n = e.len;
        string(z, code, e.at, dst, n);
        e.at = static_cast<uint32_t>(dst);
    } else if (code == z.freeent) {
        // the string of the previous code and its own first byte
        uint32_t m = z.ent[old].len;
        string(z, old, static_cast<uint32_t>(z.oldat), dst, m);
        z.ring[(dst + m) & mask] = z.ring[dst & mask];
        n = m + 1;
    } else {
        z.err = "code " + std::to_string(code) + " beyond the table";
        return -1;
    }
    if (z.freeent < maxmax) {
        // the previous string and the first byte of this one: they lie side by side
        z.prefix[z.freeent] = static_cast<uint16_t>(old);
        z.suffix[z.freeent] = z.ring[dst & mask];
        z.ent[z.freeent] = {static_cast<uint32_t>(z.oldat), z.ent[old].len + 1};
        z.freeent++;
    }
    z.oldcode = static_cast<int32_t>(code);
    z.oldat = dst;
    z.wrote += n;
    return 1;
}

// Every 2^sweepbits bytes the entries whose strings have left the ring are set just beyond it:
// an entry's age then stays below that plus the ring, and its 32 bits of position never wrap
// round to look recent
static void sweep(lzwstate &z)
{
    const uint32_t size = uint32_t(1) << z.ringbits, now = static_cast<uint32_t>(z.wrote);
    for (lzwentry &e : z.ent)
        if (static_cast<uint32_t>(now - e.at) > size) e.at = now - size - 1;
    z.swept = z.wrote;
}

// the decoded bytes not yet handed out into io.out from out on: the new out
static size_t handout(lzwstate &z, lzwio &io, size_t out)
{
    const uint64_t size = uint64_t(1) << z.ringbits, mask = size - 1;
    while (z.handed < z.wrote && out < io.outcap) {
        uint64_t from = z.handed & mask;
        uint64_t k = z.wrote - z.handed;
        if (k > io.outcap - out) k = io.outcap - out;
        if (k > size - from) k = size - from;
        std::memcpy(io.out + out, z.ring.data() + from, k);
        out += k;
        z.handed += k;
    }
    return out;
}

long lzwdecode(lzwstate &z, lzwio &io)
{
    if (!z.started) {
        // the magic bytes and the flags, possibly split between two reads
        while (z.hdr < 3 && io.inleft > 0) {
            z.head[z.hdr++] = *io.in++;
            io.inleft--;
        }
        if (z.hdr < 3) {
            if (!io.last) return 0;
            z.err = "the stream is cut short in its header";
            return -1;
        }
        int flags = z.head[2];
        z.maxbits = flags & 0x1f;
        z.block = (flags & 0x80) != 0;
        if (z.maxbits < 9 || z.maxbits > 16 || (flags & 0x60)) {
            z.err = "unknown flags " + std::to_string(flags);
            return -1;
        }
        z.nbits = 9;
        z.maxcode = (1u << 9) - 1;
        z.freeent = z.block ? 257 : 256;
        z.oldcode = -1;
        size_t entries = size_t(1) << z.maxbits;
        z.prefix.assign(entries, 0);
        z.suffix.assign(entries, 0);
        z.ent.assign(entries, lzwentry{0, 1});
        for (unsigned k = 0; k < 256; k++) z.suffix[k] = static_cast<unsigned char>(k);
        if (z.ringbits < 17) z.ringbits = 17; // a string of 2^16 bytes and a quarter to spare
        z.ring.assign(size_t(1) << z.ringbits, 0);
        z.started = true;
    }
    // at most a quarter of the ring decoded ahead of what is handed out, so that the longest
    // string and the copies' overrun never reach bytes still to be handed out
    const uint64_t ahead = (uint64_t(1) << z.ringbits) / 4;
    size_t out = 0;
    for (;;) {
        out = handout(z, io, out);
        if (out == io.outcap) return static_cast<long>(out);
        uint64_t want = io.outcap - out;
        if (want > ahead) want = ahead;
        int r = 1;
        while (z.wrote - z.handed < want && (r = step(z, io)) > 0) {}
        if (z.wrote - z.swept >= (uint64_t(1) << z.sweepbits)) sweep(z);
        if (r < 0) return -1;
        if (r == 0) return static_cast<long>(handout(z, io, out));
    }
}

} // namespace tv
