/*
 * Turns a failed file operation into a Chinese cause followed by the system's own words. Both
 * entry points search one table of C error numbers: ErrnoText by the number, FileErrorText by
 * comparing message texts, since it is given no number. When no text matches, FileErrorText falls
 * back to Qt's broad error category, and last to the words it was handed.
 */
#include "transfer/FileErrors.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

namespace {

struct Cause {
    int error;
    const char16_t *text;
};

// The guarded entries are error numbers that not every platform defines.
constexpr Cause kCauses[] = {
    {ENOENT, u"没有这个文件或文件夹"},
    {EACCES, u"没有权限"},
    {EPERM, u"不允许这样做"},
    {EROFS, u"磁盘或文件夹是只读的"},
    {ENOSPC, u"磁盘已满"},
#ifdef EDQUOT
    {EDQUOT, u"超出了磁盘配额"},
#endif
    {EISDIR, u"这是一个文件夹，不是文件"},
    {ENOTDIR, u"路径中有一段不是文件夹"},
    {ENAMETOOLONG, u"文件名太长"},
    {EEXIST, u"文件已经存在"},
    {EIO, u"磁盘读写出错"},
    {EMFILE, u"打开的文件太多"},
    {EBUSY, u"文件正被使用"},
#ifdef ETXTBSY
    {ETXTBSY, u"文件正被使用"},
#endif
#ifdef ELOOP
    {ELOOP, u"路径里的链接绕成了圈"},
#endif
    {EFBIG, u"文件太大"},
    {EINVAL, u"文件名或参数不对"},
};

QString WithSystemText(const char16_t *chinese, const QString &systemText) {
    const QString cause = QString::fromUtf16(chinese);
    // Both texts go into one arg call, so a "%1" inside the system's words is not taken for a
    // marker.
    return systemText.isEmpty() ? cause : QStringLiteral("%1，%2").arg(cause, systemText);
}

}  // namespace

QString ErrnoText(int error) {
    QString systemText = QString::fromLocal8Bit(std::strerror(error));
    for (const Cause &cause : kCauses) {
        if (cause.error == error)
            return WithSystemText(cause.text, systemText);
    }
    return systemText;
}

QString FileErrorText(QFileDevice::FileError error, const QString &systemText) {
    // Qt passes on the system's own words for most failures, or its translation of the commonest:
    // find which error they name, and give the system's words whichever reached us.
    for (const Cause &cause : kCauses) {
        // strerror may reuse its buffer on the next call, so its words are copied into a QString
        // at once.
        const QString systemWords = QString::fromLocal8Bit(std::strerror(cause.error));
        if (systemText == systemWords || systemText == qt_error_string(cause.error))
            return WithSystemText(cause.text, systemWords);
    }
    switch (error) {
        case QFileDevice::ResourceError:
            return WithSystemText(u"磁盘已满或系统资源不够", systemText);
        case QFileDevice::PermissionsError:
            return WithSystemText(u"没有权限", systemText);
        case QFileDevice::OpenError:
            return WithSystemText(u"打不开", systemText);
        case QFileDevice::WriteError:
            return WithSystemText(u"写不进去", systemText);
        case QFileDevice::ReadError:
            return WithSystemText(u"读不出来", systemText);
        case QFileDevice::RenameError:
            return WithSystemText(u"无法换上新文件", systemText);
        default:
            return systemText.isEmpty() ? QStringLiteral("原因不明") : systemText;
    }
}
