// The password generator: which characters each choice allows, its refusals,
// its strength figures, each chosen class present, and the uniformity of the
// draws (a chi-square test that a modulo-biased source fails).

#include "core/passwordgen.h"
#include "platform/securerandom.h"

#include <QTest>
#include <cstdint>
#include <random>
#include <vector>

using namespace vc;

Q_DECLARE_METATYPE(vc::GeneratorOptions)

namespace {

GeneratorOptions options(int length, bool upper, bool lower, bool digits, bool symbols,
                         bool noAmbiguous = false, bool pin = false) {
    GeneratorOptions o;
    o.length = length;
    o.upper = upper;
    o.lower = lower;
    o.digits = digits;
    o.symbols = symbols;
    o.noAmbiguous = noAmbiguous;
    o.pin = pin;
    return o;
}

// Pearson's statistic of counts against equal expectations.
double chiSquare(const std::vector<int> &counts, int draws) {
    const double expected = double(draws) / double(counts.size());
    double sum = 0;
    for (int c : counts) sum += (c - expected) * (c - expected) / expected;
    return sum;
}

// A loose bound for k - 1 degrees of freedom: mean plus twelve standard
// deviations. A fair source passes it practically always (far beyond one in
// a billion runs fails); the modulo-biased source below lies hundreds of
// deviations above it.
double looseBound(std::size_t categories) {
    const double df = double(categories - 1);
    return df + 12 * std::sqrt(2 * df);
}

std::vector<int> countDraws(std::uint32_t bound, int draws, const UniformSource &uniform) {
    std::vector<int> counts(bound, 0);
    for (int i = 0; i < draws; ++i) ++counts[uniform(bound)];
    return counts;
}

// What a careless generator does: one random byte modulo the alphabet's size.
UniformSource moduloBiasedSource(unsigned seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](std::uint32_t bound) { return static_cast<std::uint32_t>((*engine)() & 0xFF) % bound; };
}

}  // namespace

class TestPasswordGen : public QObject {
    Q_OBJECT
private slots:
    void alphabet_data() {
        QTest::addColumn<GeneratorOptions>("opts");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("classes");
        QTest::addColumn<QString>("mustLack");
        QTest::newRow("default: upper, lower, digits")
            << GeneratorOptions{} << 62 << 3 << QStringLiteral("!~ ");
        QTest::newRow("all four") << options(16, true, true, true, true) << 94 << 4 << QStringLiteral(" ");
        QTest::newRow("all four, no ambiguous")
            << options(16, true, true, true, true, true) << 88 << 4 << QStringLiteral("0O1lI| ");
        QTest::newRow("lower only") << options(8, false, true, false, false) << 26 << 1
                                    << QStringLiteral("A0!");
        QTest::newRow("digits, no ambiguous")
            << options(8, false, false, true, false, true) << 8 << 1 << QStringLiteral("01");
        QTest::newRow("symbols only")
            << options(8, false, false, false, true) << 32 << 1 << QStringLiteral("aA0 ");
        QTest::newRow("pin ignores the classes")
            << options(6, true, true, false, true, true, true) << 10 << 1 << QStringLiteral("aA!");
    }
    void alphabet() {
        QFETCH(GeneratorOptions, opts);
        QFETCH(int, size);
        QFETCH(int, classes);
        QFETCH(QString, mustLack);
        const QString a = GeneratorAlphabet(opts);
        QCOMPARE(a.size(), size);
        QCOMPARE(GeneratorClasses(opts).size(), classes);
        for (QChar c : mustLack) QVERIFY2(!a.contains(c), qPrintable(QString(c)));
        for (QChar c : a) {
            QVERIFY(c.unicode() > 0x20 && c.unicode() < 0x7F);  // printable ASCII: one byte in code page 936
            QCOMPARE(a.count(c), 1);
        }
    }

