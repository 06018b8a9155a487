// MD5 (RFC 1321) for the regression hashes of decoded PCM. Bytes are hashed
// as given; Md5OfPcm hashes 16-bit samples as little-endian bytes on every
// host, so a hash recorded on one machine holds on all.
#ifndef FIXAAC_TESTS_SUPPORT_MD5_H
#define FIXAAC_TESTS_SUPPORT_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testmd5 {

struct Md5Context {
    uint32_t State[4];
    uint64_t Length;        // bytes hashed so far
    uint8_t Pending[64];    // the part of a block not yet hashed
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* data, size_t size);
// 32 lower-case hex digits; ctx is spent afterwards.
std::string Md5Final(Md5Context* ctx);

std::string Md5Hex(const void* data, size_t size);
std::string Md5OfPcm(const std::vector<int16_t>& pcm);

}  // namespace testmd5

#endif  // FIXAAC_TESTS_SUPPORT_MD5_H
