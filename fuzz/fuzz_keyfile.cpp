// libFuzzer target for the key file reader: any bytes written as a key file must
// give a result code, never a crash, and the records it hands over must be whole.
// The password prompt is answered from the input's first byte, so both the
// password-less and the password paths are reached.

#include "fuzzfolder.h"
#include "store/keyfile.h"

#include <QFile>
#include <cstdint>
#include <cstdlib>

using namespace vc;

namespace {

class FuzzHost : public ReadKeyFileHost {
public:
    explicit FuzzHost(std::uint8_t choice) : choice_(choice) {}
    bool askPassword(const QString &, QString &password) override {
        if (choice_ % 3 == 0) return false;
        password = choice_ % 3 == 1 ? QStringLiteral("pw") : QStringLiteral("密码");
        return true;
    }
    void addRecord(int n, const PasswordRecord &r) override {
        if (n != ++expected_) std::abort();
        sum_ += GetField(r.Title).size() + GetField(r.Notes).size() + GetTypeName(r.Type).size();
    }

private:
    std::uint8_t choice_;
    int expected_ = 0;
    qsizetype sum_ = 0;
};

QString fuzzPath() { return FuzzFolder() + QStringLiteral("/fuzz.qlt"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString path = fuzzPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    FuzzHost host(size > 0 ? data[0] : 0);
    QString key;
    const StoreResult rc = ReadKeyFile(path, host, key);
    switch (rc.code()) {
        case StoreCode::Ok:
        case StoreCode::NotAKeyFile:
        case StoreCode::Damaged:
        case StoreCode::WrongPassword:
        case StoreCode::Cancelled:
        case StoreCode::NotFound:
        case StoreCode::TooLarge:
        case StoreCode::Failure: break;
        default: std::abort();  // a write's result from a read
    }
    if (rc.ok() != !key.isEmpty()) std::abort();
    return 0;
}
