// Opening the library on a PostgreSQL server by service name, and writing a new one there.
#include "db/pg/ServerStore.h"

#include "db/Errors.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
#include "db/Transaction.h"
#include "db/pg/PgDialect.h"
#include "db/pg/PgEngine.h"
#include "db/pg/PgSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

namespace {

// The service's section of the pg_service.conf beside the program, in libpq's format ("[name]",
// then "keyword=value" lines; '#' begins a comment); nullopt when the file has no such section.
// The file is read by the rules of the settings beside the program, and no section of it may
// hold a password: those live in libpq's password file only.
std::optional<PgEngine::Keywords> ServiceSection(const QString &path, const QByteArray &content,
                                                 const QString &service) {
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    std::optional<PgEngine::Keywords> section;
    bool inSection = false;
    for (QByteArray line : content.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // libpq takes the first section of the name.
            inSection = !section && line == '[' + service.toUtf8() + ']';
            if (inSection)
                section.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = line.left(std::max<qsizetype>(equals, 0)).trimmed();
        if (name == "password")
            throw DbError(QStringLiteral("服务文件 %1 不能使用：其中写有密码。").arg(shown) +
                              LibrarySettings::PasswordNotHere,
                          StoreErrors::NotALibrary);
        if (inSection && equals > 0)
            section->emplace_back(name, line.mid(equals + 1).trimmed());
    }
    return section;
}

// The files a service names; beside the program they are found beside it, not in the directory
// the program was started from.
bool IsFileKeyword(const QByteArray &name) {
    return name == "passfile" || name == "sslcert" || name == "sslkey" || name == "sslrootcert" ||
           name == "sslcrl" || name == "sslcrldir";
}

bool Has(const PgEngine::Keywords &keywords, const char *name) {
    for (const auto &keyword : keywords) {
        if (keyword.first == name)
            return true;
    }
    return false;
}

// The user's own service file, where libpq looks for it: the file PGSERVICEFILE names, else
// .pg_service.conf in the home directory (on Windows, in %APPDATA%\postgresql); then the system's,
// in PGSYSCONFDIR.
QStringList UserServiceFiles() {
    QStringList files;
    if (const QString named = qEnvironmentVariable("PGSERVICEFILE"); !named.isEmpty())
        files << named;
#ifdef Q_OS_WIN
    else if (const QString appData = qEnvironmentVariable("APPDATA"); !appData.isEmpty())
        files << QDir(appData).filePath(QStringLiteral("postgresql/.pg_service.conf"));
#else
    else
        files << QDir::home().filePath(QStringLiteral(".pg_service.conf"));
#endif
    if (const QString system = qEnvironmentVariable("PGSYSCONFDIR"); !system.isEmpty())
        files << QDir(system).filePath(LibrarySettings::ServiceFileName);
    return files;
}

// The service's own keywords, from the user's file in libpq's format (no rules of ours: it is the
// user's); nullopt when no file there holds the service.
std::optional<PgEngine::Keywords> UserServiceSection(const QString &service) {
    for (const QString &path : UserServiceFiles()) {
        QFile file(path);
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > LibrarySettings::MaxFileSize || !file.open(QIODevice::ReadOnly))
            continue;
        std::optional<PgEngine::Keywords> section;
        bool inSection = false;
        for (QByteArray line : file.readAll().split('\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            if (line.startsWith('[')) {
                if (section)
                    break;
                inSection = line == '[' + service.toUtf8() + ']';
                if (inSection)
                    section.emplace();
                continue;
            }
            const qsizetype equals = line.indexOf('=');
            if (inSection && equals > 0)
                section->emplace_back(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
        if (section)
            return section;
    }
    return std::nullopt;
}

}  // namespace

PgEngine::Keywords ServerKeywords(const QString &service, const QString &serviceDirectory) {
    // The service's keywords, the same way whichever file holds it: those of the file beside the
    // program first, then the user's; where neither holds it, libpq looks it up itself.
    const QString local = QDir(serviceDirectory).filePath(LibrarySettings::ServiceFileName);
    std::optional<PgEngine::Keywords> section;
    bool besideProgram = false;
    if (const std::optional<QByteArray> content = ReadSettingsFile(local)) {
        section = ServiceSection(local, *content, service);
        besideProgram = section.has_value();
    }
    if (!section)
        section = UserServiceSection(service);
    PgEngine::Keywords keywords;
    QByteArray options;
    if (section) {
        for (const auto &[name, value] : *section) {
            if (name == "options")
                options = value;
            else if (besideProgram && IsFileKeyword(name))
                keywords.emplace_back(
                    name, QDir(serviceDirectory).absoluteFilePath(QString::fromUtf8(value)).toUtf8());
            else if (name != "service")
                keywords.emplace_back(name, value);
        }
    } else {
        keywords.emplace_back("service", service.toUtf8());
    }
    // What the program must add: date-times read as the file stores them and literals as
    // written (after the service's options, so that they hold), UTF-8 text. Where the service
    // says nothing of them: a row another desk holds waited for as long as the file waits for
    // its lock, and a lost server noticed in time.
    keywords.emplace_back("options", QByteArray("-c lock_timeout=5000 " + options).trimmed() +
                                         " -c DateStyle=ISO,YMD -c standard_conforming_strings=on");
    keywords.emplace_back("client_encoding", "UTF8");
    keywords.emplace_back("fallback_application_name", "library");
    const std::pair<const char *, const char *> defaults[] = {{"connect_timeout", "10"},
                                                              {"keepalives_idle", "30"},
                                                              {"keepalives_interval", "10"},
                                                              {"keepalives_count", "3"},
                                                              {"tcp_user_timeout", "30000"}};
    for (const auto &[name, value] : defaults) {
        if (!Has(keywords, name))
            keywords.emplace_back(name, value);
    }
    return keywords;
}

namespace {

// The operator's own login added last, so that it wins over a user the service names. The password
// is not copied: libpq reads it where it is held.
PgEngine::Keywords WithOperator(PgEngine::Keywords keywords, const OperatorCredentials *as) {
    if (as) {
        keywords.emplace_back("user", as->role());
        keywords.emplace_back("password", QByteArray::fromRawData(as->password(), as->passwordSize()));
    }
    return keywords;
}

ConnectionPtr Open(const QString &service, const QString &serviceDirectory, bool checkLibrary,
                   const OperatorCredentials *as = nullptr) {
    if (service.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有给出数据库服务器的服务名。"), StoreErrors::NotALibrary);
    return std::make_shared<Connection>(
        std::make_unique<PgEngine>(service, WithOperator(ServerKeywords(service, serviceDirectory), as),
                                   checkLibrary),
        QString(), service);
}

QString ServerColumn(const Schema::ColumnDef &column) {
    QString name = QuotedName(column.name);
    switch (column.kind) {
        case Schema::ColumnKind::CaseBlindText:
        case Schema::ColumnKind::ExactText:
            // Compared and ordered by code point as the file's texts are, whatever the database's locale.
            return name + QStringLiteral(" text COLLATE \"C\"");
        case Schema::ColumnKind::DateTime:
            return name + QStringLiteral(" timestamp(0) without time zone");
        case Schema::ColumnKind::Integer:
            return name + QStringLiteral(" bigint");
        case Schema::ColumnKind::Count:
            return name + QStringLiteral(" bigint DEFAULT 0");
    }
    return name;
}

// nocase() folds A-Z only, as the file's NOCASE does ("C" collation); the case-blind columns'
// indexes are on it, with text_pattern_ops so that begins-with searches use them too. Each table
// ends in its row identity, which record sets use and never show.
QByteArray ServerSchema() {
    QString sql = QStringLiteral(
        "CREATE FUNCTION nocase(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE"
        " AS $$SELECT pg_catalog.lower($1 COLLATE \"C\")$$;\n"
        "CREATE FUNCTION begins_with(text, text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE"
        " AS $$SELECT pg_catalog.lower($1 COLLATE \"C\") ^@ pg_catalog.lower($2 COLLATE \"C\")$$;\n");
    for (const Schema::TableDef &table : Schema::Tables()) {
        QStringList columns;
        QSet<QString> caseBlind;
        for (const Schema::ColumnDef &column : table.columns) {
            columns << ServerColumn(column);
            if (column.kind == Schema::ColumnKind::CaseBlindText)
                caseBlind.insert(column.name);
        }
        columns << ServerDialect().rowIdentity() +
                       QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        sql += QStringLiteral("CREATE TABLE %1 (%2);\n").arg(QuotedName(table.name), columns.join(u','));
        for (const Schema::IndexDef &index : table.indexes) {
            const QString key =
                caseBlind.contains(index.column)
                    ? QStringLiteral("nocase(%1) text_pattern_ops").arg(QuotedName(index.column))
                    : QuotedName(index.column);
            sql += QStringLiteral("CREATE %1INDEX %2 ON %3 (%4);\n")
                       .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), QuotedName(index.name),
                            QuotedName(table.name), key);
        }
    }
    sql += QStringLiteral(
               "CREATE TABLE %1 (application_id integer NOT NULL, version integer NOT NULL);\n"
               "CREATE UNIQUE INDEX library_meta_one_row ON %1 ((true));\n"
               "INSERT INTO %1 VALUES (%2, %3);\n")
               .arg(Schema::MetaTable)
               .arg(Schema::ApplicationId)
               .arg(Schema::Version);
    return sql.toUtf8();
}

PgEngine &ServerEngine(const ConnectionPtr &conn) {
    auto *engine = conn ? dynamic_cast<PgEngine *>(&conn->engine()) : nullptr;
    if (!engine)
        throw DbError(QStringLiteral("这不是数据库服务器的连接。"), StoreErrors::NotUpdatable);
    return *engine;
}

}  // namespace

bool ServerStoreAvailable() {
    return true;
}

ConnectionPtr OpenServerLibrary(const QString &service, const QString &serviceDirectory) {
    return Open(service, serviceDirectory, true);
}

ConnectionPtr OpenServerLibrary(const StoreLocation &location) {
    return std::make_shared<Connection>(std::make_unique<PgEngine>(location.service, location.keywords, true),
                                        QString(), location.service);
}

ConnectionPtr OpenServerLibraryAs(const StoreLocation &location, const OperatorCredentials &as) {
    return std::make_shared<Connection>(
        std::make_unique<PgEngine>(location.service, WithOperator(location.keywords, &as), true), QString(),
        location.service);
}

ConnectionPtr OpenServerDatabase(const QString &service, const QString &serviceDirectory) {
    return Open(service, serviceDirectory, false);
}

ConnectionPtr OpenServerLibraryAs(const QString &service, const QString &serviceDirectory,
                                  const OperatorCredentials &as) {
    return Open(service, serviceDirectory, true, &as);
}

QString ServerPasswordVerifier(const ConnectionPtr &conn, const QString &role, const char *password) {
    return QString::fromLatin1(ServerEngine(conn).passwordVerifier(role.toUtf8(), password));
}

void CloseKeptServerSessions() {
    PgEngine::CloseIdleSessions();
}

void SetServerAnswerDeadline(int milliseconds) {
    pg::SetAnswerDeadline(milliseconds);
}

QString ServerDatabaseName(const QString &service, const QString &serviceDirectory) {
    // Resolved once per service: libpq starts a connection to resolve it, which the server notes.
    static QMutex lock;
    static QHash<QString, QString> resolved;
    const QString key = serviceDirectory + u'\n' + service;
    QMutexLocker locker(&lock);
    auto found = resolved.constFind(key);
    if (found == resolved.constEnd()) {
        QString name = PgEngine::DatabaseName(ServerKeywords(service, serviceDirectory));
        if (name.isEmpty())
            return name;
        found = resolved.insert(key, name);
    }
    return *found;
}

void CreateServerSchema(const ConnectionPtr &conn) {
    PgEngine &engine = ServerEngine(conn);
    QStringList names;
    for (const Schema::TableDef &table : Schema::Tables())
        names << u'\'' + table.name + u'\'';
    names << u'\'' + Schema::MetaTable + u'\'';
    const auto found =
        engine.run(QStringLiteral("SELECT string_agg(tablename, ', ') FROM pg_catalog.pg_tables"
                                  " WHERE schemaname = current_schema() AND tablename IN (%1)")
                       .arg(names.join(QStringLiteral(", "))),
                   {});
    QString present;
    if (found->next()) {
        RowStore::RowBuilder row;
        found->addCell(row, 0);
        RowStore cells(1, false);
        cells.append(row.blob());
        present = cells.cell(0, 0).text();
    }
    while (found->next()) {
    }
    if (!present.isEmpty())
        throw DbError(QStringLiteral("数据库服务 %1 的数据库中已经有表 %2，只能在空的数据库中建立图书馆。")
                          .arg(conn->serviceName(), present),
                      StoreErrors::NotUpdatable);
    engine.runScript(ServerSchema());
}

void CreateServerLibrary(const ConnectionPtr &conn) {
    Transaction transaction(conn);
    CreateServerSchema(conn);
    transaction.Commit();
}

void RunServerScript(const ConnectionPtr &conn, const QString &sql) {
    ServerEngine(conn).runScript(sql.toUtf8());
}
