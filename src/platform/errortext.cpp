/*
 * Turns errno values into the Chinese or English sentence the error box shows, and adjusts the
 * errno reported for a failed write. Both text functions treat UntrustedLinkError specially: they
 * word it from the link that was last recorded as refused. For any other value, SystemErrorText
 * uses its own Chinese table first and falls back to the C library's text.
 */
#include "platform/errortext.h"

#include "platform/fileio.h"

#include <sys/statvfs.h>
#include <cerrno>
#include <cstring>

namespace vc {
namespace {

// Worded as the system's own messages are: one sentence, ending with "。".
const char16_t *chineseText(int errnum) {
    // Some values share one text (EACCES/EPERM, EMFILE/ENFILE, ENXIO/ENODEV); any unlisted value
    // gives nullptr, so the caller falls back.
    switch (errnum) {
        case ENOENT: return u"系统找不到指定的文件。";
        case ENOTDIR: return u"系统找不到指定的路径。";
        case EACCES:
        case EPERM: return u"拒绝访问。";
        case EROFS: return u"文件系统是只读的，无法写入。";
        case ENOSPC: return u"磁盘空间不足。";
        case EDQUOT: return u"磁盘配额不足，无法写入。";
        case EFBIG: return u"文件太大，超出了系统允许的大小。";
        case EISDIR: return u"指定的路径是一个文件夹，不是文件。";
        case EMFILE:
        case ENFILE: return u"打开的文件太多，系统无法打开文件。";
        case EIO: return u"由于 I/O 设备错误，无法运行此项请求。";
        case EEXIST: return u"当文件已存在时，无法创建该文件。";
        case ENAMETOOLONG: return u"文件名或路径太长。";
        case ELOOP: return u"符号链接的层次太多，系统无法解析路径。";
        case EBUSY: return u"请求的资源正在使用中。";
        case ETXTBSY: return u"另一个程序正在使用此文件，进程无法访问。";
        case EAGAIN: return u"另一个程序已锁定此文件，进程无法访问。";
        case ENOMEM: return u"内存不足，无法完成此操作。";
        case EINVAL: return u"参数错误。";
        case ENXIO:
        case ENODEV: return u"系统找不到指定的设备。";
        default: return nullptr;
    }
}

}  // namespace

QString SystemErrorText(int errnum) {
    if (errnum == 0) return {};
    // UntrustedLinkError is no errno; path and owner come from the process-wide record of the last
    // refused link.
    if (errnum == UntrustedLinkError) {
        const UntrustedLink link = LastUntrustedLink();
        return QStringLiteral("链接 %1 属于用户 %2，为安全起见不跟随。").arg(link.path, link.owner);
    }
    if (const char16_t *text = chineseText(errnum)) return QString::fromUtf16(text);
    char buffer[256];
    // The GNU strerror_r returns a char pointer, either into buffer or to a static string.
    return QString::fromLocal8Bit(strerror_r(errnum, buffer, sizeof buffer));
}

QString SystemErrorTextEnglish(int errnum) {
    if (errnum == 0) return {};
    if (errnum == UntrustedLinkError) {
        const UntrustedLink link = LastUntrustedLink();
        return QStringLiteral("The link %1 belongs to the user %2; it is not followed, for safety.")
            .arg(link.path, link.owner);
    }
    // strerrordesc_np gives null for an unknown value; the period is appended to end the sentence.
    if (const char *text = strerrordesc_np(errnum)) return QString::fromUtf8(text) + u'.';
    return QStringLiteral("Unknown error %1.").arg(errnum);
}

int WriteFailureError(int errnum, const QString &path) {
    if (errnum != EBADF || path.isEmpty()) return errnum;
    QByteArray native = NativePath(path);
    struct statvfs fs;
    // The file itself, or its folder when it is gone meanwhile.
    bool known = ::statvfs(native.constData(), &fs) == 0;
    // The check is > 0 so that "/x" is never cut to an empty path; "/mnt/ro/a.txt" becomes
    // "/mnt/ro".
    if (!known && native.lastIndexOf('/') > 0) {
        native.truncate(native.lastIndexOf('/'));
        known = ::statvfs(native.constData(), &fs) == 0;
    }
    // If both statvfs calls fail, or the mount is writable, EBADF stays as it was.
    return known && (fs.f_flag & ST_RDONLY) ? EROFS : errnum;
}

}  // namespace vc
