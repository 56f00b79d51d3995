#pragma once
// A PostgreSQL server of one test's own, so that it can be stopped, restarted and starved without
// touching the server the other tests share: initdb into a temporary directory (as the postgres
// user when run as root, since initdb refuses root), listening only on a Unix socket there.

#include <QString>
#include <QTemporaryDir>

class PrivateServer {
  public:
    // Starts the server and writes a service file naming its database `library` as the service
    // "private"; PGSERVICEFILE names that file from then on, in this process and its children.
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool ok() const { return ok_; }
    QString service() const { return QStringLiteral("private"); }
    // The server's own database, as its superuser: for making and dropping `library`.
    QString adminService() const { return QStringLiteral("private_admin"); }
    // A directory whose library.ini sends the program to the service.
    QString deskDirectory() const;

    bool stop();
    bool start();
    bool restart() { return stop() && start(); }
    // Runs SQL through psql as the server's superuser; false on an error.
    bool psql(const QString &sql, QString *out = nullptr) const;

  private:
    bool pgCtl(const QStringList &arguments) const;
    QTemporaryDir dir_;
    QString data_, socket_, desk_;
    bool ok_ = false;
    QByteArray savedServiceFile_;
};
