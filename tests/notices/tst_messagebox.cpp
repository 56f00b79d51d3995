// The real message box: default button, what closing answers, and the texts it shows.

#include "notices/QtMessagePresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs `act` on the message box once it is open; gives up on it after a while.
void WhenBoxOpens(std::function<void(QMessageBox *)> act) {
    // The timer has no parent, so the lambda must delete it on both ways out. It uses deleteLater
    // because the timer is still emitting timeout at that moment.
    auto *timer = new QTimer;
    int tries = 0;
    QObject::connect(timer, &QTimer::timeout, [timer, act, tries]() mutable {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(box);
        } else if (++tries > 200) {
            // At a 10 ms interval the 201st miss gives up, after about two seconds.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// Gives the first button with this role, or null when the box has none. The cast makes it
// comparable with defaultButton().
QPushButton *ButtonWithRole(QMessageBox *box, QMessageBox::ButtonRole role) {
    for (QAbstractButton *b : box->buttons()) {
        if (box->buttonRole(b) == role)
            return qobject_cast<QPushButton *>(b);
    }
    return nullptr;
}

}  // namespace

class tst_messagebox : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void okBoxShowsTitleIconAndPlainText() {
        QtMessagePresenter presenter;
        QString title, text;
        QMessageBox::Icon icon{};
        bool okIsDefault = false;
        // The lambda copies what it sees into locals for checking after present() returns. A
        // failed QCOMPARE in here would leave just the lambda, with the box still open and
        // present() waiting.
        WhenBoxOpens([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            okIsDefault = box->defaultButton() == ButtonWithRole(box, QMessageBox::AcceptRole);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const auto answer = presenter.present({u"操作员姓名之中有特殊字符<'>,请删除。\r\n第二行"_s,
                                               MessageIcon::Exclamation, MessageButtons::Ok, u"提示："_s});
        QCOMPARE(answer, MessageAnswer::Ok);
        QCOMPARE(title, u"提示："_s);
        // The CR LF pair arrives as a single LF, while the quote and angle brackets come through
        // as typed.
        QCOMPARE(text, u"操作员姓名之中有特殊字符<'>,请删除。\n第二行"_s);
        QCOMPARE(icon, QMessageBox::Warning);
        QVERIFY(okIsDefault);
    }

    void yesNoNeedsAnAnswer() {
        QtMessagePresenter presenter;
        bool stillOpenAfterEscape = false;
        bool yesIsDefault = false;
        // Yes/No has no button that stands for closing, so neither Escape nor close() may end the
        // box. Visibility is read before the click on No, which is what lets present() return.
        WhenBoxOpens([&](QMessageBox *box) {
            yesIsDefault = box->defaultButton() == ButtonWithRole(box, QMessageBox::YesRole);
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            stillOpenAfterEscape = box->isVisible();
            ButtonWithRole(box, QMessageBox::NoRole)->click();
        });
        const auto answer =
            presenter.present({u"确定吗？"_s, MessageIcon::Question, MessageButtons::YesNo, u"系统提示"_s});
        QCOMPARE(answer, MessageAnswer::No);
        QVERIFY(stillOpenAfterEscape);
        QVERIFY(yesIsDefault);
    }

    void closingYesNoCancelAnswersCancel() {
        QtMessagePresenter presenter;
        WhenBoxOpens([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(presenter.present({u"?"_s, MessageIcon::Exclamation, MessageButtons::YesNoCancel, u"t"_s}),
                 MessageAnswer::Cancel);
        // Return presses the default button, which shows that Yes is the default here too.
        WhenBoxOpens([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
        QCOMPARE(presenter.present({u"?"_s, MessageIcon::Exclamation, MessageButtons::YesNoCancel, u"t"_s}),
                 MessageAnswer::Yes);
    }
};

QTEST_MAIN(tst_messagebox)
#include "tst_messagebox.moc"
