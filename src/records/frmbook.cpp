/*
 * Builds the window for a new book from a table of ten fields and passes the typed texts to
 * AddBook. The table's order is the key to the rest: the constructor stores each field under its
 * table index, and Command1_Click reads the fields back by those indexes. Enter and Esc are wired
 * by hand to the two buttons, so the keyboard and the mouse end in the same click handlers.
 */
#include "records/frmbook.h"

#include "forms/FormSupport.h"
#include "records/BookCommands.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

using namespace Qt::Literals::StringLiterals;

frmbook::frmbook(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"frmbook"_s);
    setWindowTitle(u"添加图书"_s);

    // One row of the table: the field's object name, the label's object name and the label's
    // caption.
    struct Place {
        const char16_t *field;
        const char16_t *label;
        const char16_t *labelText;
    };
    // Left column: number, ISBN, stock time, title, author; right column: the optional rest.
    const Place places[10] = {
        {u"text1", u"lblLabels_0", u"图书编号"},  {u"text2", u"lblLabels_1", u"ISBN号"},
        {u"text3", u"lblLabels_2", u"进货时间"},  {u"text4", u"lblLabels_3", u"书名"},
        {u"text5", u"lblLabels_4", u"作者:"},     {u"text6", u"lblLabels_5", u"出版社:"},
        {u"text7", u"lblLabels_6", u"出版时间:"}, {u"Text8", u"lblLabels_7", u"分类"},
        {u"Text9", u"Label1", u"价格"},           {u"Text10", u"Label2", u"册数"},
    };
    // Five rows fill a column before the next begins. For i = 7 the column is 1 and the row 2, so
    // the label stands at 4320, 1680 and its field 1200 further right, at 5520.
    for (int i = 0; i < 10; ++i) {
        const int column = i / 5;
        const int row = i % 5;
        const int left = 360 + column * 3960;
        const int top = 480 + row * 600;
        QLabel *label = PlacedLabel(this, QString::fromUtf16(places[i].label),
                                    QString::fromUtf16(places[i].labelText), QRect(left, top, 1080, 315));
        // Moving a table row also moves its field to another index, so Command1_Click and callers
        // of field() must change with it; field(1) is index 0.
        fields_[i] =
            PlacedField(this, QString::fromUtf16(places[i].field), QRect(left + 1200, top, 2400, 315));
        LabelField(label, fields_[i]);
    }

    Command1 = new QPushButton(u" 添加"_s, this);
    Command1->setObjectName(u"Command1"_s);
    Command1->setGeometry(TwipsRect(1560, 3600, 1215, 420));
    Command1->setDefault(true);
    Command2 = new QPushButton(u"取消"_s, this);
    Command2->setObjectName(u"Command2"_s);
    Command2->setGeometry(TwipsRect(5520, 3600, 1215, 420));
    // A focused button takes Enter itself; from anywhere else Enter goes to " 添加".
    Command1->setAutoDefault(true);
    Command2->setAutoDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmbook::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmbook::Command2_Click);

    // The shortcut works while the focus is in this window or one of its children, so Esc pressed
    // elsewhere does not close it. It goes through click(), which does nothing while the button is
    // disabled.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, Command2, &QPushButton::click);
}

// Receives keys that the focused child did not accept. A key PressOnEnter does not take goes on to
// QWidget, so it can still reach a parent.
void frmbook::keyPressEvent(QKeyEvent *event) {
    if (!PressOnEnter(event, Command1))
        QWidget::keyPressEvent(event);
}

void frmbook::Command1_Click() {
    BookEntry entry;
    entry.number = fields_[0]->text();
    entry.isbn = fields_[1]->text();
    entry.stockTime = fields_[2]->text();
    entry.title = fields_[3]->text();
    entry.author = fields_[4]->text();
    entry.publisher = fields_[5]->text();
    entry.publishDate = fields_[6]->text();
    entry.category = fields_[7]->text();
    entry.price = fields_[8]->text();
    entry.volumes = fields_[9]->text();
    AddBook(entry);
}

void frmbook::Command2_Click() {
    UnloadForm(this);
}
