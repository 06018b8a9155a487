// The allocator the tests link in place of the process heap: it counts what
// is obtained and released and can be told to fail the n-th request.
#ifndef FIXAAC_TESTS_SUPPORT_TEST_HEAP_H
#define FIXAAC_TESTS_SUPPORT_TEST_HEAP_H

#include <cstddef>

namespace testheap {

struct Counts {
    long Obtained;    // successful requests
    long Released;    // non-null releases
    long Live;        // Obtained - Released
    long Refused;     // requests failed on purpose
};

Counts Get();
void ResetCounts();
// Fail the request with this 1-based number counted from now; 0 fails none.
void FailRequest(long n);

}  // namespace testheap

#endif  // FIXAAC_TESTS_SUPPORT_TEST_HEAP_H
