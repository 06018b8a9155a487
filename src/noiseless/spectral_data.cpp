// spectral_data: quads, pairs and escape pairs into SpecCoef.
//
// One source, two builds: this file as it stands, for any processor
// (namespace spectral_plain), and spectral_data_bmi.cpp, which includes it
// with FIXAAC_SPECTRAL_BMI_BUILD defined and compiles everything after the
// includes below for BMI1, BMI2 and LZCNT (namespace spectral_bmi). The
// plain build also holds the entry points of spectral_data.h, which pick
// the BMI build at SIMD_AVX2 and above; both decode the same bits.
#include "noiseless/spectral_data.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "bitstream/fixed_point.h"
#include "state/band_tables.h"
#include "noiseless/direct_bits.h"
#include "noiseless/huffman.h"
#include "noiseless/huffman_lookup.h"
#include "simd/bmi_target.h"
#include "simd/simd_level.h"
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
#include <immintrin.h>
#endif

// The entry points of one build, in its namespace.
#define FIXAAC_SPECTRAL_ENTRY_POINTS                                                                     \
    void ZeroFill(int n, int32_t* out);                                                                  \
    int DecodeQuads(BitReader* reader, int codebook, int n, int32_t* out, const int32_t* outEnd);       \
    void DecodePairs(BitReader* reader, int codebook, int n, int32_t* out);                              \
    void DecodeEscapePairs(BitReader* reader, int codebook, int n, int32_t* out);                        \
    int DecodeLongSpectrum(CoreState* core, BitReader* reader, int ch);                                  \
    int DecodeShortSpectrum(CoreState* core, BitReader* reader, int ch);                                 \
    int DecodeShortSpectrumConverted(CoreState* core, BitReader* reader, int ch, const FusedDequant& iq, \
                                     bool* converted);

// Only what follows the includes is built for the instruction set: the
// inline functions of the headers stay the same code in every file that
// emits them.
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
#define FIXAAC_SPECTRAL_BUILD spectral_bmi
FIXAAC_BMI_BEGIN
#else
#define FIXAAC_SPECTRAL_BUILD spectral_plain
#endif

namespace fixaac {
namespace FIXAAC_SPECTRAL_BUILD {
FIXAAC_SPECTRAL_ENTRY_POINTS
namespace {

constexpr int kSpectrumLines = 1024;
constexpr int kShortLines = 128;
constexpr int64_t kEscapeCap = int64_t{1} << 30;

// Two's-complement value of the low `bits` bits of v.
inline int32_t SignExtend(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return static_cast<int32_t>((v ^ m) - m);
}

// Applies the sign bit at the top of *signs (a 1 negates) to a nonzero value
// and moves past the bit used; a zero value uses no bit. Without branches:
// the zero test is unpredictable in the unsigned quad codebooks.
inline int32_t ApplySign(int32_t v, uint32_t* signs) {
    const uint32_t used = v != 0 ? 1u : 0u;
    const int32_t negative = static_cast<int32_t>((*signs >> 31) & used);
    *signs <<= used;
    return (v ^ -negative) + negative;  // |v| <= 2^30: no overflow
}

// Where the decoded values go. RawValues stores the quantized integers as
// they are. ConvertedValues stores their coefficients, inverse quantization
// applied on the way: every spectrum band of the channel is a segment (in a
// group of several windows, one per window) of its scale factor's row of
// QuantizedValueRows, its line count and its first line, taken in decoding
// order; the OR of the row entries gathers the magnitudes in its high word.
// Quad and pair codewords never cross a band (every width is a multiple of
// 4), so after the codeword that fills a segment the values go on at the
// next one's first line: a group's windows are written straight, without
// the run buffer. Codebook 11 bands are decoded as
// quantized values and converted by the band routine right after their run
// (escaped magnitudes are frequent there, up to a third of the lines at 320
// kbit/s, and the vector band routine takes them eight at a time).
struct RawValues {
    static constexpr bool kConverts = false;
    static int32_t Put(int64_t q) { return static_cast<int32_t>(q); }
    static int32_t* Advance(int32_t* out, int lines) { return out + lines; }
    // A run of n values with runs of all-zero quads (books 1 and 3): cleared
    // at once, the zero quads then only skipped.
    static void ClearRun(int32_t* out, int n) { std::memset(out, 0, sizeof(int32_t) * static_cast<size_t>(n)); }
    static int32_t* SkipZeros(int32_t* out, int lines) { return out + lines; }
};

struct ConvertedValues {
    static constexpr bool kConverts = true;
    const uint64_t* Row;       // entry 16 of the band's row: Row[q] for |q| <= 15
    int32_t Left;              // lines of the band still to come
    const DequantSegment* Next;  // the one after the band's own segment
    uint64_t Or;               // OR of the entries used; the magnitudes in bits 63..32
    uint32_t (*Band)(int32_t*, int, int16_t);
    uint32_t (*Bands)(int32_t*, int, const DequantSegment*);   // or null

    int32_t Put(int64_t q) {  // 64 bits: an index without a sign extension
        const uint64_t e = Row[q];
        Or |= e;
        return static_cast<int32_t>(static_cast<uint32_t>(e));
    }
    // n quantized values at out, a whole number of bands, through the band routine.
    void ConvertBands(int32_t* out, int n) {
        if (Bands != nullptr) {
            // One call for the run, then only the segments stepped over.
            Or |= static_cast<uint64_t>(Bands(out, n, Next - 1)) << 32;
            while (n > 0) {
                const int lines = Left;
                Advance(out, lines);
                n -= lines;
            }
            return;
        }
        while (n > 0) {
            const int lines = Left;
            // The scale factor from the band's segment: only codebook 11
            // bands need it, so the quad and pair loops do not carry it.
            Or |= static_cast<uint64_t>(Band(out, lines, Next[-1].Sf)) << 32;
            Advance(out, lines);
            out += lines;
            n -= lines;
        }
    }
    // The channel is cleared before its bands are decoded: zero runs only
    // step over their lines, a multiple of 4, across segments.
    static void ClearRun(int32_t*, int) {}
    int32_t* SkipZeros(int32_t* out, int lines) {
        while (lines > 0 && lines >= Left) {  // the last segment's end: lines 0 (the one past it has none)
            lines -= Left;
            out = Advance(out, Left);
        }
        Left -= lines;
        return out + lines;
    }
    // Where the next value goes: on in the band, or at the start of the next
    // segment (for quads and pairs of a group of several windows, the same
    // band of the next window).
    int32_t* Advance(int32_t* out, int lines) {
        Left -= lines;
        out += lines;
        if (Left == 0) {
            out = Next->Dest;
            Row = Next->Row;
            Left = Next->Lines;
            ++Next;
        }
        return out;
    }
};

// The escape after a codebook 11 value of 16: a prefix of ones (count starts
// at 4 and grows by one per 1), a 0, then a count-bit word. Well-formed
// streams stop at count 12 (8191). The prefix runs at most to the end of the
// bits (past them the reader gives zeros); the magnitude is formed in 64 bits
// and capped at 2^30, and a count of 32 or more, whose word the reader
// cannot return in one read, has its word skipped in pieces.
int32_t ReadEscapeFromReader(BitReader* reader) {
    int64_t count = 4;
    while (ReadBits(reader, 1) == 1) ++count;
    if (count < 32) {
        const int64_t word = ReadBits(reader, static_cast<uint32_t>(count));
        const int64_t value = (int64_t{1} << count) + word;
        return static_cast<int32_t>(value < kEscapeCap ? value : kEscapeCap);
    }
    // Once the reader has run past its bits the channel fails anyway
    // (bits used exceed bits left), so skipping stops there.
    for (int64_t left = count; left > 0 && reader->CachedBits >= 0;) {
        const uint32_t step = left > 31 ? 31u : static_cast<uint32_t>(left);
        SkipBits(reader, step);
        left -= step;
    }
    return static_cast<int32_t>(kEscapeCap);
}

// The same from the window when the prefix has at most 26 ones (prefix, 0
// and word then fit in its 57 bits); otherwise through the reader.
int32_t ReadEscape(DirectBits* b) {
    if (b->Direct) {
        const uint64_t w = Window(b);
        // A set bit planted at 30 bounds the count of leading ones at 33.
        const int ones = __builtin_clzll(~w | (uint64_t{1} << 30));
        if (ones <= 26) {
            const int count = 4 + ones;
            const int64_t word = static_cast<int64_t>((w << (ones + 1)) >> (64 - count));
            b->Pos += ones + 1 + count;
            const int64_t value = (int64_t{1} << count) + word;
            return static_cast<int32_t>(value < kEscapeCap ? value : kEscapeCap);
        }
        EndDirect(b);
        const int32_t v = ReadEscapeFromReader(b->Reader);
        BeginDirect(b->Reader, b);
        return v;
    }
    return ReadEscapeFromReader(b->Reader);
}

// ---- the codebooks ---------------------------------------------------------------------

// One codeword of codebooks 1..4 at the top of look (the bits after it
// included): four values to out; returns the bits it takes, signs included.
inline int QuadCodeword(const HuffmanLookup* lookup, bool hasSigns, uint32_t look, int32_t* out) {
    int32_t sym;
    const int len = HuffmanDecodeFast(lookup, look, &sym);
    int32_t v[4] = {SignExtend((sym >> 9) & 7, 3), SignExtend((sym >> 6) & 7, 3),
                    SignExtend((sym >> 3) & 7, 3), SignExtend(sym & 7, 3)};
    if (hasSigns) {
        uint32_t signs = look << len;  // the bits right after the codeword
        for (int32_t& x : v) x = ApplySign(x, &signs);
    }
    for (int i = 0; i < 4; ++i) out[i] = v[i];
    return len + ((sym >> 12) & 7);
}

// One codeword of codebooks 5..10: two values; returns the bits taken.
inline int PairCodeword(const HuffmanLookup* lookup, bool hasSigns, uint32_t look, int32_t* out) {
    int32_t sym;
    const int len = HuffmanDecodeFast(lookup, look, &sym);
    int32_t y, z;
    if (hasSigns) {
        // Unsigned values reach 12, which a 5-bit signed field would read
        // as negative: take them as they stand.
        uint32_t signs = look << len;  // the bits right after the codeword
        y = ApplySign((sym >> 5) & 31, &signs);
        z = ApplySign(sym & 31, &signs);
    } else {
        y = SignExtend((sym >> 5) & 31, 5);
        z = SignExtend(sym & 31, 5);
    }
    out[0] = y;
    out[1] = z;
    return len + ((sym >> 10) & 3);
}

// The last bytes of the range and zeros after them, where the bit buffer
// goes on when it comes within 8 bytes of the range's end: the zeros are the
// bits the reader gives past its end, so the loops decode there exactly as
// the reader would, over-read included, without reading a byte outside the
// range. At most kTailCopy bytes are copied (a loop leaves the range's own
// bytes within 30 bytes of their end, a band starts in the tail within 12);
// the buffer runs on until 8 bytes before the tail's end, at least 24 bytes
// (escapes 10) past the range, and only an over-read deeper than that goes
// to the reader.
constexpr int kTailBytes = 64;
constexpr int kTailCopy = 32;

// The reading state of a channel's spectral data: the direct reading, and
// while Buffered the bit buffer that holds its position (D.Pos is then
// stale), kept across the bands. The buffer reads the range itself, or the
// tail once it is near the range's end.
struct SpectrumBits {
    DirectBits D;
    BitBuffer F;
    bool Buffered;
    const uint8_t* Limit;       // a refill may read at Next while Next is at most this
    const uint8_t* TailOrigin;  // D.Origin the tail was made for; null before
    int64_t TailBase;           // Tail[0] is byte TailBase of the range from D.Origin on
    uint8_t Tail[kTailBytes];
};

inline void BeginSpectrum(BitReader* reader, SpectrumBits* s) {
    BeginDirect(reader, &s->D);
    s->Buffered = false;
    s->TailOrigin = nullptr;
}

inline bool InTail(const SpectrumBits* s) { return s->TailOrigin != nullptr && s->TailOrigin == s->D.Origin; }

// The bit buffer from bit pos (relative to D.Origin) on, in the tail, which
// is made from there when there is none yet; false past the tail's reach.
inline bool BufferInTail(SpectrumBits* s, int64_t pos) {
    if (!InTail(s)) {
        const int64_t base = pos >> 3;  // -4..: the cached bytes lie before Origin
        const int64_t copy = s->D.BytesLeft - base;
        if (copy > kTailCopy) return false;
        const int64_t n = copy > 0 ? copy : 0;  // none once the position lies past the end
        if (n > 0) std::memcpy(s->Tail, s->D.Origin + base, static_cast<size_t>(n));
        std::memset(s->Tail + n, 0, static_cast<size_t>(kTailBytes - n));
        s->TailOrigin = s->D.Origin;
        s->TailBase = base;
    }
    const int64_t rel = pos - 8 * s->TailBase;
    if ((rel >> 3) > kTailBytes - 8) return false;
    s->F = BufferAt(s->Tail, rel);
    s->Limit = s->Tail + kTailBytes - 8;
    s->Buffered = true;
    return true;
}

// Turns the bit buffer on where the direct reading allows it; false where not.
// Out of line: a channel's first run turns it on and the rest find it on, so
// the loops that start every run carry only the test.
[[gnu::noinline]] bool StartBufferOff(SpectrumBits* s) {
    if (!s->D.Direct) return false;
    if (InTail(s) || (s->D.Pos >> 3) > s->D.LastByte) return BufferInTail(s, s->D.Pos);
    s->F = BufferAt(s->D.Origin, s->D.Pos);
    s->Limit = s->D.Origin + s->D.LastByte + 4;  // the 8 bytes at Next lie in the range
    s->Buffered = true;
    return true;
}
inline bool StartBuffer(SpectrumBits* s) { return s->Buffered || StartBufferOff(s); }

inline int64_t BufferedPos(const SpectrumBits* s) {
    if (InTail(s)) return 8 * s->TailBase + BufferPos(s->F, s->Tail);
    return BufferPos(s->F, s->D.Origin);
}

inline void StopBuffer(SpectrumBits* s) {
    if (!s->Buffered) return;
    s->D.Pos = BufferedPos(s);
    s->Buffered = false;
}

// A loop has come near the end of the range: its bit buffer goes on in the
// tail. False when it is there already.
inline bool MoveToTail(SpectrumBits* s) {
    if (!s->Buffered || InTail(s)) return false;
    StopBuffer(s);
    return BufferInTail(s, s->D.Pos);
}

inline void EndSpectrum(SpectrumBits* s) {
    StopBuffer(s);
    EndDirect(&s->D);
}

#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
// The four values of a quad entry (its row of QuadValueRows in bits 15..6)
// in one vector, with SSE2 alone: the row's four bytes widened to 32-bit
// lanes with their signs.
inline void StoreQuadValues(uint64_t e, int32_t* out) {
    int32_t row;
    std::memcpy(&row, QuadValueRows[e >> 6], sizeof row);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvtepi8_epi32(_mm_cvtsi32_si128(row)));
}
// The two 5-bit fields of a pair entry (bits 15..11 and 10..6) in lanes 0
// and 1 with their signs; lanes 2 and 3 are 0.
inline __m128i PairLanes(uint32_t e) {
    __m128i v = _mm_shufflelo_epi16(_mm_cvtsi32_si128(static_cast<int>(e)), 0);
    v = _mm_mullo_epi16(v, _mm_setr_epi16(1, 32, 0, 0, 0, 0, 0, 0));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 27);
}
// The same as StoreQuadValues for a pair entry, in one 8-byte store.
inline void StorePairValues(uint32_t e, int32_t* out) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), PairLanes(e));
}
constexpr bool kVectorQuadValues = true;

