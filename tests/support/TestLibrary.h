#pragma once
// A real library file in a temporary directory, which the program under test is pointed at.

#include "db/Store.h"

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

    QString directory() const { return dir_.path(); }
    QString filePath() const;
    ConnectionPtr connect() const;

    // Statements and queries on a connection of the test's own.
    void exec(const QString &sql, const Params &params = {}) const;
    Recordset query(const QString &sql, const Params &params = {}) const;
    Value scalar(const QString &sql, const Params &params = {}) const;
    int count(const QString &table) const;

    void addBook(const QString &number, const QString &title = QStringLiteral("书"),
                 const QString &status = QStringLiteral("在馆")) const;
    void addReader(const QString &card, const QString &identity = QStringLiteral("学生"), qint64 books = 0,
                   const QString &name = QStringLiteral("读者"),
                   const QString &className = QStringLiteral("高一(1)班")) const;
    void addLoan(const QString &book, const QString &card, const QDateTime &lent, const QDateTime &due) const;

  private:
    QTemporaryDir dir_;
};
