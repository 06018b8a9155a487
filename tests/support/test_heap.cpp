/*
 * Implements fixaac's HeapObtain and HeapRelease over aligned_alloc and free, with atomic counters
 * that the testheap functions read, clear and arm.
 */
#include "support/test_heap.h"

#include <atomic>
#include <cstdlib>

#include "api/heap.h"

namespace {
std::atomic<long> g_obtained{0}, g_released{0}, g_refused{0}, g_requests{0}, g_failAt{0};
}

namespace fixaac {

void* HeapObtain(size_t bytes) {
    const long n = ++g_requests;
    // After FailRequest(3) only the third request returns null; the fourth reaches the allocator
    // again.
    if (g_failAt != 0 && n == g_failAt) {
        ++g_refused;
        return nullptr;
    }
    void* p = std::aligned_alloc(fixaac::kHeapAlign, fixaac::HeapBlockBytes(bytes));
    if (p != nullptr) ++g_obtained;
    return p;
}

void HeapRelease(void* block) {
    if (block == nullptr) return;
    ++g_released;
    std::free(block);
}

}  // namespace fixaac

namespace testheap {

Counts Get() {
    return {g_obtained.load(), g_released.load(), g_obtained.load() - g_released.load(),
            g_refused.load()};
}

void ResetCounts() {
    // Reset with no block outstanding: releasing an earlier one afterwards drives Live to -1.
    g_obtained = 0;
    g_released = 0;
    g_refused = 0;
    g_requests = 0;
    g_failAt = 0;
}

void FailRequest(long n) {
    g_requests = 0;
    g_failAt = n;
}

}  // namespace testheap
