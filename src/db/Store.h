#pragma once
// The library file and the record operations every command uses to reach it.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringBuilder>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;

// The one error type of the store: the store's description of a failure and its number.
class DbError : public std::exception {
  public:
    DbError(QString description, int number);
    const QString &description() const { return description_; }
    int number() const { return number_; }
    const char *what() const noexcept override { return what_.constData(); }

  private:
    QString description_;
    int number_;
    QByteArray what_;
};

// Numbers of the failures the record layer reports itself (the engine's own failures carry its
// extended result code).
namespace StoreErrors {
inline constexpr int Conversion = -2147217913;   // a value does not convert to its column's kind
inline constexpr int NoCurrentRow = 3021;        // no current row to read, set, store or delete
inline constexpr int RowChanged = -2147217864;   // another program changed or removed the row
inline constexpr int NotALibrary = -2147467259;  // the file is missing or is not a library file
inline constexpr int NoSuchColumn = 3265;        // a column that the record set does not have
inline constexpr int NotUpdatable = 3251;        // the record set cannot do what was asked
}  // namespace StoreErrors

// A value read from or written to a column. A column that holds no value (null) differs from the
// empty text.
class Value {
  public:
    Value() = default;
    Value(const QString &text) : v_(text) {}
    Value(const char16_t *text) : v_(QString::fromUtf16(text)) {}
    // Joined texts ("a" + b) arrive as a string builder.
    template <typename A, typename B>
    Value(const QStringBuilder<A, B> &text) : v_(QString(text)) {}
    Value(qint64 number) : v_(number) {}
    Value(int number) : v_(qint64(number)) {}
    Value(const QDateTime &time);
    static Value Null() { return Value(); }

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isText() const { return std::holds_alternative<QString>(v_); }
    bool isInteger() const { return std::holds_alternative<qint64>(v_); }

    // The value in its text form: null reads as the empty text, numbers in decimal.
    QString toText() const;
    // The value as a whole number; a text that is not one fails with a conversion error.
    qint64 toInteger() const;
    // The value as a date-time; null gives nullopt, a text that is not one fails.
    std::optional<QDateTime> toDateTime() const;

    bool operator==(const Value &other) const = default;

  private:
    std::variant<std::monostate, qint64, QString> v_;
};

using Params = QList<Value>;

// Date-times are stored as local time in this text form, so the file stays readable by any tool.
QString DateTimeToStoreText(const QDateTime &time);
std::optional<QDateTime> DateTimeFromStoreText(const QString &text);

// One open connection to a library file. Shared by the record sets opened on it.
class Connection {
  public:
    explicit Connection(const QString &filePath);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return db_; }
    const QString &filePath() const { return filePath_; }

    // Throws the engine's failure for a result code other than OK/ROW/DONE.
    void check(int resultCode) const;

  private:
    sqlite3 *db_ = nullptr;
    QString filePath_;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Opens the library file `libary.mdb` in the library's directory, read-write. Never creates it.
ConnectionPtr OpenLibraryConnection();
ConnectionPtr OpenLibraryConnection(const QString &filePath);

enum class CursorLocation { Server, Client };
enum class LockType { Optimistic, ReadOnly };

class RowStore;

// The rows of a query, all held from the moment the set opens, with a current row.
class Recordset {
  public:
    Recordset();
    ~Recordset();
    Recordset(Recordset &&) noexcept;
    Recordset &operator=(Recordset &&) noexcept;

    int RecordCount() const;
    // True when there is no current row. (`EOF` itself is a macro of the C library.)
    bool Eof() const;
    void MoveNext();
    void MoveFirst();

    // The current row's column, by name or by position.
    Value Field(const QString &name) const;
    Value Field(int index) const;
    // Sets a column of the current (or new) row, converted to the column's kind; stored by Update.
    void SetField(const QString &name, const Value &value);

    void AddNew();
    void Update();
    void Delete();
    void CancelUpdate();
    // Orders a client-side set by one column: "列名" ascending or "列名 DESC".
    void Sort(const QString &sortSpec);

    // For grids: every column in the table's order, every row in the set's present order.
    int columnCount() const;
    QString columnName(int column) const;
    int columnIndex(const QString &name) const;  // -1 when absent
    Value cell(int row, int column) const;
    QString cellText(int row, int column) const;
    bool isClientSide() const;
    const QString &tableName() const;
    // Rows changed by the statement of Execute (0 for queries).
    int RecordsAffected() const;

  private:
    friend Recordset OpenRecords(const ConnectionPtr &, const QString &, const Params &, CursorLocation,
                                 LockType);
    friend Recordset Execute(const ConnectionPtr &, const QString &, const Params &);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Runs a query and holds its rows. A query of the form "select * from <table> ..." is updatable
// (unless ReadOnly); the client-side variant can also be sorted.
Recordset OpenRecords(const ConnectionPtr &conn, const QString &sql, const Params &params = {},
                      CursorLocation cursor = CursorLocation::Server, LockType lock = LockType::Optimistic);

// Runs a statement; a query gives a read-only set, any other statement an empty one.
Recordset Execute(const ConnectionPtr &conn, const QString &sql, const Params &params = {});

// BEGIN IMMEDIATE on construction; rolls back when it leaves scope without Commit.
class Transaction {
  public:
    explicit Transaction(ConnectionPtr conn);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void Commit();

  private:
    ConnectionPtr conn_;
    bool open_ = false;
};

// Escapes the pattern characters of a typed text so that a LIKE ... ESCAPE '\' matches it
// literally; append "%" for a begins-with match.
QString EscapeLikePattern(const QString &text);
