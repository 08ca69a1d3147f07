// The record list's model on its own, with Qt's model checker attached to every
// change: filling, refreshing, removing, renumbering and the sorts.

#include "mainwindow/recordlistmodel.h"
#include "store/crypto.h"
#include "storehost.h"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QLocale>
#include <QPersistentModelIndex>
#include <QTest>
#include <limits>
#include <thread>

using namespace vc;
using vc::test::MakeRecord;

namespace {

RecordRow row(int key, const QString &title, const QString &created = {}) {
    PasswordRecord r = EmptyRecord();
    SetField(r.Title, title);
    SetField(r.Account, title + QStringLiteral("@acc"));
    TextToFileTime(created, r.Created);
    return RecordRow(key, r);
}

}  // namespace

class TestRecordListModel : public QObject {
    Q_OBJECT
    RecordListModel *model = nullptr;
    QAbstractItemModelTester *tester = nullptr;

    void fill(const QStringList &titles) {
        model->clear();
        std::vector<RecordRow> rows;
        for (int i = 0; i < titles.size(); ++i) rows.push_back(row(i + 1, titles[i]));
        model->appendRows(std::move(rows));
    }
    QStringList column(Column c) const {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, ColumnIndex(c)).data().toString();
        return out;
    }
    QList<int> keys() const {
        QList<int> out;
        for (int r = 0; r < model->rowCount(); ++r) out << model->row(r).key;
        return out;
    }

