#pragma once
// 联机编目: the librarian scans ISBNs one after another; each is asked of the union catalogues
// (the targets, kept in the tool's settings) on a thread of its own, and its record is shown as it
// will be stored, with the target that gave it, or "没有找到". A field may be corrected in the
// list; 存入图书馆 stores the books found as library-admin fetch does.

#include "transfer/CopyCataloguing.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class CommandRun;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class OnlineCataloguePage : public QWidget {
    Q_OBJECT
  public:
    explicit OnlineCataloguePage(QWidget *parent = nullptr);

    QPlainTextEdit *targets;  // one a line, as library-admin fetch --target takes them
    QLineEdit *isbnField;
    QLabel *lastResult;
    QTableWidget *bookList;  // ISBN, 来源, then the book's columns as they will be stored
    QPushButton *storeButton;
    CommandRun *run;

    // The list's columns after ISBN and 来源: the book's, as the import stores them.
    static QStringList BookColumns();

    // One scan, as Enter in the ISBN field gives it: asked at once, or after the scan before it.
    void takeScan(const QString &typed);
    // 存入图书馆: the books found, with the list's corrections; true when they were stored.
    bool store();

  private:
    void askNext();
    void showFetched(const FetchedBook &fetched);

    QStringList waiting_;               // scans not yet asked
    std::vector<FetchedBook> fetched_;  // one a row of the list
};
