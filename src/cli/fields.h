#pragma once
// The fields of a record that add and edit take: from --options or from a JSON
// object on standard input, checked as the window checks them.

#include "store/record.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <set>

namespace vc::cli {

struct Args;

// The options that give a field.
extern const std::set<QString> kFieldOptions;

// The field values given, from the options or the JSON object on standard input.
struct Fields {
    std::optional<QString> title, account, url, notes;
    std::optional<RecordType> type;
};

// The fields of the options or, with --json, of the JSON object on standard
// input; throws UsageError when they are wrong.
Fields readFields(const Args &a);

// Applies the fields to a record; false (after saying why) when a check refuses them.
bool applyFields(const Fields &fields, PasswordRecord &r, const std::optional<QString> &newPassword);

}  // namespace vc::cli
