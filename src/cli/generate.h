#pragma once
// Generated passwords for the tool: the generate command's choices and the
// --generate[=LENGTH] option of add and edit.

#include "core/passwordgen.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace vc::cli {

// Takes --generate or --generate=LENGTH out of the arguments: the length asked
// for (the default length for a bare --generate), or nullopt when it is not
// there. Throws UsageError for a length that is no number from 4 to 255.
std::optional<int> takeGenerateOption(QStringList &args);

// A password of the default classes (upper and lower case letters, digits) and
// the given length, from the system's random source.
QString generateRecordPassword(int length);

// With --print: the generated password, once, on standard error.
void printGenerated(const QString &password);

}  // namespace vc::cli
