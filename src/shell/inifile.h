#pragma once
// A small reader and writer of INI files with the semantics of the system's
// private-profile calls: section and key names compare without letter case,
// values are trimmed, integers are the leading decimal number of the text, and
// the file's text is in code page 936. Writing keeps every other line as it was.

#include <QString>
#include <QStringList>

namespace vc {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(const QString &path) { load(path); }

    // Reads the file; a missing or unreadable file reads as empty.
    void load(const QString &path);
    // Writes the file back; false when it cannot be written.
    bool save() const;
    const QString &path() const { return path_; }

    // The value of a key, or the default when the key is missing. The text is cut
    // to bufferSize - 1 code page bytes, as a fixed buffer of that size would.
    QString readString(const QString &section, const QString &key, const QString &defaultValue,
                       int bufferSize = 65536) const;
    // The leading decimal number of the value (0 when there is none), or the
    // default when the key is missing or empty.
    int readInt(const QString &section, const QString &key, int defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;

    // Sets a key, adding the section and the key when they are missing.
    void writeString(const QString &section, const QString &key, const QString &value);

    // The leading decimal number of a text: optional blanks and sign, then digits.
    static int leadingInt(const QString &text);

private:
    int findSection(const QString &section) const;  // line index of the header, -1
    int findKey(int sectionLine, const QString &key) const;
    QString path_;
    QStringList lines_;
};

}  // namespace vc
