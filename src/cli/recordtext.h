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
    // A record's two times each keep a slot of their own, so that records
    // sharing their times (a file filled by an import) format them once, and
    // each time's plain and ISO texts come from one reading of it.
    enum Slot { Created, Modified };
    // The ISO 8601 text of the time, with the local offset.
    std::string_view of(RecordTime time, Slot slot);
    // The program's own text of the time (yyyy-mm-dd hh:mm:ss).
    std::string_view plainOf(RecordTime time, Slot slot);

private:
    struct Texts {
        RecordTime time;
        int plainLength = -1;  // -1: nothing kept yet
        int isoLength = 0;
        char plain[FileTimeCharsMax + 1];
        char iso[IsoTimeCharsMax];
    };
    const Texts &texts(RecordTime time, Slot slot);
    long offsetOf(RecordTime time, const char *text);
    struct Day {
        long first, last;
    };
    std::unordered_map<std::uint64_t, Day> days_;
    Texts slots_[2];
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
