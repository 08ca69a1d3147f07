#include "core/recordrow.h"

#include "platform/codepage.h"
#include "platform/secretmemory.h"
#include "store/crypto.h"

#include <sys/mman.h>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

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
    // The calling thread lets its partly filled block go: once its texts are
    // gone too, the block goes back to the system.
    static void releaseThreadBlock() {
        Cursor &c = cursor();
        release(c.block);
        c.block = nullptr;
        c.next = c.end = nullptr;
    }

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

// How a text is best held: in UTF-8 when that takes fewer bytes than UTF-16
// (mostly ASCII), never when it has surrogates, which UTF-16 keeps as they are.
struct TextForm {
    bool utf8 = false;
    std::uint32_t bytes = 0;
};

TextForm FormOf(QStringView text) {
    std::size_t utf8 = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            utf8 += 1;
        else if (u < 0x800)
            utf8 += 2;
        else if (c.isSurrogate())
            return {false, static_cast<std::uint32_t>(text.size() * 2)};
        else
            utf8 += 3;
    }
    const auto units = static_cast<std::size_t>(text.size()) * 2;
    return utf8 < units ? TextForm{true, static_cast<std::uint32_t>(utf8)}
                        : TextForm{false, static_cast<std::uint32_t>(units)};
}

// Writes text (no surrogates) in UTF-8 at out.
void PutUtf8(QStringView text, char *out) {
    auto *p = reinterpret_cast<unsigned char *>(out);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *p++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *p++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *p++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
}

}  // namespace

std::size_t RecordRowBlockBytes() { return TextBlocks::bytesHeld(); }

void ReleaseRecordRowBlock() { TextBlocks::releaseThreadBlock(); }

qsizetype ToUtf16(QAnyStringView text, char16_t *out) {
    return text.visit([out](auto view) -> qsizetype {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            if (!view.isEmpty()) std::memcpy(out, view.utf16(), static_cast<std::size_t>(view.size()) * 2);
            return view.size();
        } else {
            const auto *bytes = reinterpret_cast<const unsigned char *>(view.data());
            const qsizetype n = view.size();
            qsizetype i = 0;
            while (i < n && bytes[i] < 0x80) {
                out[i] = bytes[i];
                ++i;
            }
            if (i == n) return n;
            if constexpr (std::is_same_v<View, QLatin1StringView>) {
                for (; i < n; ++i) out[i] = bytes[i];
                return n;
            } else {
                QStringDecoder decode(QStringDecoder::Utf8);
                QChar *end = decode.appendToBuffer(reinterpret_cast<QChar *>(out + i),
                                                   QByteArrayView(view.data() + i, n - i));
                return reinterpret_cast<char16_t *>(end) - out;
            }
        }
    });
}

RecordRow::Texts *RecordRow::allocate(std::size_t size) {
    void *memory = size <= TextBlocks::MaxSize ? TextBlocks::allocate(size) : ::operator new(size);
    return new (memory) Texts{};
}

void RecordRow::FreeTexts::operator()(Texts *texts) const {
    // Every text goes out of memory with the row, not only the stored
    // password: its block lives on while other rows (or the thread that
    // fills it) use it.
    const std::size_t size = texts->size();
    texts->~Texts();
    WipeMemory(texts, size);
    if (size <= TextBlocks::MaxSize)
        TextBlocks::free(texts);
    else
        ::operator delete(texts);
}

QAnyStringView RecordRow::text(Segment s) const {
    if (!texts_ || s >= texts_->endCount()) return {};
    const std::uint32_t begin = texts_->begin(s);
    const std::uint32_t bytes = texts_->end(s) - begin;
    const char *at = texts_->bytes() + begin;
    if ((texts_->utf8 >> s) & 1u) return QUtf8StringView(at, bytes);
    return QStringView(reinterpret_cast<const char16_t *>(at), bytes / 2);
}

RecordRow::RecordRow(int key, const PasswordRecord &record, const ShownCells &shown)
    : key(key), type(record.Type), created(record.Created), modified(record.Modified) {
    std::array<QStringView, SegmentCount> texts{FieldView(record.Title), FieldView(record.Account),
                                                FieldView(record.Password), FieldView(record.URL),
                                                FieldView(record.Notes)};
    std::uint16_t present = 0;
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

    // Where each text goes, and in which form.
    const int count = present ? SegmentCount : ShownPassword;
    std::array<TextForm, SegmentCount> forms{};
    std::array<std::uint32_t, SegmentCount> begins{}, ends{};
    std::uint16_t utf8 = 0;
    std::size_t end = 0;
    for (int s = 0; s < count; ++s) {
        forms[s] = FormOf(texts[s]);
        if (forms[s].utf8)
            utf8 |= static_cast<std::uint16_t>(1u << s);
        else
            end = (end + 1) & ~std::size_t{1};
        begins[s] = static_cast<std::uint32_t>(end);
        end += forms[s].bytes;
        ends[s] = static_cast<std::uint32_t>(end);
    }
    const bool wide = end > 0xFFFF;
    const std::size_t header = sizeof(Texts) + std::size_t(count) * (wide ? 4 : 2);
    const std::size_t size = header + end;
    texts_.reset(allocate(size));
    Texts &t = *texts_;
    t.utf8 = utf8;
    t.flags = static_cast<std::uint16_t>(present | (wide ? Texts::WideEnds : 0));
    auto *base = reinterpret_cast<char *>(&t);
    for (int s = 0; s < count; ++s) {
        if (wide)
            std::memcpy(base + sizeof(Texts) + 4 * s, &ends[s], 4);
        else {
            const auto e = static_cast<std::uint16_t>(ends[s]);
            std::memcpy(base + sizeof(Texts) + 2 * s, &e, 2);
        }
    }
    char *bytes = base + header;
    for (int s = 0; s < count; ++s) {
        if (s > 0 && begins[s] > ends[s - 1]) bytes[ends[s - 1]] = 0;  // the pad before a UTF-16 text
        if (texts[s].isEmpty()) continue;  // an absent text has no characters to copy from
        if (forms[s].utf8)
            PutUtf8(texts[s], bytes + begins[s]);
        else
            std::memcpy(bytes + begins[s], texts[s].utf16(), forms[s].bytes);
    }
    // The mask's length, worked out while the password is at hand. The
    // substitution keeps every character's byte length, so the stored form
    // measures as the clear password does.
    const Segment password = has(ShownPassword) ? ShownPassword : StoredPassword;
    const bool ascii = forms[password].utf8 && forms[password].bytes == texts[password].size();
    t.maskLength = ascii ? static_cast<std::int32_t>(texts[password].size()) : AnsiLength(texts[password]);
    WipeString(shownPassword);
}

RecordRow::RecordRow(const RecordRow &other)
    : key(other.key), type(other.type), created(other.created), modified(other.modified) {
    if (!other.texts_) return;
    const std::size_t size = other.texts_->size();
    texts_.reset(allocate(size));
    std::memcpy(static_cast<void *>(texts_.get()), other.texts_.get(), size);
}

RecordRow &RecordRow::operator=(const RecordRow &other) {
    if (this != &other) *this = RecordRow(other);
    return *this;
}

RecordRow::~RecordRow() = default;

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
