#pragma once
// Standard input for the command-line tool: secrets one per line (from the
// terminal without echo), and a JSON object of record fields. Everything is read
// with read(2) into a buffer of the tool's own that is wiped as soon as its bytes
// are taken, so no secret stays behind in stdio's or iostream's buffers. The
// buffer is kept out of swap and core dumps.

#include "platform/secretmemory.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace vc::cli {

class Input {
public:
    Input() = default;
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    bool interactive() const;
    // One line without its line end; on a terminal the prompt is shown on
    // standard error and what is typed is not echoed. nullopt at the end of the
    // input (or on a read error).
    std::optional<QString> readSecret(const QString &prompt);
    // One JSON object, which may span lines; the rest of the line that closes it
    // must be blank and is dropped. nullopt with error set when there is none.
    std::optional<QByteArray> readJsonObject(QString &error);
    // The rest of the input, to its end, written to fd (a file of the
    // process's own memory); false with the system's error kept when a read or
    // a write failed. What passes through the buffer is wiped.
    bool copyRestTo(int fd);

private:
    bool fill();  // reads more input; false at its end
    // The byte at position at (reading more when needed; at follows the bytes
    // when they move), -1 at the end of the input.
    int peek(std::size_t &at);
    // The length bytes from the first untaken one; everything before at is taken
    // and wiped.
    QByteArray take(std::size_t at, std::size_t length);
    using Buffer = std::vector<char, SecretAllocator<char>>;
    Buffer buffer_;
    std::size_t start_ = 0;  // first byte not yet taken
    std::size_t end_ = 0;    // end of the bytes read
};

// Wipes the bytes of a QByteArray that holds a secret or private fields.
void WipeInput(QByteArray &bytes);

}  // namespace vc::cli
