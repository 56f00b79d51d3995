#include "db/PgEngine.h"

#include "db/Errors.h"
#include "db/Schema.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <libpq-fe.h>
#include <sodium.h>

#include <array>
#include <charconv>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// Type oids of the results (pg_type.h is not part of the client headers).
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kNumericOid = 1700;

// Lost connections carry this code and are told apart by it.
constexpr int kLost = EngineCodes::IoError;

QString ErrorText(const char *text) {
    return QString::fromUtf8(text).trimmed();
}

bool IsConnectionState(const QByteArray &state) {
    return state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

// The server's SQLSTATE mapped onto the numbers the file's failures carry.
int EngineCodeOf(const QByteArray &state) {
    if (state == "23505")
        return EngineCodes::Unique;
    // The file's date-time columns are checked, its other columns typed.
    if (state.startsWith("23") || state == "22007" || state == "22008")
        return EngineCodes::Check;
    if (state.startsWith("22"))
        return EngineCodes::DataType;
    if (state == "53100")
        return EngineCodes::Full;
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014")
        return EngineCodes::Busy;
    if (state == "25006" || state == "42501")
        return EngineCodes::ReadOnly;
    if (state == "54000")
        return EngineCodes::TooBig;
    if (IsConnectionState(state))
        return kLost;
    return EngineCodes::Error;
}

[[noreturn]] void ThrowLost(const QString &service, const QString &message) {
    const QString text =
        QStringLiteral("与数据库服务器（服务 %1）的连接中断了，这一次的操作没有完成。").arg(service);
    throw DbError(message.isEmpty() ? text : text + QStringLiteral("（%1）").arg(message), kLost);
}

[[noreturn]] void ThrowResultFailure(const PGresult *result, pg_conn *conn, const QString &service) {
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString message = ErrorText(result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result)
                                                                              : PQerrorMessage(conn));
    const int code = state.isEmpty() && PQstatus(conn) == CONNECTION_BAD ? kLost : EngineCodeOf(state);
    if (code == kLost)
        ThrowLost(service, message);
    if (code == EngineCodes::ReadOnly && state == "42501")
        throw DbError(QStringLiteral("没有在数据库服务器上做这件事的权限。（%1）").arg(message), code);
    ThrowEngineFailure(code, message);
}

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// ---------------------------------------------------------------------------------------------
// Translation

struct Token {
    enum Kind { Space, Word, Quoted, Literal, Mark, Symbol } kind;
    QString text;
    QString before;  // written in front of the token
    QString after;   // written after it
};

bool IsWordStart(QChar c) {
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool IsWordPart(QChar c) {
    return IsWordStart(c) || c.isDigit() || c == u'$';
}

std::vector<Token> Tokenize(const QString &sql) {
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        qsizetype j = i + 1;
        Token::Kind kind = Token::Symbol;
        if (c.isSpace()) {
            while (j < n && sql[j].isSpace())
                ++j;
            kind = Token::Space;
        } else if (c == u'-' && j < n && sql[j] == u'-') {
            while (j < n && sql[j] != u'\n')
                ++j;
            kind = Token::Space;
        } else if (c == u'/' && j < n && sql[j] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), j + 1);
            j = end < 0 ? n : end + 2;
            kind = Token::Space;
        } else if (c == u'\'' || c == u'"') {
            // Quotes inside are doubled.
            for (;;) {
                while (j < n && sql[j] != c)
                    ++j;
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                j = std::min(j + 1, n);
                break;
            }
            kind = c == u'\'' ? Token::Literal : Token::Quoted;
        } else if (IsWordStart(c) || c.isDigit()) {
            while (j < n && (IsWordPart(sql[j]) || (c.isDigit() && sql[j] == u'.')))
                ++j;
            kind = Token::Word;
        } else if (c == u'?') {
            kind = Token::Mark;
        } else if ((c == u'<' && j < n && (sql[j] == u'>' || sql[j] == u'=')) ||
                   (c == u'>' && j < n && sql[j] == u'=') || (c == u'!' && j < n && sql[j] == u'=') ||
                   (c == u'|' && j < n && sql[j] == u'|') || (c == u':' && j < n && sql[j] == u':')) {
            ++j;
        }
        tokens.push_back({kind, sql.mid(i, j - i), {}, {}});
        i = j;
    }
    return tokens;
}

const QSet<QString> &CaseBlindColumns() {
    static const QSet<QString> columns = [] {
        QSet<QString> names;
        for (const Schema::TableDef &table : Schema::Tables()) {
            for (const Schema::ColumnDef &column : table.columns) {
                if (column.kind == Schema::ColumnKind::CaseBlindText)
                    names.insert(column.name);
            }
        }
        return names;
    }();
    return columns;
}

// The names the server would fold to lower case unless quoted.
const QList<QString> &FoldedNames() {
    static const QList<QString> names{Schema::Book::Isbn, Schema::Account::UserId, Schema::Account::Password,
                                      Schema::Account::Grade};
    return names;
}

bool Is(const Token &token, const char *word) {
    return token.kind == Token::Word && token.text.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
}

