#pragma once
// The system's cryptographic random source (getrandom(2), the kernel's CSPRNG),
// for whatever must not be guessed: generated passwords.

#include <cstddef>
#include <cstdint>

namespace vc {

// Fills size bytes from the kernel's random source; false only when the
// system gives nothing (no getrandom and no /dev/urandom).
bool SecureRandomBytes(void *data, std::size_t size);

// A number from 0 to bound - 1, every value equally likely: draws that would
// favour the low values (the top of the 32-bit range that does not fill a
// whole multiple of bound) are thrown away and drawn again. bound 0 or 1 gives
// 0. Aborts the process when the system has no random source at all: a
// password made from anything weaker would be worse than none.
std::uint32_t SecureUniform(std::uint32_t bound);

// The same rejection rule over any source of 32-bit words, so that the rule can
// be tested with a source of known words.
template <typename WordSource>
std::uint32_t UniformFrom(std::uint32_t bound, WordSource &&nextWord) {
    if (bound <= 1) return 0;
    // 2^32 mod bound: the words below it belong to an incomplete last run.
    const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
    for (;;) {
        const std::uint32_t word = nextWord();
        if (word >= threshold) return word % bound;
    }
}

}  // namespace vc
