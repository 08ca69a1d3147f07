/*
 * Makes a key file through the store's own calls (create, optionally set a password, append each
 * record), so tests read what the program itself writes; Titled supplies simple records for it.
 */
#pragma once
// Key files for the window tests, made through the store.

#include "store/crypto.h"
#include "store/keyfile.h"
#include "storehost.h"

#include <QString>
#include <QStringList>

namespace vc::test {

struct FixtureRecord {
    QString title, account, password, url, notes;
    RecordType type = RecordType::Other;
};

inline bool MakeKeyFile(const QString &path, const QList<FixtureRecord> &records,
                        const QString &password = {}) {
    if (CreateKeyFile(path) != StoreCode::Ok) return false;
    // An empty password keeps the new file under the empty-password digest; otherwise records are
    // appended with whatever key holds after the change.
    QString key = EmptyPasswordDigest;
    if (!password.isEmpty() && ChangeKeyPassword(path, key, password, key) != StoreCode::Ok) return false;
    for (const FixtureRecord &s : records) {
        PasswordRecord r = MakeRecord(s.title, s.password, s.type);
        SetField(r.Account, s.account);
        SetField(r.URL, s.url);
        SetField(r.Notes, s.notes);
        // The first failed append returns false, leaving the records already written in the file.
        if (AppendRecord(path, key, r) != StoreCode::Ok) return false;
    }
    return true;
}

// For example, the title "a" gives account "a@acc" and password "pw".
inline QList<FixtureRecord> Titled(const QStringList &titles) {
    QList<FixtureRecord> out;
    for (const QString &t : titles)
        out << FixtureRecord{t, t + QStringLiteral("@acc"), QStringLiteral("pw"), {}, {}, RecordType::Other};
    return out;
}

}  // namespace vc::test