QString Unquoted(const Token &token) {
    if (token.kind == Token::Quoted)
        return token.text.mid(1, token.text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return token.text;
}

// An operand the comparison rule understands: a mark, a literal, or a name (possibly qualified).
struct Operand {
    std::size_t first = 0, last = 0;  // token positions, both included
    bool valid = false;
    bool caseBlind = false;
};

bool IsName(const Token &token) {
    return token.kind == Token::Quoted || (token.kind == Token::Word && !token.text.front().isDigit());
}

Operand OperandEndingAt(const std::vector<Token> &t, const std::vector<std::size_t> &sig, std::size_t at) {
    Operand op;
    const Token &last = t[sig[at]];
    op.first = op.last = sig[at];
    if (last.kind == Token::Mark || last.kind == Token::Literal) {
        op.valid = true;
        return op;
    }
    if (!IsName(last))
        return op;
    op.valid = true;
    op.caseBlind = CaseBlindColumns().contains(Unquoted(last));
    if (at >= 2 && t[sig[at - 1]].text == u"." && IsName(t[sig[at - 2]]))
        op.first = sig[at - 2];
    return op;
}

Operand OperandStartingAt(const std::vector<Token> &t, const std::vector<std::size_t> &sig, std::size_t at) {
    Operand op;
    if (at >= sig.size())
        return op;
    const Token &first = t[sig[at]];
    op.first = op.last = sig[at];
    if (first.kind == Token::Mark || first.kind == Token::Literal) {
        op.valid = true;
        return op;
    }
    if (!IsName(first))
        return op;
    // A function call is not an operand of this rule.
    if (at + 1 < sig.size() && t[sig[at + 1]].text == u"(")
        return op;
    op.valid = true;
    std::size_t nameAt = at;
    if (at + 2 < sig.size() && t[sig[at + 1]].text == u"." && IsName(t[sig[at + 2]])) {
        op.last = sig[at + 2];
        nameAt = at + 2;
    }
    op.caseBlind = CaseBlindColumns().contains(Unquoted(t[sig[nameAt]]));
    return op;
}

void WrapInNocase(std::vector<Token> &t, const Operand &op) {
    t[op.first].before += QStringLiteral("nocase(");
    t[op.last].after += u')';
}

// group_concat(x) is string_agg(x::text, ','); group_concat(x, sep) is string_agg(x::text, sep).
void ToStringAgg(std::vector<Token> &t, const std::vector<std::size_t> &sig, std::size_t at) {
    int depth = 0;
    std::size_t comma = 0;
    for (std::size_t k = at + 1; k < sig.size(); ++k) {
        const QString &text = t[sig[k]].text;
        if (text == u"(") {
            ++depth;
        } else if (text == u")" && --depth == 0) {
            t[sig[at]].text = QStringLiteral("string_agg");
            t[sig[at + 2]].before += u'(';
            if (comma) {
                t[sig[comma]].before += QStringLiteral(")::text");
            } else {
                t[sig[k]].before += QStringLiteral(")::text, ','");
            }
            return;
        } else if (text == u"," && depth == 1 && !comma) {
            comma = k;
        }
    }
}

// What a statement does, told by its first word.
enum class StatementKind { Reads, Writes, Deletes, Other };

StatementKind KindOf(const QString &sql) {
    const QStringView trimmed = QStringView(sql).trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed[end].isLetter())
        ++end;
    const QStringView word = trimmed.left(end);
    const auto is = [&](const char *name) {
        return word.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
    };
    if (is("select") || is("with"))
        return StatementKind::Reads;
    if (is("insert") || is("update"))
        return StatementKind::Writes;
    if (is("delete"))
        return StatementKind::Deletes;
    return StatementKind::Other;
}

struct Translation {
    QString sql;
    QByteArray text;  // sql in UTF-8, as it is sent
    StatementKind kind = StatementKind::Other;
};

