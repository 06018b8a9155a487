// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of 16 steps, the
// message padded with 0x80, zeros and its bit length (little-endian).
#include "md5.h"

#include <cstring>

namespace testmd5 {

namespace {

// Left rotation of each step, one row per round; within a round the same four amounts repeat.
constexpr uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// floor(|sin(i + 1)| * 2^32)
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must be 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into state. Md5Update calls it for each completed block, in message
// order, as the result depends on the blocks before.
void HashBlock(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    // Words are put together byte by byte, low byte first, so the host's byte order and the
    // alignment of block do not matter.
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Picks the message word of the step: step 16 takes word 1, step 17 word 6. The odd
            // factors 5, 3 and 7 make each round use all 16 words once.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The old d is saved and b copied to c before b changes; another order would lose a value
        // the next step needs.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5Init(Md5Context* ctx) {
    ctx->State[0] = 0x67452301;
    ctx->State[1] = 0xefcdab89;
    ctx->State[2] = 0x98badcfe;
    ctx->State[3] = 0x10325476;
    ctx->Length = 0;
}

void Md5Update(Md5Context* ctx, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The fill of Pending is not stored but follows from Length, so it has to be read before
    // Length grows.
    size_t used = static_cast<size_t>(ctx->Length & 63);
    ctx->Length += size;
    if (used != 0) {
        const size_t take = size < 64 - used ? size : 64 - used;
        std::memcpy(ctx->Pending + used, p, take);
        p += take;
        size -= take;
        used += take;
        // The block is still not full, so the bytes wait in Pending for the next call.
        if (used < 64) return;
        HashBlock(ctx->State, ctx->Pending);
    }
    for (; size >= 64; p += 64, size -= 64) HashBlock(ctx->State, p);
    if (size != 0) std::memcpy(ctx->Pending, p, size);
}

std::string Md5Final(Md5Context* ctx) {
    // Taken before the padding goes in, because Md5Update adds the padding to Length too.
    const uint64_t bits = ctx->Length * 8;
    uint8_t pad[72] = {0x80};
    const size_t used = static_cast<size_t>(ctx->Length & 63);
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes used it adds 53; with 60
    // used the length no longer fits, so it adds 60 and ends in the next block. The result is 1 to
    // 64, within pad.
    const size_t padLen = used < 56 ? 56 - used : 120 - used;
    Md5Update(ctx, pad, padLen);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
    Md5Update(ctx, len, 8);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint32_t word : ctx->State)
        for (int i = 0; i < 4; ++i) {
            // State words are printed low byte first: 0x67452301 would give "01234567".
            const uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    return out;
}

std::string Md5Hex(const void* data, size_t size) {
    Md5Context ctx;
    Md5Init(&ctx);
    Md5Update(&ctx, data, size);
    return Md5Final(&ctx);
}

std::string Md5OfPcm(const std::vector<int16_t>& pcm) {
    Md5Context ctx;
    Md5Init(&ctx);
    uint8_t chunk[4096];
    size_t n = 0;
    for (int16_t s : pcm) {
        const uint16_t u = static_cast<uint16_t>(s);
        chunk[n++] = static_cast<uint8_t>(u & 0xFF);
        chunk[n++] = static_cast<uint8_t>(u >> 8);
        // Samples add two bytes and the chunk size is even, so the fill meets it exactly and no
        // sample is split.
        if (n == sizeof chunk) {
            Md5Update(&ctx, chunk, n);
            n = 0;
        }
    }
    Md5Update(&ctx, chunk, n);
    return Md5Final(&ctx);
}

}  // namespace testmd5
