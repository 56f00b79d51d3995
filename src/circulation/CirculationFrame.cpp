/*
 * Builds the form a circulation command runs in and turns its buttons and keys into calls of that
 * command. The constructor lays out two fields and two buttons in a frame and connects the buttons
 * to their slots; Enter and Esc arrive in keyPressEvent and reach the same slots as mouse clicks.
 * The command is a plain function pointer that gets both texts and answers whether to clear them,
 * so the form does no lookup of its own.
 */
#include "circulation/CirculationFrame.h"

#include "forms/FormSupport.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QLineEdit *AddField(QGroupBox *frame, const QString &labelName, const QString &labelText,
                    const QString &fieldName, int top) {
    // The label starts 60 lower than its field and is 60 shorter, so both end level: for top 600,
    // 660 + 300 and 600 + 360 are both 960.
    QLabel *label = PlacedLabel(frame, labelName, labelText, QRect(480, top + 60, 1320, 300));
    // Numbers of any length are looked up as typed.
    QLineEdit *field = PlacedField(frame, fieldName, QRect(1920, top, 3000, 360));
    LabelField(label, field);
    return field;
}

QPushButton *AddButton(QGroupBox *frame, const QString &name, const QString &text, int left) {
    auto *button = new QPushButton(text, frame);
    button->setObjectName(name);
    // A button with the focus answers Enter itself, as the form's own default would otherwise.
    button->setAutoDefault(true);
    PlaceInTwips(button, left, 2100, 1335, 495);
    return button;
}

}  // namespace

CirculationWindow::CirculationWindow(const Texts &texts, Command command, CancelButton cancel,
                                     QWidget *parent)
    : WorkingWindow(parent), command_(command), cancel_(cancel) {
    setObjectName(texts.objectName);
    setWindowTitle(texts.caption);
    Frame1 = new QGroupBox(texts.caption, this);
    Frame1->setObjectName(u"Frame1"_s);
    PlaceInTwips(Frame1, 0, 0, 5520, 3000);
    Text1 = AddField(Frame1, u"Label1"_s, u"借书证号"_s, u"Text1"_s, 600);
    Text2 = AddField(Frame1, u"Label2"_s, u"借阅图书编号"_s, u"Text2"_s, 1260);
    borrow = AddButton(Frame1, u"borrow"_s, texts.actionText, 1080);
    borrow->setDefault(true);
    Command2 = AddButton(Frame1, u"Command2"_s, u"取消"_s, 3120);
    Text1->setFocus();
    connect(borrow, &QPushButton::clicked, this, &CirculationWindow::borrow_Click);
    connect(Command2, &QPushButton::clicked, this, &CirculationWindow::Command2_Click);
}

void CirculationWindow::borrow_Click() {
    if (command_(Text1->text(), Text2->text())) {
        Text1->setText(QString());
        Text2->setText(QString());
    }
}

void CirculationWindow::Command2_Click() {
    // With DoesNothing a click, or Esc through keyPressEvent, ends here without effect.
    if (cancel_ == CancelButton::UnloadsTheWindow)
        UnloadForm(this);
}

void CirculationWindow::Form_Activate() {
    const QSize outer = OuterSize(this);
    // Half the spare width goes to the left: a window 6000 twips wide puts the 5520 wide frame at
    // 240. A window narrower than the frame gives a negative offset.
    const double left = (PixelsToTwipsX(outer.width()) - PixelsToTwipsX(Frame1->width())) / 2;
    const double top = (PixelsToTwipsY(outer.height()) - PixelsToTwipsY(Frame1->height())) / 2;
    Frame1->move(TwipsToPixelsX(left), TwipsToPixelsY(top));
}

void CirculationWindow::keyPressEvent(QKeyEvent *event) {
    if (PressOnEnter(event, borrow))
        return;
    if (event->key() == Qt::Key_Escape) {
        Command2->click();
        return;
    }
    WorkingWindow::keyPressEvent(event);
}