Translation TranslateNow(const QString &sql) {
    std::vector<Token> t = Tokenize(sql);
    std::vector<std::size_t> sig;  // the tokens that are not blanks or comments
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Space)
            sig.push_back(i);
    }
    // Whether each parenthesis level is inside an UPDATE's SET list, or an ORDER BY list.
    std::vector<bool> inSet{false};
    std::vector<bool> inOrder{false};
    // Each level's SELECT list, [first, last] in sig positions, once its FROM is reached.
    struct SelectList {
        std::size_t first = 0, last = 0;
        bool open = false, closed = false;
    };
    std::vector<SelectList> selects(1);
    // GROUP BY a letter-case-blind column groups as NOCASE does; the column selected bare shows one
    // of each group's spellings, as the file shows one.
    const auto groupKeyAt = [&](std::size_t at) {
        const Operand key = OperandStartingAt(t, sig, at);
        const SelectList &list = selects.back();
        if (!key.valid || !key.caseBlind || !list.closed)
            return;
        const std::size_t after = at + (key.last == key.first ? 1 : 3);
        if (after < sig.size()) {
            const Token &next = t[sig[after]];
            if (next.text != u")" && next.text != u";" && !Is(next, "order") && !Is(next, "having") &&
                !Is(next, "limit"))
                return;
        }
        const QString name = Unquoted(t[key.last]);
        WrapInNocase(t, key);
        // The list's items that are the bare column, with or without its table's name.
        std::size_t itemStart = list.first;
        int depth = 0;
        for (std::size_t k = list.first; k <= list.last + 1; ++k) {
            const bool end = k == list.last + 1;
            if (!end && t[sig[k]].text == u"(")
                ++depth;
            else if (!end && t[sig[k]].text == u")")
                --depth;
            if (!end && (depth != 0 || t[sig[k]].text != u","))
                continue;
            const std::size_t count = k - itemStart;
            if ((count == 1 || (count == 3 && t[sig[itemStart + 1]].text == u".")) && IsName(t[sig[k - 1]]) &&
                Unquoted(t[sig[k - 1]]) == name) {
                t[sig[itemStart]].before += QStringLiteral("min(");
                t[sig[k - 1]].after += QStringLiteral(") AS ") + QuotedName(name);
            }
            itemStart = k + 1;
        }
    };
    // ORDER BY a letter-case-blind column orders as the file's NOCASE does.
    const auto orderKeyAt = [&](std::size_t at) {
        const Operand key = OperandStartingAt(t, sig, at);
        if (!key.valid || !key.caseBlind)
            return;
        const std::size_t after = at + (key.last == key.first ? 1 : 3);
        if (after < sig.size()) {
            const Token &next = t[sig[after]];
            if (next.text != u"," && next.text != u")" && next.text != u";" && !Is(next, "asc") &&
                !Is(next, "desc") && !Is(next, "nulls") && !Is(next, "limit") && !Is(next, "offset"))
                return;
        }
        WrapInNocase(t, key);
    };
    int marks = 0;
    for (std::size_t k = 0; k < sig.size(); ++k) {
        Token &token = t[sig[k]];
        if (token.kind == Token::Mark) {
            token.text = u'$' + QString::number(++marks);
            continue;
        }
        if (token.kind == Token::Word) {
            for (const QString &name : FoldedNames()) {
                if (token.text.compare(name, Qt::CaseInsensitive) == 0) {
                    token.text = QuotedName(name);
                    token.kind = Token::Quoted;
                }
            }
            if (Is(token, "ifnull"))
                token.text = QStringLiteral("coalesce");
            if (Is(token, "group_concat") && k + 2 < sig.size() && t[sig[k + 1]].text == u"(")
                ToStringAgg(t, sig, k);
            if (Is(token, "select")) {
                selects.back() = {k + 1, 0, true, false};
            } else if (Is(token, "from") && selects.back().open && !selects.back().closed) {
                selects.back().last = k - 1;
                selects.back().closed = true;
            }
            if (Is(token, "by") && k > 0 && Is(t[sig[k - 1]], "group"))
                groupKeyAt(k + 1);
            if (Is(token, "set"))
                inSet.back() = true;
            else if (Is(token, "where") || Is(token, "from") || Is(token, "returning"))
                inSet.back() = false;
            if (Is(token, "by") && k > 0 && Is(t[sig[k - 1]], "order")) {
                inOrder.back() = true;
                orderKeyAt(k + 1);
            } else if (Is(token, "limit") || Is(token, "offset") || Is(token, "union")) {
                inOrder.back() = false;
            }
        }
        if (token.text == u"(") {
            inSet.push_back(false);
            inOrder.push_back(false);
            selects.emplace_back();
            continue;
        }
        if (token.text == u")") {
            if (inSet.size() > 1) {
                inSet.pop_back();
                inOrder.pop_back();
                selects.pop_back();
            }
            continue;
        }
        if (token.text == u"," && inOrder.back())
            orderKeyAt(k + 1);
        // The file's `a IS b` and `a IS NOT b` between two values.
        bool sameness = false;
        std::size_t rightAt = k + 1;
        if (Is(token, "is") && k + 1 < sig.size()) {
            const auto special = [&](std::size_t at) {
                return at < sig.size() &&
                       (Is(t[sig[at]], "null") || Is(t[sig[at]], "true") || Is(t[sig[at]], "false") ||
                        Is(t[sig[at]], "unknown") || Is(t[sig[at]], "distinct"));
            };
            Token &after = t[sig[k + 1]];
            if (Is(after, "not") && !special(k + 2)) {
                token.text = QStringLiteral("IS DISTINCT FROM");
                after.text.clear();
                sameness = true;
                rightAt = k + 2;
            } else if (!Is(after, "not") && !special(k + 1)) {
                token.text = QStringLiteral("IS NOT DISTINCT FROM");
                sameness = true;
            }
        }
        const bool equality = token.text == u"=" || token.text == u"<>" || token.text == u"!=";
        const bool like = Is(token, "like");
        if ((!equality && !like && !sameness) || k == 0 || inSet.back())
            continue;
        std::size_t leftAt = k - 1;
        if (like && Is(t[sig[leftAt]], "not")) {
            if (leftAt == 0)
                continue;
            --leftAt;
        }
        const Operand left = OperandEndingAt(t, sig, leftAt);
        const Operand right = OperandStartingAt(t, sig, rightAt);
        if (!left.valid || !right.valid)
            continue;
        if (like || left.caseBlind || right.caseBlind) {
            WrapInNocase(t, left);
            WrapInNocase(t, right);
        }
    }
    Translation out;
    for (const Token &token : t)
        out.sql += token.before + token.text + token.after;
    out.text = out.sql.toUtf8();
    out.kind = KindOf(sql);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Results

