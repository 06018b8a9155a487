#include "api/heap.h"

#include <cstdlib>

namespace fixaac {

void* HeapObtain(size_t bytes) { return std::malloc(bytes); }
void HeapRelease(void* block) { std::free(block); }

}  // namespace fixaac
