/*
 * Turns a Message into a modal QMessageBox, waits for the user and maps the clicked button back to
 * a MessageAnswer. Each button set has its own branch because Esc and the close box mean something
 * different in each: OK, nothing at all, or Cancel. The box subclass supplies the middle case,
 * which present switches on before it runs the box.
 */
#include "notices/QtMessagePresenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A Yes/No question has to be answered: Esc and the close box do nothing.
class AnswerRequiredBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;
    bool answerRequired = false;

  protected:
    void closeEvent(QCloseEvent *event) override {
        if (answerRequired)
            event->ignore();
        else
            QMessageBox::closeEvent(event);
    }
    // Only Esc is swallowed; other keys go on to the base class, so Enter and the button shortcuts
    // still work.
    void keyPressEvent(QKeyEvent *event) override {
        if (answerRequired && event->key() == Qt::Key_Escape)
            return;
        QMessageBox::keyPressEvent(event);
    }
};

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Exclamation:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer QtMessagePresenter::present(const Message &message) {
    // The box lives on the stack and goes when present returns; with no active window it simply
    // has no parent.
    AnswerRequiredBox box(QApplication::activeWindow());
    box.setWindowTitle(message.title);
    // Without this, Qt would guess the format, and a text that looks like HTML would be rendered
    // as markup.
    box.setTextFormat(Qt::PlainText);
    QString shown = message.prompt;
    // replace edits the string in place, hence the copy of the const message's prompt.
    box.setText(shown.replace(CrLf, QStringLiteral("\n")));
    box.setIcon(ToQtIcon(message.icon));

    switch (message.buttons) {
        case MessageButtons::Ok: {
            QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
            box.setDefaultButton(ok);
            box.setEscapeButton(ok);
            box.exec();
            return MessageAnswer::Ok;
        }
        case MessageButtons::YesNo: {
            QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
            box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
            box.setDefaultButton(yes);
            box.answerRequired = true;
            // Has to come before exec, since changing a window flag hides a window already shown.
            box.setWindowFlag(Qt::WindowCloseButtonHint, false);
            box.exec();
            // Any result other than a click on Yes counts as No.
            return box.clickedButton() == yes ? MessageAnswer::Yes : MessageAnswer::No;
        }
        case MessageButtons::YesNoCancel: {
            QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
            QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
            QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(cancel);
            box.exec();
            if (box.clickedButton() == yes)
                return MessageAnswer::Yes;
            if (box.clickedButton() == no)
                return MessageAnswer::No;
            // Esc and the close box end up here, through the escape button set above.
            return MessageAnswer::Cancel;
        }
    }
    return MessageAnswer::Ok;
}
