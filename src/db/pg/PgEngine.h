#pragma once
// The server's engine: PostgreSQL through libpq (its session's results in PgSession, the dialect in
// PgDialect and its marks in NumberedMarks, the kept sessions in PgKeptSessions, the library check in
// PgLibraryCheck.cpp).

#include "db/Engine.h"
#include "db/pg/NumberedMarks.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

class PgEngine : public Engine {
  public:
    using Keywords = QList<std::pair<QByteArray, QByteArray>>;
    // The keywords as libpq's two null-ended arrays; valid while the keywords live.
    struct KeywordArrays {
        explicit KeywordArrays(const Keywords &keywords);
        std::vector<const char *> names;
        std::vector<const char *> values;
    };
    // A session's prepared statements, their names by their text (neither parsed nor planned
    // again), and how many names the session has given.
    struct PreparedStatements {
        QHash<QByteArray, QByteArray> names;
        int given = 0;
    };
    // Connects with libpq's keywords; with `checkLibrary`, also checks that the database holds a
    // library (its tables and the meta row). Failures name the service.
    PgEngine(const QString &service, const Keywords &keywords, bool checkLibrary);
    ~PgEngine() override;
    PgEngine(const PgEngine &) = delete;
    PgEngine &operator=(const PgEngine &) = delete;

    std::unique_ptr<EngineRows> run(const QString &sql, const Params &params) override;
    void begin() override;
    void beginSendingTogether() override;
    void runReads(const std::vector<EngineStatement> &reads,
                  const std::function<void(std::size_t, EngineRows &)> &took) override;
    void write(const RowWrite &change) override;
    void commit() override;
    void rollback() noexcept override;
    const Dialect &dialect() const override;

    // Runs statements of the server's own dialect as they are (several, separated by ';').
    void runScript(const QByteArray &sql);

    // The SCRAM-SHA-256 verifier of a role's password, made here so that the clear text never
    // reaches the server (nor its log).
    QByteArray passwordVerifier(const QByteArray &role, const char *password) const;
    // The database that libpq would connect to with these keywords; empty when they do not resolve.
    static QString DatabaseName(const Keywords &keywords);
    // Closes the sessions kept for later connections: the next connection logs in afresh.
    static void CloseIdleSessions();

  private:
    // A new session with libpq's keywords; fails naming the service.
    void connect(const Keywords &keywords);
    // Fails with NotALibrary unless the database holds the library's tables and its meta row.
    // False: the session does not answer.
    bool checkSession();
    // Closes the session and fails with NotALibrary, naming the service and `problem`.
    [[noreturn]] void throwNotALibrary(const QString &problem);
    // Closes the session and fails as the check's failed result, naming the service.
    [[noreturn]] void throwCheckFailure(const pg_result *result);
    // BEGIN, sent now, before a statement that reads.
    void sendBegin();
    // BEGIN and the transaction's first change sent together.
    std::unique_ptr<EngineRows> runFirstChange(const QByteArray &text, const QByteArray &prepared,
                                               const std::vector<const char *> &values);
    // The name of the session's prepared statement for `text`, prepared now if need be; empty
    // once the session holds as many as it may.
    QByteArray preparedName(const QByteArray &text);
    // After a prepared statement failed with `state`: whether its table changed shape since it was
    // prepared, in which case the session prepares its statements afresh.
    bool forgetStalePrepared(const QByteArray &state);
    // Connects again when the connection was lost between commands; fails inside a transaction.
    void ensureConnected();
    // One try at a statement (run tries again once on a kept session found gone).
    std::unique_ptr<EngineRows> runOnce(const QString &sql, const Params &params);
    // After the first statement on a kept session failed: whether the session was gone and the
    // statement may be sent again on a new one (connected and checked now).
    bool retryOnNewSession(pg::StatementKind kind);
    // A kept session found gone: connected afresh as it was, its prepared statements forgotten,
    // the library checked again; a failure is the lost-connection notice.
    void reopenSession();
    // After a COMMIT whose answer was lost: whether the transaction committed.
    bool committedAfterLoss();
    // How long this session's statements may go unanswered (pg::SessionDeadline).
    int deadline() const;
    // The COMMIT's answer (null: lost) as commit() takes it: returns once committed.
    void takeCommitAnswer(pg_result *result);
    // One try at reads sent together (with BEGIN when it is due).
    void runReadsOnce(const std::vector<pg::ServerStatement> &statements,
                      const std::vector<EngineStatement> &reads,
                      const std::function<void(std::size_t, EngineRows &)> &took);
    // Sends the changes held back, then (`withCommit`) the COMMIT, in one round trip.
    void sendHeld(bool withCommit);

    // A change held back until the commit, ready to send.
    struct HeldWrite {
        QByteArray text;
        QByteArray prepared;
        std::vector<QByteArray> storage;
        std::vector<const char *> values;
        std::optional<DbError> unlessOneRow;
        std::function<void(EngineRows &)> took;
    };

    QString service_;
    QByteArray sessionKey_;  // the keywords: a closed connection's session serves the same server again
    pg_conn *conn_ = nullptr;
    bool inTransaction_ = false;
    bool beginPending_ = false;  // begun, BEGIN not yet sent
    QByteArray transactionId_;
    bool sessionChanged_ = false;  // a statement may have left settings of its own in the session
    bool checkLibrary_ = false;
    bool keptUnchecked_ = false;  // a kept session, no statement answered on it yet
    PreparedStatements prepared_;
    int statementTimeout_ = 0;  // ms, the session's own (read by the library check); zero: none
    bool holdWrites_ = false;   // a transaction sending together (beginSendingTogether)
    std::vector<HeldWrite> held_;
};
