#pragma once
// The yearly count of the shelves: the book numbers a scanner typed into text files, against the
// books list. Reads the library and writes nothing to it.

#include "db/Store.h"
#include "transfer/Export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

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
