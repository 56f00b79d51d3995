#pragma once
// The window both circulation commands are made of: card number, book number and two buttons in
// a frame kept in the middle of the window.

#include "forms/WorkingWindow.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

class CirculationWindow : public WorkingWindow {
    Q_OBJECT
  public:
    struct Texts {
        QString objectName;
        QString caption;     // the window's and the frame's
        QString actionText;  // `borrow`'s
    };
    // Lends or takes back one book; true when it passed and the fields are to be cleared.
    using Command = bool (*)(const QString &card, const QString &book);
    enum class CancelButton { UnloadsTheWindow, DoesNothing };

    CirculationWindow(const Texts &texts, Command command, CancelButton cancel, QWidget *parent);

    QGroupBox *Frame1;
    QLineEdit *Text1;
    QLineEdit *Text2;
    QPushButton *borrow;
    QPushButton *Command2;

    // Moves Frame1 to the middle of the window's outer size, reckoned in twips.
    void Form_Activate() override;

  public Q_SLOTS:
    void borrow_Click();
    void Command2_Click();

  protected:
    // Enter presses `borrow` (the default button) and Esc `Command2` (the cancel button) wherever
    // the focus is in the window; a focused button takes Enter itself.
    void keyPressEvent(QKeyEvent *event) override;

  private:
    Command command_;
    CancelButton cancel_;
};
