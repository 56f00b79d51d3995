/*
 * Copies a library's rows from one store to another and compares the two afterwards. Copying and
 * comparing both walk Tables() and read through SelectAll, so rows come in the order they were
 * added and the nth row of one store is paired with the nth of the other. ConsistentRead keeps the
 * source unchanged for its reader while it lives; the functions here do not create one, so the
 * caller must hold it around them.
 */
#include "setup/LibraryCopy.h"

#include "db/Engine.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"
#include "setup/LibraryCheck.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace Schema;

// Columns come in the order of the table's definition. The SELECT and the INSERT both use this
// list, which is why values can be carried over by position.
QStringList QuotedColumns(const TableDef &table) {
    QStringList columns;
    for (const ColumnDef &column : table.columns)
        columns << QuotedName(column.name);
    return columns;
}

// In the order the rows were added, which the commands that take "the first row found" (a
// return's loan) rely on.
QString SelectAll(const TableDef &table, const ConnectionPtr &conn) {
    return u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(QuotedColumns(table).join(u", "_s), QuotedName(table.name),
                                                  conn->dialect().insertionOrder());
}

// A value as it is compared between the stores: date-times are the same text on both.
QString Shown(const Value &value) {
    return ShownInProblem(value, 40);
}

// Null matches null and nothing else. Other values are equal when their texts are, so a column may
// be stored under different types in the two stores.
bool Same(const Value &a, const Value &b) {
    return a.isNull() == b.isNull() && a.toText() == b.toText();
}

}  // namespace

// On a server, the reads of this transaction share one snapshot while others go on writing. For a
// file, a lock is taken instead and held until this object is destroyed.
ConsistentRead::ConsistentRead(const ConnectionPtr &conn) : conn_(conn) {
    if (conn->onServer())
        RunServerScript(conn, u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s);
    else
        fileLock_.emplace(conn);
}

// An exception must not leave a destructor, so the error is swallowed; the transaction was
// read-only and a rollback loses nothing. The file's lock is released with its member.
ConsistentRead::~ConsistentRead() {
    if (!conn_->onServer())
        return;
    try {
        RunServerScript(conn_, u"ROLLBACK"_s);
    } catch (const DbError &) {
        // A lost connection has ended the snapshot already.
    }
}

qint64 LibraryRowCount(const ConnectionPtr &conn) {
    qint64 rows = 0;
    for (const TableDef &table : Tables())
        rows += Execute(conn, u"SELECT count(*) FROM "_s + QuotedName(table.name)).Field(0).toInteger();
    return rows;
}

// No transaction is opened on `to` here: when a row fails, the rows before it have already been
// inserted, and undoing them is up to the caller.
qint64 CopyLibraryRows(const ConnectionPtr &from, const ConnectionPtr &to) {
    qint64 copied = 0;
    for (const TableDef &def : Tables()) {
        const QString &table = def.name;
        const QStringList columns = QuotedColumns(def);
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << u"?"_s;
        const QString insert = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
            QuotedName(table), columns.join(u", "_s), marks.join(u", "_s));
        Recordset rows = Execute(from, SelectAll(def, from));
        for (int row = 1; !rows.Eof(); rows.MoveNext(), ++row) {
            Params values;
            for (int c = 0; c < columns.size(); ++c)
                values << rows.Field(c);
            try {
                Execute(to, insert, values);
            } catch (const DbError &e) {
                // Adds the table and the row, counted from 1, and keeps the error number so that
                // callers can still tell the kind of error.
                throw DbError(
                    u"%1 表的第 %2 行无法写入：%3"_s.arg(table, QString::number(row), e.description()),
                    e.number());
            }
            ++copied;
        }
    }
    return copied;
}

QStringList CompareLibraryRows(const ConnectionPtr &from, const ConnectionPtr &to) {
    QStringList differences;
    for (const TableDef &def : Tables()) {
        const QString &table = def.name;
        Recordset a = Execute(from, SelectAll(def, from));
        Recordset b = Execute(to, SelectAll(def, to));
        const int columns = int(def.columns.size());
        // With unequal counts, one missing row would make all later pairs look different, so just
        // the counts are told. Equal counts also let the loop below test `a` alone for the end.
        if (a.RecordCount() != b.RecordCount()) {
            differences << u"%1 表：原有 %2 行，新的有 %3 行。"_s.arg(table, QString::number(a.RecordCount()),
                                                                      QString::number(b.RecordCount()));
            continue;
        }
        for (int row = 1; !a.Eof(); a.MoveNext(), b.MoveNext(), ++row) {
            // Ends at the first differing column, or at `columns` when the rows agree.
            int column = 0;
            while (column < columns && Same(a.Field(column), b.Field(column)))
                ++column;
            if (column < columns) {
                differences << u"%1 表第 %2 行的 %3：原为 %4，新的是 %5。"_s.arg(
                    table, QString::number(row), def.columns[column].name, Shown(a.Field(column)),
                    Shown(b.Field(column)));
                // One difference for a table is enough; the remaining rows are skipped and the
                // next table follows.
                break;
            }
        }
    }
    return differences;
}
