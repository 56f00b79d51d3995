/*
 * Builds two frames of the same shape, one for deleting a book and one for deleting a reader, and
 * runs the matching command on a click. MakeFrame creates the controls of a frame and returns the
 * three that the window keeps. Each handler passes both typed numbers on unchecked; comparing,
 * asking and deleting belong to the command, whose result decides whether that frame's fields are
 * emptied.
 */
#include "records/frmdel.h"

#include "forms/FormSupport.h"
#include "records/DeleteCommands.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// Hands the created controls back to the constructor; it does not own them, since Qt deletes them
// with their frame.
struct FrameControls {
    QLineEdit *first;
    QLineEdit *second;
    QPushButton *button;
};

// One frame: two fields one above the other with their labels on the left, the button on the right
// at the height of the second field.
FrameControls MakeFrame(QWidget *form, int top, const QString &frameName, const QString &caption,
                        const QStringList &names, const QStringList &labels, const QString &buttonName,
                        const QString &buttonText) {
    auto *frame = new QGroupBox(caption, form);
    frame->setObjectName(frameName);
    frame->setGeometry(TwipsRect(360, top, 7200, 1680));
    // `labels` holds pairs of object name and caption, upper label first, so it needs four
    // entries, while `names` needs two. The lengths are not checked. Positions count from the
    // frame's corner, so `top` moves the whole block.
    QLabel *firstLabel = PlacedLabel(frame, labels[0], labels[1], QRect(240, 420, 1800, 315));
    QLabel *secondLabel = PlacedLabel(frame, labels[2], labels[3], QRect(240, 1020, 1800, 315));
    QLineEdit *first = PlacedField(frame, names[0], QRect(2160, 420, 2880, 315));
    QLineEdit *second = PlacedField(frame, names[1], QRect(2160, 1020, 2880, 315));
    LabelField(firstLabel, first);
    LabelField(secondLabel, second);
    auto *button = PlainButton(frame, buttonName, buttonText, QRect(5400, 960, 1440, 420));
    return {first, second, button};
}

}  // namespace

frmdel::frmdel(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"frmdel"_s);
    setWindowTitle(u"删除书籍或读者"_s);

    // The first frame starts at 360 and is 1680 high, so it ends at 2040 and leaves a gap of 240
    // before the second at 2280.
    const FrameControls book = MakeFrame(this, 360, u"Frame1"_s, u"删除图书"_s, {u"Text1"_s, u"Text2"_s},
                                         {u"Label1"_s, u"要删除图书的编号"_s, u"Label3"_s, u"确认图书编号"_s},
                                         u"Command1"_s, u"删除图书"_s);
    const FrameControls reader = MakeFrame(
        this, 2280, u"Frame2"_s, u"删除读者"_s, {u"Text3"_s, u"Text4"_s},
        {u"Label2"_s, u"要删除读者的编号"_s, u"Label4"_s, u"确认读者编号"_s}, u"Command2"_s, u"删除读者"_s);
    Text1 = book.first;
    Text2 = book.second;
    Command1 = book.button;
    Text3 = reader.first;
    Text4 = reader.second;
    Command2 = reader.button;
    connect(Command1, &QPushButton::clicked, this, &frmdel::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmdel::Command2_Click);
}

void frmdel::Command1_Click() {
    // On Keep both numbers stay for another try. The other frame's fields are untouched in either
    // case.
    if (DeleteBook(Text1->text(), Text2->text()) == FieldsAfter::ClearBoth) {
        Text1->clear();
        Text2->clear();
    }
}

void frmdel::Command2_Click() {
    if (DeleteReader(Text3->text(), Text4->text()) == FieldsAfter::ClearBoth) {
        Text3->clear();
        Text4->clear();
    }
}