// ConvertedValues for the quads of books 1 and 2 (|q| <= 1) with the
// conversion in one vector: Row[0] is 0 and Row[-1] holds the negated
// coefficient of Row[1] and the same magnitude, so the four coefficients are
// Row[1]'s low word with the signs of the four q (psignd, which also gives
// the zeros). For q > 0 an entry's two words are equal (the coefficient is
// the magnitude), so the magnitudes used are the coefficients' absolute
// values. They are ORed into Acc, folded into Or's high word at the end of
// the loop (only that word is used, and an OR of the same entries in any
// order is the same).
struct VectorConvertedQuads {
    static constexpr bool kConverts = true;
    ConvertedValues V;
    __m128i Acc;

    ConvertedValues Finish() const {
        __m128i x = _mm_or_si128(Acc, _mm_shuffle_epi32(Acc, 0x4e));
        x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0xb1));
        ConvertedValues o = V;
        o.Or |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(x))) << 32;
        return o;
    }
    int32_t Put(int64_t q) { return V.Put(q); }
    static void ClearRun(int32_t*, int) {}
    int32_t* SkipZeros(int32_t* out, int lines) { return V.SkipZeros(out, lines); }
    int32_t* Advance(int32_t* out, int lines) { return V.Advance(out, lines); }
    // The four values of a quad entry (its row of QuadValueRows in bits 15..6).
    void StoreQuad(uint64_t e, int32_t* out) {
        int32_t row;
        std::memcpy(&row, QuadValueRows[e >> 6], sizeof row);
        const __m128i q = _mm_cvtepi8_epi32(_mm_cvtsi32_si128(row));
        const __m128i values = _mm_sign_epi32(_mm_set1_epi32(static_cast<int32_t>(V.Row[1])), q);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), values);
        Acc = _mm_or_si128(Acc, _mm_abs_epi32(values));  // magnitudes below 2^31
    }
};

// Books 3 and 4 (|q| <= 2): the low words of Row[1] and Row[2] from one
// vector, picked per byte by pshufb at 8 (|q| - 1) + byte (|q| = 0 sets the
// top bit of the index: a zero), which are the magnitudes; psignd by the
// quad's values widened to lanes of four copies (the sign of q, 0 for 0).
struct VectorConvertedQuads2 : VectorConvertedQuads {
    void StoreQuad(uint64_t e, int32_t* out) {
        int32_t row;
        std::memcpy(&row, QuadValueRows[e >> 6], sizeof row);
        const __m128i each =
            _mm_shuffle_epi8(_mm_cvtsi32_si128(row), _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
        // |q| <= 2: times 8 within each byte.
        const __m128i lo = _mm_add_epi8(_mm_slli_epi16(_mm_abs_epi8(each), 3),
                                        _mm_setr_epi8(-8, -7, -6, -5, -8, -7, -6, -5, -8, -7, -6, -5, -8, -7, -6, -5));
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V.Row + 1));
        const __m128i magnitudes = _mm_shuffle_epi8(entries, lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sign_epi32(magnitudes, each));
        Acc = _mm_or_si128(Acc, magnitudes);
    }
};

// Pairs of books 5 and 6 (|q| <= 4): the low words of Row[1..4] gathered
// into one vector, picked per byte by pshufb at 4 (|q| - 1) + byte (|q| = 0:
// the index's top bit, a zero; the two upper lanes are 0 and so zeros),
// which are the magnitudes; psignd by the pair's values; one 8-byte store.
struct VectorConvertedPairs : VectorConvertedQuads {
    void StorePair(uint64_t e, int32_t* out) {
        const __m128i q = PairLanes(static_cast<uint32_t>(e));
        const __m128i each =
            _mm_shuffle_epi8(_mm_abs_epi32(q), _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
        // |q| <= 4: times 4 within each byte.
        const __m128i lo = _mm_add_epi8(_mm_slli_epi16(each, 2),
                                        _mm_setr_epi8(-4, -3, -2, -1, -4, -3, -2, -1, -4, -3, -2, -1, -4, -3, -2, -1));
        const __m128 r12 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(V.Row + 1)));
        const __m128 r34 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(V.Row + 3)));
        const __m128i words = _mm_castps_si128(_mm_shuffle_ps(r12, r34, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i magnitudes = _mm_shuffle_epi8(words, lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_sign_epi32(magnitudes, q));
        Acc = _mm_or_si128(Acc, magnitudes);
    }
};

template <int Book>
    requires(Book == 5 || Book == 6)
inline VectorConvertedPairs PairOut(const ConvertedValues& o) {
    return {{o, _mm_setzero_si128()}};
}

template <int Book>
    requires(Book <= 2)
inline VectorConvertedQuads QuadOut(const ConvertedValues& o) {
    return {o, _mm_setzero_si128()};
}
template <int Book>
    requires(Book >= 3)
inline VectorConvertedQuads2 QuadOut(const ConvertedValues& o) {
    return {{o, _mm_setzero_si128()}};
}
inline void QuadOutBack(ConvertedValues* o, const VectorConvertedQuads& v) {
    *o = v.Finish();
}
#else
inline void StoreQuadValues(uint64_t, int32_t*) {}
inline void StorePairValues(uint32_t, int32_t*) {}
constexpr bool kVectorQuadValues = false;
#endif
// The quad loops' copy of their converter (the vector one for books 1 and 2
// in the BMI build) and its way back.
template <int Book, class Out>
inline Out QuadOut(const Out& o) {
    return o;
}
template <class Out>
inline void QuadOutBack(Out* o, const Out& v) {
    *o = v;
}
// The same for the pair loops (the vector one for books 5 and 6).
template <int Book, class Out>
inline Out PairOut(const Out& o) {
    return o;
}

template <class Out>
inline constexpr bool kStoresPairs = requires(Out* o, uint64_t e, int32_t* out) { o->StorePair(e, out); };

template <class Out>
inline constexpr bool kStoresQuads = requires(Out* o, uint64_t e, int32_t* out) { o->StoreQuad(e, out); };

