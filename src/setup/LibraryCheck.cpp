#include "setup/LibraryCheck.h"

#include "db/Store.h"
#include "platform/Platform.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// A text as it appears inside a problem: quoted, so blanks and empty values stay visible.
QString Shown(const Value &value) {
    if (value.isNull())
        return u"（空）"_s;
    QString text = value.toText();
    if (text.size() > 60)
        text = text.left(60) + u"…"_s;
    return u"“"_s + text + u"”"_s;
}

void CheckIntegrity(const ConnectionPtr &conn, QStringList &problems) {
    Recordset rs = Execute(conn, u"PRAGMA integrity_check"_s);
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString line = rs.Field(0).toText();
        if (line != u"ok")
            problems << u"数据库文件的存储结构有错：%1"_s.arg(line);
    }
}

void CheckRules(const ConnectionPtr &conn, QStringList &problems) {
    const qint64 rules = Execute(conn, u"SELECT count(*) FROM rule"_s).Field(0).toInteger();
    if (rules == 0)
        problems << u"借阅规则（rule 表）没有记录，程序无法启动。"_s;
    else if (rules > 1)
        problems << u"借阅规则（rule 表）有 %1 条记录，只应有一条；程序只使用第一条。"_s.arg(rules);
    const qint64 admins = Execute(conn, u"SELECT count(*) FROM admin"_s).Field(0).toInteger();
    if (admins == 0)
        problems << u"没有任何操作员帐号（admin 表为空），无人能够登录。"_s;
}

void CheckReaderCounts(const ConnectionPtr &conn, QStringList &problems) {
    // lendbook.借书者 carries NOCASE, so loans typed in another letter case are counted, as the
    // borrowing and returning commands find them.
    Recordset rs = Execute(conn,
                           u"SELECT r.借书证号, r.借书数,"
                           " (SELECT count(*) FROM lendbook l WHERE l.借书者 = r.借书证号)"
                           " FROM reader r WHERE r.借书数 IS NOT"
                           " (SELECT count(*) FROM lendbook l WHERE l.借书者 = r.借书证号)"
                           " ORDER BY r.rowid"_s);
    for (; !rs.Eof(); rs.MoveNext()) {
        problems << u"读者 %1 的借书数是 %2，借阅记录却是 %3 本。"_s.arg(
            Shown(rs.Field(0)), rs.Field(1).isNull() ? u"空"_s : rs.Field(1).toText(), rs.Field(2).toText());
    }
}

void CheckBookStatus(const ConnectionPtr &conn, QStringList &problems) {
    Recordset rs = Execute(conn,
                           u"SELECT b.图书编号, b.状况,"
                           " (SELECT count(*) FROM lendbook l WHERE l.图书编号 = b.图书编号) AS loans"
                           " FROM book b ORDER BY b.rowid"_s);
    for (; !rs.Eof(); rs.MoveNext()) {
        const Value number = rs.Field(0);
        const QString status = rs.Field(1).toText();
        const qint64 loans = rs.Field(2).toInteger();
        // The status is compared exactly, as the borrowing command does.
        if (status == u"借出") {
            if (loans == 0)
                problems << u"图书 %1 的状况是“借出”，但没有它的借阅记录。"_s.arg(Shown(number));
            else if (loans > 1)
                problems << u"图书 %1 有 %2 条借阅记录，一本书只能有一条。"_s.arg(Shown(number)).arg(loans);
        } else if (status == u"在馆") {
            if (loans > 0)
                problems
                    << u"图书 %1 的状况是“在馆”，但有 %2 条它的借阅记录。"_s.arg(Shown(number)).arg(loans);
        } else {
            problems << u"图书 %1 的状况是 %2，应为“在馆”或“借出”。"_s.arg(Shown(number), Shown(rs.Field(1)));
        }
    }
}

void CheckLoanTargets(const ConnectionPtr &conn, QStringList &problems) {
    Recordset rs = Execute(conn,
                           u"SELECT l.图书编号, l.借书者,"
                           " EXISTS (SELECT 1 FROM book b WHERE b.图书编号 = l.图书编号),"
                           " EXISTS (SELECT 1 FROM reader r WHERE r.借书证号 = l.借书者)"
                           " FROM lendbook l ORDER BY l.rowid"_s);
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString loan = u"图书 %1 借给 %2 的借阅记录"_s.arg(Shown(rs.Field(0)), Shown(rs.Field(1)));
        if (rs.Field(2).toInteger() == 0)
            problems << loan + u"所指的图书不存在。"_s;
        if (rs.Field(3).toInteger() == 0)
            problems << loan + u"所指的读者不存在。"_s;
    }
}

}  // namespace

QStringList CheckLibrary(const QString &filePath) {
    QStringList problems;
    try {
        const ConnectionPtr conn = OpenLibraryConnection(filePath);
        CheckIntegrity(conn, problems);
        // The bookkeeping is read only from a structurally sound file.
        if (!problems.isEmpty())
            return problems;
        CheckRules(conn, problems);
        CheckReaderCounts(conn, problems);
        CheckBookStatus(conn, problems);
        CheckLoanTargets(conn, problems);
    } catch (const DbError &e) {
        problems << e.description();
    }
    return problems;
}

QString NetworkStorageWarning(const QString &filePath) {
    const QString network = platform::NetworkFileSystem(filePath);
    if (network.isEmpty())
        return {};
    return QStringLiteral(
               "注意：%1 在网络文件系统（%2）上。网络上的文件锁不可靠，两台借还书电脑同时使用时，"
               "图书馆文件可能损坏。请把 libary.mdb 放在借还书电脑自己的硬盘上。")
        .arg(QDir::toNativeSeparators(filePath), network);
}
