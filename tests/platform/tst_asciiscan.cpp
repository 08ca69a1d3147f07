// The eight-units-at-a-time passes against the plain loops they stand for: every
// length around the eight-unit steps, with the unit that decides at every place.

#include "platform/asciiscan.h"

#include <QTest>
#include <string>
#include <vector>

using namespace vc;

namespace {

std::size_t ReferenceBeforeZero(const std::u16string &text) {
    const std::size_t at = text.find(u'\0');
    return at == std::u16string::npos ? text.size() : at;
}

bool ReferencePlain(const std::u16string &text, char16_t a, char16_t b) {
    for (char16_t u : text)
        if (u < 0x20 || u > 0x7E || u == a || u == b) return false;
    return true;
}

}  // namespace

class TestAsciiScan : public QObject {
    Q_OBJECT
private slots:
    void unitsBeforeZero() {
        for (std::size_t n = 0; n <= 40; ++n) {
            std::u16string text(n, u'a');
            QCOMPARE(UnitsBeforeZero(text.data(), n), n);
            for (std::size_t zero = 0; zero < n; ++zero) {
                std::u16string with = text;
                with[zero] = u'\0';
                if (zero + 1 < n) with[n - 1] = u'\0';  // a later one does not count
                QCOMPARE(UnitsBeforeZero(with.data(), n), ReferenceBeforeZero(with));
            }
        }
    }

    // Each unit that must stop the copy, at each place of texts of every
    // length: the result says so, and a plain text comes out byte for byte.
    void copyPlainAscii() {
        const char16_t stoppers[] = {u'\0', u'\t',  u'\r',  u'\n',  0x1F, 0x7F, 0x80,
                                     0xFF,  0x4E2D, 0xD800, 0xFFFF, u',', u'"'};
        for (std::size_t n = 0; n <= 40; ++n) {
            std::u16string text;
            for (std::size_t i = 0; i < n; ++i) text += static_cast<char16_t>(0x20 + (i * 7) % 0x5F);
            // The text itself holds neither of the two units asked about.
            for (char16_t &u : text)
                if (u == u',' || u == u'"') u = u'x';
            std::vector<char> out(n + 1, '#');
            QVERIFY(CopyPlainAscii(text.data(), n, out.data(), u',', u'"'));
            QCOMPARE(std::string(out.data(), n), std::string(text.begin(), text.end()));
            QCOMPARE(out[n], '#');  // nothing past the text
            for (std::size_t at = 0; at < n; ++at) {
                for (char16_t stop : stoppers) {
                    std::u16string with = text;
                    with[at] = stop;
                    QCOMPARE(CopyPlainAscii(with.data(), n, out.data(), u',', u'"'),
                             ReferencePlain(with, u',', u'"'));
                }
                std::u16string tilde = text;
                tilde[at] = u'~';  // the last printable unit passes
                QVERIFY(CopyPlainAscii(tilde.data(), n, out.data(), u',', u'"'));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestAsciiScan)
#include "tst_asciiscan.moc"
