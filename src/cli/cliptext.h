#pragma once
// The text the clip command offers: one field of a record in UTF-8, the
// password in clear, made in memory of its own that is kept out of swap and
// core dumps and wiped when it goes. It stays there for the whole countdown.

#include "platform/secretmemory.h"
#include "store/record.h"

#include <QStringView>
#include <optional>
#include <vector>

namespace vc::cli {

using SecretBytes = std::vector<char, SecretAllocator<char>>;

enum class ClipField { Password, Account, Title, Url, Notes };

// The field a --field value names (password, account, title, url, notes).
std::optional<ClipField> ClipFieldFromName(QStringView name);

// The field's text in UTF-8; no copy of it is left in other memory.
SecretBytes ClipFieldText(const PasswordRecord &record, ClipField field);

}  // namespace vc::cli
