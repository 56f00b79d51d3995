#pragma once
// The several-desks part of the benchmark: the desks table on the library file and, given a libpq
// service, on the server too.

#include <QList>
#include <QString>

namespace bench {

struct SeveralDesksOptions {
    QString service;  // empty: the file only
    double seconds = 10;
    QList<int> counts = {1, 4, 16, 64};
    QString libraryAdmin, deskProgram;
};

// Runs every count on each engine, each on a new library, prints the desks table and a last line
// "desks: ..."; returns false when an anomaly was found at any count or the server's 16 desks missed
// their p99 target.
bool RunDesksTable(const SeveralDesksOptions &options);

}  // namespace bench
