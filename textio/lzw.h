// textio/lzw.h: the decoder of Unix compress (.Z) streams, used by the byte layer
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// a code's string: where in the output it was last written (the low 32 bits of the position:
// lzwdecode keeps every entry's age below 2^32 bytes) and its length, side by side so that one
// look-up finds both
struct lzwentry {
    uint32_t at;
    uint32_t len;
};

struct lzwstate {
    bool started = {}; // the three header bytes have been read
    int hdr = {};      // header bytes read so far
    unsigned char head[3] = {};
    int maxbits = 0, nbits = 0;        // largest and current code width, bits
    bool block = {};                   // block mode: code 256 clears the table
    uint32_t maxcode = {};             // largest code of the current width
    uint32_t freeent = {};             // next free table entry
    int32_t oldcode = {};              // the previous code, -1 at the start
    uint64_t oldat = {};               // where the previous code's string was written
    uint64_t bits = {};                // bit buffer, least significant first
    int nbuf = {};                     // bits in it
    uint64_t ncodes = {};              // codes read at the current width since the last change
    int skip = {};                     // bits still to discard to the end of a code group
    std::vector<uint16_t> prefix;      // each code's string: the string of its prefix code ...
    std::vector<unsigned char> suffix; // ... and one byte more
    std::vector<lzwentry> ent;         // where it was last written, its length
    int ringbits = 19;                 // the ring holds the last 2^ringbits decoded bytes (17 up)
    std::vector<unsigned char> ring;   // from which a string still in it is copied
    uint64_t wrote = {};               // bytes decoded into the ring so far
    uint64_t handed = {};              // of them, bytes handed out
    int sweepbits = 30;                // entries out of the ring are swept every 2^sweepbits
    uint64_t swept = {};               // bytes (at most 2^31), wrote at the last sweep
    std::string err;
};

struct lzwio {
    const unsigned char *in; // compressed bytes
    size_t inleft = {};      // how many; left unread on return
    bool last = {};          // no more input will follow
    unsigned char *out;
    size_t outcap = {};
};

// decodes from io.in into io.out: bytes written, 0 at the end of the stream (io.last and
// nothing pending), -1 corrupt (err); with fewer than a code's bits left and not io.last it
// returns what it has (possibly 0) for more input
long lzwdecode(lzwstate &z, lzwio &io);

} // namespace tv
