#pragma once
// One record as show and search print it: JSON with the keys list --json
// writes, or "name: value" lines; and record times in ISO 8601 with the local
// offset.

#include "cli/output.h"
#include "store/record.h"

#include <QString>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace vc::cli {

// The longest ISO 8601 text of a record time ("yyyy-mm-ddThh:mm:ss+hh:mm",
// more digits past the year 9999).
constexpr int IsoTimeCharsMax = FileTimeCharsMax + 8;

// A record time (local wall-clock time) in ISO 8601 with the offset from UTC
// that local time had then, written to out (IsoTimeCharsMax bytes); returns
// the bytes written, 0 for no time.
int IsoTimeToChars(RecordTime time, char *out);

// The same for many records. Asking the system for a local time's offset
// costs microseconds, so the offsets are kept a day at a time: a day whose first and last second
// have the same offset has it all day. The text of the last time is kept too,
// as records often share their times.
class IsoTimes {
public:
    std::string_view of(RecordTime time);

private:
    long offsetOf(RecordTime time, const char *text);
    struct Day {
        long first, last;
    };
    std::unordered_map<std::uint64_t, Day> days_;
    RecordTime last_;
    int length_ = -1;
    char text_[IsoTimeCharsMax];
};

// The password as list shows it: in clear when show is true, else its mask.
// The caller wipes it.
QString ShownPassword(const PasswordRecord &r, bool show);

// What stands for a hidden password: eight "*" whatever its length, so that
// the output tells only whether a record has a password; empty for none.
constexpr int PasswordMaskLength = 8;
QStringView PasswordMask(QStringView stored);

// The record as one JSON object: number, title, account, password, url,
// type, type_name, notes, created, modified, created_iso, modified_iso.
void AppendRecordJson(Output &out, int number, const PasswordRecord &r, QStringView password, IsoTimes &iso);

// The record as "name: value" lines with the same names; a line break in the
// notes goes on a new line indented by two blanks.
void AppendRecordLines(Output &out, int number, const PasswordRecord &r, QStringView password, IsoTimes &iso);

}  // namespace vc::cli
