#pragma once
// The CSV reading rules written out the slow, obvious way: the quotes are counted
// from the start of the record (or field) for every CR LF (or comma) that might
// end it. The tests and the fuzz target check the real reader against it.

#include "core/csv.h"
#include "platform/codepage.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace vc::test {

struct ReferenceImport {
    int result = 0;            // records of eight fields, or CsvImportFailed
    QList<QStringList> lines;  // the eight-field lines read before the end or the failure
};

inline bool EvenQuotes(QStringView text) { return CountOccurrences(text, u"\"") % 2 == 0; }

inline QString ReferenceDecode(const QByteArray &bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return FromAnsi(bytes);
}

inline ReferenceImport ReferenceReadCsv(const QByteArray &bytes) {
    ReferenceImport out;
    if (bytes.isEmpty()) {
        out.result = CsvImportFailed;
        return out;
    }
    const QString text = ReferenceDecode(bytes);
    const qsizetype header = text.indexOf(u"\r\n");
    if (header < 0) return out;
    QString rest = text.mid(header + 2);
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf(u"\r\n");
        while (end >= 0 && !EvenQuotes(QStringView(rest).left(end))) end = rest.indexOf(u"\r\n", end + 1);
        QString line;
        if (end < 0) {
            line = rest;
            rest.clear();
        } else {
            line = rest.left(end);
            rest = rest.mid(end + 2);
        }

        QStringList fields;
        while (!line.isEmpty()) {
            qsizetype comma = line.indexOf(u',');
            while (comma >= 0 && !EvenQuotes(QStringView(line).left(comma)))
                comma = line.indexOf(u',', comma + 1);
            if (comma < 0) {
                fields << line;
                line.clear();
            } else {
                fields << line.left(comma);
                line = line.mid(comma + 1);
            }
        }
        for (QString &f : fields) {
            if (f.startsWith(u'"')) {
                if (f.size() < 2) {
                    out.result = CsvImportFailed;
                    return out;
                }
                f = f.mid(1, f.size() - 2);
            }
            f.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        }
        if (fields.size() > CsvFieldCount) {
            out.result = CsvImportFailed;
            return out;
        }
        if (fields.size() == CsvFieldCount) {
            out.lines << fields;
            ++out.result;
        }
    }
    return out;
}

// What a record keeps of a text: the field's width, up to a NUL.
inline QString StoredText(const QString &text, int units) {
    const QString kept = text.left(units);
    const qsizetype nul = kept.indexOf(QChar(u'\0'));
    return nul < 0 ? kept : kept.left(nul);
}

// A reference line as the sink sees it with dates from the file: the record's
// texts as stored, the other fields as read.
inline QStringList ReferenceImportedFields(QStringList f) {
    for (int i : {0, 1, 3}) f[i] = StoredText(f[i], ShortFieldUnits);
    f[5] = StoredText(f[5], NotesFieldUnits);
    return f;
}

// A record's text field unit for unit up to its NUL (GetField reads it through a
// conversion that takes a leading U+FEFF or U+FFFE for a byte-order mark).
template <std::size_t N>
QString FieldUnits(const char16_t (&field)[N]) {
    return QString(reinterpret_cast<const QChar *>(field), std::find(field, field + N, u'\0') - field);
}

// The texts a sink was given, in field order, to compare with the reference.
inline QStringList ImportedFields(const CsvImportedRecord &r) {
    return {FieldUnits(r.record.Title),
            FieldUnits(r.record.Account),
            r.password,
            FieldUnits(r.record.URL),
            r.typeText,
            FieldUnits(r.record.Notes),
            r.createdText,
            r.modifiedText};
}

}  // namespace vc::test
