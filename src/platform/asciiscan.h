#pragma once
// Quick passes over UTF-16 text, eight units at a time: where a record's text
// ends, and the copy of a text that is plain ASCII as one byte a unit. Writing
// a large key file's records as text spends most of its own time in these.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vc {

namespace unitscan {
using Units = std::uint16_t __attribute__((vector_size(16)));
using Mask = std::int16_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(8)));

inline Units Load(const char16_t *p) {
    Units v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline bool Any(Mask m) {
    std::uint64_t half[2];
    std::memcpy(half, &m, sizeof half);
    return (half[0] | half[1]) != 0;
}
}  // namespace unitscan

// The number of units before the first U+0000 of text[0..n), n when there is none.
inline std::size_t UnitsBeforeZero(const char16_t *text, std::size_t n) {
    using namespace unitscan;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (Any(Load(text + i) == 0)) break;
    while (i < n && text[i] != 0) ++i;
    return i;
}

// Copies text[0..n) to out as one byte a unit when every unit is printable
// ASCII (U+0020 to U+007E) and neither a nor b; returns whether it was. When it
// returns false, out[0..n) holds nothing of use (the caller writes the text
// its slower way over it).
inline bool CopyPlainAscii(const char16_t *text, std::size_t n, char *out, char16_t a, char16_t b) {
    using namespace unitscan;
    if (n < 8) {
        unsigned bad = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t u = text[i];
            bad |= static_cast<unsigned>(static_cast<char16_t>(u - 0x20) > 0x5E) |
                   static_cast<unsigned>(u == a) | static_cast<unsigned>(u == b);
            out[i] = static_cast<char>(u);
        }
        return bad == 0;
    }
    Mask bad = {};
    // Every operand a vector of units: clang 14 fails on a vector compared
    // with a char16_t.
    const std::uint16_t ua = a, ub = b;
    const Units va = {ua, ua, ua, ua, ua, ua, ua, ua}, vb = {ub, ub, ub, ub, ub, ub, ub, ub};
    const Units space = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    const Units span = {0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E};
    // The last eight units are taken once more from n - 8, so that there is
    // no tail a unit at a time.
    for (std::size_t i = 0;; i += 8) {
        if (i + 8 > n) i = n - 8;
        const Units v = Load(text + i);
        bad |= (v - space) > span;
        bad |= v == va;
        bad |= v == vb;
        const Bytes narrow = __builtin_convertvector(v, Bytes);
        std::memcpy(out + i, &narrow, sizeof narrow);
        if (i + 8 == n) break;
    }
    return !Any(bad);
}

}  // namespace vc
