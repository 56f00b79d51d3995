#pragma once

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMdiArea;
class QMenu;
class QToolBar;

class frmborrow;
class frmreturn;
class frmaddreader;
class frmbook;
class frmdel;
class frmlendbook;
class bookbrow;
class frmreaderbrw;
class sysconfig;
class frmabout;

// "图书管理系统": the parent of the working windows, with the menus, shortcuts and toolbar from
// which every command starts. Its load is the program's start-up; the shell runs it.
class frmmain : public QMainWindow {
    Q_OBJECT
  public:
    explicit frmmain(QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return mdiArea_; }

    // Builds the menus and the toolbar (once), which the login window in front does not need.
    void BuildCommands();

    // Closes every child window (each with its own closing), then the main window itself.
    void Unload();

    QMenu *file = nullptr;
    QMenu *admin = nullptr;
    QMenu *search = nullptr;
    QMenu *set = nullptr;
    QMenu *help = nullptr;
    QToolBar *tb = nullptr;

  Q_SIGNALS:
    // The operator asked to log in again.
    void reloginRequested();

  public Q_SLOTS:
    // Reads the lending rules (a failure ends the program) and waits, disabled, for a login. On
    // the server no rule can be read before a login: they are read when the first one passes.
    void Form_Load();
    // After a login passed: the rules that the load left for it, with the same failure reports.
    void ReadRulesLeftForLogin();

    void borrow_Click();
    void return_Click();
    void exit_Click();
    void readermanger_Click();
    void bookmanger_Click();
    void mnudel_Click();
    void info_Click();
    void book_Click();
    void name_Click();
    void mnuconfig_Click();
    void changepwd_Click();
    void addadmin_Click();
    void mnurelongin_Click();
    void title_Click();
    void about_Click();
    // A toolbar button, identified by its key; an unknown key does nothing.
    void tb_ButtonClick(const QString &key);

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut,
                     void (frmmain::*handler)());
    void addButton(const QString &key, const QString &text);
    template <class Form>
    void showChild(QPointer<Form> &form);

    QMdiArea *mdiArea_;
    QList<QAction *> items_;
    bool rulesLeftForLogin_ = false;

    QPointer<frmborrow> frmborrow_;
    QPointer<frmreturn> frmreturn_;
    QPointer<frmaddreader> frmaddreader_;
    QPointer<frmbook> frmbook_;
    QPointer<frmdel> frmdel_;
    QPointer<frmlendbook> frmlendbook_;
    QPointer<bookbrow> bookbrow_;
    QPointer<frmreaderbrw> frmreaderbrw_;
    QPointer<sysconfig> sysconfig_;
    QPointer<frmabout> frmabout_;
};