// One statement's result, a row at a time (libpq's single-row mode), so that a large table is
// never held twice; or a result already read whole (a statement sent in a pipeline).
class PgRows : public EngineRows {
  public:
    // `failedState`, when given, learns the SQLSTATE of a statement that failed at once.
    PgRows(pg_conn *conn, const QString &service, QByteArray *failedState = nullptr)
        : conn_(conn), service_(service), failedState_(failedState) {
        result_.reset(PQgetResult(conn_));
        take();
        if (!result_) {
            done_ = true;
            return;
        }
        if (PQresultStatus(result_.get()) == PGRES_COMMAND_OK) {
            affected_ = std::atoi(PQcmdTuples(result_.get()));
            finish();
            return;
        }
        describe();
        pending_ = PQresultStatus(result_.get()) == PGRES_SINGLE_TUPLE;
        if (!pending_)
            finish();
    }
    PgRows(Result whole, pg_conn *conn, const QString &service)
        : conn_(conn), service_(service), result_(std::move(whole)), done_(true), whole_(true) {
        if (PQresultStatus(result_.get()) == PGRES_COMMAND_OK) {
            affected_ = std::atoi(PQcmdTuples(result_.get()));
            return;
        }
        describe();
        rowCount_ = PQntuples(result_.get());
        row_ = -1;
    }
    ~PgRows() override { drain(); }
    PgRows(const PgRows &) = delete;
    PgRows &operator=(const PgRows &) = delete;

    int columnCount() const override { return columns_; }
    QString columnName(int column) const override { return names_.value(column); }
    bool isIntegerColumn(int column) const override { return integer_[std::size_t(column)]; }
    bool next() override {
        if (whole_)
            return ++row_ < rowCount_;
        if (pending_) {
            pending_ = false;
            return true;
        }
        if (done_)
            return false;
        result_.reset(PQgetResult(conn_));
        take();
        if (result_ && PQresultStatus(result_.get()) == PGRES_SINGLE_TUPLE)
            return true;
        finish();
        return false;
    }
    void addCell(RowStore::RowBuilder &row, int column) const override {
        if (PQgetisnull(result_.get(), row_, column)) {
            row.addNull();
            return;
        }
        if (integer_[std::size_t(column)]) {
            row.addInteger(integerAt(column));
            return;
        }
        const char *text = PQgetvalue(result_.get(), row_, column);
        const std::size_t length = std::size_t(PQgetlength(result_.get(), row_, column));
        if (numeric_[std::size_t(column)]) {
            qint64 whole = 0;
            const auto [end, error] = std::from_chars(text, text + length, whole);
            if (error == std::errc() && end == text + length) {
                row.addInteger(whole);
                return;
            }
        }
        row.addText(std::string_view(text, length));
    }
    qint64 integerAt(int column) const override {
        const char *text = PQgetvalue(result_.get(), row_, column);
        if (bool_[std::size_t(column)])
            return *text == 't' ? 1 : 0;
        qint64 value = 0;
        std::from_chars(text, text + PQgetlength(result_.get(), row_, column), value);
        return value;
    }
    int rowsAffected() const override { return affected_; }

