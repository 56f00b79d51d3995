#pragma once
// 盘点: the live stocktake. A barcode scanner types each number and Enter into the scan field; the
// scan is judged at once, added to the scans file (on the disk before it is shown, so that a crash
// or a power cut loses nothing and the stocktake can go on another day), and counted overall and
// by 分类. 完成 takes the stock from the
// scans file exactly as library-admin stocktake does. Nothing is written to the library.

#include "transfer/Stocktake.h"

#include <QFile>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class StocktakePage : public QWidget {
    Q_OBJECT
  public:
    explicit StocktakePage(QWidget *parent = nullptr);

    QLineEdit *scanFile;
    QPushButton *newStocktake;
    QPushButton *openStocktake;
    QLineEdit *scanField;
    QLabel *lastVerdict;
    QLabel *totals;
    QTableWidget *scanList;
    QTableWidget *categoryTable;
    QLineEdit *reportFile;
    QPushButton *chooseReportFile;
    QPushButton *finishButton;
    QPlainTextEdit *results;

    // The sound for a scan the librarian must look at (an unknown number, one scanned already).
    std::function<void()> alert;

    // A stocktake into a new scans file (replacing one of that name), or one continued from its
    // file. False, said, when the library or the file cannot be read.
    bool startNew(const QString &path);
    bool resume(const QString &path);
    // One scan, as Enter in the scan field gives it.
    void takeScan(const QString &typed);
    // 完成: the stock taken from the scans file; false when it could not be.
    bool finish();

    // The verdict as the list shows it.
    static QString VerdictText(LiveStocktake::Verdict verdict);

  private:
    bool begin(const QString &path, bool continuing);
    // Appends to the scans file and waits until it is on the disk; why it could not, or empty.
    QString append(const QByteArray &line);
    void showScan(const LiveStocktake::Judged &judged);
    void showCounts();

    std::unique_ptr<LiveStocktake> live_;
    QFile file_;
    QHash<QString, int> categoryRows_;
};
