#include "db/LibrarySettings.h"

#include "db/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QTemporaryFile>

namespace {

[[noreturn]] void Refuse(const QString &path, const QString &why) {
    throw DbError(QStringLiteral("设置文件 %1 不能使用：%2").arg(QDir::toNativeSeparators(path), why),
                  StoreErrors::NotALibrary);
}

// The settings in `content`, the text of the file at `path` (shown as `shown`).
std::optional<QString> ReadSettings(const QString &path, const QString &shown, const QByteArray &content) {
    // Every line a section, a key=value or a comment: the reader of settings takes anything else
    // for nothing.
    int lineNumber = 0;
    for (QByteArray line : content.split('\n')) {
        line = line.trimmed();
        // A byte-order mark, as editors on Windows write one.
        if (++lineNumber == 1 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';') ||
            (line.startsWith('[') && line.endsWith(']')) || line.indexOf('=') > 0)
            continue;
        Refuse(shown, QStringLiteral("第 %1 行不是设置（[节] 或 键=值）。").arg(lineNumber));
    }
    // QSettings keeps what it read of a path until the file's time or size changes, which an edit
    // made within the same moment need not change: it reads a copy of its own (the file itself
    // where no copy can be written).
    QTemporaryFile copy(QDir::temp().filePath(QStringLiteral("library-XXXXXX.ini")));
    const bool copied = copy.open() && copy.write(content) == content.size() && copy.flush();
    QSettings ini(copied ? copy.fileName() : path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        Refuse(shown, QStringLiteral("文件的格式有错。"));
    const QString engineKey = QStringLiteral("store/engine");
    const QString serviceKey = QStringLiteral("store/service");
    for (const QString &key : ini.allKeys()) {
        const QString name = key.section(u'/', -1);
        if (name.compare(QStringLiteral("password"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("passwd"), Qt::CaseInsensitive) == 0)
            Refuse(shown,
                   QStringLiteral("其中写有密码（%1）。密码不能写在这里，请删去它，把它写进 libpq 的密码文件"
                                  "（.pgpass）。")
                       .arg(key));
        if (key != engineKey && key != serviceKey)
            Refuse(shown, QStringLiteral("其中的 %1 不是可用的设置。这里只写 [store] 下的 engine 和 service；"
                                         "服务器的地址、端口、数据库、用户和 TLS 写在 pg_service.conf 中。")
                              .arg(key));
    }
    if (!ini.contains(engineKey))
        Refuse(shown, QStringLiteral("没有写出 [store] 下的 engine=（postgresql 或 sqlite）。"));
    const QString engine = ini.value(engineKey).toString().trimmed();
    if (engine.isEmpty() || engine.compare(QStringLiteral("sqlite"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (engine.compare(QStringLiteral("postgresql"), Qt::CaseInsensitive) != 0)
        Refuse(shown,
               QStringLiteral("engine=%1 不是可用的数据库（只能是 postgresql 或 sqlite）。").arg(engine));
    const QString service = ini.value(serviceKey).toString().trimmed();
    if (service.isEmpty())
        Refuse(shown, QStringLiteral("没有写出数据库服务器的服务名（[store] 下的 service=）。"));
    return service;
}

}  // namespace

std::optional<QString> ServerServiceIn(const QString &directory) {
    const QString path = QDir(directory).filePath(LibrarySettings::FileName);
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QString shown = info.absoluteFilePath();
    QFile file(path);
    if (!info.isReadable() || !file.open(QIODevice::ReadOnly))
        Refuse(shown, QStringLiteral("文件无法读取。"));
    const QByteArray content = file.readAll();
    file.close();
    // Every command opens the library and so asks again; settings that read as they did last
    // time say what they said then.
    struct Read {
        QByteArray content;
        std::optional<QString> service;
    };
    static QMutex lock;
    static std::optional<Read> last;
    {
        QMutexLocker locker(&lock);
        if (last && last->content == content)
            return last->service;
    }
    std::optional<QString> service = ReadSettings(path, shown, content);
    QMutexLocker locker(&lock);
    last = Read{content, service};
    return service;
}
