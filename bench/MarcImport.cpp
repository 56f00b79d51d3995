/*
 * Times the import of the same books from MARC records and from CSV, so that the two can be
 * compared. Books are read from an existing library and written both as CSV and in the line
 * format, which yaz-marcdump turns into a MARC file. Each import then goes into a new copy of one
 * empty library, and the median of each kind's times is returned. Only the imports count: reading,
 * converting and copying stay outside the figures.
 */
#include "MarcImport.h"
#include "core/OpenLibrary.h"

#include "Timing.h"

#include "db/Schema.h"
#include "db/Store.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Quotes a cell only when it holds a comma, a quote or a newline, and doubles the quotes inside: a
// "b", c becomes "a ""b"", c".
QString CsvCell(QString value) {
    if (value.contains(u',') || value.contains(u'"') || value.contains(u'\n'))
        value = u'"' + value.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return value;
}

// A subfield of the line format, left out when empty ('$' would start another).
QString Subfield(char code, QString value) {
    // A newline would end the field's line too early, so it becomes a space as well: code a with
    // the value A$B gives " $a A B".
    value.replace(u'$', u' ').replace(u'\n', u' ');
    return value.isEmpty() ? QString() : QStringLiteral(" $%1 %2").arg(QLatin1Char(code)).arg(value);
}

}  // namespace

MarcImportTimes MeasureMarcImport(const QString &admin, const QString &libraryFile, const QString &workDir,
                                  int runs, int count) {
    using namespace Schema;
    const ConnectionPtr conn = OpenLibraryConnection(libraryFile);
    // The columns both store: the import of records adds the day and the one copy held.
    const QStringList columns{Book::Number,    Book::Isbn,          Book::Title, Book::Author,
                              Book::Publisher, Book::PublishedDate, Book::Price};
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QStringList quoted;
    for (const QString &column : columns)
        quoted << u'"' + column + u'"';
    // The cells are read by position further down (0 the number, 1 the ISBN, up to 6 the price),
    // so the order of the columns must match those indexes. Ordering by rowid keeps the choice of
    // books the same from one measurement to the next.
    const Recordset rs = Execute(conn, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid LIMIT %3")
                                           .arg(quoted.join(u','), Schema::Table::Book)
                                           .arg(count));
    // The header names two columns more than were selected; each row fills them with today's date
    // and one copy.
    QString csv = columns.join(u',') + QStringLiteral(",%1,%2\n").arg(Book::StockedTime, Book::Copies);
    QString lines;
    for (int row = 0; row < rs.RecordCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < columns.size(); ++c)
            cells << CsvCell(rs.cellText(row, c));
        csv += cells.join(u',') + u',' + today + QStringLiteral(",1\n");
        // The same book as a supplier's CNMARC record, its number in 905$b.
        lines += QStringLiteral("00000nam0 2200000   450 \n");
        // The currency is put before the price only when there is one; otherwise the subfield
        // would hold a bare CNY and no longer count as empty.
        lines += QStringLiteral("010   ") + Subfield('a', rs.cellText(row, 1)) +
                 Subfield('d', rs.cellText(row, 6).isEmpty() ? QString()
                                                             : QStringLiteral("CNY") + rs.cellText(row, 6)) +
                 u'\n';
        lines += QStringLiteral("100    $a 20240101d2000    em y0chiy50      ea\n");
        lines += QStringLiteral("200 1 ") + Subfield('a', rs.cellText(row, 2)) +
                 Subfield('f', rs.cellText(row, 3)) + u'\n';
        lines += QStringLiteral("210   ") + Subfield('c', rs.cellText(row, 4)) +
                 Subfield('d', rs.cellText(row, 5)) + u'\n';
        // The empty line after this field ends the record. Subfield b is where the import is told
        // to find the number, by --number-from 905b.
        lines += QStringLiteral("905   ") + Subfield('b', rs.cellText(row, 0)) + QStringLiteral("\n\n");
    }
    const QString csvPath = QDir(workDir).filePath(QStringLiteral("marc-books.csv"));
    const QString linePath = QDir(workDir).filePath(QStringLiteral("marc-books.line"));
    const QString marcPath = QDir(workDir).filePath(QStringLiteral("marc-books.mrc"));
    // Each file is closed at the end of its pass, so its text is written out before another
    // program reads it.
    for (const auto &[path, text] : {std::pair{csvPath, csv}, std::pair{linePath, lines}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write " + path.toStdString());
    }
    RunTimed(QStringLiteral("yaz-marcdump"),
             {QStringLiteral("-i"), QStringLiteral("line"), QStringLiteral("-o"), QStringLiteral("marc"),
              linePath},
             marcPath);

    // The empty library is created once and copied for each import, after anything left by an
    // earlier measurement is removed.
    const QString emptyDir = QDir(workDir).filePath(QStringLiteral("marc-empty"));
    QDir(emptyDir).removeRecursively();
    QDir().mkpath(emptyDir);
    RunTimed(admin, {QStringLiteral("create"), emptyDir}, {}, "bench-password\n");
    // Starts from a new directory each time, so that no import meets the books of the one before.
    // Removing the old one is also needed because QFile::copy does not overwrite a file. The time
    // returned is that of the import command alone.
    auto timedImport = [&](const QStringList &args) {
        const QString dir = QDir(workDir).filePath(QStringLiteral("marc-import"));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        if (!QFile::copy(QDir(emptyDir).filePath(FileName), QDir(dir).filePath(FileName)))
            throw std::runtime_error("cannot copy the empty library");
        return RunTimed(
            admin, QStringList{QStringLiteral("import"), QStringLiteral("books")} + args + QStringList{dir});
    };
    MarcImportTimes times;
    // The number of books read, which is below count when the library holds fewer.
    times.records = rs.RecordCount();
    // Taken in turns, so that a machine busy with other work weighs on both alike.
    std::vector<double> marcTimes, csvTimes;
    // Three runs go MARC, CSV, MARC, CSV, MARC, CSV, each into its own empty copy.
    for (int run = 0; run < runs; ++run) {
        marcTimes.push_back(timedImport({marcPath, QStringLiteral("--number-from"), QStringLiteral("905b")}));
        csvTimes.push_back(timedImport({csvPath}));
    }
    // A single slow run hardly moves a median, where it would pull up a mean.
    times.marc = Median(marcTimes);
    times.csv = Median(csvTimes);
    return times;
}

}  // namespace bench
