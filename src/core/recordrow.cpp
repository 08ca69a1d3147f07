#include "core/recordrow.h"

#include "platform/codepage.h"
#include "store/crypto.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace vc {
namespace {

// The rows' texts come from blocks of 2 MB taken from the system in one piece,
// each made ready at once (as one large page where the system has them):
// filling the list of a large file then costs a few dozen requests for memory
// instead of one page fault per 4 KB. A block goes back to the system when the
// last text in it is freed; each thread fills a block of its own (the import
// makes its rows beside the window), which it holds while it fills it.
class TextBlocks {
public:
    static constexpr std::size_t BlockSize = std::size_t{2} << 20;
    // Larger texts (not from a record, rows of odd imports) are allocated singly.
    static constexpr std::size_t MaxSize = 64 * 1024;

    static void *allocate(std::size_t size) {
        size = (size + 7) & ~std::size_t{7};
        Cursor &c = cursor();
        if (!c.block || size > static_cast<std::size_t>(c.end - c.next)) {
            Block *fresh = newBlock();
            release(c.block);
            c.block = fresh;
            c.next = reinterpret_cast<char *>(fresh) + sizeof(Block);
            c.end = reinterpret_cast<char *>(fresh) + BlockSize;
        }
        c.block->users.fetch_add(1, std::memory_order_relaxed);
        void *p = c.next;
        c.next += size;
        return p;
    }
    static void free(void *p) {
        release(reinterpret_cast<Block *>(reinterpret_cast<std::uintptr_t>(p) & ~(BlockSize - 1)));
    }
    static std::size_t bytesHeld() { return blocks_.load() * BlockSize; }

private:
    struct alignas(16) Block {
        std::atomic<std::int64_t> users{1};  // its texts, and its thread while it fills it
    };
    struct Cursor {
        Block *block = nullptr;
        char *next = nullptr;
        char *end = nullptr;
        ~Cursor() { release(block); }
    };
    static Cursor &cursor() {
        thread_local Cursor c;
        return c;
    }
    static Block *newBlock() {
        // Twice the size, so that a block aligned to its size lies inside.
        void *raw =
            ::mmap(nullptr, 2 * BlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + BlockSize - 1) & ~(BlockSize - 1);
        if (aligned > start) ::munmap(raw, aligned - start);
        if (aligned + BlockSize < start + 2 * BlockSize)
            ::munmap(reinterpret_cast<void *>(aligned + BlockSize),
                     start + 2 * BlockSize - aligned - BlockSize);
        void *block = reinterpret_cast<void *>(aligned);
        // Both are only advice: without them the pages come as they are touched.
        ::madvise(block, BlockSize, MADV_HUGEPAGE);
        ::madvise(block, BlockSize, MADV_POPULATE_WRITE);
        ++blocks_;
        return new (block) Block;
    }
    static void release(Block *b) {
        if (!b || b->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        b->~Block();
        ::munmap(b, BlockSize);
        --blocks_;
    }
    static inline std::atomic<std::size_t> blocks_{0};
};

}  // namespace

std::size_t RecordRowBlockBytes() { return TextBlocks::bytesHeld(); }

RecordRow::Texts *RecordRow::allocate(std::uint32_t length) {
    const std::size_t size = sizeof(Texts) + std::size_t{length} * sizeof(char16_t);
    void *memory = size <= TextBlocks::MaxSize ? TextBlocks::allocate(size) : ::operator new(size);
    return new (memory) Texts{};
}

void RecordRow::FreeTexts::operator()(Texts *texts) const {
    // The stored password goes out of memory with the row.
    for (Segment s : {StoredPassword, ShownPassword}) {
        const std::uint32_t begin = texts->ends[s - 1];
        OPENSSL_cleanse(texts->chars() + begin, (texts->ends[s] - begin) * sizeof(char16_t));
    }
    const std::size_t size = sizeof(Texts) + std::size_t{texts->ends[SegmentCount - 1]} * sizeof(char16_t);
    texts->~Texts();
    if (size <= TextBlocks::MaxSize)
        TextBlocks::free(texts);
    else
        ::operator delete(texts);
}

QStringView RecordRow::text(Segment s) const {
    if (!texts_) return {};
    const std::uint32_t begin = s == 0 ? 0 : texts_->ends[s - 1];
    return QStringView(texts_->chars() + begin, texts_->ends[s] - begin);
}

RecordRow::RecordRow(int key, const PasswordRecord &record, const ShownCells &shown)
    : key(key), type(record.Type), created(record.Created), modified(record.Modified) {
    std::array<QStringView, SegmentCount> texts{FieldView(record.Title), FieldView(record.Account),
                                                FieldView(record.Password), FieldView(record.URL),
                                                FieldView(record.Notes)};
    std::uint32_t present = 0;
    // The password as read is kept in its stored form, and only when it is not
    // what the record holds (a field longer than the record's).
    QString shownPassword;
    if (shown.password) {
        shownPassword = SubstitutePassword(*shown.password, true);
        if (QStringView(shownPassword) != texts[StoredPassword]) {
            texts[ShownPassword] = shownPassword;
            present |= 1u << ShownPassword;
        }
    }
    // The other texts likewise only when they differ from the record's own.
    auto keep = [&](Segment segment, const std::optional<QString> &text, const auto &recordText) {
        if (!text || *text == recordText()) return;
        texts[segment] = *text;
        present |= 1u << segment;
    };
    keep(TypeName, shown.typeName, [&] { return GetTypeName(type); });
    keep(CreatedText, shown.created, [&] { return FileTimeToText(created); });
    keep(ModifiedText, shown.modified, [&] { return FileTimeToText(modified); });

    std::uint32_t length = 0;
    for (const QStringView &t : texts) length += static_cast<std::uint32_t>(t.size());
    texts_.reset(allocate(length));
    texts_->maskLength = -1;
    texts_->shown = present;
    char16_t *p = texts_->chars();
    std::uint32_t end = 0;
    for (std::size_t s = 0; s < texts.size(); ++s) {
        if (!texts[s].isEmpty())  // an absent text has no characters to copy from
            std::memcpy(p + end, texts[s].utf16(),
                        static_cast<std::size_t>(texts[s].size()) * sizeof(char16_t));
        end += static_cast<std::uint32_t>(texts[s].size());
        texts_->ends[s] = end;
    }
    WipeString(shownPassword);
}

RecordRow::RecordRow(const RecordRow &other)
    : key(other.key), type(other.type), created(other.created), modified(other.modified) {
    if (!other.texts_) return;
    const std::uint32_t length = other.texts_->ends[SegmentCount - 1];
    texts_.reset(allocate(length));
    std::memcpy(static_cast<void *>(texts_.get()), other.texts_.get(),
                sizeof(Texts) + std::size_t{length} * sizeof(char16_t));
}

RecordRow &RecordRow::operator=(const RecordRow &other) {
    if (this != &other) *this = RecordRow(other);
    return *this;
}

RecordRow::~RecordRow() = default;

int RecordRow::maskLength() const {
    if (!texts_) return 0;
    if (texts_->maskLength < 0) {
        // The substitution keeps every character's byte length, so the stored
        // form measures as the clear password does.
        const QStringView password = shownStoredPassword();
        const bool ascii =
            std::all_of(password.begin(), password.end(), [](QChar c) { return c.unicode() < 0x80; });
        texts_->maskLength = ascii ? static_cast<std::int32_t>(password.size()) : AnsiLength(password);
    }
    return texts_->maskLength;
}

QString RecordRow::typeText() const { return has(TypeName) ? text(TypeName).toString() : GetTypeName(type); }

QString RecordRow::createdText() const {
    return has(CreatedText) ? text(CreatedText).toString() : FileTimeToText(created);
}

QString RecordRow::modifiedText() const {
    return has(ModifiedText) ? text(ModifiedText).toString() : FileTimeToText(modified);
}

std::optional<QString> RecordRow::createdOverride() const {
    if (!has(CreatedText)) return std::nullopt;
    return text(CreatedText).toString();
}

}  // namespace vc