  private:
    void describe() {
        columns_ = PQnfields(result_.get());
        for (int c = 0; c < columns_; ++c) {
            names_ << QString::fromUtf8(PQfname(result_.get(), c));
            const Oid type = PQftype(result_.get(), c);
            integer_.push_back(type == kInt8Oid || type == kInt4Oid || type == kInt2Oid || type == kBoolOid);
            bool_.push_back(type == kBoolOid);
            numeric_.push_back(type == kNumericOid);
        }
    }
    // Throws a failed result, after reading what is left of it.
    void take() {
        if (!result_) {
            if (PQstatus(conn_) == CONNECTION_BAD)
                ThrowResultFailure(nullptr, conn_, service_);
            return;
        }
        const ExecStatusType status = PQresultStatus(result_.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            return;
        Result failed = std::move(result_);
        drain();
        if (failedState_)
            *failedState_ = PQresultErrorField(failed.get(), PG_DIAG_SQLSTATE);
        ThrowResultFailure(failed.get(), conn_, service_);
    }
    // The end of the result: libpq gives null once nothing more is to come.
    void finish() {
        result_.reset();
        drain();
    }
    void drain() {
        if (done_)
            return;
        done_ = true;
        while (PGresult *rest = PQgetResult(conn_))
            PQclear(rest);
    }

    pg_conn *conn_;
    const QString &service_;
    QByteArray *failedState_ = nullptr;
    Result result_;
    int columns_ = 0;
    QStringList names_;
    std::vector<bool> integer_;
    std::vector<bool> bool_;
    std::vector<bool> numeric_;  // sum() of whole numbers is numeric here, a whole number in the file
    bool pending_ = false;       // the first row is held, not yet handed out
    bool done_ = false;
    bool whole_ = false;  // every row is in result_
    int row_ = 0;         // the current row in result_
    int rowCount_ = 0;
    int affected_ = 0;
};

// A statement sent in a pipeline, with its bound values; `sync` ends an implicit transaction after
// it. With a `prepared` name, the session's prepared statement of that name is run instead of `sql`.
struct PipelinedStatement {
    const char *sql;
    int count = 0;
    const char *const *values = nullptr;
    bool sync = false;
    const char *prepared = nullptr;
};

// Sends the statements at once in libpq's pipeline mode, so that they cost one round trip, and
// gives each one's whole result (a statement skipped after an earlier failure in its part is
// PGRES_PIPELINE_ABORTED). Fewer results than statements: the connection failed on the way.
std::vector<Result> RunPipelined(pg_conn *conn, const std::vector<PipelinedStatement> &statements) {
    std::vector<Result> results;
    if (!PQenterPipelineMode(conn))
        return results;
    std::size_t sent = 0;
    for (const PipelinedStatement &statement : statements) {
        const bool queued = statement.prepared
                                ? PQsendQueryPrepared(conn, statement.prepared, statement.count,
                                                      statement.values, nullptr, nullptr, 0)
                                : PQsendQueryParams(conn, statement.sql, statement.count, nullptr,
                                                    statement.values, nullptr, nullptr, 0);
        if (!queued)
            break;
        ++sent;
        if ((statement.sync || sent == statements.size()) && !PQpipelineSync(conn))
            break;
    }
    for (std::size_t i = 0; i < sent; ++i) {
        Result result(PQgetResult(conn));
        if (!result)
            break;
        // Each statement's results end in a null.
        while (PGresult *rest = PQgetResult(conn))
            PQclear(rest);
        results.push_back(std::move(result));
        if (statements[i].sync || i + 1 == statements.size()) {
            const Result sync(PQgetResult(conn));
            if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
                break;
        }
    }
    if (results.size() == statements.size())
        PQexitPipelineMode(conn);
    return results;
}

constexpr const char *kBegin = "BEGIN ISOLATION LEVEL READ COMMITTED";
// The program has a few dozen statements; a session prepares that many, and runs any others as
// they come.
constexpr qsizetype kPreparedPerSession = 200;
constexpr const char *kTransactionId = "SELECT pg_catalog.pg_current_xact_id()";

bool Succeeded(const Result &result) {
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The statements that change rows; the first of a transaction is sent together with its BEGIN.
bool ChangesRows(StatementKind kind) {
    return kind == StatementKind::Writes || kind == StatementKind::Deletes;
}

// Statements whose values only look rows up: a value with NUL, which no stored text holds on the
// server, matches nothing there and is sent as null.
bool OnlyLooksUp(StatementKind kind) {
    return kind == StatementKind::Reads || kind == StatementKind::Deletes;
}

// Sessions of closed connections, kept for the next connection to the same server: a new session
// costs the server a process of its own, several milliseconds, more than a command's statements.
// Reading and writing rows leaves nothing behind in a session once its transaction has ended but
// the statements prepared, which the next connection uses too; a session that ran anything else
// (a script, a SET) may hold settings of its own and is closed instead.
struct IdleSession {
    QByteArray key;
    pg_conn *conn;
    PgEngine::PreparedStatements prepared;
};
constexpr std::size_t kIdleSessions = 2;
struct IdleSessions {
    QMutex lock;
    std::vector<IdleSession> sessions;
};
// Never destroyed: a connection held by a static may close after the program's statics are gone.
IdleSessions &Idle() {
    static auto *idle = new IdleSessions;
    return *idle;
}

bool Has(const PgEngine::Keywords &keywords, const char *name) {
    for (const auto &keyword : keywords) {
        if (keyword.first == name)
            return true;
    }
    return false;
}

// A password's BLAKE2b, keyed with this process's random key: equal for equal passwords, so the
// kept sessions' keys tell operators apart without a copy of any password.
QByteArray PasswordTag(const QByteArray &password) {
    static const auto key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
        if (sodium_init() >= 0)
            randombytes_buf(k.data(), k.size());
        return k;
    }();
    std::array<unsigned char, 32> tag{};
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char *>(password.constData()),
                       std::size_t(password.size()), key.data(), key.size());
    return QByteArray(reinterpret_cast<const char *>(tag.data()), qsizetype(tag.size())).toHex();
}

QByteArray SessionKey(const PgEngine::Keywords &keywords) {
    QByteArray key;
    for (const auto &[name, value] : keywords) {
        // An operator's password stays where it is held; its keyed hash tells the sessions apart.
        if (name == "password")
            key += name + '#' + PasswordTag(value) + '\n';
        else
            key += name + '=' + value + '\n';
    }
    return key;
}

// The idle session of the same server kept last, whose prepared statements are the likeliest to
// be the ones needed; nullopt when none.
std::optional<IdleSession> TakeIdleSession(const QByteArray &key) {
    IdleSessions &idle = Idle();
    QMutexLocker locker(&idle.lock);
    for (auto it = idle.sessions.rbegin(); it != idle.sessions.rend(); ++it) {
        if (it->key == key) {
            const IdleSession session = *it;
            idle.sessions.erase(std::next(it).base());
            return session;
        }
    }
    return std::nullopt;
}

