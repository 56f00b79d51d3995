#pragma once
// The server's engine: PostgreSQL through libpq, with the file's dialect translated where the two
// differ.

#include "db/Engine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

struct pg_conn;

class PgEngine : public Engine {
  public:
    using Keywords = QList<std::pair<QByteArray, QByteArray>>;
    // Connects with libpq's keywords; with `checkLibrary`, also checks that the database holds a
    // library (its tables and the meta row). Failures name the service.
    PgEngine(const QString &service, const Keywords &keywords, bool checkLibrary);
    ~PgEngine() override;
    PgEngine(const PgEngine &) = delete;
    PgEngine &operator=(const PgEngine &) = delete;

    std::unique_ptr<EngineRows> run(const QString &sql, const Params &params) override;
    qint64 insert(const QString &sql, const Params &params) override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    QString sameValueCondition(const QString &quotedColumn) const override;

    // Runs statements of the server's own dialect as they are (several, separated by ';').
    void runScript(const QByteArray &sql);

    // The file's dialect in the server's, the one place where they differ:
    // - `?` marks become $1, $2, ...;
    // - the mixed- and upper-case names ISBN, UserID, Password and Class are quoted;
    // - `a = b`, `a <> b` and `a LIKE b`, where `a` or `b` is a letter-case-blind column, compare
    //   nocase(a) with nocase(b) (not in the SET list of an UPDATE), and ORDER BY such a column
    //   orders by nocase() of it; GROUP BY such a column groups by nocase() of it, the column
    //   selected bare becoming min() of it;
    // - `a IS b` and `a IS NOT b` (b not NULL, TRUE or FALSE) are IS [NOT] DISTINCT FROM, compared
    //   as `=` is;
    // - ifnull() is coalesce(), group_concat() string_agg().
    static QString Translate(const QString &sql, int *marks = nullptr);

  private:
    // A new session with libpq's keywords; fails naming the service.
    void connect(const Keywords &keywords);
    // Fails with NotALibrary unless the database holds the library's tables and its meta row.
    void checkIsLibrary();
    // Connects again when the connection was lost between commands; fails inside a transaction.
    void ensureConnected();
    // After a COMMIT whose answer was lost: whether the transaction committed.
    bool committedAfterLoss();

    QString service_;
    QByteArray sessionKey_;  // the keywords: a closed connection's session serves the same server again
    pg_conn *conn_ = nullptr;
    bool inTransaction_ = false;
    QByteArray transactionId_;
};