// Books 1..4: one quad from the top of f (at least 20 valid bits) to out;
// Avail loose (see TrueAvail). The entry's bits 5..4 are 0, so its low six
// bits are the bits taken.
template <int Book, class Out>
inline void QuadFromBuffer(BitBuffer* f, int32_t* out, Out* o) {
    constexpr int kBits = kValueTableBits[Book - 1];
    const uint64_t e = SpectrumValues[Book - 1][f->Bits >> (64 - kBits)];
    uint64_t step;  // the bits taken in bits 5..0
    if (kVectorQuadValues && !Out::kConverts && e != 0) [[likely]] {
        StoreQuadValues(e, out);
        step = e;
    } else if (kStoresQuads<Out> && e != 0) [[likely]] {
        if constexpr (kStoresQuads<Out>) o->StoreQuad(e, out);
        step = e;
    } else if (e != 0) [[likely]] {
        // Each value taken in 64 bits: the converting loops index their row
        // with it as it stands.
        const int8_t* q = QuadValueRows[e >> 6];
        out[0] = o->Put(q[0]);
        out[1] = o->Put(q[1]);
        out[2] = o->Put(q[2]);
        out[3] = o->Put(q[3]);
        step = e;
    } else {
        step = static_cast<uint64_t>(
            QuadCodeword(&SpectrumLookup[Book - 1], Book >= 3, static_cast<uint32_t>(f->Bits >> 32), out));
        for (int i = 0; i < 4; ++i) out[i] = o->Put(out[i]);
    }
    f->Bits <<= step & 63;
    f->Avail -= static_cast<int64_t>(step);
}

// A bit buffer whose Avail holds the bit count in its low six bits only:
// the loops below subtract whole table entries, whose low six bits are the
// bits taken, so that no mask sits between the entry's load and the shifts
// of Bits and of the refill's word (a shift by a 64-bit register uses its
// low six bits). The bits above go negative by less than 2^17 per codeword
// (2^16 for its entry, 2^15 for each of codebook 11's escape entries), over
// a run of at most 512 codewords; the end of a loop (TrueAvail) clears them.
inline int64_t TrueAvail(const BitBuffer& f) { return f.Avail & 63; }

inline void RefillLoose(BitBuffer* f) {
    f->Bits |= LoadBigEndian64(f->Next) >> (f->Avail & 63);  // the shift's own mask
    f->Next += ((63 - f->Avail) & 63) >> 3;
    f->Avail |= 56;
}

// Books 5..10: one pair from the top of f (at least 17 valid bits) to out;
// Avail loose. The entry's bits 5..4 are 0, so its low six bits are the
// bits taken.
template <int Book, class Out>
inline void PairFromBuffer(BitBuffer* f, int32_t* out, Out* o) {
    constexpr int kBits = kValueTableBits[Book - 1];
    const uint64_t e = SpectrumValues[Book - 1][f->Bits >> (64 - kBits)];
    uint64_t step;  // the bits taken in bits 5..0
    if (kVectorQuadValues && !Out::kConverts && e != 0) [[likely]] {
        StorePairValues(static_cast<uint32_t>(e), out);
        step = e;
    } else if (kStoresPairs<Out> && e != 0) [[likely]] {
        if constexpr (kStoresPairs<Out>) o->StorePair(e, out);
        step = e;
    } else if (e != 0) [[likely]] {
        // The fields from bit 63 down, each taken in 64 bits: the converting
        // loops index their row with it as it stands.
        const uint64_t x = e << 48;
        out[0] = o->Put(static_cast<int64_t>(x) >> 59);
        out[1] = o->Put(static_cast<int64_t>(x << 5) >> 59);
        step = e;
    } else {
        step = static_cast<uint64_t>(
            PairCodeword(&SpectrumLookup[Book - 1], Book >= 7, static_cast<uint32_t>(f->Bits >> 32), out));
        out[0] = o->Put(out[0]);
        out[1] = o->Put(out[1]);
    }
    f->Bits <<= step & 63;
    f->Avail -= static_cast<int64_t>(step);
}

// The most bits one codeword of books 1..10 takes, its sign bits included,
// and so the codewords one refill (at least 56 bits) serves.
constexpr int kLongestTaken[10] = {11, 9, 20, 16, 13, 11, 14, 12, 17, 14};
template <int Book>
inline constexpr int kPerRefill = 56 / kLongestTaken[Book - 1];

// The loops over one refill's codewords are unrolled. GCC 12 for s390x
// warns that it ignores the hint on these loops, which the warnings-as-errors
// build refuses, so there the compiler's own choice stands (the bits decoded
// are the same either way).
#if defined(__s390x__)
#define FIXAAC_UNROLL_PER_REFILL
#else
#define FIXAAC_UNROLL_PER_REFILL _Pragma("GCC unroll 8")
#endif

// Books 1 and 3 give the all-zero quad the codeword 0 (one bit, no sign
// bits), and it is most of their codewords (music at 128 kbit/s: 89 % of
// book 1's, 82 % of book 3's): a run of them is a run of leading zeros of
// the bit buffer, taken at once, up to kZeroRunCap quads, before every
// codeword. The values of the run are cleared first and zero quads are
// skipped, not stored (the converting loops only step over them, segment
// by segment: their channel is cleared whole before its bands are decoded).
// A step takes at most kZeroRunCap + kLongestTaken bits, so two steps fit
// in the 56 bits of a refill; leading zeros past
// the cap, or the bound of the band, go through the table as before.
template <int Book, class Out>
inline constexpr bool kZeroRuns = Book == 1 || Book == 3;
template <int Book>
inline constexpr int kZeroRunCap = Book == 1 ? 17 : 8;

// The buffered loop of books 1 and 3: *n and *out move on to what it
// leaves; s->F holds where it stopped.
template <int Book, class Out>
void ZeroRunQuadsFromBuffer(SpectrumBits* s, int* count, int32_t** at, Out* o) {
    constexpr int kCap = kZeroRunCap<Book>;
    static_assert(2 * (kCap + kLongestTaken[Book - 1]) <= 56);
    int n = *count;
    int32_t* out = *at;
    Out::ClearRun(out, n);
    const uint8_t* limit = s->Limit;
    BitBuffer f = s->F;
    auto v = QuadOut<Book>(*o);  // in registers, as in QuadsFromBuffer
    while (f.Next <= limit) {
        RefillLoose(&f);
        for (int k = 0; k < 2; ++k) {
            // The planted bit bounds the count at kCap and at the quads
            // left, and is placed from n alone: the chain from one codeword
            // to the next is the OR, the count and the shift, no minimum.
            const int left = n >> 2;
            const int cap = left < kCap ? left : kCap;
            const int run = __builtin_clzll(f.Bits | (uint64_t{1} << (63 - cap)));
            f.Bits <<= run;
            f.Avail -= run;
            out = v.SkipZeros(out, 4 * run);
            n -= 4 * run;
            if (n == 0) break;
            QuadFromBuffer<Book>(&f, out, &v);
            n -= 4;
            out = v.Advance(out, 4);
            if (n == 0) break;
        }
        if (n == 0) break;
    }
    QuadOutBack(o, v);
    f.Avail = TrueAvail(f);
    s->F = f;
    *count = n;
    *at = out;
}

// The buffered loop of books 1..4, as ZeroRunQuadsFromBuffer's.
template <int Book, class Out>
void QuadsFromBuffer(SpectrumBits* s, int* count, int32_t** at, Out* o) {
    int n = *count;
    int32_t* out = *at;
    const uint8_t* limit = s->Limit;
    BitBuffer f = s->F;
    // A copy in registers: through the pointer every store of a value could
    // change the converter's fields, which were then kept in memory and
    // reloaded for every value.
    auto v = QuadOut<Book>(*o);
    while (f.Next <= limit) {
        RefillLoose(&f);
        if (n >= 4 * kPerRefill<Book>) {  // a whole refill's quads: no test of n between them
            FIXAAC_UNROLL_PER_REFILL
            for (int k = 0; k < kPerRefill<Book>; ++k) {
                QuadFromBuffer<Book>(&f, out, &v);
                out = v.Advance(out, 4);
            }
            n -= 4 * kPerRefill<Book>;
            if (n == 0) break;
            continue;
        }
        FIXAAC_UNROLL_PER_REFILL
        for (int k = 0; k < kPerRefill<Book> && n > 0; ++k) {
            QuadFromBuffer<Book>(&f, out, &v);
            n -= 4;
            out = v.Advance(out, 4);
        }
        if (n == 0) break;
    }
    QuadOutBack(o, v);
    f.Avail = TrueAvail(f);
    s->F = f;
    *count = n;
    *at = out;
}

// Codebooks 1..4, n values (a multiple of 4): 2 (book 3) to 6 (book 2)
// quads per refill.
template <int Book, class Out>
void Quads(SpectrumBits* s, int n, int32_t* out, Out* o) {
    if (StartBuffer(s)) {
        if constexpr (kZeroRuns<Book, Out>) {
            ZeroRunQuadsFromBuffer<Book>(s, &n, &out, o);
        } else {
            QuadsFromBuffer<Book>(s, &n, &out, o);
        }
        if (n == 0) return;
        if (MoveToTail(s)) return Quads<Book>(s, n, out, o);
        StopBuffer(s);
    }
    DirectBits* b = &s->D;
    EndDirect(b);
    const HuffmanLookup* lookup = &SpectrumLookup[Book - 1];
    const int m = lookup->Book->MaxCodeLength;  // 9..16, so m + 4 <= 20 look-ahead bits
    for (; n > 0; n -= 4, out = o->Advance(out, 4)) {
        const uint32_t look = PeekBits(b->Reader, static_cast<uint32_t>(m + 4)) << (28 - m);
        SkipBits(b->Reader, static_cast<uint32_t>(QuadCodeword(lookup, Book >= 3, look, out)));
        for (int i = 0; i < 4; ++i) out[i] = o->Put(out[i]);
    }
}

// Codebooks 5..10, n values (even): 3 (book 9) to 5 (book 6) pairs per
// refill.
template <int Book, class Out>
void Pairs(SpectrumBits* s, int n, int32_t* out, Out* o) {
    if (StartBuffer(s)) {
        const uint8_t* limit = s->Limit;
        BitBuffer f = s->F;
        auto v = PairOut<Book>(*o);  // in registers, as in QuadsFromBuffer
        while (f.Next <= limit) {
            RefillLoose(&f);
            if (n >= 2 * kPerRefill<Book>) {  // as in QuadsFromBuffer
                FIXAAC_UNROLL_PER_REFILL
                for (int k = 0; k < kPerRefill<Book>; ++k) {
                    PairFromBuffer<Book>(&f, out, &v);
                    out = v.Advance(out, 2);
                }
                n -= 2 * kPerRefill<Book>;
                if (n == 0) break;
                continue;
            }
            FIXAAC_UNROLL_PER_REFILL
            for (int k = 0; k < kPerRefill<Book> && n > 0; ++k) {
                PairFromBuffer<Book>(&f, out, &v);
                n -= 2;
                out = v.Advance(out, 2);
            }
            if (n == 0) break;
        }
        QuadOutBack(o, v);
        f.Avail = TrueAvail(f);
        s->F = f;
        if (n == 0) return;
        if (MoveToTail(s)) return Pairs<Book>(s, n, out, o);
        StopBuffer(s);
    }
    DirectBits* b = &s->D;
    EndDirect(b);
    const HuffmanLookup* lookup = &SpectrumLookup[Book - 1];
    const int m = lookup->Book->MaxCodeLength;  // 10..15
    for (; n > 0; n -= 2, out = o->Advance(out, 2)) {
        const uint32_t look = PeekBits(b->Reader, static_cast<uint32_t>(m + 2)) << (30 - m);
        SkipBits(b->Reader, static_cast<uint32_t>(PairCodeword(lookup, Book >= 7, look, out)));
        out[0] = o->Put(out[0]);
        out[1] = o->Put(out[1]);
    }
}

