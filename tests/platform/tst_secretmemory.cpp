// Memory for secrets stays out of core dumps and, where the system allows, out
// of swap; the key's stream lives in such memory.

#include "platform/secretmemory.h"
#include "store/crypto.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace vc;

namespace {

struct Mapping {
    quintptr start = 0, end = 0;
    QList<QByteArray> flags;  // the kernel's VmFlags: "dd" left out of dumps, "lo" locked
};

QList<Mapping> mappings() {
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

QList<QByteArray> flagsAt(const void *address) {
    const auto a = reinterpret_cast<quintptr>(address);
    for (const Mapping &m : mappings())
        if (a >= m.start && a < m.end) return m.flags;
    return {};
}

// Bytes of this process that a core dump leaves out.
quintptr bytesLeftOutOfDumps() {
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
bool mayLock() {
    if (kLockIgnored) return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    void *probe = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool locked = ::mlock(probe, static_cast<std::size_t>(page)) == 0;
    ::munmap(probe, static_cast<std::size_t>(page));
    return locked;
}

}  // namespace

class TestSecretMemory : public QObject {
    Q_OBJECT
private slots:
    void sizes_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("nothing") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("a record") << 4116;
        QTest::newRow("a megabyte") << (1 << 20);
    }
    // Usable, zeroed, left out of core dumps and locked where locking is allowed.
    void sizes() {
        QFETCH(int, size);
        const auto bytes = static_cast<std::size_t>(size);
        auto *p = static_cast<unsigned char *>(AllocateSecret(bytes));
        QVERIFY(p);
        QVERIFY(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; }));
        std::memset(p, 0xA5, bytes);
        const QList<QByteArray> flags = flagsAt(p);
        QVERIFY2(flags.contains("dd"), flags.join(' ').constData());
        if (mayLock()) QVERIFY2(flags.contains("lo"), flags.join(' ').constData());
        FreeSecret(p, bytes);
    }

    // Over the lock limit the memory comes all the same, still out of dumps.
    void lockLimitReached() {
        rlimit before{};
        QVERIFY(::getrlimit(RLIMIT_MEMLOCK, &before) == 0);
        rlimit none = before;
        none.rlim_cur = 0;
        QVERIFY(::setrlimit(RLIMIT_MEMLOCK, &none) == 0);
        std::vector<char, SecretAllocator<char>> secret(3 * 4096, 'x');
        const QList<QByteArray> flags = flagsAt(secret.data());
        QVERIFY(::setrlimit(RLIMIT_MEMLOCK, &before) == 0);
        QCOMPARE(secret[3 * 4096 - 1], 'x');
        QVERIFY(flags.contains("dd"));
    }

    // The key's stream deciphers the whole file: a core dump must not hold it.
    void keystreamIsLeftOutOfDumps() {
        const quintptr before = bytesLeftOutOfDumps();
        {
            const Keystream stream(QStringLiteral("00112233445566778899AABBCCDDEEFF"), 64 * 1024);
            QVERIFY(bytesLeftOutOfDumps() >= before + 64 * 1024);
        }
        QCOMPARE(bytesLeftOutOfDumps(), before);
    }
};

QTEST_APPLESS_MAIN(TestSecretMemory)
#include "tst_secretmemory.moc"