    void problems_data() {
        QTest::addColumn<GeneratorOptions>("opts");
        QTest::addColumn<QString>("problem");
        QTest::newRow("shortest") << options(4, true, true, true, true) << QString();
        QTest::newRow("longest") << options(255, true, false, false, false) << QString();
        QTest::newRow("too short") << options(3, true, false, false, false)
                                   << QStringLiteral("长度必须在4到255之间。");
        QTest::newRow("too long") << options(256, true, false, false, false)
                                  << QStringLiteral("长度必须在4到255之间。");
        QTest::newRow("no class") << options(16, false, false, false, false)
                                  << QStringLiteral("至少选择一类字符。");
        QTest::newRow("no class but pin") << options(6, false, false, false, false, false, true) << QString();
    }
    void problems() {
        QFETCH(GeneratorOptions, opts);
        QFETCH(QString, problem);
        QCOMPARE(GeneratorOptionsProblem(opts), problem);
        QCOMPARE(GeneratePassword(opts, SystemUniformSource()).isEmpty(), !problem.isEmpty());
    }

    void strength_data() {
        QTest::addColumn<GeneratorOptions>("opts");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("word");
        QTest::newRow("pin of 6") << options(6, false, false, false, false, false, true) << 19
                                  << QStringLiteral("弱");
        QTest::newRow("default 16") << GeneratorOptions{} << 95 << QStringLiteral("强");
        QTest::newRow("8 of 62") << options(8, true, true, true, false) << 47 << QStringLiteral("弱");
        QTest::newRow("10 of 94") << options(10, true, true, true, true) << 65 << QStringLiteral("一般");
        QTest::newRow("20 of 94") << options(20, true, true, true, true) << 131 << QStringLiteral("很强");
        QTest::newRow("refused") << options(2, true, true, true, true) << 0 << QStringLiteral("弱");
    }
    void strength() {
        QFETCH(GeneratorOptions, opts);
        QFETCH(int, bits);
        QFETCH(QString, word);
        QCOMPARE(GeneratorStrengthBits(opts), bits);
        QCOMPARE(StrengthWord(GeneratorStrengthBits(opts)), word);
    }
    void strengthWordEdges() {
        QCOMPARE(StrengthWord(49), QStringLiteral("弱"));
        QCOMPARE(StrengthWord(50), QStringLiteral("一般"));
        QCOMPARE(StrengthWord(69), QStringLiteral("一般"));
        QCOMPARE(StrengthWord(70), QStringLiteral("强"));
        QCOMPARE(StrengthWord(99), QStringLiteral("强"));
        QCOMPARE(StrengthWord(100), QStringLiteral("很强"));
    }

    // Every password has the asked length, only characters of the alphabet and
    // at least one of each chosen class, also where the classes barely fit.
    void everyClassPresent_data() {
        QTest::addColumn<GeneratorOptions>("opts");
        QTest::newRow("4 places, 4 classes") << options(4, true, true, true, true);
        QTest::newRow("4 places, 4 classes, no ambiguous") << options(4, true, true, true, true, true);
        QTest::newRow("default") << GeneratorOptions{};
        QTest::newRow("long, symbols") << options(255, false, false, true, true);
        QTest::newRow("pin") << options(6, false, false, false, false, false, true);
    }
    void everyClassPresent() {
        QFETCH(GeneratorOptions, opts);
        const QString alphabet = GeneratorAlphabet(opts);
        const QStringList classes = GeneratorClasses(opts);
        for (int run = 0; run < 300; ++run) {
            const QString p = GeneratePassword(opts, SystemUniformSource());
            QCOMPARE(p.size(), opts.length);
            for (QChar c : p) QVERIFY2(alphabet.contains(c), qPrintable(p));
            for (const QString &chars : classes) {
                bool present = false;
                for (QChar c : p) present = present || chars.contains(c);
                QVERIFY2(present, qPrintable(p + QStringLiteral(" lacks ") + chars));
            }
        }
    }