void CloseIdle() {
    IdleSessions &idle = Idle();
    QMutexLocker locker(&idle.lock);
    for (const IdleSession &session : idle.sessions)
        PQfinish(session.conn);
    idle.sessions.clear();
}

void KeepIdleSession(const IdleSession &session) {
    if (session.conn && PQstatus(session.conn) == CONNECTION_OK &&
        PQtransactionStatus(session.conn) == PQTRANS_IDLE) {
        IdleSessions &idle = Idle();
        QMutexLocker locker(&idle.lock);
        // The longest idle makes room: the newest is the likeliest to be asked for next.
        if (idle.sessions.size() >= kIdleSessions) {
            PQfinish(idle.sessions.front().conn);
            idle.sessions.erase(idle.sessions.begin());
        }
        idle.sessions.push_back(session);
        return;
    }
    PQfinish(session.conn);
}

}  // namespace

namespace {

// Commands write few distinct statements; each is translated once.
Translation Translated(const QString &sql) {
    static QMutex lock;
    static QHash<QString, Translation> done;
    QMutexLocker locker(&lock);
    auto found = done.constFind(sql);
    if (found == done.constEnd()) {
        if (done.size() > 4096)
            done.clear();
        found = done.insert(sql, TranslateNow(sql));
    }
    return *found;
}

}  // namespace

QString PgEngine::Translate(const QString &sql) {
    return Translated(sql).sql;
}

void PgEngine::CloseIdleSessions() {
    CloseIdle();
}

PgEngine::PgEngine(const QString &service, const Keywords &keywords, bool checkLibrary)
    : service_(service), sessionKey_(SessionKey(keywords)) {
    while (const std::optional<IdleSession> kept = TakeIdleSession(sessionKey_)) {
        conn_ = kept->conn;
        if (checkLibrary ? checkSession() : answers()) {
            prepared_ = kept->prepared;
            return;
        }
        // It no longer answers: the next one, or a new one.
        PQfinish(conn_);
        conn_ = nullptr;
    }
    connect(keywords);
    if (checkLibrary && !checkSession())
        throwNotALibrary(describeFailure(nullptr));
}

void PgEngine::connect(const Keywords &keywords) {
    std::vector<const char *> names;
    std::vector<const char *> values;
    for (const auto &[name, value] : keywords) {
        names.push_back(name.constData());
        values.push_back(value.constData());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(names.data(), values.data(), 0);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const QString message = conn_ ? ErrorText(PQerrorMessage(conn_)) : QString();
        // The server asked for the password it was given and then refused: it says no more than
        // that, whether the role is unknown or the password wrong.
        const bool refused = conn_ && Has(keywords, "password") && PQconnectionUsedPassword(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        if (refused)
            throw DbError(QStringLiteral("数据库服务器（服务 %1）拒绝了登录。").arg(service_),
                          StoreErrors::LoginRefused);
        throw DbError(QStringLiteral("无法连接数据库服务器（服务 %1）。（%2）").arg(service_, message),
                      StoreErrors::NotALibrary);
    }
    // The server's notices (a DROP that cascades, say) are not for the operator.
    PQsetNoticeProcessor(
        conn_, [](void *, const char *) {}, nullptr);
}

bool PgEngine::checkSession() {
    // Each table as the statements will find it (to_regclass costs far less than a catalog view),
    // then the meta row: two statements in one round trip, the second failing when its table is
    // missing. (Not a pipeline: libpq keeps an earlier query's single-row mode for a pipeline's
    // first statement.)
    static const QByteArray check = [] {
        QStringList found;
        QStringList names;
        for (const Schema::TableDef &table : Schema::Tables())
            names << table.name;
        names << Schema::MetaTable;
        for (const QString &name : names)
            found << QStringLiteral("pg_catalog.to_regclass('%1') IS NOT NULL").arg(QuotedName(name));
        return (QStringLiteral("SELECT ") + found.join(QStringLiteral(" AND ")) +
                QStringLiteral("; SELECT application_id FROM %1").arg(Schema::MetaTable))
            .toUtf8();
    }();
    std::vector<Result> results;
    if (PQsendQuery(conn_, check.constData())) {
        while (PGresult *result = PQgetResult(conn_))
            results.emplace_back(result);
    }
    // No answer: a session that is gone (a kept one: the caller tries another).
    if (PQstatus(conn_) != CONNECTION_OK || results.empty())
        return false;
    const auto tablesThere = [](const Result &r) {
        return PQntuples(r.get()) == 1 && *PQgetvalue(r.get(), 0, 0) == 't';
    };
    const auto markedAsLibrary = [](const Result &r) {
        return PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) &&
               QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong() == Schema::ApplicationId;
    };
    const bool tables = Succeeded(results[0]) && tablesThere(results[0]);
    if (tables && results.size() < 2)
        return false;
    QString problem;
    if (!Succeeded(results[0])) {
        problem = describeFailure(results[0].get());
    } else if (tables && !Succeeded(results[1])) {
        problem = describeFailure(results[1].get());
    } else if (!tables || !markedAsLibrary(results[1])) {
        problem = u' ';
    }
    if (!problem.isEmpty())
        throwNotALibrary(problem);
    return true;
}

