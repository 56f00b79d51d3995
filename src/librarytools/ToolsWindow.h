#pragma once
// 图书馆工具: the librarian's tasks beyond the desk, one page each, listed down the left.

#include <QMainWindow>

class ElidedLabel;
class QListWidget;
class QStackedWidget;

class ToolsWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit ToolsWindow(QWidget *parent = nullptr);

    QListWidget *pageList;
    QStackedWidget *pageStack;
    ElidedLabel *libraryLabel;  // the library and the administrator

    // The page of that title, made when first shown; nullptr for a title not listed.
    QWidget *showPage(const QString &title);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    // Taller where the shown page's wrapped texts need more lines than the window has room for.
    void fitPage();
};
