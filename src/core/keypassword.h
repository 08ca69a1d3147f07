#pragma once
// The checks a key password passes: in the password prompt, and when the open
// file's password is set, changed or removed.

#include "core/storemessages.h"

#include <QString>

namespace vc {

// A key password is at most this many code page 936 bytes.
constexpr int MaxKeyPasswordBytes = 255;

// The prompt's check of a typed password: empty when it is acceptable, else the
// message to show.
QString CheckTypedKeyPassword(const QString &typed, MessageLanguage language = MessageLanguage::Chinese);

// The boxes of the set-password dialog, for the focus after a refusal.
enum class KeyPasswordBox { None, Old, New, Confirm };

struct KeyPasswordCheck {
    KeyPasswordBox box = KeyPasswordBox::None;
    QString message;
    bool ok() const { return box == KeyPasswordBox::None; }
};

// The checks of a new key password, in order: the old password proves the
// current key (only when the file has a password), code page 936 holds every
// character of the new one (the key is made from its bytes there), the new one
// and its confirmation are short enough, and they are the same. (The prompt's
// check lets any text through: a file whose password was set with such a
// character before still opens.)
KeyPasswordCheck CheckNewKeyPassword(const QString &currentKey, const QString &oldPassword,
                                     const QString &newPassword, const QString &confirmation,
                                     MessageLanguage language = MessageLanguage::Chinese);

}  // namespace vc
