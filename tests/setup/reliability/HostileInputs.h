#pragma once
// The hostile texts typed into every text field, and how a failure report is told from a
// window's own answer.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "db/Schema.h"

#include <QList>
#include <QString>

#include <utility>

inline const QList<std::pair<const char *, QString>> &HostileInputs() {
    using namespace Qt::Literals::StringLiterals;
    static const QList<std::pair<const char *, QString>> inputs = {
        {"a megabyte", u"长文本"_s.repeated(120000)},
        {"control characters", u"\t\r\n\x01\x1b[31m\x7f"_s},
        {"NUL inside", QString::fromUtf16(u"B1\0' OR '1'='1", 15)},
        {"emoji and astral", u"😀𠀀𝕏👨‍👩‍👧"_s},
        {"right-to-left marks", u"\u202Eabc\u200F\u061C"_s},
        {"SQL", u"'; DROP TABLE book; --"_s},
        {"SQL or-true", u"\" OR 1=1 --"_s},
        {"percent", u"%"_s},
        {"underscore", u"B_"_s},
        {"backslash", u"\\"_s},
        {"pattern mix", u"a%_\\%"_s},
        {"apostrophes and quotes", u"O'Brien \"x\" ‘’“”"_s},
    };
    return inputs;
}

// GeneralFailureNotice, SortFailureNotice or DatabaseFailureNotice.
inline bool IsFailure(const Message &m) {
    using namespace Qt::Literals::StringLiterals;
    return m.prompt.startsWith(u"我们很抱歉的提示您系统发生了如下错误"_s) ||
           m.prompt.startsWith(u"我们很抱歉的告诉您系统发生如下错误"_s) ||
           m.prompt.startsWith(u"很抱歉告诉您： 据库发生如下错误"_s);
}

// How many of the library's tables can still be read, whichever store holds them: all of them
// unless a typed text became part of a statement.
inline int ReadableTables(const TestLibrary &lib) {
    int readable = 0;
    for (const Schema::TableDef &table : Schema::Tables()) {
        try {
            lib.count(table.name);
            ++readable;
        } catch (const DbError &) {
        }
    }
    return readable;
}

// On the server, a text over a few kilobytes in an indexed column: a btree index entry holds at
// most about a third of an 8 kB page, so the server refuses the row.
inline bool TooLongForTheServer(const QString &column, const QString &text) {
    if (!TestLibrary::OnServer() || text.toUtf8().size() <= 2700)
        return false;
    for (const Schema::TableDef &table : Schema::Tables()) {
        for (const Schema::IndexDef &index : table.indexes) {
            if (index.column == column)
                return true;
        }
    }
    return false;
}

// On the server a password is a role's: libpq's SCRAM hashes it afresh in each of its 4096
// rounds, so a megabyte takes seconds of each connection and a loaded machine passes the
// connect timeout.
inline bool TooSlowALogin(const QString &column, const QString &text) {
    return TestLibrary::OnServer() && column == u"Password" && text.toUtf8().size() > 65536;
}

// A fixture row the server cannot hold: a text with NUL, or one too long for its index. Where
// the window would store it, tst_hostile sees it refused.
inline bool ServerCannotHold(const QString &column, const QString &text) {
    return TestLibrary::OnServer() &&
           (text.contains(QChar(u'\0')) || TooLongForTheServer(column, text) || TooSlowALogin(column, text));
}

#define SKIP_WHERE_THE_SERVER_CANNOT_HOLD(column, text) \
    do {                                                \
        if (ServerCannotHold(column, text))             \
            QSKIP("a value the server cannot hold");    \
    } while (false)