bool PgEngine::answers() {
    const Result result(PQexec(conn_, ""));
    return result && PQresultStatus(result.get()) == PGRES_EMPTY_QUERY;
}

void PgEngine::throwNotALibrary(const QString &problem) {
    PQfinish(conn_);
    conn_ = nullptr;
    throw DbError(
        QStringLiteral("数据库服务 %1 的数据库不是图书管理系统的数据库。%2").arg(service_, problem.trimmed()),
        StoreErrors::NotALibrary);
}

QString PgEngine::describeFailure(const pg_result *result) const {
    try {
        ThrowResultFailure(result, conn_, service_);
    } catch (const DbError &failure) {
        return QStringLiteral("（%1）").arg(failure.description());
    }
}

PgEngine::~PgEngine() {
    if (sessionChanged_)
        PQfinish(conn_);
    else
        KeepIdleSession({sessionKey_, conn_, prepared_});
}

void PgEngine::ensureConnected() {
    if (PQstatus(conn_) == CONNECTION_OK)
        return;
    if (inTransaction_ && !beginPending_)
        ThrowLost(service_, QString());
    PQreset(conn_);
    prepared_ = {};
    if (PQstatus(conn_) != CONNECTION_OK)
        ThrowLost(service_, ErrorText(PQerrorMessage(conn_)));
}

std::unique_ptr<EngineRows> PgEngine::run(const QString &sql, const Params &params) {
    ensureConnected();
    const Translation translation = Translated(sql);
    const QByteArray &text = translation.text;
    std::vector<QByteArray> storage;
    storage.reserve(std::size_t(params.size()));
    std::vector<const char *> values;
    const bool lookup = OnlyLooksUp(translation.kind);
    for (const Value &value : params) {
        if (value.isNull()) {
            values.push_back(nullptr);
            continue;
        }
        if (value.holdsNul()) {
            if (!lookup)
                ThrowNulInText(QString());
            values.push_back(nullptr);
            continue;
        }
        storage.push_back(value.toText().toUtf8());
        values.push_back(storage.back().constData());
    }
    // Other statements (SET, say) may leave something behind in the session; they are not
    // prepared, and the session is not kept.
    const bool rowStatement = translation.kind != StatementKind::Other;
    if (!rowStatement)
        sessionChanged_ = true;
    const bool preparedBefore = prepared_.names.contains(text);
    const QByteArray prepared = rowStatement ? preparedName(text) : QByteArray();
    if (beginPending_) {
        if (ChangesRows(translation.kind))
            return runFirstChange(text, prepared, values);
        sendBegin();
    }
    const bool sent = prepared.isEmpty()
                          ? PQsendQueryParams(conn_, text.constData(), int(values.size()), nullptr,
                                              values.data(), nullptr, nullptr, 0)
                          : PQsendQueryPrepared(conn_, prepared.constData(), int(values.size()),
                                                values.data(), nullptr, nullptr, 0);
    if (!sent)
        ThrowResultFailure(nullptr, conn_, service_);
    PQsetSingleRowMode(conn_);
    QByteArray failedState;
    try {
        return std::make_unique<PgRows>(conn_, service_, &failedState);
    } catch (const DbError &) {
        if (!preparedBefore || !forgetStalePrepared(failedState) || inTransaction_)
            throw;
        // Prepared again for the table as it is now.
        return run(sql, params);
    }
}

bool PgEngine::forgetStalePrepared(const QByteArray &state) {
    // The server refuses a prepared statement whose table changed its columns since.
    if (state != "0A000")
        return false;
    prepared_.names.clear();
    return true;
}

QByteArray PgEngine::preparedName(const QByteArray &text) {
    if (const auto found = prepared_.names.constFind(text); found != prepared_.names.constEnd())
        return *found;
    if (prepared_.names.size() >= kPreparedPerSession)
        return {};
    // Names are never given twice in a session: one forgotten may still be held by the server.
    QByteArray name = "library_" + QByteArray::number(++prepared_.given);
    const Result result(PQprepare(conn_, name.constData(), text.constData(), 0, nullptr));
    // The statement's own failure (a name that does not exist, say), as running it would give.
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        ThrowResultFailure(result.get(), conn_, service_);
    prepared_.names.insert(text, name);
    return name;
}