private slots:
    void init() {
        model = new RecordListModel(this);
        tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                              model);
    }
    void cleanup() {
        delete model;  // and its tester
        model = nullptr;
    }

    // Titles as a Chinese reader expects them: Hanzi by pinyin, Latin letters
    // without letter case, digits as characters; equal texts keep their order.
    void sortByTitle_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        QTest::newRow("Hanzi by pinyin")
            << QStringList{"张三", "李四", "王五", "阿姨", "中国银行", "工商银行", "重庆"}
            << QStringList{"阿姨", "重庆", "工商银行", "李四", "王五", "张三", "中国银行"}
            << QStringList{"中国银行", "张三", "王五", "李四", "工商银行", "重庆", "阿姨"};
        QTest::newRow("Latin without letter case")
            << QStringList{"beta", "Alpha", "alpha2", "ALPHA", "Beta", "gamma"}
            << QStringList{"Alpha", "ALPHA", "alpha2", "beta", "Beta", "gamma"}
            << QStringList{"gamma", "beta", "Beta", "alpha2", "Alpha", "ALPHA"};
        QTest::newRow("digits are characters") << QStringList{"Record 9", "Record 10", "Record 100"}
                                               << QStringList{"Record 10", "Record 100", "Record 9"}
                                               << QStringList{"Record 9", "Record 100", "Record 10"};
        // The Chinese collation puts digits first and Hanzi before Latin letters.
        QTest::newRow("digits, Hanzi, Latin")
            << QStringList{"QQ邮箱", "网易邮箱", "163邮箱", "gmail", "工作"}
            << QStringList{"163邮箱", "工作", "网易邮箱", "gmail", "QQ邮箱"}
            << QStringList{"QQ邮箱", "gmail", "网易邮箱", "工作", "163邮箱"};
        QTest::newRow("empty titles first") << QStringList{"b", "", "a", ""} << QStringList{"", "", "a", "b"}
                                            << QStringList{"b", "a", "", ""};
    }
    void sortByTitle() {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        fill(titles);
        model->sortByColumn(Column::Title, Qt::AscendingOrder);
        QCOMPARE(column(Column::Title), ascending);
        model->sortByColumn(Column::Title, Qt::DescendingOrder);
        QCOMPARE(column(Column::Title), descending);
    }

    // Equal texts keep the order they had before the sort, in either direction.
    void equalTextsKeepTheirOrder() {
        fill({"同名", "x", "同名", "X", "同名"});
        model->sortByColumn(Column::Title, Qt::AscendingOrder);
        QCOMPARE(keys(), (QList<int>{1, 3, 5, 2, 4}));
        model->sortByRecordNumber();
        model->sortByColumn(Column::Title, Qt::DescendingOrder);
        QCOMPARE(keys(), (QList<int>{2, 4, 1, 3, 5}));
    }

    // Fixed-width times sort in time order; record numbers sort as numbers.
    void timesAndRecordNumbers() {
        model->appendRow(row(10, "a", "2024-01-02 00:00:00"));
        model->appendRow(row(9, "b", "2023-12-31 23:59:59"));
        model->appendRow(row(100, "c", "2024-01-01 10:00:00"));
        model->sortByColumn(Column::Created, Qt::AscendingOrder);
        QCOMPARE(keys(), (QList<int>{9, 100, 10}));
        model->sortByRecordNumber();
        QCOMPARE(keys(), (QList<int>{9, 10, 100}));
    }

    // A row of an imported record shows the texts as read where they differ
    // from the record: a password longer than the record holds, a type name the
    // program does not know, times that are no times. Refreshing the row with
    // its creation time kept keeps that text too.
    void importedRowsShowWhatWasRead() {
        PasswordRecord r = MakeRecord(QStringLiteral("t"), QString(), RecordType::Other);
        const QString longPassword = QString(300, u'x');
        SetField(r.Password, SubstitutePassword(longPassword, true));  // cut to 256
        ShownCells shown;
        shown.password = longPassword;
        shown.typeName = QStringLiteral("电子邮箱");
        shown.created = QStringLiteral("bad time");
        shown.modified = FileTimeToText(r.Modified);  // the same as the record's
        const RecordRow imported(7, r, shown);
        const RecordRow copy = imported;
        model->appendRow(copy);
        model->appendRow(MakeRecordRow(8, MakeRecord(QStringLiteral("u"), QStringLiteral("密码三ab"))));
        QCOMPARE(model->cellText(0, Column::Password), QString(300, u'*'));
        QCOMPARE(model->cellText(0, Column::Type), QStringLiteral("电子邮箱"));
        QCOMPARE(model->cellText(0, Column::Created), QStringLiteral("bad time"));
        QCOMPARE(model->cellText(0, Column::Modified), FileTimeToText(r.Modified));
        QCOMPARE(model->row(0).storedPassword().size(), 256);
        // Three CJK characters and two ASCII letters mask as eight asterisks.
        QCOMPARE(model->cellText(1, Column::Password), QStringLiteral("********"));
        QCOMPARE(model->index(1, ColumnIndex(Column::Password)).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("长度 8"));
        model->setShowPassword(true);
        QCOMPARE(model->cellText(0, Column::Password), longPassword);
        QCOMPARE(model->cellText(1, Column::Password), QStringLiteral("密码三ab"));
        QCOMPARE(model->index(1, ColumnIndex(Column::Password)).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("密码三ab"));

        model->fillRow(0, MakeRecord(QStringLiteral("edited")), true);
        QCOMPARE(model->row(0).key, 7);
        QCOMPARE(model->cellText(0, Column::Created), QStringLiteral("bad time"));
        QCOMPARE(model->cellText(0, Column::Type), QStringLiteral("其它密码"));
        model->fillRow(0, MakeRecord(QStringLiteral("edited")), false);
        QCOMPARE(model->cellText(0, Column::Created), FileTimeToText(model->row(0).created));
    }

    // The model's columns are the Column values in order: each column number
    // shows that column's caption and cell, and the sort menu's entries follow
    // the same order after the record-number entry and the separator.
    void columnsInTheirOrder() {
        PasswordRecord r = MakeRecord(QStringLiteral("标题"), QStringLiteral("pw"), RecordType::BankCard);
        SetField(r.Account, QStringLiteral("acc"));
        SetField(r.URL, QStringLiteral("x.example"));
        SetField(r.Notes, QStringLiteral("notes"));
        model->appendRow(MakeRecordRow(1, r));
        model->setShowPassword(true);
        const struct {
            Column column;
            const char *caption;
            QString text;
        } columns[] = {
            {Column::Title, "标题", QStringLiteral("标题")},
            {Column::Account, "账号", QStringLiteral("acc")},
            {Column::Password, "密码", QStringLiteral("pw")},
            {Column::Url, "网址", QStringLiteral("x.example")},
            {Column::Type, "类型", QStringLiteral("银行卡")},
            {Column::Notes, "备注", QStringLiteral("notes")},
            {Column::Created, "创建时间", FileTimeToText(r.Created)},
            {Column::Modified, "修改时间", FileTimeToText(r.Modified)},
        };
        QCOMPARE(model->columnCount(), ColumnCount);
        QCOMPARE(int(std::size(columns)), ColumnCount);
        for (int c = 0; c < ColumnCount; ++c) {
            const auto &expected = columns[c];
            QVERIFY(ColumnAt(c) == expected.column);
            QCOMPARE(ColumnIndex(expected.column), c);
            QCOMPARE(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString::fromUtf8(expected.caption));
            QCOMPARE(model->index(0, c).data().toString(), expected.text);
            QCOMPARE(model->cellText(0, expected.column), expected.text);
            QCOMPARE(SortEntryOf(expected.column), c + 2);
            QVERIFY(IsColumnSortEntry(c + 2));
            QVERIFY(ColumnOfSortEntry(c + 2) == expected.column);
        }
        for (int entry : {SortByRecordNumberEntry, SortSeparatorEntry, SortEntryCount})
            QVERIFY(!IsColumnSortEntry(entry));
        QCOMPARE(SortEntryCount, 10);
    }

    // Rows made on another thread (as the import makes them) and freed here
    // give their memory back; a row too large for the shared blocks works too.
    void rowsGiveTheirMemoryBack() {
        const std::size_t before = RecordRowBlockBytes();
        std::vector<RecordRow> rows;
        std::thread([&rows] {
            for (int i = 1; i <= 20000; ++i)
                rows.emplace_back(i, MakeRecord(QStringLiteral("title %1").arg(i), QStringLiteral("pw")));
        }).join();
        QVERIFY(RecordRowBlockBytes() > before);
        QCOMPARE(rows[19999].title(), u"title 20000");
        ShownCells large;
        large.typeName = QString(40000, u'x');
        rows.emplace_back(20001, MakeRecord(QStringLiteral("big")), large);
        const RecordRow copy = rows.back();
        QCOMPARE(copy.typeText(), *large.typeName);
        rows.clear();
        rows.shrink_to_fit();
        QCOMPARE(RecordRowBlockBytes(), before);
    }

    // Every change the window makes, with the checker watching; a persistent
    // index (the view's current row) and the highlight follow their row.
    void changesKeepTheModelSound() {
        model->appendRow(MakeRecordRow(1, MakeRecord(QStringLiteral("乙"), QStringLiteral("pw"))));
        std::vector<RecordRow> more;
        for (const char16_t *t : {u"甲", u"丁", u"丙"})
            more.push_back(row(static_cast<int>(more.size()) + 2, QString::fromUtf16(t)));
        model->appendRows(std::move(more));
        QCOMPARE(column(Column::Title), (QStringList{"乙", "甲", "丁", "丙"}));
        QCOMPARE(model->index(0, ColumnIndex(Column::Password)).data().toString(), QStringLiteral("**"));

        const QPersistentModelIndex current = model->index(3, 1);  // 丙
        model->setHighlightRow(1, Qt::red);                        // 甲
        model->sortByColumn(Column::Title, Qt::AscendingOrder);    // bing, ding, jia, yi
        QCOMPARE(column(Column::Title), (QStringList{"丙", "丁", "甲", "乙"}));
        QCOMPARE(current.row(), 0);
        QCOMPARE(current.column(), 1);
        QCOMPARE(model->highlightRow(), 2);

        model->fillRow(0, MakeRecord(QStringLiteral("戊"), QStringLiteral("secret")), true);
        QCOMPARE(model->row(0).key, 4);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("戊"));
        model->setShowPassword(true);
        QCOMPARE(model->index(0, ColumnIndex(Column::Password)).data().toString(), QStringLiteral("secret"));

        // Record 2 (甲) leaves the key file: its row is marked and removed, the
        // keys above it go one down.
        model->renumberAfterDelete(2);
        const int deleted = model->rowOfKey(RecordListModel::DeletedKey);
        QCOMPARE(model->row(deleted).title(), u"甲");
        model->removeRowAt(deleted);
        QCOMPARE(model->highlightRow(), -1);
        QCOMPARE(keys(), (QList<int>{3, 2, 1}));
        model->sortByRecordNumber();
        QCOMPARE(column(Column::Title), (QStringList{"乙", "丁", "戊"}));
        QCOMPARE(current.row(), 2);

        model->clear();
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!current.isValid());
    }

    // Sorts keep what they worked out for a column and searches read the
    // rows' texts in place: after every kind of change, each sort gives what
    // a list that never sorted gives for the same rows, and every cell reads
    // as its text.
    // The same with the sort places made ahead by the worker, before the
    // change and after it.
    void changesLeaveNoStaleSortOrSearchText_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("ahead");
        const char *names[] = {"edit",           "edit keeping the creation time",
                               "add one",        "add many",
                               "delete one",     "delete several",
                               "show passwords", "empty and refill"};
        for (bool ahead : {false, true})
            for (int i = 0; i < 8; ++i)
                QTest::addRow("%s%s", names[i], ahead ? ", places made ahead" : "") << i << ahead;
    }
    void changesLeaveNoStaleSortOrSearchText() {
        QFETCH(int, change);
        QFETCH(bool, ahead);
        model->setAheadRanksFromRows(ahead ? 1 : std::numeric_limits<int>::max());
        auto letWorkerFinish = [&] {
            if (ahead) QTRY_VERIFY(!model->makingSortRanks());
        };
        // Equal titles and passwords, so that rows sorting alike must keep their order.
        const QStringList titles = {"乙", "b", "甲", "A", "b", "丙", "甲", "a", "丁", "B"};
        const QStringList passwords = {"z", "密", "yy", "z", "", "x", "密码", "yy", "w", "z"};
        std::vector<RecordRow> rows;
        for (int i = 0; i < titles.size(); ++i) rows.emplace_back(i + 1, MakeRecord(titles[i], passwords[i]));
        model->appendRows(std::move(rows));
        for (Column c : {Column::Title, Column::Password, Column::Account}) {
            model->sortByColumn(c, Qt::AscendingOrder);
            model->sortByColumn(c, Qt::DescendingOrder);
        }
        letWorkerFinish();
        if (ahead) QVERIFY(model->hasSortRanks(Column::Notes));
        switch (change) {
            case 0:
                model->fillRow(2, MakeRecord(QStringLiteral("0 first"), QStringLiteral("aaaa")), false);
                break;
            case 1:
                model->fillRow(7, MakeRecord(QStringLiteral("乙"), QStringLiteral("很长的密码")), true);
                break;
            case 2:
                model->appendRow(MakeRecordRow(11, MakeRecord(QStringLiteral("阿"), QStringLiteral("a"))));
                break;
            case 3: {
                std::vector<RecordRow> more;
                for (int i = 11; i <= 13; ++i)
                    more.emplace_back(i, MakeRecord(QStringLiteral("b"), QString(i - 10, u'密')));
                model->appendRows(std::move(more));
                break;
            }
            case 4: {
                model->renumberAfterDelete(model->row(4).key);
                model->removeRowAt(model->rowOfKey(RecordListModel::DeletedKey));
                break;
            }
            case 5: model->removeRecords({1, 4, 5, 10}); break;
            case 6: model->setShowPassword(true); break;
            case 7: {
                model->clear();
                std::vector<RecordRow> fresh;
                for (int i = 0; i < 4; ++i)
                    fresh.emplace_back(i + 1, MakeRecord(titles[9 - i], passwords[i]));
                model->appendRows(std::move(fresh));
                break;
            }
        }
        letWorkerFinish();
        for (Column c : {Column::Title, Column::Password, Column::Account, Column::Title, Column::Url}) {
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                // The same rows, in the same order, in a list that has never sorted.
                RecordListModel fresh;
                fresh.setShowPassword(model->showPassword());
                std::vector<RecordRow> copies;
                for (int r = 0; r < model->rowCount(); ++r) copies.push_back(model->row(r));
                fresh.appendRows(std::move(copies));
                fresh.sortByColumn(c, order);
                model->sortByColumn(c, order);
                QList<int> freshKeys;
                for (int r = 0; r < fresh.rowCount(); ++r) freshKeys << fresh.row(r).key;
                QCOMPARE(keys(), freshKeys);
            }
        }
        QString holder;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < ColumnCount; ++c)
                QCOMPARE(model->cellView(r, ColumnAt(c), holder), model->cellText(r, ColumnAt(c)));
    }

    // A long list makes the sort places of its columns ahead, one after the
    // other, never the passwords'. A change that comes while the worker reads
    // the rows stops it and drops what it made; the places it makes afterwards
    // (or a sort makes at once, or waits for) sort as a list that never made
    // any ahead.
    void placesMadeAheadFollowChanges_data() {
        QTest::addColumn<int>("change");
        const char *names[] = {
            "edit",  "add",           "delete", "sort another column", "sort the column in the making",
            "empty", "show passwords"};
        for (int i = 0; i < 7; ++i) QTest::newRow(names[i]) << i;
    }
    void placesMadeAheadFollowChanges() {
        QFETCH(int, change);
        constexpr int Rows = 20000;
        auto rowsOf = [](int count) {
            std::vector<RecordRow> rows;
            for (int i = 1; i <= count; ++i) {
                const int n = (i * 7919) % 100003;
                rows.emplace_back(i, MakeRecord(QStringLiteral("标题 %1 Title").arg(n % 9000),
                                                QString(n % 13, n % 2 ? u'密' : u'p')));
            }
            return rows;
        };
        model->setAheadRanksFromRows(Rows / 2);
        model->appendRows(rowsOf(Rows));
        QVERIFY(model->makingSortRanks());
        // The worker starts once the rows have been left alone for a moment:
        // the change comes while it works on the titles (or soon after).
        QTest::qWait(70);
        switch (change) {
            case 0:
                model->fillRow(Rows / 2, MakeRecord(QStringLiteral("阿 first"), QStringLiteral("x")), false);
                break;
            case 1:
                model->appendRow(MakeRecordRow(Rows + 1, MakeRecord(QStringLiteral("0"), QString())));
                break;
            case 2:
                model->renumberAfterDelete(model->row(3).key);
                model->removeRowAt(model->rowOfKey(RecordListModel::DeletedKey));
                break;
            case 3: model->sortByColumn(Column::Account, Qt::DescendingOrder); break;
            case 4: model->sortByColumn(Column::Title, Qt::DescendingOrder); break;
            case 5:
                model->clear();
                QVERIFY(!model->makingSortRanks());
                QVERIFY(!model->hasSortRanks(Column::Title));
                model->appendRows(rowsOf(Rows));
                break;
            case 6: model->setShowPassword(true); break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!model->makingSortRanks(), 60000);
        for (Column c : {Column::Title, Column::Account, Column::Url, Column::Notes, Column::Created,
                         Column::Modified, Column::Type})
            QVERIFY2(model->hasSortRanks(c), qPrintable(RecordListModel::ColumnCaption(c)));
        QVERIFY(!model->hasSortRanks(Column::Password) || change == 3 || change == 4);
        for (Column c : {Column::Title, Column::Account, Column::Password}) {
            RecordListModel fresh;
            fresh.setAheadRanksFromRows(std::numeric_limits<int>::max());
            fresh.setShowPassword(model->showPassword());
            std::vector<RecordRow> copies;
            for (int r = 0; r < model->rowCount(); ++r) copies.push_back(model->row(r));
            fresh.appendRows(std::move(copies));
            fresh.sortByColumn(c, Qt::AscendingOrder);
            model->sortByColumn(c, Qt::AscendingOrder);
            QList<int> freshKeys;
            for (int r = 0; r < fresh.rowCount(); ++r) freshKeys << fresh.row(r).key;
            QCOMPARE(keys(), freshKeys);
        }
    }

    // Masked passwords sort by their masks' lengths, which is the order the
    // collator gives the masks' texts.
    void maskedPasswordsSortAsTheirMasks() {
        const QStringList passwords = {"abc", "密", "", "密码x", "zz", "a", "密码", "abcd", "", "xyz"};
        std::vector<RecordRow> rows;
        for (int i = 0; i < passwords.size(); ++i)
            rows.emplace_back(i + 1, MakeRecord(QStringLiteral("t"), passwords[i]));
        model->appendRows(std::move(rows));
        model->sortByColumn(Column::Password, Qt::AscendingOrder);
        const QStringList shown = column(Column::Password);
        QStringList collated = shown;
        QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(collated.begin(), collated.end(),
                         [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
        QCOMPARE(shown, collated);
        // Equal masks keep the rows' order: "abc" (1) before "xyz" (10), "" (3) before "" (9).
        QCOMPARE(keys(), QList<int>({3, 9, 6, 2, 5, 1, 10, 7, 8, 4}));
    }

    // Imported rows show the texts as read; the cells read in place show them too.
    void cellViewsOfImportedRows() {
        ShownCells shown;
        shown.password = QStringLiteral("a longer password than the record holds");
        shown.typeName = QStringLiteral("类型");
        shown.created = QStringLiteral("昨天");
        shown.modified = QStringLiteral("2001-02-03 04:05:06");
        model->appendRow(RecordRow(1, MakeRecord(QStringLiteral("t"), QStringLiteral("pw")), shown));
        model->appendRow(RecordRow(2, MakeRecord(QStringLiteral("t"), QString(300, u'密'))));
        model->appendRow(RecordRow(3, EmptyRecord()));
        QString holder;
        for (bool show : {false, true}) {
            model->setShowPassword(show);
            for (int r = 0; r < model->rowCount(); ++r)
                for (int c = 0; c < ColumnCount; ++c)
                    QCOMPARE(model->cellView(r, ColumnAt(c), holder), model->cellText(r, ColumnAt(c)));
        }
        // The time cells the search may pass over hold only a time's characters.
        QVERIFY(!model->isTimeText(0, Column::Created));
        QVERIFY(model->isTimeText(0, Column::Modified) == false);  // shown as read, though it reads as a time
        QVERIFY(model->isTimeText(1, Column::Created) && model->isTimeText(2, Column::Modified));
        for (int r = 1; r < model->rowCount(); ++r)
            for (Column c : {Column::Created, Column::Modified})
                for (QChar ch : model->cellText(r, c)) QVERIFY(QStringLiteral("0123456789-: ").contains(ch));
    }

    // The filter box's rows: the model hands out the shown rows only, and the
    // hidden ones follow every sort, removal and renumbering, so that clearing
    // the filter gives the list as if it had never been filtered.
    void filteredRowsFollowEveryChange() {
        fill({"b1", "a2", "b3", "a4", "b5", "a6"});
        auto titleStartsWith = [](QChar c) {
            return [c](const RecordRow &r) { return r.title().toString().startsWith(c); };
        };
        const QPersistentModelIndex a4 = model->index(3, 2), b3 = model->index(2, 0);
        model->setHighlightRow(5, Qt::red);  // a6

        model->filterRows(titleStartsWith(u'a'));
        QVERIFY(model->isFiltered());
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->recordCount(), 6);
        QCOMPARE(column(Column::Title), (QStringList{"a2", "a4", "a6"}));
        QCOMPARE(keys(), (QList<int>{2, 4, 6}));
        QCOMPARE(a4.row(), 1);  // a shown row's index moves with it
        QCOMPARE(a4.column(), 2);
        QVERIFY(!b3.isValid());  // a hidden row's index goes
        QCOMPARE(model->highlightRow(), 2);
        QCOMPARE(model->rowOfKey(3), -1);
        QCOMPARE(model->rowOfKey(4), 1);

        // Sorting sorts every row (b5 b3 b1 a6 a4 a2); the shown ones come in the new order.
        model->sortByColumn(Column::Title, Qt::DescendingOrder);
        QCOMPARE(column(Column::Title), (QStringList{"a6", "a4", "a2"}));
        QCOMPARE(a4.row(), 1);
        QCOMPARE(model->highlightRow(), 0);

        // An added row is shown whatever it holds.
        model->appendRow(row(7, "b7"));
        std::vector<RecordRow> more;
        more.push_back(row(8, "b8"));
        model->appendRows(std::move(more));
        QCOMPARE(column(Column::Title), (QStringList{"a6", "a4", "a2", "b7", "b8"}));
        model->fillRow(3, MakeRecord(QStringLiteral("c7"), QString()), false);
        QCOMPARE(model->cellText(3, Column::Title), QStringLiteral("c7"));

        // Filtering again drops the added rows that do not pass.
        model->filterRows([](const RecordRow &r) {
            return r.title().toString() != u"a4" && !r.title().toString().startsWith(u'b');
        });
        QCOMPARE(column(Column::Title), (QStringList{"a6", "a2", "c7"}));
        QVERIFY(!a4.isValid());

        // Records 2 (a2) and 5 (b5, hidden) leave the key file.
        model->removeRecords({2, 5});
        QCOMPARE(column(Column::Title), (QStringList{"a6", "c7"}));
        QCOMPARE(keys(), (QList<int>{4, 5}));
        QCOMPARE(model->recordCount(), 6);
        QCOMPARE(model->highlightRow(), 0);

        // One row removed by its shown row.
        model->removeRowAt(1);  // c7
        QCOMPARE(column(Column::Title), (QStringList{"a6"}));
        QCOMPARE(model->recordCount(), 5);
        QCOMPARE(model->recordCellText(0, Column::Title),
                 QStringLiteral("b3"));  // the hidden rows come first

        // Without the filter: every row, in the order of the last sort.
        model->clearFilter();
        QVERIFY(!model->isFiltered());
        QCOMPARE(column(Column::Title), (QStringList{"b3", "b1", "a6", "a4", "b8"}));
        QCOMPARE(model->highlightRow(), 2);

        model->filterRows([](const RecordRow &) { return false; });
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->highlightRow(), -1);
        model->clear();
        QVERIFY(!model->isFiltered());
    }
};

QTEST_MAIN(TestRecordListModel)
#include "tst_recordlistmodel.moc"
