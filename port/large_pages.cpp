#include "port/large_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vantor {

void AdviseLargePages(void* data, size_t size) {
#ifdef __linux__
    // Only whole large pages inside the buffer: the advice must not reach a neighbour's memory.
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLargePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    // Windows grants large pages only to accounts holding the lock-memory privilege.
    (void)data;
    (void)size;
#endif
}

}  // namespace vantor
