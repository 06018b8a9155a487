// Where the handle's three blocks come from. The library's own definition
// uses the process heap; the tests link a definition that counts calls and
// fails on request. Blocks start on a kHeapAlign boundary, which the
// 64-byte vector rows of the work area rely on (an access across two cache
// lines costs two).
#ifndef FIXAAC_API_HEAP_H
#define FIXAAC_API_HEAP_H

#include <cstddef>

namespace fixaac {

inline constexpr size_t kHeapAlign = 64;
// bytes rounded up to a whole number of kHeapAlign units, as aligned_alloc
// takes them.
inline constexpr size_t HeapBlockBytes(size_t bytes) { return (bytes + kHeapAlign - 1) / kHeapAlign * kHeapAlign; }

void* HeapObtain(size_t bytes);  // null on failure
void HeapRelease(void* block);   // null is ignored

}  // namespace fixaac

#endif  // FIXAAC_API_HEAP_H
