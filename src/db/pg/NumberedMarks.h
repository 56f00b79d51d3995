#pragma once
// What the server's engine does to a statement before sending it: it numbers its marks, and
// nothing else. Statements are written for the server by the builders of db/Dialect.h.

#include <QByteArray>
#include <QString>

namespace pg {

// What a statement does, told by its first word.
enum class StatementKind { Reads, Writes, Deletes, Other };

struct ServerStatement {
    QByteArray text;  // in UTF-8, as it is sent
    StatementKind kind = StatementKind::Other;
};

// The statement with its `?` marks numbered $1, $2, ... in the order they are written (the
// server's marks; the file binds `?` in the same order). A `?` in a string literal, a quoted name
// or a comment is left as it is.
ServerStatement WithNumberedMarks(const QString &sql);

}  // namespace pg
