// Where the handle's three blocks come from. The library's own definition
// uses the process heap; the tests link a definition that counts calls and
// fails on request.
#ifndef FIXAAC_API_HEAP_H
#define FIXAAC_API_HEAP_H

#include <cstddef>

namespace fixaac {

void* HeapObtain(size_t bytes);  // null on failure
void HeapRelease(void* block);   // null is ignored

}  // namespace fixaac

#endif  // FIXAAC_API_HEAP_H
