/*
 * Answers the catalogue's questions about the stored books and loans with SQL over a single
 * PostgreSQL connection held in conn_. Every public query calls connection() first, which opens
 * one if there is none, and then passes conn_ to Run. Run turns a DbError into std::runtime_error
 * and empties conn_, so a later call connects afresh. Besides the connection, the state that
 * changes is the snapshot text that mayHaveChanged compares from one call to the next.
 */
#include "webcatalogue/ServerCatalogueSource.h"

#include "core/ServerAccounts.h"
#include "db/Errors.h"
#include "db/Recordset.h"
#include "db/Schema.h"
#include "db/pg/PgEngine.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

QString View() {
    return QuotedName(ServerAccounts::CatalogueView);
}

std::string Text(const Recordset &rs, int column) {
    return rs.Field(column).toText().toStdString();
}

// A statement on the connection; a failure lets the connection go, so that the next poll connects
// again (the server restarted, a cable pulled).
template <typename Read>
auto Run(ConnectionPtr &conn, Read read) {
    // conn is a reference to the caller's member, so the reset empties the member itself. Only
    // DbError is translated; another exception passes through and leaves the connection in place.
    try {
        return read(conn);
    } catch (const DbError &e) {
        conn.reset();
        throw std::runtime_error(e.description().toStdString());
    }
}

}  // namespace

ServerCatalogueSource::ServerCatalogueSource(const QString &service,
                                             const QList<std::pair<QByteArray, QByteArray>> &keywords)
    : service_(service),
      keywords_(keywords),
      description_(u"服务器上的图书馆（服务 %1）"_s.arg(service).toStdString()) {
    // Connecting here makes an unreachable service fail the construction instead of the first
    // query.
    connection();
}

ConnectionPtr ServerCatalogueSource::connection() {
    // An existing connection is returned untested; a dead one shows when a statement fails in Run.
    // A failed attempt leaves conn_ null, so the next call tries again.
    if (!conn_) {
        try {
            conn_ = std::make_shared<Connection>(std::make_unique<PgEngine>(service_, keywords_, false),
                                                 QString(), service_);
        } catch (const DbError &e) {
            throw std::runtime_error(e.description().toStdString());
        }
    }
    return conn_;
}

StoreChange ServerCatalogueSource::mayHaveChanged() {
    // The snapshot's text lists the writing transactions under way, so that one ending out of
    // order shows as well as a new one.
    static const QString sql = u"SELECT pg_current_snapshot()::text"_s;
    if (!conn_)
        snapshot_.clear();  // connected again: what happened meanwhile is not known
    connection();
    std::string now = Run(conn_, [&](const ConnectionPtr &conn) { return Text(Execute(conn, sql), 0); });
    // The first look compares with an empty snapshot_ and so reports a change. An empty answer
    // counts as a change too, since two in a row would otherwise look like a quiet store.
    const bool changed = now != snapshot_ || now.empty();
    snapshot_ = std::move(now);
    return changed ? StoreChange::Some : StoreChange::None;
}

std::vector<CatalogueBook> ServerCatalogueSource::booksAfter(std::int64_t after, int limit) {
    using namespace Schema::Book;
    // Paged by rowid: a caller passes the last rowid it has as `after` and gets at most `limit`
    // later books, in ascending order.
    static const QString sql =
        u"SELECT rowid AS book_row, %1, %2, %3, %4, %5, %6, %7, %8 FROM %9 WHERE rowid > ? ORDER BY rowid LIMIT ?"_s
            .arg(QuotedName(Number), QuotedName(Isbn), QuotedName(StockedTime), QuotedName(Title),
                 QuotedName(Author), QuotedName(Publisher), QuotedName(PublishedDate), QuotedName(Category),
                 View());
    connection();
    return Run(conn_, [&](const ConnectionPtr &conn) {
        std::vector<CatalogueBook> books;
        // The values fill CatalogueBook by position, so the SELECT list and this list must change
        // together.
        for (Recordset rs = Execute(conn, sql, {Value(qint64{after}), Value(qint64{limit})}); !rs.Eof();
             rs.MoveNext())
            books.push_back({rs.Field(0).toInteger(), Text(rs, 1), Text(rs, 2), Text(rs, 3), Text(rs, 4),
                             Text(rs, 5), Text(rs, 6), Text(rs, 7), Text(rs, 8)});
        return books;
    });
}

NewestBook ServerCatalogueSource::newestBook() {
    static const QString sql = u"SELECT rowid AS book_row, %1 FROM %2 ORDER BY rowid DESC LIMIT 1"_s.arg(
        QuotedName(Schema::Book::Number), View());
    connection();
    return Run(conn_, [&](const ConnectionPtr &conn) {
        const Recordset rs = Execute(conn, sql);
        // An empty view has no row to read and gives a default NewestBook.
        return rs.Eof() ? NewestBook{} : NewestBook{rs.Field(0).toInteger(), Text(rs, 1)};
    });
}

std::int64_t ServerCatalogueSource::bookCount() {
    static const QString sql = u"SELECT count(*) FROM %1"_s.arg(View());
    connection();
    return Run(conn_, [&](const ConnectionPtr &conn) {
        // count(*) without grouping yields one row even for an empty view, so Eof needs no test.
        return std::int64_t{Execute(conn, sql).Field(0).toInteger()};
    });
}

// The NumberOf argument goes unused because the query selects the rowid itself.
LentBooks ServerCatalogueSource::lentBooks(const NumberOf &) {
    // Through the status column's index, which is on nocase().
    static const QString sql =
        u"SELECT rowid AS book_row, to_char(%1, 'YYYY-MM-DD HH24:MI:SS') FROM %2 WHERE nocase(%3) = nocase(?)"_s
            .arg(QuotedName(Schema::Loan::DueTime), View(), QuotedName(Schema::Book::Status));
    connection();
    return Run(conn_, [&](const ConnectionPtr &conn) {
        LentBooks lent;
        for (Recordset rs = Execute(conn, sql, {Value(Schema::Status::Lent)}); !rs.Eof(); rs.MoveNext())
            lent.emplace(rs.Field(0).toInteger(), Text(rs, 1));
        return lent;
    });
}
