#include "platform/secretmemory.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstring>

namespace vc {
namespace {

std::size_t pageSize() {
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

// The length of the mapping for size bytes; 0 when no mapping can be that large.
std::size_t roundedToPages(std::size_t size) noexcept {
    const std::size_t page = pageSize();
    if (size == 0) return page;
    if (size > static_cast<std::size_t>(-1) - page) return 0;
    return (size + page - 1) / page * page;
}

}  // namespace

void WipeMemory(void *data, std::size_t size) noexcept {
    if (data && size > 0) ::explicit_bzero(data, size);
}

void *AllocateSecret(std::size_t size) {
    const std::size_t length = roundedToPages(size);
    if (length == 0) throw std::bad_alloc();
    void *data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    // Both are only asked for: over the lock limit (RLIMIT_MEMLOCK) or on a
    // kernel without the advice the memory is used as it is.
    ::madvise(data, length, MADV_DONTDUMP);
    ::mlock(data, length);
    return data;
}

void FreeSecret(void *data, std::size_t size) {
    if (!data) return;
    const std::size_t length = roundedToPages(size);
    WipeMemory(data, length);
    ::munlock(data, length);  // fails harmlessly when it was never locked
    ::munmap(data, length);
}

}  // namespace vc