    // The rejection rule over known words: the incomplete last run of the
    // 32-bit range is drawn again, everything else maps by the remainder.
    void rejectionRule_data() {
        QTest::addColumn<quint32>("bound");
        QTest::addColumn<QList<quint32>>("words");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<int>("used");
        // 2^32 mod 3 = 1: word 0 is thrown away.
        QTest::newRow("bound 3, first word rejected") << 3u << QList<quint32>{0, 5} << 2u << 2;
        QTest::newRow("bound 3, first word taken") << 3u << QList<quint32>{1, 5} << 1u << 1;
        // 2^32 mod 94 = 42: words 0 to 41 are thrown away.
        QTest::newRow("bound 94, two rejected") << 94u << QList<quint32>{0, 41, 42} << 42u << 3;
        QTest::newRow("bound 94, top word kept")
            << 94u << QList<quint32>{0xFFFFFFFFu} << (0xFFFFFFFFu % 94) << 1;
        QTest::newRow("power of two rejects nothing") << 64u << QList<quint32>{0} << 0u << 1;
        QTest::newRow("bound 1") << 1u << QList<quint32>{} << 0u << 0;
    }
    void rejectionRule() {
        QFETCH(quint32, bound);
        QFETCH(QList<quint32>, words);
        QFETCH(quint32, result);
        QFETCH(int, used);
        int next = 0;
        QCOMPARE(UniformFrom(bound, [&] { return words.value(next++); }), result);
        QCOMPARE(next, used);
    }

    // 100,000 draws over the 94 characters: the system's source passes a
    // loose chi-square bound; one random byte modulo 94 fails it by far.
    void uniformity() {
        constexpr int draws = 100000;
        constexpr std::uint32_t size = 94;
        const double bound = looseBound(size);
        const double fair = chiSquare(countDraws(size, draws, SystemUniformSource()), draws);
        QVERIFY2(fair < bound, qPrintable(QStringLiteral("%1 >= %2").arg(fair).arg(bound)));
        const double biased = chiSquare(countDraws(size, draws, moduloBiasedSource(1)), draws);
        QVERIFY2(biased > bound, qPrintable(QStringLiteral("%1 <= %2").arg(biased).arg(bound)));
    }

    // The characters of generated passwords themselves, for choices of one
    // class (so that no redraw for a missing class shapes them): PINs from the
    // system's source are uniform over the ten digits; the 31 symbols left
    // without "|" are uniform from the system's source and from a seeded fair
    // source, and not from the modulo-biased one (a byte modulo 31 favours 8
    // of them by 9 to 8).
    void generatedCharactersUniform() {
        constexpr int draws = 100000;
        const GeneratorOptions pin = options(10, false, false, false, false, false, true);
        auto digitCounts = [&](const UniformSource &uniform) {
            std::vector<int> counts(10, 0);
            for (int i = 0; i < draws / pin.length; ++i)
                for (QChar c : GeneratePassword(pin, uniform))
                    ++counts[static_cast<std::size_t>(c.unicode() - u'0')];
            return counts;
        };
        QVERIFY(chiSquare(digitCounts(SystemUniformSource()), draws) < looseBound(10));
        const GeneratorOptions one = options(4, false, false, false, true, true);  // 31 symbols, one class
        auto symbolCounts = [&](const UniformSource &uniform) {
            const QString alphabet = GeneratorAlphabet(one);
            std::vector<int> counts(static_cast<std::size_t>(alphabet.size()), 0);
            for (int i = 0; i < draws / one.length; ++i)
                for (QChar c : GeneratePassword(one, uniform))
                    ++counts[static_cast<std::size_t>(alphabet.indexOf(c))];
            return counts;
        };
        QVERIFY(chiSquare(symbolCounts(SystemUniformSource()), draws) < looseBound(31));
        QVERIFY(chiSquare(symbolCounts(moduloBiasedSource(7)), draws) > looseBound(31));
        std::mt19937 seeded(42);
        const UniformSource fairSeeded = [&seeded](std::uint32_t bound) {
            return UniformFrom(bound, [&] { return std::uint32_t(seeded()); });
        };
        QVERIFY(chiSquare(symbolCounts(fairSeeded), draws) < looseBound(31));
    }
};

QTEST_GUILESS_MAIN(TestPasswordGen)
#include "tst_passwordgen.moc"
