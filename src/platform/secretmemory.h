#pragma once
// Memory for secrets: the key's stream and the passwords the tool reads. It is
// kept out of swap (locked in memory) and out of core dumps where the system
// allows; where it does not (a lock limit reached, an old kernel), the memory
// is still given, only without that protection. It is wiped before it is
// given back.

#include <cstddef>
#include <new>

namespace vc {

// Overwrites size bytes with zeros in a way the compiler does not leave out
// (the memory is about to be let go, so plain stores would be dropped).
void WipeMemory(void *data, std::size_t size) noexcept;

// Whole pages of their own for size bytes (at least one page), zeroed; throws
// std::bad_alloc when the system has no memory to give.
void *AllocateSecret(std::size_t size);
// Wipes and gives back what AllocateSecret gave for size bytes; nullptr is ignored.
void FreeSecret(void *data, std::size_t size);

// An allocator for standard containers of secrets (std::vector<char,
// SecretAllocator<char>>): every allocation is one AllocateSecret.
template <typename T>
struct SecretAllocator {
    using value_type = T;
    SecretAllocator() = default;
    template <typename U>
    SecretAllocator(const SecretAllocator<U> &) noexcept {}
    T *allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T *>(AllocateSecret(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept { FreeSecret(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const SecretAllocator<U> &) const noexcept {
        return true;
    }
};

}  // namespace vc
