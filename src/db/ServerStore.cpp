// Opening the library on a PostgreSQL server by service name, and writing a new one there.
#include "db/ServerStore.h"

#include "db/Errors.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
#include "db/PgEngine.h"
#include "db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

namespace {

// The service's section of a pg_service.conf in libpq's format ("[name]", then "keyword=value"
// lines; '#' begins a comment); nullopt when the file has no such section.
std::optional<PgEngine::Keywords> ServiceSection(const QString &path, const QString &service) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取服务文件 %1。").arg(QFileInfo(path).absoluteFilePath()),
                      StoreErrors::NotALibrary);
    std::optional<PgEngine::Keywords> section;
    bool inSection = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (inSection)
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

// Where the server is and who logs in come from the service file; the session's own settings are
// added: date-times read as the file stores them, literals as written, a row another desk holds
// waited for as long as the file waits for its lock, UTF-8 text, and a lost server noticed in time.
PgEngine::Keywords ConnectionKeywords(const QString &service, const QString &serviceDirectory,
                                      const OperatorCredentials *as = nullptr) {
    PgEngine::Keywords keywords;
    const QString local = QDir(serviceDirectory).filePath(LibrarySettings::ServiceFileName);
    QByteArray options;
    if (QFileInfo::exists(local)) {
        if (auto section = ServiceSection(local, service)) {
            for (const auto &[name, value] : *section) {
                if (name == "options")
                    options = value + ' ';
                else if (IsFileKeyword(name))
                    keywords.emplace_back(
                        name, QDir(serviceDirectory).absoluteFilePath(QString::fromUtf8(value)).toUtf8());
                else
                    keywords.emplace_back(name, value);
            }
        } else {
            keywords.emplace_back("service", service.toUtf8());
        }
    } else {
        keywords.emplace_back("service", service.toUtf8());
    }
    keywords.emplace_back(
        "options", options + "-c DateStyle=ISO,YMD -c standard_conforming_strings=on -c lock_timeout=5000");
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
    // The operator's own login, last, so that it wins over a user the service names. The password
    // is not copied: libpq reads it where it is held.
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
        std::make_unique<PgEngine>(service, ConnectionKeywords(service, serviceDirectory, as), checkLibrary),
        service);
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
        columns << QStringLiteral("rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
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

QString ServerDatabaseName(const QString &service, const QString &serviceDirectory) {
    // Resolved once per service: libpq starts a connection to resolve it, which the server notes.
    static QMutex lock;
    static QHash<QString, QString> resolved;
    const QString key = serviceDirectory + u'\n' + service;
    QMutexLocker locker(&lock);
    auto found = resolved.constFind(key);
    if (found == resolved.constEnd()) {
        QString name = PgEngine::DatabaseName(ConnectionKeywords(service, serviceDirectory));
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
