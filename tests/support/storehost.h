#pragma once
// A stand-in for the window while the store reads a key file: answers the
// password prompt from a queue and keeps the records it is handed.

#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"

#include <QStringList>
#include <vector>

namespace vc::test {

class StoreHost : public ReadKeyFileHost {
public:
    QStringList passwords;  // answers, in order; none left means the user cancels
    int prompts = 0;
    int begins = 0;
    int ends = 0;
    std::vector<std::pair<int, PasswordRecord>> records;
    std::shared_ptr<SealedKey> sealed;  // the key of a sealed file read

    bool askPassword(const QString &, QString &password) override {
        ++prompts;
        if (passwords.isEmpty()) return false;
        password = passwords.takeFirst();
        return true;
    }
    void beginRecords() override {
        ++begins;
        records.clear();
    }
    void addRecord(int n, const PasswordRecord &r) override { records.emplace_back(n, r); }
    void endRecords() override { ++ends; }
    void sealedKey(const std::shared_ptr<SealedKey> &key) override { sealed = key; }
    // The caller may write the file: a sealed file's cost may be raised.
    bool writes = false;
    bool mayWrite() const override { return writes; }

    QStringList titles() const {
        QStringList out;
        for (const auto &[n, r] : records) out << GetField(r.Title);
        return out;
    }
};

inline PasswordRecord MakeRecord(const QString &title, const QString &password = {},
                                 RecordType type = RecordType::Other) {
    PasswordRecord r = EmptyRecord();
    SetField(r.Title, title);
    SetField(r.Password, SubstitutePassword(password, true));
    r.Type = TypeCode(type);
    r.Created = r.Modified = GetNowFileTime();
    return r;
}

}  // namespace vc::test
