#pragma once
// The yearly count of the shelves: the book numbers a scanner typed into text files, against the
// books list. Reads the library and writes nothing to it.

#include "db/Store.h"
#include "transfer/Export.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

struct ScanFile {
    QString name;  // as the operator named it
    QByteArray bytes;
};

struct StocktakeBook {
    QString number, title, category;
};

struct StocktakeScan {
    QString number;  // as scanned
    QString file;
    int line = 0;
    QString title;  // the book's, where the library knows it
};

struct StocktakeResult {
    qint64 books = 0;                    // on the books list
    qint64 scannedBooks = 0;             // of them, scanned
    qint64 lentAway = 0;                 // lent and not scanned: where they should be
    std::vector<StocktakeBook> missing;  // by 分类, then number
    std::vector<StocktakeScan> unknown;  // each number once, where first scanned
    std::vector<StocktakeScan> lentButScanned;
    struct InFiles {
        QString number, title;
        QStringList files;
    };
    std::vector<InFiles> inSeveralFiles;  // the same book in two files or more
};

// The books list as a stocktake judges scans against it: read once, each number found as the store
// matches it (letter case aside). Throws DbError.
class StocktakeBooks {
  public:
    explicit StocktakeBooks(const ConnectionPtr &conn);
    struct Book {
        StocktakeBook book;
        bool lent = false;
    };
    const std::vector<Book> &books() const { return books_; }
    // The book of a scanned number, or -1.
    qsizetype find(const QString &scanned) const;

  private:
    std::vector<Book> books_;
    QHash<QString, std::size_t> byNumber_;
};

// A stocktake taken at the shelf: each scan judged the moment it comes, as TakeStock judges the
// lines of one scan file.
class LiveStocktake {
  public:
    enum class Verdict { Counted, Lent, Unknown, AlreadyScanned };
    struct Judged {
        Verdict verdict;
        QString number;    // as scanned
        QString title;     // the book's, where the library knows it
        QString category;  // likewise
    };
    struct CategoryCount {
        qint64 books = 0;    // on the books list and not lent
        qint64 scanned = 0;  // of them, scanned
    };
    explicit LiveStocktake(const ConnectionPtr &conn);
    // Blank scans are nothing (nullopt).
    std::optional<Judged> scan(const QString &number);

    qint64 bookCount() const { return qint64(books_.books().size()); }
    qint64 count(Verdict verdict) const { return counts_[int(verdict)]; }
    // By 分类 ("" for books without one), in the categories' order.
    const std::map<QString, CategoryCount> &byCategory() const { return categories_; }

  private:
    StocktakeBooks books_;
    QSet<QString> seen_;  // folded numbers scanned so far, known or not
    std::map<QString, CategoryCount> categories_;
    qint64 counts_[4] = {0, 0, 0, 0};
};

// A list typed into a text editor: UTF-8, UTF-16 (with its mark) or, as Notepad on a Chinese
// Windows saves it, GBK.
QString ScanText(const QByteArray &bytes);

// Blank lines and scans repeated within one file do not count; letter case is matched as the
// store matches it. Throws DbError.
StocktakeResult TakeStock(const ConnectionPtr &conn, const std::vector<ScanFile> &scans);

// What the command prints: the lists, then the summary line last.
QStringList StocktakeLines(const StocktakeResult &result);
QString StocktakeSummary(const StocktakeResult &result);

// The lists as one sheet (情况, 分类, 图书编号, 书名, 说明), for CSV and .xlsx.
ExportSheet StocktakeSheet(const StocktakeResult &result);
// An A4 PDF of the same; needs a QGuiApplication. Throws TransferError.
void WriteStocktakePdf(const StocktakeResult &result, const QDateTime &now, OutputFile &out);

// Whether a report can be written under this name: .pdf, .xlsx or .csv.
bool IsStocktakeReportName(const QString &path);
// The report in the format its name says (PDF, .xlsx, or CSV in UTF-8), put in place. Throws
// TransferError.
void WriteStocktakeReport(const StocktakeResult &result, const QDateTime &now, OutputFile &out);
