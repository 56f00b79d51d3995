#pragma once
// Writing a new library file: the schema, the lending rules and the first accounts.

#include <QString>

struct NewLibrary {
    QString administratorPassword;
    // A small library for trying every window: books, readers in several classes, a few current
    // loans (one of them overdue) and an ordinary account "staff" with this password.
    bool demo = false;
    QString ordinaryPassword;
};

inline const QString kOrdinaryDemoAccount = QStringLiteral("staff");

// Writes `directory`/libary.mdb. Refuses an existing file; a failure leaves no file behind.
void CreateLibrary(const QString &directory, const NewLibrary &library);
