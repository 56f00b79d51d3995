#pragma once
// The throw-away PostgreSQL server of the test run (scripts/pg-server), named by the libpq service
// in LIBRARY_TEST_PGSERVICE inside the service file PGSERVICEFILE; and psql, on any service.

#include <QString>
#include <QStringList>

namespace TestServer {

// True when the test run has a server.
bool Available();
// A new, empty database on the server, under a service name of its own. The service file that
// PGSERVICEFILE names from then on (in this process and the programs it starts) holds it beside the
// run's own services.
// With `databaseName`, the database has that name (any text) and the service its own; with `owner`,
// that role owns it and is the service's user.
QString NewDatabase(const QString &databaseName = {}, const QString &owner = {});
// Runs SQL through psql on the service (its statements from standard input, stopping at the first
// error); `role` and `password`, where given, log in as that role instead of the service's user.
// What psql printed (unaligned, tuples only) and said on standard error; ok false on an error.
struct Result {
    bool ok = false;
    QString out, err;
};
Result Psql(const QString &service, const QString &sql, const QString &role = {},
            const QString &password = {});
// The same on a libpq connection string (keywords and values, as ConnectionValue quotes them).
Result PsqlOn(const QString &connection, const QString &sql, const QString &password = {});
// A value of a libpq connection string, quoted so that nothing in it ends it.
QString ConnectionValue(const QString &value);
// The service file's settings of a service ("host", "port", "dbname", "user").
QString ServiceSetting(const QString &service, const QString &key);

}  // namespace TestServer
