#include "TestLibrary.h"

#include "db/Schema.h"

#include <QDir>
#include <QTest>

TestLibrary::TestLibrary(QList<qint64> rule, QList<Account> accounts) {
    if (!dir_.isValid())
        qFatal("no temporary directory");
    Schema::CreateLibraryFile(filePath());
    if (!rule.isEmpty())
        exec(QStringLiteral("INSERT INTO rule VALUES (?, ?, ?, ?)"), {rule[0], rule[1], rule[2], rule[3]});
    for (const Account &a : accounts)
        exec(QStringLiteral("INSERT INTO admin (UserID, Password, Class) VALUES (?, ?, ?)"),
             {a.user, a.storedPassword, a.userClass});
    SetLibraryDirectoryForTesting(directory());
}

TestLibrary::~TestLibrary() {
    SetLibraryDirectoryForTesting(QString());
}

QString TestLibrary::filePath() const {
    return QDir(dir_.path()).filePath(Schema::FileName);
}

ConnectionPtr TestLibrary::connect() const {
    return OpenLibraryConnection(filePath());
}

void TestLibrary::exec(const QString &sql, const Params &params) const {
    Execute(connect(), sql, params);
}

Recordset TestLibrary::query(const QString &sql, const Params &params) const {
    return OpenRecords(connect(), sql, params, CursorLocation::Client, LockType::ReadOnly);
}

Value TestLibrary::scalar(const QString &sql, const Params &params) const {
    Recordset rs = query(sql, params);
    return rs.Eof() ? Value() : rs.Field(0);
}

int TestLibrary::count(const QString &table) const {
    return int(scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInteger());
}

void TestLibrary::addBook(const QString &number, const QString &title, const QString &status) const {
    exec(QStringLiteral("INSERT INTO book (图书编号, ISBN, 书名, 作者, 状况) VALUES (?, ?, ?, ?, ?)"),
         {number, QStringLiteral("978-7-0000-0000-0"), title, QStringLiteral("作者"), status});
}

void TestLibrary::addReader(const QString &card, const QString &identity, qint64 books, const QString &name,
                            const QString &className) const {
    exec(QStringLiteral(
             "INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级, 借书数) VALUES (?, ?, ?, ?, ?, ?)"),
         {card, name, QStringLiteral("男"), identity, className, books});
}

void TestLibrary::addLoan(const QString &book, const QString &card, const QDateTime &lent,
                          const QDateTime &due) const {
    exec(QStringLiteral("INSERT INTO lendbook (图书编号, 借书时间, 还书时间, 借书者) VALUES (?, ?, ?, ?)"),
         {book, lent, due, card});
}
