// Hand-made ADIF headers with program_config_elements for tests.
#ifndef FIXAAC_TESTS_SUPPORT_ADIF_BUILDER_H
#define FIXAAC_TESTS_SUPPORT_ADIF_BUILDER_H

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"

namespace adif {

// An ADIF header with the given PCEs (each written by the callback).
struct PceSpec {
    // Front, Side, Back and Cc are element counts for 4-bit fields, so at most 15; Lfe has 2 bits,
    // so at most 3. The first FrontCpe front elements get the pair flag, the other elements do
    // not.
    int ObjectType = 1, RateIndex = 4, Front = 0, FrontCpe = 0, Side = 0, Back = 0, Lfe = 0, Cc = 0;
    int Comment = 0;
};

inline void PutPce(BitWriter* w, const PceSpec& p) {
    w->Put(0, 4);
    w->Put(static_cast<uint32_t>(p.ObjectType), 2);
    w->Put(static_cast<uint32_t>(p.RateIndex), 4);
    w->Put(static_cast<uint32_t>(p.Front), 4);
    w->Put(static_cast<uint32_t>(p.Side), 4);
    w->Put(static_cast<uint32_t>(p.Back), 4);
    w->Put(static_cast<uint32_t>(p.Lfe), 2);
    w->Put(0, 3);
    w->Put(static_cast<uint32_t>(p.Cc), 4);
    w->Put(0, 1);
    w->Put(1, 1);  // stereo mixdown present
    w->Put(5, 4);
    w->Put(1, 1);  // matrix mixdown present
    w->Put(2, 2);
    w->Put(1, 1);
    for (int i = 0; i < p.Front; ++i) { w->Put(i < p.FrontCpe ? 1 : 0, 1); w->Put(0, 4); }
    for (int i = 0; i < p.Side; ++i) { w->Put(0, 1); w->Put(0, 4); }
    for (int i = 0; i < p.Back; ++i) { w->Put(0, 1); w->Put(0, 4); }
    for (int i = 0; i < p.Lfe; ++i) w->Put(0, 4);
    for (int i = 0; i < p.Cc; ++i) { w->Put(0, 1); w->Put(0, 4); }
    // The padding is counted from the writer's first byte, so the whole header has to go through
    // one writer, as AdifHeader does.
    w->Align();
    w->Put(static_cast<uint32_t>(p.Comment), 8);
    for (int i = 0; i < p.Comment; ++i) w->Put('c', 8);
}

inline std::vector<uint8_t> AdifHeader(const std::vector<PceSpec>& pces, bool copyright = false) {
    BitWriter w;
    for (char c : {'A', 'D', 'I', 'F'}) w.Put(static_cast<uint32_t>(c), 8);
    w.Put(copyright ? 1 : 0, 1);
    if (copyright) for (int i = 0; i < 9; ++i) w.Put(0x30 + static_cast<uint32_t>(i), 8);
    w.Put(0, 2);       // original_copy, home
    w.Put(0, 1);       // bitstream_type: constant rate
    w.Put(128000, 23);
    // The field holds the count less one, so pces must hold 1 to 16 entries; two PCEs are written
    // as 1.
    w.Put(static_cast<uint32_t>(pces.size() - 1), 4);
    for (const PceSpec& p : pces) {
        // These 20 bits stand before each PCE only because bitstream_type is 0 above; a
        // variable-rate header has no such field.
        w.Put(0x1234, 20);
        PutPce(&w, p);
    }
    w.Align();
    return w.Bytes;
}

}  // namespace adif

#endif  // FIXAAC_TESTS_SUPPORT_ADIF_BUILDER_H
