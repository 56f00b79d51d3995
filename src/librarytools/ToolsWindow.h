#pragma once
// 图书馆工具: the librarian's tasks beyond the desk, one page each, listed down the left.

#include <QMainWindow>

class QLabel;
class QListWidget;
class QStackedWidget;

class ToolsWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit ToolsWindow(QWidget *parent = nullptr);

    QListWidget *pageList;
    QStackedWidget *pageStack;
    QLabel *libraryLabel;

    // The page of that title, made when first shown; nullptr for a title not listed.
    QWidget *showPage(const QString &title);
};
