// Memory for secrets stays out of core dumps and, where the system allows, out
// of swap; the key's stream lives in such memory.

#include "memorymaps.h"
#include "platform/secretmemory.h"
#include "store/crypto.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace vc;
using namespace vc::test;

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
