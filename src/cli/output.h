#pragma once
// What the command-line tool prints about records: UTF-8 written to a file
// descriptor through one buffer of the tool's own. Texts are encoded and escaped
// straight into the buffer, a unit at a time, so that a large file is listed at
// about the speed it is read. The buffer may hold passwords in clear: it is
// kept out of swap and core dumps, wiped after every write and kept for the
// next piece.

#include "platform/secretmemory.h"
#include "store/record.h"

#include <QStringView>
#include <cstring>
#include <string_view>
#include <vector>

namespace vc::cli {

class Output {
public:
    explicit Output(int fd);
    ~Output();  // wipes what was not written; call flush() to write it
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void append(std::string_view bytes) {
        char *d = reserve(static_cast<qsizetype>(bytes.size()));
        std::memcpy(d, bytes.data(), bytes.size());
        commit(d + bytes.size());
    }
    void append(char c) {
        char *d = reserve(1);
        *d = c;
        commit(d + 1);
    }
    void appendNumber(long long n);
    // The text as UTF-8, escaped for the inside of a JSON string. A character
    // outside the basic plane comes from its surrogate pair; a surrogate without
    // its partner is written as its \u escape, so that nothing is lost.
    void appendJsonText(QStringView text);
    // The text as UTF-8 on one line of a tab-separated table: CR LF, CR, LF and
    // tabs each become one blank.
    void appendTableText(QStringView text);
    // A record time in its text form (nothing for no time).
    void appendTime(RecordTime time);

    // Writes the buffer out once it holds enough to be worth a write call.
    bool flushIfFull() { return size_ < FlushSize || flush(); }
    // Writes out what the buffer holds; false (the system's error kept) when a
    // write failed. Once failed, nothing more is written.
    bool flush();

private:
    static constexpr qsizetype FlushSize = 128 * 1024;
    // The buffer starts small (locking memory costs a command on a small file
    // more than its work) and is made full size once the output outgrows it.
    static constexpr qsizetype StartSize = 16 * 1024;
    static constexpr qsizetype FullSize = FlushSize + 64 * 1024;
    // Room for at most n more bytes at the end of the buffer; commit(end) keeps
    // the bytes up to end.
    char *reserve(qsizetype n) { return size_ + n <= capacity_ ? buffer_.data() + size_ : makeRoom(n); }
    char *makeRoom(qsizetype n);
    void commit(const char *end) { size_ = end - buffer_.data(); }
    void wipe();

    int fd_;
    bool failed_ = false;
    using Buffer = std::vector<char, SecretAllocator<char>>;
    Buffer buffer_;
    qsizetype capacity_ = 0;
    qsizetype size_ = 0;
    RecordTime lastTime_;
    char lastTimeText_[FileTimeCharsMax];
    int lastTimeLength_ = -1;
};

}  // namespace vc::cli
