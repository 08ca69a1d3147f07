#pragma once
// One row of the record list: the record's position in the key file (its key),
// its type and times, and its texts. A list of a hundred thousand rows is held
// compactly: the texts lie back to back in one allocation, the two times stay
// times and become text only when a cell is shown, and the password is kept in
// its stored form only, with the length of its mask worked out once.

#include "store/record.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace vc {

// What the cells of an imported record's row show where they differ from what
// the record gives: the texts as they were read from the file.
struct ShownCells {
    std::optional<QString> password;  // in clear, as read (the row keeps only its stored form)
    std::optional<QString> typeName;
    std::optional<QString> created;
    std::optional<QString> modified;
};

class RecordRow {
public:
    RecordRow() = default;
    // The row of record number key, showing what the record holds, except
    // where shown gives other texts.
    RecordRow(int key, const PasswordRecord &record, const ShownCells &shown = {});
    RecordRow(const RecordRow &other);
    RecordRow &operator=(const RecordRow &other);
    RecordRow(RecordRow &&) noexcept = default;
    RecordRow &operator=(RecordRow &&) noexcept = default;
    ~RecordRow();  // the stored password is wiped

    int key = 0;  // the record's 1-based position in the key file
    std::int32_t type = 0;
    RecordTime created, modified;

    QStringView title() const { return text(Title); }
    QStringView account() const { return text(Account); }
    QStringView url() const { return text(Url); }
    QStringView notes() const { return text(Notes); }
    // The password as the key file holds it.
    QStringView storedPassword() const { return text(StoredPassword); }
    // The stored form of the password the row shows: the record's, or the one
    // that was read when the file gave more than the record holds.
    QStringView shownStoredPassword() const {
        return has(ShownPassword) ? text(ShownPassword) : text(StoredPassword);
    }
    // How many "*" the masked password shows: its length in code page 936 bytes.
    int maskLength() const;
    // The texts of the type and time cells.
    QString typeText() const;
    QString createdText() const;
    QString modifiedText() const;
    // The time whose text the creation (modification) cell shows; none when
    // the cell shows another text (an imported row's, as it was read).
    std::optional<RecordTime> shownCreatedTime() const {
        return has(CreatedText) ? std::nullopt : std::optional<RecordTime>(created);
    }
    std::optional<RecordTime> shownModifiedTime() const {
        return has(ModifiedText) ? std::nullopt : std::optional<RecordTime>(modified);
    }
    // Asks the processor to fetch the row's texts, which lie elsewhere in
    // memory, ahead of reading them (a scan in an order other than the one
    // the rows were made in).
    void prefetch() const {
        if (!texts_) return;
        const char *at = reinterpret_cast<const char *>(texts_.get());
        for (int line = 0; line < 4; ++line) __builtin_prefetch(at + 64 * line);
    }
    // The creation time's cell text when it is not the time's own text (an
    // imported row), for a refreshed row that keeps its creation time.
    std::optional<QString> createdOverride() const;

private:
    enum Segment : int {
        Title,
        Account,
        StoredPassword,
        Url,
        Notes,
        // Texts that only rows of imported records carry.
        ShownPassword,
        TypeName,
        CreatedText,
        ModifiedText,
        SegmentCount
    };
    // The one allocation of a row: where each text ends, what it shows
    // besides the record, the mask's length, then the texts back to back.
    struct Texts {
        mutable std::int32_t maskLength;  // -1: not worked out yet
        std::uint32_t shown;              // bit per segment from ShownPassword on that is present
        std::uint32_t ends[SegmentCount];
        char16_t *chars() { return reinterpret_cast<char16_t *>(this + 1); }
        const char16_t *chars() const { return reinterpret_cast<const char16_t *>(this + 1); }
    };
    struct FreeTexts {
        void operator()(Texts *texts) const;
    };
    static Texts *allocate(std::uint32_t length);
    QStringView text(Segment s) const;
    bool has(Segment s) const { return texts_ && ((texts_->shown >> s) & 1u); }

    // The row's size matters: a list of a hundred thousand rows is a vector of them.
    std::unique_ptr<Texts, FreeTexts> texts_;
};

// The memory that the rows' texts hold from the system, for measuring.
std::size_t RecordRowBlockBytes();

// The row of record number key as the list shows it.
inline RecordRow MakeRecordRow(int key, const PasswordRecord &record) { return RecordRow(key, record); }

}  // namespace vc
