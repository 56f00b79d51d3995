#include "circulation/CirculationFrame.h"

#include "app/FormSupport.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QLineEdit *AddField(QGroupBox *frame, const QString &labelName, const QString &labelText,
                    const QString &fieldName, int top) {
    auto *label = new QLabel(labelText, frame);
    label->setObjectName(labelName);
    PlaceInTwips(label, 480, top + 60, 1320, 300);
    auto *field = new QLineEdit(frame);
    field->setObjectName(fieldName);
    LiftLengthLimit(field);  // numbers of any length are looked up as typed
    PlaceInTwips(field, 1920, top, 3000, 360);
    label->setBuddy(field);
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

CirculationControls BuildCirculationFrame(QWidget *form, const QString &caption, const QString &actionText) {
    CirculationControls c;
    c.Frame1 = new QGroupBox(caption, form);
    c.Frame1->setObjectName(u"Frame1"_s);
    PlaceInTwips(c.Frame1, 0, 0, 5520, 3000);
    c.Text1 = AddField(c.Frame1, u"Label1"_s, u"借书证号"_s, u"Text1"_s, 600);
    c.Text2 = AddField(c.Frame1, u"Label2"_s, u"借阅图书编号"_s, u"Text2"_s, 1260);
    c.borrow = AddButton(c.Frame1, u"borrow"_s, actionText, 1080);
    c.borrow->setDefault(true);
    c.Command2 = AddButton(c.Frame1, u"Command2"_s, u"取消"_s, 3120);
    c.Text1->setFocus();
    return c;
}

void CentreFrame(const QWidget *form, QWidget *frame) {
    const QSize outer = OuterSize(form);
    const double left = (PixelsToTwipsX(outer.width()) - PixelsToTwipsX(frame->width())) / 2;
    const double top = (PixelsToTwipsY(outer.height()) - PixelsToTwipsY(frame->height())) / 2;
    frame->move(TwipsToPixelsX(left), TwipsToPixelsY(top));
}

bool PressCirculationKey(QKeyEvent *event, const CirculationControls &controls) {
    if (PressOnEnter(event, controls.borrow))
        return true;
    if (event->key() != Qt::Key_Escape)
        return false;
    controls.Command2->click();
    return true;
}
