#pragma once
// Writing a new library file: the schema, the lending rules and the first accounts.

#include "db/Store.h"

#include <QString>

struct NewLibrary {
    QString administratorPassword;
    // A small library for trying every window: books, readers in several classes, a few current
    // loans (one of them overdue) and an ordinary account "staff" with this password.
    bool demo = false;
    QString ordinaryPassword;
};

inline const QString kOrdinaryDemoAccount = QStringLiteral("staff");

// The rule row and the accounts (and the demo library) of a new library, into its empty tables on
// `conn`, inside the caller's transaction.
void WriteLibraryRows(const ConnectionPtr &conn, const NewLibrary &library);

// Writes `directory`/libary.mdb. Refuses an existing file; a failure leaves no file behind. In a
// directory its group may write, the file is read-write for its owner and that group only.
void CreateLibrary(const QString &directory, const NewLibrary &library);
