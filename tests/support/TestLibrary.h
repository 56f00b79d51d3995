#pragma once
// A real library in a temporary directory, which the program under test is pointed at: the file
// libary.mdb, or, when the environment names a test server (LIBRARY_TEST_PGSERVICE, a service of
// the service file PGSERVICEFILE, as scripts/test sets them), a library on that server reached
// through a library.ini and a pg_service.conf in the directory, as the program would find them.
// Each test process has a database of its own on the server; each fixture empties it.

#include "db/Store.h"

#include <QStringList>

#include <QTemporaryDir>

class TestLibrary {
  public:
    struct Account {
        QString user;
        QString storedPassword;  // stored exactly as given (a hash or a legacy plain text)
        QString userClass;
    };
    // The rule row [teacherbooks, studentbooks, teacherdays, studentdays] and the accounts.
    explicit TestLibrary(QList<qint64> rule = {10, 5, 60, 30},
                         QList<Account> accounts = {{QStringLiteral("administrator"),
                                                     QStringLiteral("secret"), QStringLiteral("0")}});
    ~TestLibrary();

    // HashPassword of the password, remembered so that on the server the account's role gets the
    // password itself (the server checks it there).
    static QString Hashed(const QString &password);

    // On a server library (the owner's connection): drops the roles a library of this database's
    // name left, and makes a role for each account, in the group of its grade.
    static void DropLibraryRoles(const ConnectionPtr &conn);
    static void MakeRoles(const ConnectionPtr &conn, const QList<Account> &accounts);

    // Whether a login with the name and password passes at the login window's command (its messages
    // unrecorded); the application state and the held login are as they were afterwards.
    static bool LogsIn(const QString &user, const QString &password);

    // Whether the tests of this process run on the server.
    static bool OnServer();
    // The service name the fixture's directory gives its library on the server.
    static inline const QString ServiceName = QStringLiteral("library");

    QString directory() const { return dir_.path(); }
    // The file that makes the directory a library: libary.mdb, or on the server its library.ini
    // (removing it leaves the program looking for a libary.mdb that is not there).
    QString filePath() const;
    ConnectionPtr connect() const;

    // Statements and queries on a connection of the test's own.
    void exec(const QString &sql, const Params &params = {}) const;
    Recordset query(const QString &sql, const Params &params = {}) const;
    Value scalar(const QString &sql, const Params &params = {}) const;
    int count(const QString &table) const;
    // The rows a query returns, one text per row: its cells joined with '|', a null as "<null>".
    QStringList rows(const QString &sql, const Params &params = {}) const;

    void addBook(const QString &number, const QString &title = QStringLiteral("书"),
                 const QString &status = QStringLiteral("在馆")) const;
    void addReader(const QString &card, const QString &identity = QStringLiteral("学生"), qint64 books = 0,
                   const QString &name = QStringLiteral("读者"),
                   const QString &className = QStringLiteral("高一(1)班")) const;
    void addLoan(const QString &book, const QString &card, const QDateTime &lent, const QDateTime &due) const;

  private:
    void createOnServer() const;

    QTemporaryDir dir_;
};