std::unique_ptr<EngineRows> PgEngine::runFirstChange(const QByteArray &text, const QByteArray &prepared,
                                                     const std::vector<const char *> &values) {
    beginPending_ = false;
    std::vector<Result> results =
        RunPipelined(conn_, {{kBegin},
                             {kTransactionId},
                             {text.constData(), int(values.size()), values.data(), false,
                              prepared.isEmpty() ? nullptr : prepared.constData()}});
    if (results.empty() || !Succeeded(results[0])) {
        inTransaction_ = false;
        ThrowResultFailure(results.empty() ? nullptr : results[0].get(), conn_, service_);
    }
    if (results.size() < 3)
        ThrowResultFailure(nullptr, conn_, service_);
    for (std::size_t i = 1; i < results.size(); ++i) {
        if (Succeeded(results[i]))
            continue;
        if (!prepared.isEmpty())
            forgetStalePrepared(PQresultErrorField(results[i].get(), PG_DIAG_SQLSTATE));
        ThrowResultFailure(results[i].get(), conn_, service_);
    }
    if (PQntuples(results[1].get()) != 1)
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("BEGIN"));
    transactionId_ = PQgetvalue(results[1].get(), 0, 0);
    return std::make_unique<PgRows>(std::move(results[2]), conn_, service_);
}

qint64 PgEngine::insert(const QString &sql, const Params &params) {
    const auto result = run(sql + QStringLiteral(" RETURNING rowid"), params);
    if (!result->next())
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("INSERT"));
    const qint64 rowid = result->integerAt(0);
    while (result->next()) {
    }
    return rowid;
}

std::unique_ptr<EngineRows> PgEngine::insertAndRead(const QString &sql, const Params &params, const QString &,
                                                    const QString &quotedColumns) {
    return run(sql + QStringLiteral(" RETURNING rowid, ") + quotedColumns, params);
}

void PgEngine::runScript(const QByteArray &sql) {
    ensureConnected();
    sessionChanged_ = true;
    if (beginPending_)
        sendBegin();
    const Result result(PQexec(conn_, sql.constData()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        ThrowResultFailure(result.get(), conn_, service_);
}

// BEGIN is sent with the transaction's first statement, so that it costs no round trip of its own.
void PgEngine::begin() {
    ensureConnected();
    inTransaction_ = true;
    beginPending_ = true;
}

void PgEngine::sendBegin() {
    beginPending_ = false;
    // The transaction's id, so that a commit whose answer is lost can be looked up afterwards.
    std::vector<Result> results = RunPipelined(conn_, {{kBegin}, {kTransactionId}});
    if (results.empty() || !Succeeded(results[0]))
        inTransaction_ = false;
    for (const Result &result : results) {
        if (!Succeeded(result))
            ThrowResultFailure(result.get(), conn_, service_);
    }
    if (results.size() < 2)
        ThrowResultFailure(nullptr, conn_, service_);
    if (PQntuples(results[1].get()) != 1)
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("BEGIN"));
    transactionId_ = PQgetvalue(results[1].get(), 0, 0);
}

void PgEngine::commit() {
    if (beginPending_) {
        // Nothing was sent: nothing to commit.
        beginPending_ = false;
        inTransaction_ = false;
        return;
    }
    const Result result(PQexec(conn_, "COMMIT"));
    inTransaction_ = false;
    if (result && PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
        if (qstrcmp(PQcmdStatus(result.get()), "COMMIT") == 0)
            return;
        // The transaction had failed; the server rolled it back.
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("ROLLBACK"));
    }
    const QByteArray state =
        result ? QByteArray(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) : QByteArray();
    if (PQstatus(conn_) == CONNECTION_OK && !IsConnectionState(state))
        ThrowResultFailure(result.get(), conn_, service_);
    // The answer was lost: ask the server once connected again, never commit a second time.
    if (committedAfterLoss())
        return;
    throw DbError(
        QStringLiteral("与数据库服务器（服务 %1）的连接在保存时中断了，修改没有保存。").arg(service_), kLost);
}

bool PgEngine::committedAfterLoss() {
    PQreset(conn_);
    prepared_ = {};
    if (PQstatus(conn_) != CONNECTION_OK)
        throw DbError(
            QStringLiteral("与数据库服务器（服务 %1）的连接在保存时中断了，无法确认修改是否已经保存。（%2）")
                .arg(service_, ErrorText(PQerrorMessage(conn_))),
            kLost);
    const QByteArray id = transactionId_;
    const char *values[] = {id.constData()};
    // A backend that has not yet noticed its lost client still holds the transaction for a while.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Result result(PQexecParams(conn_, "SELECT pg_catalog.pg_xact_status($1::xid8)", 1, nullptr,
                                         values, nullptr, nullptr, 0));
        if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
            ThrowResultFailure(result.get(), conn_, service_);
        const QByteArray status = PQgetvalue(result.get(), 0, 0);
        if (status == "committed")
            return true;
        if (status != "in progress")
            return false;
        QThread::msleep(100);
    }
    throw DbError(QStringLiteral("与数据库服务器（服务 %1）的连接在保存时中断了，无法确认修改是否已经保存。")
                      .arg(service_),
                  kLost);
}

void PgEngine::rollback() noexcept {
    inTransaction_ = false;
    if (beginPending_) {
        beginPending_ = false;
        return;
    }
    if (PQstatus(conn_) == CONNECTION_OK)
        PQclear(PQexec(conn_, "ROLLBACK"));
}

QString PgEngine::sameValueCondition(const QString &quotedColumn) const {
    return quotedColumn + QStringLiteral(" IS NOT DISTINCT FROM ?");
}
