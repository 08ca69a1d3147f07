/*
 * Maps --field names to record fields and builds the chosen field's UTF-8 text in secret memory.
 * For the password, SubstitutePassword first writes the clear form into a secret-allocated UTF-16
 * buffer. The encoder then copies it out, and that buffer goes away when the function returns.
 */
#include "cli/cliptext.h"

#include "store/crypto.h"

#include <QStringEncoder>

namespace vc::cli {

// The match is exact and case-sensitive; any other name gives nullopt, which the clip command
// turns into a usage error.
std::optional<ClipField> ClipFieldFromName(QStringView name) {
    if (name == u"password") return ClipField::Password;
    if (name == u"account") return ClipField::Account;
    if (name == u"title") return ClipField::Title;
    if (name == u"url") return ClipField::Url;
    if (name == u"notes") return ClipField::Notes;
    return std::nullopt;
}

SecretBytes ClipFieldText(const PasswordRecord &record, ClipField field) {
    std::vector<char16_t, SecretAllocator<char16_t>> clear;
    QStringView text;
    switch (field) {
        case ClipField::Password: {
            const QStringView stored = FieldView(record.Password);
            clear.resize(static_cast<std::size_t>(stored.size()));
            // The clear password has as many UTF-16 units as the stored form, which is why clear
            // is sized to stored.size().
            SubstitutePassword(stored.utf16(), stored.size(), clear.data(), false);
            text = QStringView(clear.data(), stored.size());
            break;
        }
        case ClipField::Account: text = FieldView(record.Account); break;
        case ClipField::Title: text = FieldView(record.Title); break;
        case ClipField::Url: text = FieldView(record.URL); break;
        case ClipField::Notes: text = FieldView(record.Notes); break;
    }
    // Encoded straight into the secret memory, without a string in between.
    QStringEncoder toUtf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // requiredSpace is an upper bound of up to three bytes per UTF-16 unit, so the buffer is
    // shrunk afterwards to the bytes actually written.
    SecretBytes out(static_cast<std::size_t>(toUtf8.requiredSpace(text.size())));
    // For an empty field, requiredSpace is 0, the encoder is never called and the result is empty.
    const char *end = out.empty() ? out.data() : toUtf8.appendToBuffer(out.data(), text);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

}  // namespace vc::cli