template <class Out>
void QuadsOf(SpectrumBits* b, int codebook, int n, int32_t* out, Out* o) {
    switch (codebook) {
        case 1: Quads<1>(b, n, out, o); break;
        case 2: Quads<2>(b, n, out, o); break;
        case 3: Quads<3>(b, n, out, o); break;
        default: Quads<4>(b, n, out, o); break;
    }
}

template <class Out>
void PairsOf(SpectrumBits* b, int codebook, int n, int32_t* out, Out* o) {
    switch (codebook) {
        case 5: Pairs<5>(b, n, out, o); break;
        case 6: Pairs<6>(b, n, out, o); break;
        case 7: Pairs<7>(b, n, out, o); break;
        case 8: Pairs<8>(b, n, out, o); break;
        case 9: Pairs<9>(b, n, out, o); break;
        default: Pairs<10>(b, n, out, o); break;
    }
}

// An escape from the top of f after a refill, when its prefix has at most 25
// ones (prefix, 0 and word then take at most 55 bits); false, f unchanged,
// otherwise.
inline bool EscapeFromBuffer(BitBuffer* f, int32_t* value) {
    Refill(f);
    // A set bit planted at 30 bounds the count of leading ones at 33.
    const int ones = __builtin_clzll(~f->Bits | (uint64_t{1} << 30));
    if (ones > 25) [[unlikely]] return false;
    const int count = 4 + ones;
    const int64_t word = static_cast<int64_t>((f->Bits << (ones + 1)) >> (64 - count));
    const int taken = ones + 1 + count;
    f->Bits <<= taken;
    f->Avail -= taken;
    const int64_t v = (int64_t{1} << count) + word;
    *value = static_cast<int32_t>(v < kEscapeCap ? v : kEscapeCap);
    return true;
}

// The escapes of y (where yEscape), then z (where zEscape), from the bits
// left in f after a codeword, without a refill and without a branch on
// which of the two is escaped: both are decoded and the flags select. After
// the codeword's refill at least 42 bits are left (it takes at most 14), so
// two prefixes of up to 8 ones (21 bits each) always fit; false, f and the
// values unchanged, when the bits taken would pass the valid ones.
inline bool BothEscapesInBuffer(BitBuffer* f, bool yEscape, bool zEscape, int32_t* y, int32_t* z) {
    // All-ones masks of the two flags: the selections below are arithmetic,
    // so the compiler keeps them free of branches.
    const int yMask = -static_cast<int>(yEscape);
    const int zMask = -static_cast<int>(zEscape);
    const uint64_t bits = f->Bits;
    // A set bit planted at 30 bounds the count of leading ones at 33, so a
    // take is at most 71; one of 64 or more is refused below, whatever the
    // bits shifted by its low six bits give.
    const int oy = __builtin_clzll(~bits | (uint64_t{1} << 30));
    const int ty = (2 * oy + 5) & yMask;
    const uint64_t rest = bits << (ty & 63);
    const int oz = __builtin_clzll(~rest | (uint64_t{1} << 30));
    const int tz = (2 * oz + 5) & zMask;
    if (ty + tz > f->Avail) [[unlikely]] return false;
    const int64_t vy = (int64_t{1} << (oy + 4)) + static_cast<int64_t>((bits << (oy + 1)) >> (60 - oy));
    const int64_t vz = (int64_t{1} << (oz + 4)) + static_cast<int64_t>((rest << (oz + 1)) >> (60 - oz));
    const int32_t cy = static_cast<int32_t>(vy < kEscapeCap ? vy : kEscapeCap);
    const int32_t cz = static_cast<int32_t>(vz < kEscapeCap ? vz : kEscapeCap);
    *y ^= (*y ^ cy) & yMask;
    *z ^= (*z ^ cz) & zMask;
    f->Bits = rest << tz;  // ty + tz <= Avail <= 63
    f->Avail -= ty + tz;
    return true;
}

// The escapes of y (flag in bit 15 of the entry e) and z (bit 10) where one
// has a prefix of four or more ones, from the bits left in f after the
// codeword (f's bit count loose): both from a count of the prefix where they
// fit in what is left, else each after a refill. False when a prefix is too
// long for the buffer: the reading is then handed to the reader (s no longer
// buffered), y and z read from it.
inline bool LongEscapes(SpectrumBits* s, BitBuffer* f, uint64_t e, const uint8_t* limit, int32_t* y, int32_t* z) {
    f->Avail = TrueAvail(*f);
    const bool yEscape = (e & 0x8000) != 0;
    const bool zEscape = (e & 0x0400) != 0;
    if (!BothEscapesInBuffer(f, yEscape, zEscape, y, z)) {
        // The escape words of y, then z, follow the sign bits.
        const bool yDone = !yEscape || EscapeFromBuffer(f, y);
        const bool zDone = yDone && (!zEscape || EscapeFromBuffer(f, z));
        if (!zDone) {
            s->F = *f;
            StopBuffer(s);
            DirectBits* b = &s->D;
            if (!yDone) {
                CheckDirect(b);
                *y = ReadEscape(b);
            }
            if (zEscape) {
                CheckDirect(b);
                *z = ReadEscape(b);
            }
            return false;
        }
    }
    // The next entry needs kEscapeTableBits valid bits; past the limit the
    // loop ends before it.
    if (f->Avail < kEscapeTableBits && f->Next <= limit) Refill(f);
    return true;
}

// All ones where bit `bit` (below 32) of e is set, else 0.
inline uint32_t FlagMask(uint64_t e, int bit) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(e) << (31 - bit)) >> 31);
}

// The selections of the codebook 11 loops: a where the entry e has a bit
// of Flag set, else b. One test and one cmov on x86-64 (inline asm: GCC
// turns the ternary into a branch on the flag, hard to predict there); C
// elsewhere, and in the 32-bit x86 build, whose registers do not hold 64
// bits.
template <uint32_t Flag, class T>
[[gnu::always_inline]] inline T IfFlag(uint64_t e, T a, T b) {
#if defined(__x86_64__)
    __asm__("testl %[flag], %k[e]\n\tcmovnz %[a], %[b]" : [b] "+r"(b) : [e] "r"(e), [a] "r"(a), [flag] "i"(Flag) : "cc");
    return b;
#else
    return (e & Flag) != 0 ? a : b;
#endif
}

// The pair y, z (magnitudes) with their signs to out. bits holds the
// codeword with the entry e at its top, then the sign bits, of the nonzero
// values only: z's is the last of the bits taken, y's the one before it
// where z has one too: both from the last two bits taken, by one shift.
// Where a value is zero, whatever bit its sign finds does no harm: negating
// zero changes nothing. |y|, |z| <= 2^30.
inline void PutEscapePair(uint64_t bits, uint64_t e, int32_t y, int32_t z, int32_t* out) {
    const uint64_t g = bits << ((e - 2) & 63);  // taken >= 2 where a value is nonzero
    const int32_t sz = static_cast<int32_t>(static_cast<int64_t>(g << 1) >> 63);
    const int32_t last = static_cast<int32_t>(static_cast<int64_t>(g) >> 63);
    const int32_t sy = IfFlag<0x7C0>(e, last, sz);  // z nonzero: y's is the one before z's
    out[0] = (y ^ sy) - sy;
    out[1] = (z ^ sz) - sz;
}

// The entry of a codebook 11 codeword longer than kEscapeTableBits, at the
// top of look, as EscapeValueEntries would hold it.
inline uint64_t LongEscapeEntry(const HuffmanLookup* lookup, uint32_t look) {
    int32_t sym;
    const int length = HuffmanDecodeLong(lookup, look, &sym);
    return static_cast<uint64_t>(length + ((sym >> 12) & 3)) | (static_cast<uint64_t>(sym & 63) << 6) |
           (static_cast<uint64_t>((sym >> 6) & 63) << 11);
}

#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
// The leading zeros of 64 bits, 64 for 0: lzcnt on x86-64; the 32-bit x86
// build has no 64-bit lzcnt and counts the two halves.
[[gnu::always_inline]] inline uint64_t LeadingZeros64(uint64_t x) {
#if defined(__x86_64__)
    return _lzcnt_u64(x);
#else
    return x == 0 ? 64 : static_cast<uint64_t>(__builtin_clzll(x));
#endif
}

// x with bit 63 set: one bts, where GCC loads the constant into a register
// (again at every use when registers are short).
[[gnu::always_inline]] inline uint64_t WithTopBit(uint64_t x) {
#if defined(__x86_64__)
    __asm__("btsq $63, %[x]" : [x] "+r"(x) : : "cc");
    return x;
#else
    return x | (uint64_t{1} << 63);
#endif
}

// x shifted left by the low six bits of n: one shlx, which masks the count
// itself, where GCC would share an and of n with the other uses of the
// count (a step more before the shift).
[[gnu::always_inline]] inline uint64_t ShiftByLowBits(uint64_t x, uint64_t n) {
#if defined(__x86_64__)
    __asm__("shlxq %[n], %[x], %[x]" : [x] "+r"(x) : [n] "r"(n));
    return x;
#else
    return x << (n & 63);
#endif
}

// The entry of the codeword of y = z = 16 with its two sign bits (7 bits):
// the most frequent codeword at high rates (music44s320: 42 % of them).
constexpr uint32_t kEscapeEscapeEntry = (16u << 11) | (16u << 6) | 7u;

// The entry of EscapeFoldedEntries where it holds 0: a codeword longer than
// kEscapeTableBits (at the top of bits), or y = z = 16 whose y escape has a
// prefix of four or more ones, folded here, with y's escape in *wg as
// EscapeWordEntries would hold it (value << 6), where its take leaves room
// (else 63 bits taken, which fails the loop's check and sends it to
// LongEscapes).
inline uint64_t LongFoldedEntry(const HuffmanLookup* lookup, uint64_t bits, uint64_t* wg) {
    // EscapeValueEntries tells the two apart: 0 for the longer codeword
    // only (HuffmanDecodeLong walks on from kEscapeTableBits + 1 bits).
    if (EscapeValueEntries[bits >> (64 - kEscapeTableBits)] == 0) {
        return LongEscapeEntry(lookup, static_cast<uint32_t>(bits >> 32));
    }
    const uint64_t og = LeadingZeros64(~bits << 7);
    const uint64_t taken = 7 + 2 * og + 5;
    if (taken > 56 - kEscapeTableBits) return kEscapeFoldedEntry | 63;
    // The prefix's closing 0 set to 1 above the word: 2^(og + 4) + word.
    *wg = (WithTopBit(bits << (og + 7)) >> (59 - og)) << 6;
    return kEscapeFoldedEntry | taken;
}

