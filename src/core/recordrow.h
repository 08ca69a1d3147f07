#pragma once
// One row of the record list: the record's position in the key file (its key),
// its type and times, and its texts. A list of a hundred thousand rows is held
// compactly: the texts lie back to back in one allocation, the two times stay
// times and become text only when a cell is shown, and the password is kept in
// its stored form only, with the length of its mask worked out once. A row's
// texts are wiped when it goes.

#include "store/record.h"

#include <QAnyStringView>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <cstring>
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

    // The texts are held in UTF-8 where that is shorter (plain ASCII), else in
    // UTF-16; a view says which.
    QAnyStringView title() const { return text(Title); }
    QAnyStringView account() const { return text(Account); }
    QAnyStringView url() const { return text(Url); }
    QAnyStringView notes() const { return text(Notes); }
    // The password as the key file holds it.
    QAnyStringView storedPassword() const { return text(StoredPassword); }
    // The stored form of the password the row shows: the record's, or the one
    // that was read when the file gave more than the record holds.
    QAnyStringView shownStoredPassword() const {
        return has(ShownPassword) ? text(ShownPassword) : text(StoredPassword);
    }
    // How many "*" the masked password shows: its length in code page 936 bytes.
    int maskLength() const { return texts_ ? texts_->maskLength : 0; }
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
    // The one allocation of a row: a header, where each text ends (16-bit
    // offsets unless the texts pass 64 KB; the imported rows' texts only when
    // one is present), then the texts back to back, each UTF-16 one at an even
    // offset. A row of plain ASCII fields takes about half of what UTF-16 took.
    struct Texts {
        std::int32_t maskLength;
        std::uint16_t utf8;   // bit per segment held in UTF-8
        std::uint16_t flags;  // bit per segment from ShownPassword on that is present; WideEnds
        static constexpr std::uint16_t WideEnds = 0x8000;
        static constexpr std::uint16_t ShownBits = ((1u << SegmentCount) - 1) & ~((1u << ShownPassword) - 1);
        int endCount() const { return (flags & ShownBits) ? SegmentCount : ShownPassword; }
        std::size_t headerBytes() const {
            return sizeof(Texts) + std::size_t(endCount()) * ((flags & WideEnds) ? 4 : 2);
        }
        std::uint32_t end(int s) const {
            const unsigned char *at = reinterpret_cast<const unsigned char *>(this + 1);
            if (flags & WideEnds) {
                std::uint32_t e;
                std::memcpy(&e, at + 4 * s, 4);
                return e;
            }
            std::uint16_t e;
            std::memcpy(&e, at + 2 * s, 2);
            return e;
        }
        const char *bytes() const { return reinterpret_cast<const char *>(this) + headerBytes(); }
        std::size_t size() const { return headerBytes() + end(endCount() - 1); }
        // Where segment s begins: after the one before, at an even offset when it is UTF-16.
        std::uint32_t begin(int s) const {
            const std::uint32_t b = s == 0 ? 0 : end(s - 1);
            return ((utf8 >> s) & 1u) ? b : (b + 1) & ~std::uint32_t{1};
        }
    };
    static_assert(sizeof(Texts) == 8);
    struct FreeTexts {
        void operator()(Texts *texts) const;
    };
    static Texts *allocate(std::size_t size);
    QAnyStringView text(Segment s) const;
    bool has(Segment s) const { return texts_ && ((texts_->flags >> s) & 1u); }

    // The row's size matters: a list of a hundred thousand rows is a vector of them.
    std::unique_ptr<Texts, FreeTexts> texts_;
};

// Writes text's UTF-16 code units to out, which has room for text.size() of
// them (a UTF-8 text has at least as many bytes as units), and returns how many.
qsizetype ToUtf16(QAnyStringView text, char16_t *out);

// The memory that the rows' texts hold from the system, for measuring.
std::size_t RecordRowBlockBytes();
// Lets go of the block that the calling thread fills with new rows' texts, so
// that once every row is gone no memory of their texts is left (the list
// emptied for the lock). A row freed has its texts wiped at once.
void ReleaseRecordRowBlock();

// The row of record number key as the list shows it.
inline RecordRow MakeRecordRow(int key, const PasswordRecord &record) { return RecordRow(key, record); }

}  // namespace vc
