#pragma once
// The program on the server store against bare libpq: opening the book search on a large library
// and one lend and one return, each reference running the same statements.

#include <QList>
#include <QString>

#include <optional>

namespace bench {

struct ServerComparison {
    QString name, key;
    double ours = 0, reference = 0;
    std::optional<double> target;  // none: shown, not judged
    QString note;
};

// Moves the library file in `fileDirectory` onto the service's empty database with library-admin,
// then measures `runs` times each; leaves the program pointed at the file again.
QList<ServerComparison> MeasureOnServer(const QString &service, const QString &fileDirectory, int runs,
                                        const QString &libraryAdmin, int loanDays);

}  // namespace bench
