#pragma once
// The store's one error type, the numbers of the record layer's own failures and the descriptions
// every engine gives its failures.

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type of the store: the store's description of a failure, the number its notice
// shows and the engine's own code (the server's SQLSTATE, the file's extended result code).
class DbError : public std::exception {
  public:
    DbError(QString description, int number, QByteArray nativeCode = {});
    const QString &description() const { return description_; }
    int number() const { return number_; }
    // Empty for the record layer's own failures.
    const QByteArray &nativeCode() const { return nativeCode_; }
    const char *what() const noexcept override { return what_.constData(); }

  private:
    QString description_;
    int number_;
    QByteArray nativeCode_;
    QByteArray what_;
};

// Numbers of the failures the record layer reports itself (the engines' own failures carry
// SQLite's extended result codes, which the server's failures are mapped onto).
namespace StoreErrors {
inline constexpr int Conversion = -2147217913;    // a value does not convert to its column's kind
inline constexpr int NoCurrentRow = 3021;         // no current row to read, set, store or delete
inline constexpr int RowChanged = -2147217864;    // another program changed or removed the row
inline constexpr int NotALibrary = -2147467259;   // the library is missing or is not a library
inline constexpr int NoSuchColumn = 3265;         // a column that the record set does not have
inline constexpr int NotUpdatable = 3251;         // the record set cannot do what was asked
inline constexpr int LoginRefused = -2147217843;  // the server refused the operator's name or password
// The native code of a change whose fate could not be learnt (SQLSTATE transaction_resolution_unknown):
// its notice must not say that the change was not made.
inline constexpr const char *OutcomeUnknown = "08007";
inline constexpr int RuleRefused = -2147217842;  // a rule of the server refused the value (the reason said)
}  // namespace StoreErrors

// The failure kinds both engines report, numbered as SQLite numbers them.
namespace EngineCodes {
inline constexpr int Error = 1;
inline constexpr int Busy = 5;
inline constexpr int ReadOnly = 8;
inline constexpr int Interrupted = 9;
inline constexpr int IoError = 10;
inline constexpr int Corrupt = 11;
inline constexpr int Full = 13;
inline constexpr int CantOpen = 14;
inline constexpr int TooBig = 18;
inline constexpr int Constraint = 19;
inline constexpr int NotADatabase = 26;
inline constexpr int Unique = 2067;    // a constraint: a unique index
inline constexpr int Check = 275;      // a constraint: a column check
inline constexpr int DataType = 3091;  // a constraint: a value of another kind than its column
}  // namespace EngineCodes

namespace platform {
struct GroupRefusal;
}

// A library file this user cannot reach, told by the system's `code` from a missing one: the
// group to join where the platform knows it, the system's own words otherwise.
[[noreturn]] void ThrowUnreachableFile(const QString &path, int code);
// The advice for a user the library's group shuts out.
QString GroupRefusalText(const QString &library, const platform::GroupRefusal &refusal);

// Why a connection to the server could not be made, in Chinese first (and who can mend it), then
// libpq's own words after it.
QString ServerConnectFailureText(const QString &service, const QString &libpqMessage);

// The description of an engine failure by its code, followed by the engine's own words.
QString DescribeEngineFailure(int code, const QString &engineMessage);
[[noreturn]] void ThrowEngineFailure(int code, const QString &engineMessage);
[[noreturn]] void ThrowNoCurrentRow();
[[noreturn]] void ThrowConversion(const QString &column, const QString &text);
// A text holding NUL is stored by neither engine, so that a library moves between them whole (the
// column unnamed where the statement does not tell).
[[noreturn]] void ThrowNulInText(const QString &column);
