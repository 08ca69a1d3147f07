/*
 * Checks the store's crypto helpers with Qt Test: hex digests of passwords and raw bytes, hex
 * conversion both ways, the XOR keystream built by stepping a 16-byte key, and the character
 * substitution used for stored passwords. Each slot calls the helpers directly and compares their
 * output with literal values or with another helper. Data-driven slots pair a _data method that
 * adds rows with a body that fetches them, and QTEST_APPLESS_MAIN runs the slots without an
 * application object.
 */
#include "store/crypto.h"

#include <QTest>
#include <cstring>
#include <set>

using namespace vc;

class TestCrypto : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a password with its expected uppercase hex key. The row names record how
    // non-ASCII text becomes bytes before hashing, so changing that conversion changes these
    // digests.
    void keyDigests_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString() << EmptyPasswordDigest;
        QTest::newRow("one space") << QStringLiteral(" ")
                                   << QStringLiteral("7215EE9C7D9DC229D2921A40E899EC5F");
        QTest::newRow("chinese is MD5 of the GBK bytes")
            << QStringLiteral("密码") << QStringLiteral("D2293E30F0C964C5F6242486AA8A483C");
        QTest::newRow("outside the code page is ?")
            << QStringLiteral("\u0E01") << QStringLiteral("D1457B72C3FB323A2671125AEF3EAB5D");
    }
    void keyDigests() {
        QFETCH(QString, password);
        QFETCH(QString, key);
        QCOMPARE(GetKeyDigest(password), key);
    }

    void constants() {
        // Both named constants must equal digests computed live: the empty input with length 0,
        // and a run of 4116 zero bytes.
        QCOMPARE(EmptyPasswordDigest, GetDigestHex("", 0));
        const std::vector<std::uint8_t> zeros(4116, 0);
        QCOMPARE(EmptyBlockDigest, GetDigestHex(zeros.data(), zeros.size()));
    }

    // The digest is MD5: the RFC's examples.
    void md5MatchesTheReference() {
        const std::pair<const char *, const char *> rfc[] = {
            {"a", "0CC175B9C0F1B6A831C399E269772661"},
            {"abc", "900150983CD24FB0D6963F7D28E17F72"},
            {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
            {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
            {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
             "57EDF4A22BE3C955AC49DA2E2107B67A"},
        };
        for (const auto &[text, digest] : rfc)
            QCOMPARE(GetDigestHex(text, std::strlen(text)), QString(digest));
    }

    void hex() {
        const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
        QCOMPARE(BytesToHex(bytes, 3), QStringLiteral("000AFF"));
        const Digest d = HexToBytes(EmptyPasswordDigest);
        QCOMPARE(BytesToHex(d), EmptyPasswordDigest);
        // Lowercase hex parses to the same bytes, and the output comes back uppercase.
        QCOMPARE(BytesToHex(HexToBytes(EmptyPasswordDigest.toLower())), EmptyPasswordDigest);
    }

    // A Digest holds 16 bytes, so the output is always 32 hex characters. Parsing works in pairs:
    // a non-hex first character gives 00, and a digit followed by a non-digit gives that digit as
    // the low nibble (7Z gives 07). Missing pairs are zero, and text past 32 characters is
    // dropped.
    void hexToBytesOddInput_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("short text pads with 0")
            << QStringLiteral("AB") << QStringLiteral("AB") + QString(30, u'0');
        QTest::newRow("digit then non-digit")
            << QStringLiteral("7Z") << QStringLiteral("07") + QString(30, u'0');
        QTest::newRow("non-digit first")
            << QStringLiteral("Z7FF") << QStringLiteral("00FF") + QString(28, u'0');
        QTest::newRow("extra ignored") << QString(34, u'1') << QString(32, u'1');
    }
    void hexToBytesOddInput() {
        QFETCH(QString, text);
        QFETCH(QString, bytes);
        QCOMPARE(BytesToHex(HexToBytes(text)), bytes);
    }

    void nextKeyBlock() {
        std::uint8_t k[16];
        for (int i = 0; i < 16; ++i) k[i] = static_cast<std::uint8_t>(1u << (i % 8)) + i;
        std::uint8_t old[16];
        std::memcpy(old, k, 16);
        NextKeyBlock(k);
        // Each of the first 15 bytes becomes itself XOR its right-hand neighbour, as that
        // neighbour was before the step.
        for (int i = 0; i < 15; ++i) QCOMPARE(k[i], std::uint8_t(old[i] ^ old[i + 1]));
        // K[15] is XORed last with K[1], which has already changed.
        QCOMPARE(k[15], std::uint8_t(old[15] ^ old[1] ^ old[2]));
    }

    void cryptBlockOf17Bytes() {
        const QString key = GetKeyDigest(QStringLiteral("secret"));
        // With all-zero input, the XOR result is the keystream itself. Bytes 0 to 15 come from the
        // key digest stepped once, and byte 16 comes from a second step.
        std::uint8_t expected[17] = {};
        std::uint8_t k[16];
        const Digest d = HexToBytes(key);
        std::memcpy(k, d.data(), 16);
        NextKeyBlock(k);
        std::memcpy(expected, k, 16);  // bytes 0 to 15: one step of the key
        NextKeyBlock(k);
        expected[16] = k[0];  // byte 16: the second step
        std::uint8_t data[17] = {};
        QVERIFY(CryptBlock(data, 17, key));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(data), 17),
                 QByteArray(reinterpret_cast<char *>(expected), 17));
        // XOR with the same keystream undoes itself, so a second pass restores the zeros.
        QVERIFY(CryptBlock(data, 17, key));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(data), 17), QByteArray(17, '\0'));
    }

    void keystreamMatchesCryptBlockAndRestarts() {
        const QString key = GetKeyDigest(QStringLiteral("k"));
        std::vector<std::uint8_t> a(4116 * 3, 0x5A), b = a;
        for (int i = 0; i < 3; ++i) CryptBlock(a.data() + i * 4116, 4116, key);
        // applyBlocks with a block size of 4116 and a count of 3 must restart from the key at each
        // block, matching three separate CryptBlock calls.
        Keystream(key).applyBlocks(b.data(), 4116, 3);
        QVERIFY(a == b);
        QVERIFY(std::equal(a.begin(), a.begin() + 4116, a.begin() + 4116));  // same bytes, same block
    }

    // Both alphabets hold the same 95 characters, space through tilde, and no position holds the
    // same character in both. Mapping one onto the other is therefore reversible and never leaves
    // a printable character unchanged.
    void alphabets() {
        QCOMPARE(PlainAlphabet.size(), 95);
        QCOMPARE(CodeAlphabet.size(), 95);
        std::set<char16_t> plain, code;
        for (int i = 0; i < 95; ++i) {
            plain.insert(PlainAlphabet[i].unicode());
            code.insert(CodeAlphabet[i].unicode());
            QVERIFY2(PlainAlphabet[i] != CodeAlphabet[i], "no character maps to itself");
        }
        QCOMPARE(plain.size(), 95u);
        QCOMPARE(code, plain);
        QCOMPARE(*plain.begin(), u' ');
        QCOMPARE(*plain.rbegin(), u'~');
    }

    void substitution_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("every printable") << PlainAlphabet;
        QTest::newRow("mixed") << QStringLiteral("密码 Abc\t1\r\n~");
    }
    // Encoding with true keeps the length and swaps each printable ASCII character for another
    // printable one. Tabs, line breaks and non-ASCII text stay as they are, and decoding with
    // false must give back the original.
    void substitution() {
        QFETCH(QString, text);
        const QString stored = SubstitutePassword(text, true);
        QCOMPARE(stored.size(), text.size());
        for (int i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u >= 0x20 && u <= 0x7E) {
                QVERIFY(stored[i] != text[i]);
                QVERIFY(stored[i].unicode() >= 0x20 && stored[i].unicode() <= 0x7E);
            } else {
                QCOMPARE(stored[i], text[i]);
            }
        }
        QCOMPARE(SubstitutePassword(stored, false), text);
    }

    void substitutionUsesTheFixedPair() {
        // Pins the pairing itself: reordering either alphabet makes this check fail.
        QCOMPARE(SubstitutePassword(QStringLiteral(" !~"), true), QStringLiteral("u<D"));
        QCOMPARE(SubstitutePassword(QStringLiteral("u<D"), false), QStringLiteral(" !~"));
    }
};

QTEST_APPLESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
