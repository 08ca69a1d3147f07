#pragma once
// The CSV reading rules written out the slow, obvious way: the quotes are counted
// from the start of the record (or field) for every line end (or comma) that
// might end it, and every character is looked at on its own. The tests and the fuzz target check the real
// reader against it.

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

inline bool IsUtf8Csv(const QByteArray &bytes) { return bytes.startsWith("\xEF\xBB\xBF"); }

inline QString ReferenceDecode(const QByteArray &bytes) {
    if (IsUtf8Csv(bytes)) return QString::fromUtf8(bytes.mid(3));
    return FromAnsi(bytes, true);  // a byte that is no character keeps its mark
}

// Whether code page 936 holds the one character c: in a code page 936 file
// every character but the mark of a byte that is no character.
inline bool ReferenceHolds(const QString &c, bool utf8) {
    if (!utf8) return !(c.size() == 1 && IsUnreadableByteMark(c[0].unicode()));
    return FromAnsi(ToAnsi(c)) == c;
}

// The text's characters one by one (a surrogate pair is one).
inline QStringList Characters(const QString &text) {
    QStringList out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        out << text.mid(i, n);
        i += n;
    }
    return out;
}

inline ReferenceImport ReferenceReadCsv(const QByteArray &bytes) {
    ReferenceImport out;
    if (bytes.isEmpty()) {
        out.result = CsvImportFailed;
        return out;
    }
    const bool utf8 = IsUtf8Csv(bytes);
    const QString text = ReferenceDecode(bytes);
    // Lines end in CR LF, or in LF when the file has no CR LF at all, or in CR
    // when it has neither CR LF nor LF.
    const QString lineEnd = bytes.contains("\r\n") ? QStringLiteral("\r\n")
                            : bytes.contains('\n') ? QStringLiteral("\n")
                            : bytes.contains('\r') ? QStringLiteral("\r")
                                                   : QStringLiteral("\r\n");
    const qsizetype header = text.indexOf(lineEnd);
    if (header < 0) return out;
    QString rest = text.mid(header + lineEnd.size());
    int dataLines = 0, skipped = 0;
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf(lineEnd);
        while (end >= 0 && !EvenQuotes(QStringView(rest).left(end))) end = rest.indexOf(lineEnd, end + 1);
        QString line;
        if (end < 0) {
            line = rest;
            rest.clear();
        } else {
            line = rest.left(end);
            rest = rest.mid(end + lineEnd.size());
        }

        const bool holdsNul = line.contains(QChar(u'\0'));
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
        if (!fields.isEmpty()) ++dataLines;
        if (fields.size() == CsvFieldCount) {
            // A NUL anywhere in a record stops the import.
            if (holdsNul) {
                out.result = CsvImportFailed;
                return out;
            }
            // A password code page 936 cannot hold stops the import; in any
            // other field such a character is one "?".
            for (int i = 0; i < CsvFieldCount; ++i) {
                QString kept;
                for (const QString &c : Characters(fields[i])) {
                    if (ReferenceHolds(c, utf8)) {
                        kept += c;
                    } else if (i == 2) {
                        out.result = CsvImportFailed;
                        return out;
                    } else {
                        kept += u'?';
                    }
                }
                fields[i] = kept;
            }
            out.lines << fields;
            ++out.result;
        } else if (!fields.isEmpty()) {
            ++skipped;
        }
    }
    // Lines of data, none of them a record.
    if (out.result == 0 && dataLines > 0 && skipped == dataLines) out.result = CsvImportFailed;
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