// Where e is a folded entry (at least kEscapeFoldedEntry): y = vg and e the
// entry of the 7-bit codeword y = z = 16, whose sign bits PutEscapePair
// takes. One cmp and two cmovs on x86-64, as IfFlag.
[[gnu::always_inline]] inline void UnfoldEscapeEntry(uint64_t* e, int32_t* y, int32_t vg) {
#if defined(__x86_64__)
    const uint64_t plain = kEscapeEscapeEntry;
    __asm__("cmpl %[folded], %k[e]\n\tcmovael %[vg], %[y]\n\tcmovaeq %[plain], %[e]"
            : [e] "+r"(*e), [y] "+r"(*y)
            : [vg] "r"(vg), [plain] "r"(plain), [folded] "i"(kEscapeFoldedEntry)
            : "cc");
#else
    if (*e >= kEscapeFoldedEntry) {
        *y = vg;
        *e = kEscapeEscapeEntry;
    }
#endif
}
#endif

// Codebook 11, n values (even), escapes included. The direct loop takes
// whole codewords with their escapes from a bit buffer, one refill per
// codeword: the codeword's entry from the bits the buffer holds already, the
// refill beside it, then the escapes whose prefixes have at most three ones
// by one lookup each from the bits left (EscapeWordEntries; the BMI build
// counts prefixes by lzcnt instead, without a branch on whether there are
// escapes), longer ones from a count of the prefix (up to two more
// refills); a prefix too long for the buffer hands the rest to the loop
// below it.
void EscapePairs(SpectrumBits* s, int n, int32_t* out) {
    const HuffmanLookup* lookup = &SpectrumLookup[ESC_HCB - 1];  // MaxCodeLength 12
    DirectBits* b = &s->D;
    if (StartBuffer(s)) {
        // A refill moves Next by at most 7 bytes: the third still reads
        // within the range.
        const uint8_t* limit = s->Limit - 14;
        int32_t* const end = out + n;
        BitBuffer f = s->F;
        // The buffer may come from another codebook's loop with any bit
        // count: the first entry too needs kEscapeTableBits valid bits.
        if (f.Next <= limit) Refill(&f);
        while (f.Next <= limit) {
            // At least kEscapeTableBits valid bits: the entry does not wait
            // for the refill's load, and the next one waits only for this
            // one's bits taken (and its escapes').
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
            uint64_t e = EscapeFoldedEntries[f.Bits >> (64 - kEscapeTableBits)];
#else
            uint64_t e = EscapeValueEntries[f.Bits >> (64 - kEscapeTableBits)];
#endif
            RefillLoose(&f);
            const uint64_t bits = f.Bits;  // the codeword on top, its sign bits and escapes after it
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
            // y's escape after the codeword y = z = 16 (7 bits), beside the
            // entry's load: a folded entry's has at most three ones, which
            // EscapeWordEntries resolves.
            uint64_t wg = EscapeWordEntries[(bits << 7) >> (64 - kEscapeWordBits)];
            if (e == 0) [[unlikely]] e = LongFoldedEntry(lookup, bits, &wg);
            const uint64_t notBits = ~bits;
            // Escaped values are replaced by their escapes below.
            int32_t y = static_cast<int32_t>(e >> 11);  // e < 2^16
            int32_t z = static_cast<int32_t>((e >> 6) & 31);
            // One prefix count waits for the entry: the entry's bits taken
            // (for y = z = 16 folded, y's escape too) end where the one
            // escape left starts: y's or z's of a codeword with one, z's of
            // a folded entry, none (mask 0) without. Each escape takes 2 *
            // ones + 5 bits; the word after the ones by two shifts. Any takes
            // that leave kEscapeTableBits of the 56 bits after the refill go
            // this way; all-ones bits count 64 and fail the check.
            {
                const uint64_t first = e & 63;
                const uint64_t rest = ShiftByLowBits(bits, e);
                const uint64_t ones = LeadingZeros64(ShiftByLowBits(notBits, e));
                const uint64_t t = IfFlag<0x8400>(e, 2 * ones + 5, uint64_t{0});
                if (first + t <= 56 - kEscapeTableBits) [[likely]] {
                    f.Bits = rest << t;
                    f.Avail -= static_cast<int64_t>(first + t);
                    // The prefix's closing 0 set to 1 above the count-bit
                    // word: 2^count + word in the top count + 1 bits.
                    const uint64_t v = WithTopBit(rest << (ones & 63)) >> ((59 - ones) & 63);
                    z = IfFlag<0x0400>(e, static_cast<int32_t>(v), z);
                    y = IfFlag<0x8000>(e, static_cast<int32_t>(v), y);
                    // A folded entry: y is its escape, the signs those of
                    // the 7-bit codeword.
                    UnfoldEscapeEntry(&e, &y, static_cast<int32_t>(wg >> 6));
                } else {
                    if (e >= kEscapeFoldedEntry) e = kEscapeEscapeEntry;  // both escapes from LongEscapes
                    f.Bits <<= e & 63;
                    f.Avail -= static_cast<int64_t>(e);
                    if (!LongEscapes(s, &f, e, limit, &y, &z)) [[unlikely]] {
                        PutEscapePair(bits, e, y, z, out);
                        out += 2;
                        break;  // handed over to the reader
                    }
                }
            }
#else
            if (e == 0) [[unlikely]] e = LongEscapeEntry(lookup, static_cast<uint32_t>(bits >> 32));
            // Escaped values (16) count 0 here: their escapes are added.
            int32_t y = static_cast<int32_t>((e >> 11) & 15);
            int32_t z = static_cast<int32_t>((e >> 6) & 15);
            f.Bits <<= e & 63;  // bits 5..4 of an entry are 0
            f.Avail -= static_cast<int64_t>(e);
            // A value of 16 sets bit 15 (y) or bit 10 (z) of the entry.
            if ((e & 0x8400) != 0) {
                // After the refill and at most 14 bits taken at least 42 bits
                // are left, so two escapes of up to 11 bits always fit and
                // leave more than kEscapeTableBits for the next entry. The
                // flags' masks select, so that which of the two is escaped
                // takes no branch; an unescaped value takes no bits.
                const uint32_t yMask = FlagMask(e, 15);
                const uint32_t zMask = FlagMask(e, 10);
                const uint64_t rest = f.Bits;
                const uint32_t wy = EscapeWordEntries[rest >> (64 - kEscapeWordBits)] & yMask;
                const uint64_t restZ = rest << (wy & 63);
                const uint32_t wz = EscapeWordEntries[restZ >> (64 - kEscapeWordBits)] & zMask;
                if (((wy | wz) & 0x8000) == 0) [[likely]] {
                    f.Bits = restZ << (wz & 63);
                    f.Avail -= static_cast<int64_t>(wy + wz);  // loose: the values are above bit 5
                    y += static_cast<int32_t>(wy >> 6);
                    z += static_cast<int32_t>(wz >> 6);
                } else if (!LongEscapes(s, &f, e, limit, &y, &z)) [[unlikely]] {
                    PutEscapePair(bits, e, y, z, out);
                    out += 2;
                    break;  // handed over to the reader
                }
            }
#endif
            PutEscapePair(bits, e, y, z, out);
            out += 2;
            if (out == end) break;
        }
        n = static_cast<int>(end - out);
        if (s->Buffered) {
            f.Avail = TrueAvail(f);
            s->F = f;
            if (n == 0) return;
            if (MoveToTail(s)) return EscapePairs(s, n, out);
            StopBuffer(s);
        }
    }
    for (; n > 0; n -= 2, out += 2) {
        CheckDirect(b);
        const uint32_t look = Look(b, 14);
        int32_t sym;
        const int len = HuffmanDecodeFast(lookup, look, &sym);
        const int signCount = (sym >> 12) & 3;
        Consume(b, len + signCount);
        int32_t y = (sym >> 6) & 63;
        int32_t z = sym & 63;
        // The escape words of y, then z, follow the sign bits.
        if (y == 16) {
            CheckDirect(b);
            y = ReadEscape(b);
        }
        if (z == 16) {
            CheckDirect(b);
            z = ReadEscape(b);
        }
        uint32_t signs = look << len;
        out[0] = ApplySign(y, &signs);
        out[1] = ApplySign(z, &signs);
    }
}

// One band of width n with section codebook cb at out. Codebooks 0 and
// 12..15 (reserved, noise, intensity) carry no spectral codewords. It fails,
// before reading anything, when the band does not fit before outEnd: an
// eight-short run whose max_sfb goes past the rate's bands can add up to
// more lines than the run buffer holds.
template <class Out>
int DecodeBand(SpectrumBits* b, int cb, int n, int32_t* out, const int32_t* outEnd, Out* o) {
    if (n <= 0) return 0;
    if (n > outEnd - out) return -1;
    if (cb >= 1 && cb <= 4) {
        QuadsOf(b, cb, n, out, o);
    } else if (cb >= 5 && cb <= 10) {
        PairsOf(b, cb, n, out, o);
    } else if (cb == ESC_HCB) {
        EscapePairs(b, n, out);
        if constexpr (Out::kConverts) o->ConvertBands(out, n);
    } else {
        ZeroFill(n, out);
    }
    return 0;
}

// The end of the run of codebook codebooks[sfb] that starts at band sfb
// (sfb < maxSfb): the first of the bands sfb + 1..maxSfb - 1 with another
// codebook, or maxSfb. Eight entries are compared at a time, so a run's end
// is one branch, not a test per band. Reads up to entry maxSfb + 6 (entries
// past maxSfb are stale, and cut off by the bound).
inline int RunEnd(const uint8_t* codebooks, int sfb, int maxSfb) {
    const uint64_t pattern = uint64_t{0x0101010101010101} * codebooks[sfb];
    int next = sfb + 1;
    while (next < maxSfb) {
        uint64_t w;
        std::memcpy(&w, codebooks + next, sizeof w);
        w ^= pattern;  // a nonzero byte: another codebook
        if (w != 0) {
            next += (std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w)) >> 3;
            break;
        }
        next += 8;
    }
    return next < maxSfb ? next : maxSfb;
}

// The decoders of a run of plain values of n > 0 lines at out within the
// spectrum, by section codebook (0..15), as DecodeBand's: one indirect call
// per run instead of its tests and the switch of QuadsOf or PairsOf.
using PlainRun = void (*)(SpectrumBits*, int, int32_t*);
void ZeroRun(SpectrumBits*, int n, int32_t* out) { ZeroFill(n, out); }
template <int Book>
void PlainQuads(SpectrumBits* s, int n, int32_t* out) {
    RawValues raw;
    Quads<Book>(s, n, out, &raw);
}
template <int Book>
void PlainPairs(SpectrumBits* s, int n, int32_t* out) {
    RawValues raw;
    Pairs<Book>(s, n, out, &raw);
}
constexpr PlainRun kPlainRuns[16] = {
    ZeroRun,       PlainQuads<1>, PlainQuads<2>, PlainQuads<3>, PlainQuads<4>, PlainPairs<5>,
    PlainPairs<6>, PlainPairs<7>, PlainPairs<8>, PlainPairs<9>, PlainPairs<10>, EscapePairs,
    ZeroRun,       ZeroRun,       ZeroRun,       ZeroRun};

}  // namespace

