#pragma once
// A small reader and writer of INI files with the semantics of the system's
// private-profile calls: section and key names compare without letter case,
// values are trimmed, and integers are the leading decimal number of the text.
// The file is written in UTF-8 (without a byte order mark), so any path
// survives; a file that is not valid UTF-8 is an older one in code page 936 and
// is read as such. Writing keeps every other line as it was.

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

    // The value of a key, or the default when the key is missing. With a
    // bufferSize, the text is cut to bufferSize - 1 bytes of its UTF-8 form
    // (whole characters only), as a fixed buffer of that size would.
    QString readString(const QString &section, const QString &key, const QString &defaultValue,
                       int bufferSize = 0) const;
    // The leading decimal number of the value (0 when there is none), or the
    // default when the key is missing or empty. A number beyond the 32-bit range
    // reads as the nearest end of that range.
    int readInt(const QString &section, const QString &key, int defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;

    // Sets a key, adding the section and the key when they are missing.
    void writeString(const QString &section, const QString &key, const QString &value);

    // The leading decimal number of a text: optional blanks and sign, then
    // digits; held to the 32-bit range.
    static int leadingInt(const QString &text);

private:
    int findSection(const QString &section) const;  // line index of the header, -1
    int findKey(int sectionLine, const QString &key) const;
    QString path_;
    QStringList lines_;
};

}  // namespace vc
