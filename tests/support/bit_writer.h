// MSB-first bit writer for building bitstream fixtures in tests.
#ifndef FIXAAC_TESTS_SUPPORT_BIT_WRITER_H
#define FIXAAC_TESTS_SUPPORT_BIT_WRITER_H

#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> Bytes;
    int BitCount = 0;

    // Only the low `bits` bits go out, highest first: Put(5, 4) on an empty writer appends 0101
    // and leaves the byte 0x50. The unused low bits stay zero.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (BitCount % 8 == 0) Bytes.push_back(0);
            if ((value >> i) & 1u) Bytes.back() |= static_cast<uint8_t>(0x80u >> (BitCount % 8));
            ++BitCount;
        }
    }
    void Align() {
        while (BitCount % 8 != 0) Put(0, 1);
    }
};

#endif  // FIXAAC_TESTS_SUPPORT_BIT_WRITER_H
