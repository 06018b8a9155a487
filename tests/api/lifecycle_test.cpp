/*
 * Checks the handle's life through the public calls and through its internal fields: creation,
 * size query, reset and cleanup, with bad arguments and with refused memory. The tests take the
 * handle through a variable's address, because Init, Reset and Cleanup report through that
 * variable as well as through the result code. The counting allocator shows whether blocks stay
 * allocated, so tests that read its counts reset them first. Fields and work areas are also
 * written directly, so that a reset has something to clear without decoding a stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixaac/fixaac.h"
#include "simd/simd_level.h"
#include "state/decoder_state.h"
#include "support/test_heap.h"

namespace {

// The first check compares characters, the second compares pointers: repeated calls must return
// the same address.
TEST(Lifecycle, VersionTextIsConstant) {
    EXPECT_STREQ(AACDec_GetVersion(), "378851");
    EXPECT_EQ(AACDec_GetVersion(), AACDec_GetVersion());
}

// Reset tells two cases apart: a null pointer to the variable is a null argument, while a variable
// that holds null gives the no-memory code. Cleanup answers both with the null-argument code.
TEST(Lifecycle, NullArguments) {
    AacDecHandle* none = nullptr;
    int32_t size = 0;
    EXPECT_EQ(AAC_DEC_Init(nullptr), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_GetSize(nullptr, 100, &size), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_GetSize(&none, 100, &size), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_Reset(nullptr), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_Reset(&none), AAC_DEC_NO_MEMORY);
    EXPECT_EQ(AAC_DEC_Cleanup(nullptr), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_Cleanup(&none), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(size, 0);
}

TEST(Lifecycle, InitGivesAClearedHandleAndCleanupClearsTheVariable) {
    testheap::ResetCounts();
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    ASSERT_NE(h, nullptr);
    // The three blocks are the handle itself, its core work area and its staging buffer.
    EXPECT_EQ(testheap::Get().Live, 3);
    EXPECT_EQ(h->Format, 0);
    EXPECT_EQ(h->OutSizeSet, 0);
    EXPECT_EQ(h->Core->NoiseSeed, 0);
    EXPECT_EQ(AAC_DEC_Cleanup(&h), AAC_DEC_OK);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(AAC_DEC_Cleanup(&h), AAC_DEC_NULL_ARGUMENT);  // no double release
    EXPECT_EQ(testheap::Get().Live, 0);
}

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// Every field of a fresh or reset handle is zero: the core work area (sine
// window history, noise state 0, no overlap), the staging buffer and every
// handle field but the two block pointers.
void ExpectClearedHandle(const AacDecHandle* h) {
    // Only the copy loses its block pointers; the handle under test keeps them.
    AacDecHandle fields = *h;
    fields.Core = nullptr;
    fields.Staging = nullptr;
    EXPECT_TRUE(AllZero(&fields, sizeof fields));
    // The one field set at creation: the vector level of the stages, the best
    // this machine runs (0, the portable level, on a machine without AVX2).
    EXPECT_EQ(h->Core->SimdLevel, fixaac::BestSimdLevel());
    // Copied so that the level can be zeroed for the comparison while the handle keeps its own.
    auto core = std::make_unique<fixaac::CoreState>(*h->Core);
    core->SimdLevel = 0;
    EXPECT_TRUE(AllZero(core.get(), sizeof *core));
    EXPECT_TRUE(AllZero(h->Staging, fixaac::kStagingBytes));
}

TEST(Lifecycle, FreshAndResetHandlesAreAllZero) {
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    ExpectClearedHandle(h);
    // The fill overwrites SimdLevel too, so the second check passes only if Reset sets the level
    // again.
    std::memset(h->Core, 0x5A, sizeof *h->Core);
    std::memset(h->Staging, 0x5A, fixaac::kStagingBytes);
    h->Primed = 1;
    h->SyncOffset = 9;
    ASSERT_EQ(AAC_DEC_Reset(&h), AAC_DEC_OK);
    ExpectClearedHandle(h);
    AAC_DEC_Cleanup(&h);
}

// A null outSize or a handle variable holding null: result 1, nothing written.
TEST(Lifecycle, GetSizeWithNullPointersWritesNothing) {
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    EXPECT_EQ(AAC_DEC_GetSize(&h, 13, nullptr), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(h->OutSize, 0);
    EXPECT_EQ(h->OutSizeSet, 0);
    AacDecHandle* none = nullptr;
    int32_t size = 77;
    EXPECT_EQ(AAC_DEC_GetSize(&none, 0, &size), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(size, 77);
    EXPECT_EQ(none, nullptr);
    AAC_DEC_Cleanup(&h);
}

TEST(Lifecycle, GetSizeArithmetic) {
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    // The expected size is (input / 13 + 1) * 2048 with integer division in 32-bit unsigned
    // arithmetic: 12 gives 1 * 2048, 13 gives 2 * 2048 and 26 gives 3 * 2048. The largest input
    // wraps to -1982291968.
    struct Case { uint32_t input; int32_t expected; };
    const Case cases[] = {
        {1, 2048}, {12, 2048}, {13, 4096}, {26, 6144},
        // (13631475 / 13 + 1) * 2048 = 2^31: wraps to the most negative value.
        {13631475, static_cast<int32_t>(0x80000000u)},
        {0xFFFFFFFFu, static_cast<int32_t>((0xFFFFFFFFu / 13u + 1u) * 2048u)},
    };
    for (const Case& c : cases) {
        int32_t size = 0;
        EXPECT_EQ(AAC_DEC_GetSize(&h, c.input, &size), AAC_DEC_OK);
        EXPECT_EQ(size, c.expected) << c.input;
        EXPECT_EQ(h->OutSize, c.expected);
        EXPECT_EQ(h->OutSizeSet, 1);
    }
    // The value 77 would show a write: an input size of 0 is refused with the caller's variable
    // left alone.
    int32_t untouched = 77;
    EXPECT_EQ(AAC_DEC_GetSize(&h, 0, &untouched), AAC_DEC_BAD_INPUT);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(AAC_DEC_GetSize(&h, 13, nullptr), AAC_DEC_NULL_ARGUMENT);
    AAC_DEC_Cleanup(&h);
}

TEST(Lifecycle, ResetForgetsTheStreamAndKeepsTheAddress) {
    testheap::ResetCounts();
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    AacDecHandle* const before = h;
    int32_t size = 0;
    AAC_DEC_GetSize(&h, 100, &size);
    h->Format = 1;
    h->Primed = 1;
    h->StagedBytes = 5;
    h->Core->OverlapBuf[0][3] = 99;
    EXPECT_EQ(AAC_DEC_Reset(&h), AAC_DEC_OK);
    EXPECT_EQ(h, before);
    EXPECT_EQ(h->Format, 0);
    EXPECT_EQ(h->Primed, 0);
    EXPECT_EQ(h->StagedBytes, 0);
    EXPECT_EQ(h->OutSizeSet, 0);
    EXPECT_EQ(h->Core->OverlapBuf[0][3], 0);
    // Still three after the reset, so blocks it obtains anew must replace old ones that it
    // releases.
    EXPECT_EQ(testheap::Get().Live, 3);
    AAC_DEC_Cleanup(&h);
    EXPECT_EQ(testheap::Get().Live, 0);
}

// Every allocation of Init and Reset made to fail in turn: nothing stays
// allocated and the caller's variable is as the result code says.
TEST(Lifecycle, AllocationFailuresLeaveNothingAllocated) {
    for (long n = 1; n <= 3; ++n) {
        testheap::ResetCounts();
        testheap::FailRequest(n);
        // A marker that is never dereferenced: a failed Init must leave the caller's variable as
        // it was, not set it to null. With n = 3, the two blocks already obtained must be released
        // again.
        AacDecHandle* h = reinterpret_cast<AacDecHandle*>(0x1);
        EXPECT_EQ(AAC_DEC_Init(&h), AAC_DEC_NO_MEMORY) << n;
        EXPECT_EQ(h, reinterpret_cast<AacDecHandle*>(0x1));
        EXPECT_EQ(testheap::Get().Live, 0);
        EXPECT_EQ(testheap::Get().Refused, 1);
    }
    for (long n = 1; n <= 2; ++n) {
        testheap::ResetCounts();
        AacDecHandle* h = nullptr;
        ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
        // Armed after Init, so that n counts the requests of Reset alone. If either is refused,
        // the whole handle is released and the variable becomes null, leaving the caller nothing
        // to clean up.
        testheap::FailRequest(n);
        EXPECT_EQ(AAC_DEC_Reset(&h), AAC_DEC_NO_MEMORY) << n;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(testheap::Get().Live, 0);
    }
    // Requests are counted from 1 here, so 0 leaves no failure pending for later tests.
    testheap::FailRequest(0);
}

}  // namespace
