#pragma once
// The frame both circulation windows show: card number, book number and two buttons.

#include <QString>

class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QWidget;

struct CirculationControls {
    QGroupBox *Frame1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *borrow = nullptr;
    QPushButton *Command2 = nullptr;
};

// Builds Frame1 and its controls on the form; the frame carries the caption, `borrow` the action.
CirculationControls BuildCirculationFrame(QWidget *form, const QString &caption, const QString &actionText);

// Moves the frame to the middle of the form's outer size, reckoned in twips.
void CentreFrame(const QWidget *form, QWidget *frame);

// Enter presses `borrow` (the default button) and Esc `Command2` (the cancel button) wherever the
// focus is in the form; a focused button takes Enter itself. True when the key was one of them.
bool PressCirculationKey(QKeyEvent *event, const CirculationControls &controls);
