/*
 * Reads the small settings files beside the program and finds in library.ini which server service
 * to use, if any. ReadFile, written once for Windows and once for the other systems, gives the
 * bytes, or nullopt when the name is absent; ParseSettings cuts them into named values in file
 * order; ServerServiceIn accepts just two keys and decides from them. A file that exists but
 * cannot be used ends in a thrown DbError, so nullopt can be taken as "use the library file".
 */
#include "db/LibrarySettings.h"

#include "db/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace {

[[noreturn]] void Refuse(const QString &path, const QString &why) {
    throw DbError(QStringLiteral("设置文件 %1 不能使用：%2").arg(QDir::toNativeSeparators(path), why),
                  StoreErrors::NotALibrary);
}

const QString kUnreadable = QStringLiteral("文件无法读取。");
const QString kTooLarge = QStringLiteral("文件超过 64 KiB，不是设置文件。");

#ifndef Q_OS_WIN
// `path` is what is opened, `shown` what the messages call it.
std::optional<QByteArray> ReadFile(const QString &path, const QString &shown) {
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    // lstat looks at the name itself and does not follow a link, so a link to nothing counts as
    // present and is refused below instead of passing for an absent file.
    if (::lstat(name.constData(), &entry) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        // The library's directory shuts this user out: the library, not its settings, is at fault.
        if (errno == EACCES)
            ThrowUnreachableFile(path, errno);
        Refuse(shown, kUnreadable);
    }
    // Without waiting: a pipe's open would wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // lstat has just found the name, so ENOENT here is read as a link whose target is missing.
        if (errno == ENOENT)
            Refuse(shown, QStringLiteral("它是一个链接，指向的文件不存在。"));
        if (errno == ELOOP)
            Refuse(shown, QStringLiteral("它是一个循环的链接。"));
        Refuse(shown, kUnreadable);
    }
    // Closes the descriptor on every way out, including the exceptions Refuse throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat file {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the name is given to another meanwhile.
    if (::fstat(fd, &file) != 0)
        Refuse(shown, kUnreadable);
    if (S_ISDIR(file.st_mode))
        Refuse(shown, QStringLiteral("它是一个目录，不是文件。"));
    if (!S_ISREG(file.st_mode))
        Refuse(shown, QStringLiteral("它不是普通文件（是设备、管道或套接字）。"));
    if (file.st_size > LibrarySettings::MaxFileSize)
        Refuse(shown, kTooLarge);
    // One byte more than the limit (65537): filling that byte proves the file too large without
    // reading the rest of it.
    QByteArray content(LibrarySettings::MaxFileSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the end of the file or
    // a full buffer; one interrupted by a signal is simply tried again.
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, std::size_t(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Refuse(shown, kUnreadable);
        if (n == 0)
            break;
        got += n;
    }
    // A file that grew while it was read is still too large.
    if (got > LibrarySettings::MaxFileSize)
        Refuse(shown, kTooLarge);
    content.truncate(got);
    return content;
}
#else
std::optional<QByteArray> ReadFile(const QString &path, const QString &shown) {
    const QFileInfo info(path);
    // exists() follows links and is false for a link to nothing, so isSymLink() is needed to tell
    // that link from an absent file.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    if (info.isSymLink() && !info.exists())
        Refuse(shown, QStringLiteral("它是一个链接，指向的文件不存在。"));
    if (info.isDir())
        Refuse(shown, QStringLiteral("它是一个目录，不是文件。"));
    if (!info.isFile())
        Refuse(shown, QStringLiteral("它不是普通文件（是设备、管道或套接字）。"));
    if (info.size() > LibrarySettings::MaxFileSize)
        Refuse(shown, kTooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Refuse(shown, kUnreadable);
    const QByteArray content = file.read(LibrarySettings::MaxFileSize + 1);
    if (content.size() > LibrarySettings::MaxFileSize)
        Refuse(shown, kTooLarge);
    return content;
}
#endif

// One key of the file, named as "section/key" (a key before any section by itself).
struct Setting {
    QString name;
    QString value;
};

// The file's settings in order: every line a "[section]", a "key=value" or a comment ('#' or ';'
// first); the value is the rest of the line, trimmed, and nothing else.
QList<Setting> ParseSettings(const QString &shown, const QByteArray &content) {
    QList<Setting> settings;
    QString section;
    int lineNumber = 0;
    for (QByteArray line : content.split('\n')) {
        // Trimming also drops the carriage return that a Windows line end leaves after the split.
        line = line.trimmed();
        // A byte-order mark, as editors on Windows write one.
        if (++lineNumber == 1 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // "[ store ]" gives "store", and "[]" goes back to keys without a section.
            section = QString::fromUtf8(line.mid(1, line.size() - 2)).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Refuses a line without '=' (-1) and one with an empty key, such as "=x" (0). The number
        // shown counts blank and comment lines too, so it matches an editor's.
        if (equals <= 0)
            Refuse(shown, QStringLiteral("第 %1 行不是设置（[节] 或 键=值）。").arg(lineNumber));
        const QString key = QString::fromUtf8(line.left(equals)).trimmed();
        // Under "[store]", "engine = sqlite" becomes "store/engine" with the value "sqlite". The
        // first '=' alone splits the line, so the value of "service=a=b" is "a=b".
        settings.append({section.isEmpty() ? key : section + u'/' + key,
                         QString::fromUtf8(line.mid(equals + 1)).trimmed()});
    }
    return settings;
}

}  // namespace

std::optional<QByteArray> ReadSettingsFile(const QString &path) {
    return ReadFile(path, QFileInfo(path).absoluteFilePath());
}

std::optional<QString> ServerServiceIn(const QString &directory) {
    const QString path = QDir(directory).filePath(LibrarySettings::FileName);
    const QString shown = QFileInfo(path).absoluteFilePath();
    const std::optional<QByteArray> content = ReadFile(path, shown);
    if (!content)
        return std::nullopt;
    const QString engineKey = QStringLiteral("store/engine");
    const QString serviceKey = QStringLiteral("store/service");
    std::optional<QString> engine;
    QString service;
    for (const Setting &setting : ParseSettings(shown, *content)) {
        // The last part of the name is tested, so a password is caught under whatever section it
        // stands, and before the general refusal of unknown keys, which would not say where it
        // belongs. The message gives the key, not its value.
        const QString name = setting.name.section(u'/', -1);
        if (name.compare(QStringLiteral("password"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("passwd"), Qt::CaseInsensitive) == 0)
            Refuse(shown, QStringLiteral("其中写有密码（%1）。").arg(setting.name) +
                              LibrarySettings::PasswordNotHere);
        // Key names must match in letter case; of a key written twice the later value counts.
        if (setting.name == engineKey)
            engine = setting.value;
        else if (setting.name == serviceKey)
            service = setting.value;
        else
            Refuse(shown, QStringLiteral("其中的 %1 不是可用的设置。这里只写 [store] 下的 engine 和 service；"
                                         "服务器的地址、端口、数据库、用户和 TLS 写在 pg_service.conf 中。")
                              .arg(setting.name));
    }
    if (!engine)
        Refuse(shown, QStringLiteral("没有写出 [store] 下的 engine=（postgresql 或 sqlite）。"));
    // "engine=" with nothing after it counts as sqlite, while a missing engine line was refused
    // above. With sqlite a service is ignored.
    if (engine->isEmpty() || engine->compare(QStringLiteral("sqlite"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (engine->compare(QStringLiteral("postgresql"), Qt::CaseInsensitive) != 0)
        Refuse(shown,
               QStringLiteral("engine=%1 不是可用的数据库（只能是 postgresql 或 sqlite）。").arg(*engine));
    if (service.isEmpty())
        Refuse(shown, QStringLiteral("没有写出数据库服务器的服务名（[store] 下的 service=）。"));
    return service;
}