void ZeroFill(int n, int32_t* out) {
    // Long stretches (the lines above the last band, merged zero bands) go
    // to memset, whose wide stores beat the loop below.
    if (n >= 64) {
        std::memset(out, 0, sizeof(int32_t) * static_cast<size_t>(n));
        return;
    }
    for (; n > 0; n -= 4, out += 4) {
        out[0] = 0;
        out[1] = 0;
        out[2] = 0;
        out[3] = 0;
    }
}

int DecodeQuads(BitReader* reader, int codebook, int n, int32_t* out, const int32_t* outEnd) {
    if (codebook < 1 || codebook > 4) return -1;
    if (n > outEnd - out) return -1;
    SpectrumBits b;
    BeginSpectrum(reader, &b);
    RawValues raw;
    QuadsOf(&b, codebook, n, out, &raw);
    EndSpectrum(&b);
    return 0;
}

void DecodePairs(BitReader* reader, int codebook, int n, int32_t* out) {
    if (codebook < 5 || codebook > 10) return;
    SpectrumBits b;
    BeginSpectrum(reader, &b);
    RawValues raw;
    PairsOf(&b, codebook, n, out, &raw);
    EndSpectrum(&b);
}

void DecodeEscapePairs(BitReader* reader, int codebook, int n, int32_t* out) {
    if (codebook != ESC_HCB) return;
    SpectrumBits b;
    BeginSpectrum(reader, &b);
    EscapePairs(&b, n, out);
    EndSpectrum(&b);
}

int DecodeLongSpectrum(CoreState* core, BitReader* reader, int ch) {
    const int rate = core->SampleRateIndex;
    if (rate < 0 || rate > 11) return AAC_ERR_BAND_LIMIT;
    const IcsInfo* ics = ChannelIcs(core, ch);
    const int maxSfb = ics->max_sfb;
    const int start = SwbLongStart[rate];
    if (start + maxSfb > kSwbLongLast) return AAC_ERR_BAND_LIMIT;
    // max_sfb is not held to the rate's band count: bands past it take their
    // boundaries from the next rate's table, so b[] may step backwards.
    const int16_t* b = &SwbOffsetLong[start];
    const PulseData* pulse = &core->Pulse[ch];

    // Pulse positions, checked before anything is decoded: the start band may
    // lie anywhere up to 63 and four offsets of 31 may pass line 1023.
    int pulseLine[4] = {};
    const int pulses = pulse->pulse_data_present ? pulse->PulseCount : 0;
    if (pulses > 0) {
        if (pulses > 4 || start + pulse->pulse_start_sfb > kSwbLongLast) return AAC_ERR_ELEMENT;
        int k = b[pulse->pulse_start_sfb];
        for (int i = 0; i < pulses; ++i) {
            k += pulse->pulse_offset[i];
            if (k > kSpectrumLines - 1) return AAC_ERR_ELEMENT;
            pulseLine[i] = k;
        }
    }

    int32_t* coef = core->SpecCoef[ch];
    const int32_t* end = coef + kSpectrumLines;
    const uint8_t* codebooks = core->SectionCodebook[ch];
    SpectrumBits bits;
    BeginSpectrum(reader, &bits);
    RawValues raw;
    // Within the rate's own bands b[] ascends: a run of one codebook is a
    // run of entries alone.
    const bool ascending = maxSfb <= NumSwbLong[rate];
    for (int sfb = 0; sfb < maxSfb;) {
        // All of b[] lies in 0..1024; a negative width decodes nothing. Bands
        // of one codebook that follow each other line by line are decoded
        // as one run (the codewords simply follow each other).
        const int cb = codebooks[sfb];
        int next = sfb + 1;
        if (ascending) {
            // Every width is positive and every band ends within the spectrum.
            next = RunEnd(codebooks, sfb, maxSfb);
            kPlainRuns[cb & 15](&bits, b[next] - b[sfb], coef + b[sfb]);
            sfb = next;
            continue;
        }
        if (b[next] >= b[sfb]) {
            while (next < maxSfb && codebooks[next] == cb && b[next + 1] >= b[next]) ++next;
        }
        DecodeBand(&bits, cb, b[next] - b[sfb], coef + b[sfb], end, &raw);
        sfb = next;
    }
    EndSpectrum(&bits);
    ZeroFill(kSpectrumLines - b[maxSfb], coef + b[maxSfb]);

    // Values are at most 2^30 in magnitude, so four amplitudes of 15 fit.
    for (int i = 0; i < pulses; ++i) {
        int32_t& x = coef[pulseLine[i]];
        x = x > 0 ? x + pulse->pulse_amp[i] : x - pulse->pulse_amp[i];
    }
    return 0;
}

namespace {

// The values of bands sfb..next-1 of a group of several windows, decoded
// into run in bitstream order (band by band, window by window within a
// band), to their windows from groupStart on.
void RunToWindows(const int32_t* __restrict from, const int16_t* b, int sfb, int next, int windows,
                  int32_t* __restrict groupStart) {
    for (int k = sfb; k < next; ++k) {
        const int width = b[k + 1] - b[k];
        if (width <= 0) continue;
        for (int w = 0; w < windows; ++w, from += width) {
            int32_t* to = groupStart + kShortLines * w + b[k];
            for (int i = 0; i < width; i += 4) {
                to[i] = from[i];
                to[i + 1] = from[i + 1];
                to[i + 2] = from[i + 2];
                to[i + 3] = from[i + 3];
            }
        }
    }
}

// Clears a channel's 1024 lines. The BMI build runs only at SIMD_AVX2 and
// above, so it clears by 32-byte stores: for 4 KiB they beat the string
// store that memset of a constant size becomes.
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
[[gnu::target("avx2")]] void ClearChannel(int32_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < kSpectrumLines; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 24), zero);
    }
}
#else
void ClearChannel(int32_t* out) { std::memset(out, 0, sizeof(int32_t) * kSpectrumLines); }
#endif

// The converting decoders of a run of n > 0 lines of section codebook 1..11
// (codebook 0 starts no run), as DecodeBand's: one indirect call per run instead of
// its tests and the switch of QuadsOf or PairsOf, of which the codebook of
// the run before tells little.
using ConvertedRun = void (*)(SpectrumBits*, int, int32_t*, ConvertedValues*);
void ConvertedEscapes(SpectrumBits* s, int n, int32_t* out, ConvertedValues* o) {
    EscapePairs(s, n, out);
    o->ConvertBands(out, n);
}
constexpr ConvertedRun kConvertedRuns[ESC_HCB + 1] = {
    nullptr,
    Quads<1, ConvertedValues>, Quads<2, ConvertedValues>, Quads<3, ConvertedValues>, Quads<4, ConvertedValues>,
    Pairs<5, ConvertedValues>, Pairs<6, ConvertedValues>, Pairs<7, ConvertedValues>, Pairs<8, ConvertedValues>,
    Pairs<9, ConvertedValues>, Pairs<10, ConvertedValues>, ConvertedEscapes};

// A run of bands sfb First..Next-1 of one spectrum codebook in a group of
// Windows windows: its lines over all the windows, from Dest (the first
// band's first line in the group's first window) on.
struct ShortRun {
    int32_t* Dest;
    int32_t Lines;
    uint8_t Codebook;
    uint8_t First;
    uint8_t Next;
    uint8_t Windows;
};

// The walk of the fused short path: where the next segment and run go,
// the OR of the spectrum bands' scale factors (checked once, after the
// walk) and the noise and intensity flags.
struct ShortWalk {
    DequantSegment* Segment;
    ShortRun* Run;
    uint64_t* Slot;  // book 1 runs of the BMI build (QuadSlots), else unused
    int Scales;
    int Noise;
    int Intensity;
};

// One window group: its codebooks and scale factors, the rate's band
// boundaries, the rows of the converter, its first line, its band count and
// the ends of its runs (RunEnds).
struct ShortGroup {
    const uint8_t* Codebooks;
    const int16_t* ScaleFactors;
    const int16_t* B;
    const uint64_t (*Rows)[32];
    int32_t* Start;
    int MaxSfb;
    uint32_t Ends;
};

// The ends of a group's runs of one codebook: bit k set where band k
// (k < maxSfb <= 15) is the last of its run, band maxSfb - 1 always. The
// walk takes the runs from it one by one, a step of two instructions (the
// lowest bit's index, the bit cleared) instead of a search from each run's
// first band that the next run waits for. The BMI build compares the 16
// entries from the group's first band with those one on at once where 17
// entries lie within the record (entries past maxSfb are stale, and cut off).
inline uint32_t RunEnds(const uint8_t* codebooks, int maxSfb, bool wide) {
    const uint32_t bands = (1u << maxSfb) - 1;
    uint32_t ends = (1u << maxSfb) >> 1;
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
    if (wide) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codebooks));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codebooks + 1));
        const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, after)));
        return ends | (~same & bands);
    }
#else
    static_cast<void>(wide);
    static_cast<void>(bands);
#endif
    for (int k = 0; k + 1 < maxSfb; ++k) ends |= static_cast<uint32_t>(codebooks[k] != codebooks[k + 1]) << k;
    return ends;
}

