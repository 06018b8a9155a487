// Helpers of the noiseless decoding tests: a bit writer for hand-assembled
// streams, and the Huffman codebook data of tests/noiseless/data, read at
// test time, to encode codewords independently of the generated tables.
#ifndef FIXAAC_TESTS_NOISELESS_TEST_UTIL_H
#define FIXAAC_TESTS_NOISELESS_TEST_UTIL_H

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"

namespace noiselesstest {

// Bits appended MSB first; the last byte is padded with zeros.
struct BitWriter {
    std::vector<uint8_t> Bytes;
    int64_t Count = 0;  // bits written

    // The low `bits` bits of value; bits above the 64th read as 0, so
    // Put(0, n) writes n zeros for any n.
    BitWriter& Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (Count % 8 == 0) Bytes.push_back(0);
            if (i < 64 && ((value >> i) & 1)) Bytes.back() |= static_cast<uint8_t>(0x80 >> (Count % 8));
            ++Count;
        }
        return *this;
    }
    // "1011 0" style: '0' and '1' are bits, anything else is ignored.
    BitWriter& Put(const char* bits) {
        for (; *bits; ++bits) {
            if (*bits == '0' || *bits == '1') Put(static_cast<uint64_t>(*bits - '0'), 1);
        }
        return *this;
    }
    BitWriter& Ones(int n) {
        for (int i = 0; i < n; ++i) Put(1, 1);
        return *this;
    }
};

// A reader over the writer's bytes (the vector must outlive it).
inline fixaac::BitReader ReaderOver(const BitWriter& w) {
    fixaac::BitReader br;
    fixaac::BitReaderInit(&br, static_cast<int32_t>(w.Bytes.size()), w.Bytes.data());
    return br;
}

inline int32_t Used(const fixaac::BitReader& br, const BitWriter& w) {
    return fixaac::BitsUsed(&br, w.Bytes.data(), 0);
}

inline std::string DataPath(const char* name) {
    return std::string(FIXAAC_SOURCE_DIR) + "/tests/noiseless/data/" + name;
}

struct Codeword {
    int Index;
    int Length;
    uint32_t Code;  // right-aligned
};

// Codebook "sf" or "1".."11" -> its codewords in file order. Empty when the
// file is missing (the tests then fail on the empty books).
inline const std::map<std::string, std::vector<Codeword>>& HuffmanData() {
    static const std::map<std::string, std::vector<Codeword>> books = [] {
        std::map<std::string, std::vector<Codeword>> b;
        std::ifstream in(DataPath("huffman.tsv"));
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string cb, index, length, hex;
            std::getline(f, cb, '\t');
            std::getline(f, index, '\t');
            std::getline(f, length, '\t');
            std::getline(f, hex, '\t');
            b[cb].push_back({std::stoi(index), std::stoi(length),
                             static_cast<uint32_t>(std::stoul(hex, nullptr, 16))});
        }
        return b;
    }();
    return books;
}

inline const Codeword& FindCodeword(const std::string& book, int index) {
    static const Codeword none{-1, 0, 0};
    for (const Codeword& c : HuffmanData().at(book)) {
        if (c.Index == index) return c;
    }
    return none;
}

// Appends the scalefactor codeword of a difference in -60..60.
inline BitWriter& PutSf(BitWriter& w, int delta) {
    const Codeword& c = FindCodeword("sf", delta + 60);
    return w.Put(c.Code, c.Length);
}

// Appends the codeword of a quad of codebook 1..4 and, for the unsigned 3
// and 4, the sign bits of its nonzero values (1 = negative).
inline BitWriter& PutQuad(BitWriter& w, int cb, int a, int b, int c, int d) {
    const int v[4] = {a, b, c, d};
    int index = 0;
    for (int x : v) index = index * 3 + (cb <= 2 ? x + 1 : (x < 0 ? -x : x));
    const Codeword& cw = FindCodeword(std::to_string(cb), index);
    w.Put(cw.Code, cw.Length);
    if (cb >= 3) {
        for (int x : v) {
            if (x != 0) w.Put(x < 0 ? 1 : 0, 1);
        }
    }
    return w;
}

// Appends the codeword of a pair of codebook 5..11 (for 11, magnitudes 0..16,
// 16 being the escape marker) and, for the unsigned 7..11, its sign bits.
// Escape words are not appended.
inline BitWriter& PutPair(BitWriter& w, int cb, int y, int z) {
    const int mod = cb <= 6 ? 9 : cb <= 8 ? 8 : cb <= 10 ? 13 : 17;
    const int ay = y < 0 ? -y : y, az = z < 0 ? -z : z;
    const int index = cb <= 6 ? (y + 4) * 9 + (z + 4) : ay * mod + az;
    const Codeword& cw = FindCodeword(std::to_string(cb), index);
    w.Put(cw.Code, cw.Length);
    if (cb >= 7) {
        if (y != 0) w.Put(y < 0 ? 1 : 0, 1);
        if (z != 0) w.Put(z < 0 ? 1 : 0, 1);
    }
    return w;
}

}  // namespace noiselesstest

#endif  // FIXAAC_TESTS_NOISELESS_TEST_UTIL_H
