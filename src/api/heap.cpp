/*
 * Serves aligned, uncleared blocks from the process heap.
 */
#include "api/heap.h"

#include <cstdlib>

namespace fixaac {

// A request for 100 bytes obtains 128.
void* HeapObtain(size_t bytes) { return std::aligned_alloc(kHeapAlign, HeapBlockBytes(bytes)); }
void HeapRelease(void* block) { std::free(block); }

}  // namespace fixaac