// The segment records of a band's windows. The BMI build on x86-64
// (little-endian, 8-byte pointers: the records' layout below) writes the
// row, lines and scale factor they share as one 16-byte store per window: a
// band of a group of three windows takes six stores instead of twelve.
#if defined(FIXAAC_SPECTRAL_BMI_BUILD) && defined(__x86_64__)
using SegmentHead = __m128i;
inline SegmentHead MakeSegmentHead(const uint64_t* row, int lines, int sf) {
    const uint64_t counts = static_cast<uint32_t>(lines) | uint64_t{static_cast<uint16_t>(sf)} << 32;
    return _mm_set_epi64x(static_cast<int64_t>(counts), static_cast<int64_t>(reinterpret_cast<uintptr_t>(row)));
}
inline void PutSegment(DequantSegment* to, SegmentHead head, int32_t* dest) {
    static_assert(offsetof(DequantSegment, Row) == 0 && offsetof(DequantSegment, Lines) == 8 &&
                  offsetof(DequantSegment, Sf) == 12 && offsetof(DequantSegment, Dest) == 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
    to->Dest = dest;
}
// The run's four bytes (codebook, first band, next band, windows) as one
// 32-bit store.
inline void PutRun(ShortRun* to, int32_t* dest, int lines, int cb, int first, int next, int windows) {
    static_assert(offsetof(ShortRun, Codebook) == 12 && offsetof(ShortRun, Windows) == 15);
    const uint32_t bytes = static_cast<uint32_t>(cb | first << 8 | windows << 24) | static_cast<uint32_t>(next) << 16;
    to->Dest = dest;
    to->Lines = lines;
    std::memcpy(&to->Codebook, &bytes, sizeof bytes);
}
#else
inline void PutRun(ShortRun* to, int32_t* dest, int lines, int cb, int first, int next, int windows) {
    *to = {dest, lines, static_cast<uint8_t>(cb), static_cast<uint8_t>(first), static_cast<uint8_t>(next),
           static_cast<uint8_t>(windows)};
}
struct SegmentHead {
    const uint64_t* Row;
    int Lines;
    int Sf;
};
inline SegmentHead MakeSegmentHead(const uint64_t* row, int lines, int sf) { return {row, lines, sf}; }
inline void PutSegment(DequantSegment* to, SegmentHead head, int32_t* dest) {
    *to = {head.Row, head.Lines, static_cast<int16_t>(head.Sf), dest};
}
#endif

#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
// Book 1 runs of a converting eight-short channel take no segments: the
// group walk lays out one slot per quad instead, in decoding order (band by
// band, window by window within a band): the quad's first line as an offset
// from the run's first line in the low word, and the coefficient of q = 1 in
// its band's row (Row[1]'s low word, as the row holds it) in the high
// word. The decoding loop then steps over zero quads by an add and finds
// each other quad's place by one load, with no segment to step (runs of book
// 1 cross a band every 1..4 quads). A band window's slots are written two at
// a time, four where the band has at most 4 quads, so up to three slots past
// the run's last may be written (the next run's slots overwrite them).
template <int Windows>
inline uint64_t* PutQuadSlots(uint64_t* slot, const int16_t* b, int first, int next, const int16_t* scaleFactors,
                              const uint64_t (*rows)[32], int* scales) {
    for (int k = first; k < next; ++k) {
        const int sf = scaleFactors[k];
        *scales |= sf;
        const uint32_t one = static_cast<uint32_t>(rows[sf & 0xff][17]);  // Row[1] of the band
        const int quads = (b[k + 1] - b[k]) >> 2;
        const uint64_t head = uint64_t{one} << 32 | static_cast<uint32_t>(b[k] - b[first]);
        const __m128i low = _mm_add_epi64(_mm_set1_epi64x(static_cast<int64_t>(head)), _mm_set_epi64x(4, 0));
        const __m128i high = _mm_add_epi64(low, _mm_set1_epi64x(8));
        const __m128i window = _mm_set1_epi64x(kShortLines);
        if (quads <= 4) [[likely]] {  // every band at 32 kHz and above but the last at 32 kHz
            __m128i at = low, at2 = high;
            for (int w = 0; w < Windows; ++w) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(slot), at);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + 2), at2);
                at = _mm_add_epi64(at, window);
                at2 = _mm_add_epi64(at2, window);
                slot += quads;
            }
        } else {
            for (int w = 0; w < Windows; ++w) {
                const __m128i at = _mm_add_epi64(low, _mm_set1_epi64x(int64_t{kShortLines} * w));
                for (int j = 0; j < quads; j += 2)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + j), _mm_add_epi64(at, _mm_set1_epi64x(4 * j)));
                slot += quads;
            }
        }
    }
    return slot;
}

// The coefficients of one quad of book 1 (q in lanes, -1..1) at its slot:
// the coefficient of q = 1 with q's sign (psignd, which gives the zeros);
// the magnitudes ORed into *acc.
inline void StoreSlotQuad(__m128i q, uint64_t slot, int32_t* base, __m128i* acc) {
#if defined(__x86_64__)
    const __m128i word = _mm_cvtsi64_si128(static_cast<int64_t>(slot));
#else
    const __m128i word = _mm_set_epi64x(0, static_cast<int64_t>(slot));  // no 64-bit movq from a register
#endif
    const __m128i one = _mm_shuffle_epi32(word, 0x55);
    const __m128i values = _mm_sign_epi32(one, q);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(base + static_cast<uint32_t>(slot)), values);
    *acc = _mm_or_si128(*acc, _mm_abs_epi32(values));  // magnitudes below 2^31
}

// A book 1 run of nq quads at base through its slots (PutQuadSlots), the
// zero quads skipped (the channel is cleared): the loop of
// ZeroRunQuadsFromBuffer with a quad index in place of the segments.
void QuadSlots(SpectrumBits* s, int nq, int32_t* base, const uint64_t* slots, __m128i* acc) {
    constexpr int kCap = kZeroRunCap<1>;
    constexpr int kBits = kValueTableBits[0];
    int pos = 0;
    __m128i a = *acc;
    while (StartBuffer(s)) {
        const uint8_t* limit = s->Limit;
        BitBuffer f = s->F;
        while (f.Next <= limit) {
            RefillLoose(&f);
            for (int k = 0; k < 2; ++k) {
                // As in ZeroRunQuadsFromBuffer: the planted bit bounds the
                // count at kCap and at the quads left.
                const int left = nq - pos;
                const int cap = left < kCap ? left : kCap;
                const int run = __builtin_clzll(f.Bits | (uint64_t{1} << (63 - cap)));
                f.Bits <<= run;
                f.Avail -= run;
                pos += run;
                if (pos == nq) break;
                const uint64_t e = SpectrumValues[0][f.Bits >> (64 - kBits)];
                uint64_t step = e;  // the bits taken in bits 5..0
                __m128i q;
                if (e != 0) [[likely]] {
                    int32_t row;
                    std::memcpy(&row, QuadValueRows[e >> 6], sizeof row);
                    q = _mm_cvtepi8_epi32(_mm_cvtsi32_si128(row));
                } else {
                    int32_t v[4];
                    step = static_cast<uint64_t>(
                        QuadCodeword(&SpectrumLookup[0], false, static_cast<uint32_t>(f.Bits >> 32), v));
                    q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
                }
                StoreSlotQuad(q, slots[pos], base, &a);
                f.Bits <<= step & 63;
                f.Avail -= static_cast<int64_t>(step);
                if (++pos == nq) break;
            }
            if (pos == nq) break;
        }
        f.Avail = TrueAvail(f);
        s->F = f;
        if (pos == nq) {
            *acc = a;
            return;
        }
        if (!MoveToTail(s)) {
            StopBuffer(s);
            break;
        }
    }
    DirectBits* b = &s->D;
    EndDirect(b);
    const HuffmanLookup* lookup = &SpectrumLookup[0];
    const int m = lookup->Book->MaxCodeLength;
    for (; pos < nq; ++pos) {
        const uint32_t look = PeekBits(b->Reader, static_cast<uint32_t>(m + 4)) << (28 - m);
        int32_t v[4];
        SkipBits(b->Reader, static_cast<uint32_t>(QuadCodeword(lookup, false, look, v)));
        StoreSlotQuad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)), slots[pos], base, &a);
    }
    *acc = a;
}
#endif

// The runs and segments of a group of Windows windows, in decoding order
// (quads and pairs: one segment per band and window; codebook 11: one per
// band over the group's windows, which go through the run buffer). Not
// vectorized: GCC turned the band loop into 5 KiB of shuffles for a few
// bands per run (clang, which knows no optimize attribute, keeps its own
// choice).
#if defined(__GNUC__) && !defined(__clang__)
#define FIXAAC_WALK_GROUP [[gnu::noinline, gnu::optimize("no-tree-vectorize")]]
#else
#define FIXAAC_WALK_GROUP [[gnu::noinline]]
#endif
// The group's fields are taken into locals and the lists written through
// restrict pointers: the stores of the records (pointers and 32-bit counts,
// as in ShortGroup) would otherwise make GCC reload g's fields after each
// one. The noise and intensity flags (bands of a rare kind) are ORed into
// *walk where they occur, which keeps them out of the loop's registers.
template <int Windows>
FIXAAC_WALK_GROUP void WalkGroup(const ShortGroup& g, ShortWalk* walk) {
    const uint8_t* const codebooks = g.Codebooks;
    const int16_t* const scaleFactors = g.ScaleFactors;
    const int16_t* const b = g.B;
    const uint64_t(*const rows)[32] = g.Rows;
    int32_t* const start = g.Start;
    DequantSegment* __restrict segment = walk->Segment;
    ShortRun* __restrict run = walk->Run;
    [[maybe_unused]] uint64_t* __restrict slot = walk->Slot;
    int scales = walk->Scales;
    int sfb = 0;
    for (uint32_t ends = g.Ends; ends != 0;) {
        const int next = std::countr_zero(ends) + 1;
        ends &= ends - 1;
        const int cb = codebooks[sfb];
        if (cb >= 1 && cb <= ESC_HCB) [[likely]] {
            // Within the rate's bands the boundaries ascend.
            PutRun(run++, start + b[sfb], (b[next] - b[sfb]) * Windows, cb, sfb, next, Windows);
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
            if (cb == 1) {
                slot = PutQuadSlots<Windows>(slot, b, sfb, next, scaleFactors, rows, &scales);
                sfb = next;
                continue;
            }
#endif
            for (int k = sfb; k < next; ++k) {
                const int sf = scaleFactors[k];
                scales |= sf;
                const uint64_t* row = rows[sf & 0xff] + 16;
                const int width = b[k + 1] - b[k];
                int32_t* dest = start + b[k];
                if (Windows == 1) {
                    *segment++ = {row, width, static_cast<int16_t>(sf), dest};
                } else if (cb == ESC_HCB) {
                    *segment++ = {row, width * Windows, static_cast<int16_t>(sf), dest};
                } else {
                    const SegmentHead head = MakeSegmentHead(row, width, sf);
                    for (int w = 0; w < Windows; ++w) PutSegment(segment + w, head, dest + 128 * w);
                    segment += Windows;
                }
            }
        } else {
            walk->Noise |= cb == NOISE_HCB ? 1 : 0;
            walk->Intensity |= cb == INTENSITY_HCB2 || cb == INTENSITY_HCB ? 1 : 0;
        }
        sfb = next;
    }
    walk->Segment = segment;
    walk->Run = run;
    walk->Slot = slot;
    walk->Scales = scales;
}

