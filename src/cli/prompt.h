#pragma once
// What the commands read from standard input besides a JSON object of fields:
// the key password, asked for as the window asks for it, and other secrets.

#include "cli/input.h"
#include "cli/lang.h"
#include "cli/report.h"
#include "store/keyfile.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace vc::cli {

extern Input g_input;  // standard input, for the whole run

// Asks for the key password as the window's prompt does: not empty, under 256
// bytes. With a password file the first line of that file is the answer, asked
// once; the file is refused unless it belongs to the user and no other user may
// read or write it.
class PromptHost : public ReadKeyFileHost {
public:
    explicit PromptHost(QString prompt = Tr("密码: ", "Password: "), bool check = true)
        : prompt_(std::move(prompt)), check_(check) {}
    bool askPassword(const QString &, QString &password) override;
    void addRecord(int, const PasswordRecord &) override {}
    void cutOffTail(std::int64_t bytes) override;
    // The prompt refused what was given (and said so), rather than finding no input.
    bool refused() const { return refused_; }
    // The exit status of that refusal: ExitCancelled, or ExitFailure for a
    // password file that could not be used.
    int refusalStatus() const { return refusalStatus_; }
    void sealedKey(const std::shared_ptr<SealedKey> &key) override { sealed = key; }
    // The key of a sealed file read through this prompt.
    std::shared_ptr<SealedKey> sealed;
    // The command writes the file (a sealed file's raised key is made).
    bool writes = false;
    bool mayWrite() const override { return writes; }

private:
    QString prompt_;
    bool check_;
    bool refused_ = false;
    int refusalStatus_ = ExitCancelled;
};

// The message for a result of reading a key file through the prompt and the
// exit status it gives.
int reportPromptResult(StoreResult rc, const PromptHost &host);

// Reads a new key password and its confirmation and checks them as passwd
// does; sealed: an empty one is refused. nullopt after saying why, with the
// exit status in status (ExitCancelled for missing input).
std::optional<QString> readNewPassword(bool sealed, int &status);

// Reads a secret line; nullopt (after saying what was missing) at the end of the input.
std::optional<QString> readRequiredSecret(const QString &prompt, const QString &what);

}  // namespace vc::cli
