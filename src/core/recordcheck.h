#pragma once
// The checks a record's texts must pass before it is saved: something entered,
// every character one the key file can hold, and every text short enough to
// leave room for its terminator.

#include "core/storemessages.h"
#include "store/record.h"

#include <QString>

namespace vc {

// The longest texts a record takes, in code page 936 bytes: each field keeps
// room for its terminator.
constexpr int MaxFieldBytes = ShortFieldUnits - 1;  // title, account, password, web address
constexpr int MaxNotesBytes = NotesFieldUnits - 1;

struct RecordTexts {
    QString title, account, password, url, notes;
};

enum class RecordField { None, Title, Account, Password, Url, Notes };

struct RecordCheck {
    RecordField field = RecordField::None;  // the field to correct; None when all pass
    QString message;
    bool ok() const { return field == RecordField::None; }
};

// Runs the checks in order and gives the first that fails: something entered;
// then for each field in order, that code page 936 holds every character (the
// key file keeps texts in it: any other character would come back changed) and
// that the text is short enough.
RecordCheck CheckRecordTexts(const RecordTexts &texts, MessageLanguage language = MessageLanguage::Chinese);

}  // namespace vc