template <class Out>
int ShortSpectrum(CoreState* core, BitReader* reader, int ch, Out* o) {
    const int rate = core->SampleRateIndex;
    if (rate < 0 || rate > 11) return -1;
    const IcsInfo* ics = ChannelIcs(core, ch);
    const int maxSfb = ics->max_sfb;
    const int start = SwbShortStart[rate];
    // A 4-bit max_sfb never passes the table (start + 15 <= 75); the record
    // might still hold a long-window value.
    if (start + maxSfb > kSwbShortLast) return -1;
    const int groups = ics->num_window_groups;
    if (groups > 8) return -1;
    int windows = 0;
    for (int g = 0; g < groups; ++g) windows += ics->window_group_length[g];
    if (windows > 8 || groups * maxSfb > kMaxBandEntries) return -1;

    // Past the rate's own bands b[] may step backwards (the next table
    // starts at 0); every entry lies in 0..128.
    const int16_t* b = &SwbOffsetShort[start];
    int32_t* coef = core->SpecCoef[ch];
    const int32_t* end = coef + kSpectrumLines;
    const uint8_t* codebook = core->SectionCodebook[ch];
    int base = 0;  // first entry of the group's first window
    SpectrumBits bits;
    BeginSpectrum(reader, &bits);
    // The codewords of a run of bands with one spectrum codebook follow each
    // other in bitstream order (band by band, window by window within a
    // band): the run is decoded in one call, into place where the group has
    // one window and the bands follow each other line by line, else into
    // the run buffer and from there to the windows.
    int32_t run[kSpectrumLines];
    for (int g = 0; g < groups; ++g) {
        const int windowsInGroup = ics->window_group_length[g];
        for (int sfb = 0; sfb < maxSfb;) {
            const int cb = codebook[sfb];
            int next = sfb + 1;
            while (next < maxSfb && codebook[next] == cb) ++next;
            if (cb >= 1 && cb <= ESC_HCB) {
                int lines = 0;
                bool ascending = true;
                for (int k = sfb; k < next; ++k) {
                    const int width = b[k + 1] - b[k];
                    ascending = ascending && width >= 0;
                    if (width > 0) lines += width * windowsInGroup;
                }
                if (windowsInGroup == 1 && ascending) {
                    if (DecodeBand(&bits, cb, lines, coef + base + b[sfb], end, o) != 0) {
                        EndSpectrum(&bits);
                        return -1;
                    }
                } else if (Out::kConverts && cb != ESC_HCB) {
                    // Straight into the windows: the segments step from one
                    // window's band to the next (the layout was checked).
                    int32_t* first = coef + base + b[sfb];
                    DecodeBand(&bits, cb, lines, first, first + lines, o);
                } else {
                    // At most 8 windows of 128 lines of bands within the
                    // rate's table; bands read past it (max_sfb too large)
                    // may add more, and the channel fails.
                    if (DecodeBand(&bits, cb, lines, run, run + kSpectrumLines, o) != 0) {
                        EndSpectrum(&bits);
                        return -1;
                    }
                    RunToWindows(run, b, sfb, next, windowsInGroup, coef + base);
                }
            } else {
                for (int k = sfb; k < next; ++k) {
                    const int width = b[k + 1] - b[k];
                    for (int w = 0; w < windowsInGroup; ++w)
                        DecodeBand(&bits, cb, width, coef + base + kShortLines * w + b[k], end, o);
                }
            }
            sfb = next;
        }
        codebook += maxSfb;
        for (int w = 0; w < windowsInGroup; ++w) {
            ZeroFill(kShortLines - b[maxSfb], coef + base + kShortLines * w + b[maxSfb]);
        }
        base += kShortLines * windowsInGroup;
    }
    EndSpectrum(&bits);
    return 0;
}

}  // namespace

int DecodeShortSpectrum(CoreState* core, BitReader* reader, int ch) {
    RawValues raw;
    return ShortSpectrum(core, reader, ch, &raw);
}

int DecodeShortSpectrumConverted(CoreState* core, BitReader* reader, int ch, const FusedDequant& iq,
                                 bool* converted) {
    *converted = false;
    const IcsInfo* ics = ChannelIcs(core, ch);
    RawValues raw;
    // Converted only where the walk of inverse quantization meets every line
    // once, in the order decoded: bands within the rate's own table (past it
    // the boundaries step back and the last one clears whole windows), a
    // grouping that the decoding accepts, and the scale factor of every
    // spectrum band within the rows of the table. Anything else is decoded
    // as quantized values for InverseQuantizeChannel.
    const int rate = core->SampleRateIndex;
    if (rate < 0 || rate > 11 || ics->window_sequence != EIGHT_SHORT_SEQUENCE)
        return ShortSpectrum(core, reader, ch, &raw);
    const int maxSfb = ics->max_sfb;
    const int groups = ics->num_window_groups;
    if (maxSfb > NumSwbShort[rate] || groups > 8 || groups * maxSfb > kMaxBandEntries)
        return ShortSpectrum(core, reader, ch, &raw);
    int windows = 0;
    for (int g = 0; g < groups; ++g) windows += ics->window_group_length[g];
    if (windows > 8) return ShortSpectrum(core, reader, ch, &raw);

    // The segments in decoding order, one per spectrum band, the runs of
    // bands of one spectrum codebook within a group (decoded by one call
    // each, as ShortSpectrum decodes them), and the flags of the noise and
    // intensity bands; the runs are then all that is left to decode,
    // without a second walk over the bands.
    const int16_t* b = &SwbOffsetShort[SwbShortStart[rate]];
    // At most one segment per band and window, 15 x 8 = kMaxBandEntries, and
    // one past the last.
    DequantSegment segments[kMaxBandEntries + 1];
    ShortRun runs[kMaxBandEntries];
    // One per quad of the book 1 runs (at most 1024 lines) and three past the
    // last, which PutQuadSlots may write.
    uint64_t slots[kSpectrumLines / 4 + 3];
    ShortWalk walk{segments, runs, slots, 0, 0, 0};
    int32_t* groupStart = core->SpecCoef[ch];
    // Cleared at once (the lines without codewords, and those of the zero
    // runs, which ConvertedValues then only skips).
    ClearChannel(groupStart);
    for (int g = 0, i = 0; g < groups; groupStart += 128 * ics->window_group_length[g], i += maxSfb, ++g) {
        const uint8_t* codebooks = core->SectionCodebook[ch] + i;
        const ShortGroup group{codebooks,  core->ScaleFactor[ch] + i, b, iq.Rows, groupStart, maxSfb,
                               RunEnds(codebooks, maxSfb, i + 17 <= kMaxBandEntries)};
        // The window count as a constant: the window records unrolled
        // (groups of 1..3 windows are nearly all there is).
        switch (ics->window_group_length[g]) {
            case 1: WalkGroup<1>(group, &walk); break;
            case 2: WalkGroup<2>(group, &walk); break;
            case 3: WalkGroup<3>(group, &walk); break;
            case 4: WalkGroup<4>(group, &walk); break;
            case 5: WalkGroup<5>(group, &walk); break;
            case 6: WalkGroup<6>(group, &walk); break;
            case 7: WalkGroup<7>(group, &walk); break;
            case 8: WalkGroup<8>(group, &walk); break;
            default: return ShortSpectrum(core, reader, ch, &raw);
        }
    }
    // A scale factor of a spectrum band outside 0..255 sets a bit above 7
    // (negative ones all of them); its row was read as that of sf & 255
    // and is not used.
    if ((walk.Scales & ~0xff) != 0) return ShortSpectrum(core, reader, ch, &raw);
    const int count = static_cast<int>(walk.Segment - segments);
    const int runCount = static_cast<int>(walk.Run - runs);
    const int noise = walk.Noise;
    const int intensity = walk.Intensity;
    segments[count] = {iq.Rows[0] + 16, 0, 0, nullptr};  // past the last band: never filled

    ConvertedValues o{segments[0].Row, segments[0].Lines, segments + 1, 0, iq.Band, iq.Bands};
    SpectrumBits bits;
    BeginSpectrum(reader, &bits);
    int32_t run[kSpectrumLines];  // codebook 11 runs of a group of several windows
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
    const uint64_t* slot = slots;
    __m128i magnitudes = _mm_setzero_si128();  // of the book 1 runs
#endif
    for (int r = 0; r < runCount; ++r) {
        const ShortRun& x = runs[r];
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
        if (x.Codebook == 1) {
            QuadSlots(&bits, x.Lines >> 2, x.Dest, slot, &magnitudes);
            slot += x.Lines >> 2;
            continue;
        }
#endif
        if (x.Codebook == ESC_HCB && x.Windows > 1) {
            // At most 8 windows of 128 lines: the buffer holds them.
            ConvertedEscapes(&bits, x.Lines, run, &o);
            RunToWindows(run, b, x.First, x.Next, x.Windows, x.Dest - b[x.First]);
        } else {
            // Straight into the windows: the segments step from one
            // window's band to the next (the layout was checked). Every
            // run has lines and its own destination, so no test of either.
            kConvertedRuns[x.Codebook](&bits, x.Lines, x.Dest, &o);
        }
    }
    EndSpectrum(&bits);
#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
    o.Or |= VectorConvertedQuads{o, magnitudes}.Finish().Or;
#endif
    core->NoisePresent[ch] = noise;
    core->IntensityPresent[ch] = intensity;
    core->Headroom[ch] = CountLeadingZeros(static_cast<uint32_t>(o.Or >> 32)) - 1;
    *converted = true;
    return 0;
}

}  // namespace FIXAAC_SPECTRAL_BUILD
}  // namespace fixaac

#if defined(FIXAAC_SPECTRAL_BMI_BUILD)
FIXAAC_BMI_END
#else
namespace fixaac {

#if FIXAAC_HAVE_AVX2_CODE
namespace spectral_bmi {
FIXAAC_SPECTRAL_ENTRY_POINTS
}  // namespace spectral_bmi
#define FIXAAC_SPECTRAL_PICK(level, call) (UseAvx2(level) ? spectral_bmi::call : spectral_plain::call)
#else
#define FIXAAC_SPECTRAL_PICK(level, call) (static_cast<void>(level), spectral_plain::call)
#endif

void ZeroFill(int n, int32_t* out) { spectral_plain::ZeroFill(n, out); }

int DecodeQuads(BitReader* reader, int codebook, int n, int32_t* out, const int32_t* outEnd, int32_t simdLevel) {
    return FIXAAC_SPECTRAL_PICK(simdLevel, DecodeQuads(reader, codebook, n, out, outEnd));
}

void DecodePairs(BitReader* reader, int codebook, int n, int32_t* out, int32_t simdLevel) {
    FIXAAC_SPECTRAL_PICK(simdLevel, DecodePairs(reader, codebook, n, out));
}

void DecodeEscapePairs(BitReader* reader, int codebook, int n, int32_t* out, int32_t simdLevel) {
    FIXAAC_SPECTRAL_PICK(simdLevel, DecodeEscapePairs(reader, codebook, n, out));
}

int DecodeLongSpectrum(CoreState* core, BitReader* reader, int ch) {
    return FIXAAC_SPECTRAL_PICK(core->SimdLevel, DecodeLongSpectrum(core, reader, ch));
}

int DecodeShortSpectrum(CoreState* core, BitReader* reader, int ch) {
    return FIXAAC_SPECTRAL_PICK(core->SimdLevel, DecodeShortSpectrum(core, reader, ch));
}

int DecodeShortSpectrumConverted(CoreState* core, BitReader* reader, int ch, const FusedDequant& iq,
                                 bool* converted) {
    return FIXAAC_SPECTRAL_PICK(core->SimdLevel, DecodeShortSpectrumConverted(core, reader, ch, iq, converted));
}

}  // namespace fixaac
#endif
