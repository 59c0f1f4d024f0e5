// tools/stream/lzw.cpp: the decoder of Unix compress (.Z) streams

// The stream: the bytes 1f 9d, a flag byte (largest code width in the low five bits, block mode
// in the top bit), then codes of 9 bits upwards, least significant bit first. The width grows
// by one when the table fills the current width; codes are written in groups of eight, and at a
// change of width or a table clear (code 256 in block mode) the rest of the group is padding.
#include "tools/stream/lzw.h"
#include <cstring>

namespace tv {

static bool fill(lzwstate &z, lzwio &io, int need)
{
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

long lzwdecode(lzwstate &z, lzwio &io)
{
    size_t out = 0;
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
        z.prefix.assign(size_t(1) << z.maxbits, 0);
        z.suffix.assign(size_t(1) << z.maxbits, 0);
        for (unsigned k = 0; k < 256; k++) z.suffix[k] = static_cast<unsigned char>(k);
        z.stack.resize(size_t(1) << z.maxbits);
        z.started = true;
    }
    const uint32_t maxmax = 1u << z.maxbits;
    for (;;) {
        // hand out what is pending first
        while (z.pending > 0 && out < io.outcap) io.out[out++] = z.stack[--z.pending];
        if (out == io.outcap) return static_cast<long>(out);
        while (z.skip > 0) {
            int k = z.skip < 32 ? z.skip : 32;
            if (!fill(z, io, k)) {
                if (io.last) return static_cast<long>(out); // padding cut at the end: fine
                return static_cast<long>(out);
            }
            z.bits >>= k;
            z.nbuf -= k;
            z.skip -= k;
        }
        if (z.freeent > z.maxcode && z.nbits < z.maxbits) {
            align(z);
            z.nbits++;
            z.maxcode = z.nbits == z.maxbits ? maxmax : (1u << z.nbits) - 1;
            continue;
        }
        if (!fill(z, io, z.nbits)) return static_cast<long>(out); // the end, or more input
        uint32_t code = static_cast<uint32_t>(z.bits & ((uint64_t(1) << z.nbits) - 1));
        z.bits >>= z.nbits;
        z.nbuf -= z.nbits;
        z.ncodes++;
        if (z.oldcode == -1) {
            if (code >= 256) {
                z.err = "the first code is not a literal";
                return -1;
            }
            z.finchar = static_cast<unsigned char>(code);
            z.oldcode = static_cast<int32_t>(code);
            z.stack[z.pending++] = z.finchar;
            continue;
        }
        if (code == 256 && z.block) {
            // a clear: the table starts again at 9 bits, after the padding of this group
            align(z);
            z.freeent = 256; // the entry made by the next code is never used (256 is the clear)
            z.nbits = 9;
            z.maxcode = (1u << 9) - 1;
            continue;
        }
        uint32_t incode = code;
        size_t sp = 0;
        if (code >= z.freeent) {
            if (code > z.freeent) {
                z.err = "code " + std::to_string(code) + " beyond the table";
                return -1;
            }
            z.stack[sp++] = z.finchar; // the string of the previous code and its first byte
            code = static_cast<uint32_t>(z.oldcode);
        }
        while (code >= 256) {
            if (sp >= z.stack.size()) {
                z.err = "a looping table entry";
                return -1;
            }
            z.stack[sp++] = z.suffix[code];
            code = z.prefix[code];
        }
        z.finchar = z.suffix[code];
        z.stack[sp++] = z.finchar;
        z.pending = sp;
        if (z.freeent < maxmax) {
            z.prefix[z.freeent] = static_cast<uint16_t>(z.oldcode);
            z.suffix[z.freeent] = z.finchar;
            z.freeent++;
        }
        z.oldcode = static_cast<int32_t>(incode);
    }
}

} // namespace tv
