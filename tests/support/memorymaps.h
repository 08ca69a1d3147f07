#pragma once
// This process's memory mappings as the kernel lists them (/proc/self/smaps),
// for tests of memory that holds secrets: left out of core dumps ("dd") and
// locked against swap ("lo").

#include <sys/mman.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QList>

namespace vc::test {

struct Mapping {
    quintptr start = 0, end = 0;
    QList<QByteArray> flags;  // the kernel's VmFlags: "dd" left out of dumps, "lo" locked
};

inline QList<Mapping> mappings() {
    QList<Mapping> out;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.startsWith("VmFlags:")) {
            if (!out.isEmpty()) out.last().flags = line.mid(8).simplified().split(' ');
            continue;
        }
        const qsizetype dash = line.indexOf('-'), space = line.indexOf(' ');
        if (dash <= 0 || space < dash) continue;
        bool okStart = false, okEnd = false;
        Mapping m;
        m.start = line.left(dash).toULongLong(&okStart, 16);
        m.end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
        if (okStart && okEnd) out << m;
    }
    return out;
}

inline QList<QByteArray> flagsAt(const void *address) {
    const auto a = reinterpret_cast<quintptr>(address);
    for (const Mapping &m : mappings())
        if (a >= m.start && a < m.end) return m.flags;
    return {};
}

// Bytes of this process that a core dump leaves out.
inline quintptr bytesLeftOutOfDumps() {
    quintptr total = 0;
    for (const Mapping &m : mappings())
        if (m.flags.contains("dd")) total += m.end - m.start;
    return total;
}

// AddressSanitizer takes over mlock and does nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLockIgnored = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLockIgnored = true;
#else
constexpr bool kLockIgnored = false;
#endif
#else
constexpr bool kLockIgnored = false;
#endif

// Whether this process may lock a page in memory now.
inline bool mayLock() {
    if (kLockIgnored) return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    void *probe = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool locked = ::mlock(probe, static_cast<std::size_t>(page)) == 0;
    ::munmap(probe, static_cast<std::size_t>(page));
    return locked;
}

}  // namespace vc::test
