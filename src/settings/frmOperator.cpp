/*
 * Builds the window that lists, adds and deletes operator accounts. The constructor lays out the
 * controls in twips and wires their signals, and Form_Load makes the first fill. FillOperatorList
 * is the one place here that reads the accounts; it runs again after a successful save or
 * deletion, so Grid1 and iOperatorCount are renewed together. The storing and deleting are left to
 * SaveOperator and DeleteOperator, whose results the handlers turn into cleared fields, focus
 * moves and a refill. The repeated password is checked when Text3 loses the focus, which the
 * window learns through an event filter.
 */
#include "settings/frmOperator.h"

#include "db/Passwords.h"
#include "forms/FormSupport.h"
#include "notices/ShowMessage.h"
#include "settings/SettingsCommands.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kGridFormat = u"^ 操作员 |^  口令 |^ 权限 "_s;
// Widths in twips, one for each column of kGridFormat. They add up to 3140, which fits the 3260
// given to Grid1. FillOperatorList reads three of them, so a change of columns has to be made in
// all three places.
const int kColumnWidths[] = {800, 1210, 1130};

// A flex-grid format text: columns separated by "|", each header led by "^" (centred), "<" (left)
// or ">" (right).
void ApplyFormatText(QTableWidget *grid, const QString &format) {
    // kGridFormat splits into three parts; the first, "^ 操作员 ", becomes a centred header that
    // keeps the blanks around the word. A part without a leading mark is left-aligned and loses no
    // character.
    const QStringList columns = format.split(u'|');
    grid->setColumnCount(int(columns.size()));
    for (int c = 0; c < columns.size(); ++c) {
        QString text = columns[c];
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        if (text.startsWith(u'^')) {
            align = Qt::AlignCenter;
            text.remove(0, 1);
        } else if (text.startsWith(u'<')) {
            text.remove(0, 1);
        } else if (text.startsWith(u'>')) {
            align = Qt::AlignRight | Qt::AlignVCenter;
            text.remove(0, 1);
        }
        auto *header = new QTableWidgetItem(text);
        header->setTextAlignment(align);
        grid->setHorizontalHeaderItem(c, header);
    }
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int w) {
    return PlacedLabel(parent, name, text, QRect(x, y, w, 260));
}

void SetTextColour(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

QLineEdit *MakeField(QWidget *parent, const QString &name, int maxLength, bool masked, int x, int y) {
    QLineEdit *field = PlacedField(parent, name, QRect(x, y, 1700, 300));
    LimitCharacters(field, maxLength);
    if (masked)
        MaskWithAsterisks(field);
    return field;
}

// An etched line: a grey line with a white one beside it.
void MakeEtchedLine(QWidget *parent, int x, int y, int w, int h) {
    auto *line = new QFrame(parent);
    line->setFrameShape(w > h ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(TwipsToPixelsX(x), TwipsToPixelsY(y), qMax(TwipsToPixelsX(w), 2),
                      qMax(TwipsToPixelsY(h), 2));
}

}  // namespace

frmOperator::frmOperator(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"frmOperator"_s);
    setWindowTitle(u"操作用户管理< 系统管理员 >"_s);
    // Closing destroys the object, so the window has to be created with new, and no pointer to it
    // may be used once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // A fixed dialog border without minimise/maximise; a tool window stays out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

    const int width = 7000, height = 4800;

    // The tip strip across the top.
    auto *picture1 = new QWidget(this);
    picture1->setObjectName(u"Picture1"_s);
    picture1->setToolTip(u"操作提示"_s);
    // A plain child widget does not paint its palette's background by itself; without this the
    // green would not show.
    picture1->setAutoFillBackground(true);
    QPalette green = picture1->palette();
    green.setColor(QPalette::Window, QColor(0, 128, 0));
    picture1->setPalette(green);
    picture1->setGeometry(0, 0, TwipsToPixelsX(width), TwipsToPixelsY(620));
    auto *label7 = MakeLabel(picture1, u"Label7"_s, u"删除存在的帐号："_s, 240, 60, 2800);
    SetTextColour(label7, Qt::white);
    MakeLabel(picture1, u"Label8"_s, u"=> 双击选定的帐号"_s, 480, 320, 2800);
    auto *label6 = MakeLabel(picture1, u"Label6"_s, u"添加新的帐号"_s, 3840, 60, 2800);
    SetTextColour(label6, Qt::white);
    MakeLabel(picture1, u"Label5"_s, u"=> 输入各项之后,按保存"_s, 4080, 320, 2800);
    MakeEtchedLine(this, 0, 640, width, 30);

    // The list on the left.
    auto *frame1 = new QGroupBox(u"操作员列表"_s, this);
    frame1->setObjectName(u"Frame1"_s);
    frame1->setStyleSheet(u"QGroupBox#Frame1 { color: #000080; }"_s);
    PlaceInTwips(frame1, 120, 720, 3500, 3900);
    Grid1 = new QTableWidget(frame1);
    Grid1->setObjectName(u"Grid1"_s);
    Grid1->setToolTip(u"双击可删除用户!"_s);
    // Double click is one of the table's usual edit triggers; here it has to stay free for
    // deleting an account.
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->verticalHeader()->hide();
    Grid1->horizontalHeader()->setStretchLastSection(false);
    PlaceInTwips(Grid1, 120, 300, 3260, 3480);
    connect(Grid1, &QTableWidget::cellDoubleClicked, this, &frmOperator::Grid1_DblClick);

    // The entry fields on the right.
    const int labelX = 3840, fieldX = 4800;
    QLabel *label1 = MakeLabel(this, u"Label1"_s, u"姓名："_s, labelX, 1000, 900);
    Text1 = MakeField(this, u"Text1"_s, 5, false, fieldX, 960);
    LabelField(label1, Text1);
    QLabel *label2 = MakeLabel(this, u"Label2"_s, u"口令："_s, labelX, 1560, 900);
    Text2 = MakeField(this, u"Text2"_s, 20, true, fieldX, 1520);
    LabelField(label2, Text2);
    QLabel *label3_0 = MakeLabel(this, u"Label3_0"_s, u"重复："_s, labelX, 2120, 900);
    Text3 = MakeField(this, u"Text3"_s, 20, true, fieldX, 2080);
    LabelField(label3_0, Text3);
    auto *label3_1 = MakeLabel(this, u"Label3_1"_s, u"权限："_s, labelX, 2680, 900);
    SetTextColour(label3_1, QColor(128, 0, 0));
    cmbAuthority = new QComboBox(this);
    cmbAuthority->setObjectName(u"cmbAuthority"_s);
    cmbAuthority->setEditable(false);
    cmbAuthority->addItems({u"1"_s, u"0"_s});
    // Adding items to an empty box selects the first one. Taking that selection away makes
    // currentText() empty until the user picks an authority.
    cmbAuthority->setCurrentIndex(-1);
    cmbAuthority->setGeometry(TwipsRect(fieldX, 2640, 1700, 300));
    LabelField(label3_1, cmbAuthority);

    MakeEtchedLine(this, labelX, 3480, width - labelX - 240, 30);
    Command1 = PlainButton(this, u"Command1"_s, u"保存(S)"_s, QRect(labelX + 120, 3720, 1000, 360));
    Command2 = PlainButton(this, u"Command2"_s, u"关闭(&C)"_s, QRect(labelX + 1680, 3720, 1000, 360));
    connect(Command1, &QPushButton::clicked, this, &frmOperator::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmOperator::Command2_Click);
    // The cancel button: Esc presses "关闭".
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, Command2, &QPushButton::click);

    // The etched frame along the window's edges.
    MakeEtchedLine(this, 30, height - 60, width - 60, 30);
    // Meets the bottom line at the corner: it starts at 660 and is 4800 - 720 = 4080 long, so it
    // ends at 4740, where the bottom line lies.
    MakeEtchedLine(this, width - 60, 660, 30, height - 720);

    connect(Text1, &QLineEdit::textChanged, this, &frmOperator::Text1_Change);
    Text3->installEventFilter(this);
    setFixedSize(TwipsToPixelsX(width), TwipsToPixelsY(height));
}

void frmOperator::FillOperatorList() {
    // Hidden before anything can throw: if ReadOperatorAccounts fails, show() is not reached, the
    // old rows are already cleared, and iOperatorCount keeps the value of the previous fill.
    Grid1->hide();
    Grid1->clearContents();
    ApplyFormatText(Grid1, kGridFormat);
    for (int c = 0; c < 3; ++c)
        Grid1->setColumnWidth(c, TwipsToPixelsX(kColumnWidths[c]));

    const QList<OperatorAccount> accounts = ReadOperatorAccounts();
    iOperatorCount = qint16(accounts.size());
    // The header is the grid's own row; the account rows are followed by three empty ones.
    Grid1->setRowCount(iOperatorCount + 3);
    for (int row = 0; row < accounts.size(); ++row) {
        const QString texts[] = {accounts[row].userId, kPasswordMask, accounts[row].userClass};
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            Grid1->setItem(row, c, item);
        }
    }
    Grid1->show();
}

void frmOperator::Form_Load() {
    // The name field starts empty and textChanged fires only on a change, so the first disabling
    // has to be done here.
    Command1->setEnabled(false);
    try {
        FillOperatorList();
    } catch (const DbError &) {
        // The window opens in any case; the list stays hidden until a fill succeeds.
    }
}

// Runs for typing and for clear() alike, so emptying the name after a save disables Command1
// again. A name made of blanks counts as empty.
void frmOperator::Text1_Change() {
    Command1->setEnabled(!TrimBlanks(Text1->text()).isEmpty());
}

void frmOperator::Text3_LostFocus() {
    if (CheckRepeatedPassword(Text2->text(), Text3->text()))
        return;
    Text2->clear();
    Text3->clear();
    Text2->setFocus(Qt::OtherFocusReason);
}

void frmOperator::Command1_Click() {
    // Four outcomes leave the entries as typed, ready to be corrected and saved again. Added
    // clears the name and both passwords but keeps the chosen authority. Exists clears the name
    // alone, so the passwords need not be typed again for another name.
    switch (SaveOperator(Text1->text(), Text2->text(), cmbAuthority->currentText())) {
        case SaveOutcome::NotPermitted:
        case SaveOutcome::NoAuthority:
        case SaveOutcome::Failed:
        case SaveOutcome::Refused:
            return;
        case SaveOutcome::BadName:
            Text1->setFocus(Qt::OtherFocusReason);
            return;
        case SaveOutcome::Added:
            try {
                FillOperatorList();
            } catch (const DbError &e) {
                FatalFailureReport(e);
            }
            Text1->clear();
            Text2->clear();
            Text3->clear();
            break;
        case SaveOutcome::Exists:
            Text1->clear();
            break;
    }
    Text1->setFocus(Qt::OtherFocusReason);
}

void frmOperator::Command2_Click() {
    close();
}

void frmOperator::Grid1_DblClick() {
    // The current row is -1 when no cell is current, and an empty row has no item; both cases end
    // here before DeleteOperator is called.
    const int row = Grid1->currentRow();
    const QTableWidgetItem *item = row >= 0 ? Grid1->item(row, 0) : nullptr;
    if (!item)
        return;
    if (!DeleteOperator(item->text(), iOperatorCount))
        return;
    try {
        FillOperatorList();
    } catch (const DbError &) {
        // As at the load, a failing refill leaves the list hidden and is not reported.
    }
}

bool frmOperator::eventFilter(QObject *watched, QEvent *event) {
    // A context menu over the field is no leaving it, and a closing window asks nothing more.
    if (watched == Text3 && event->type() == QEvent::FocusOut && !closing_ &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        Text3_LostFocus();
    return QWidget::eventFilter(watched, event);
}

void frmOperator::closeEvent(QCloseEvent *event) {
    // Set before the window goes away: hiding it takes the focus from Text3, and eventFilter would
    // otherwise start the password check.
    closing_ = true;
    QWidget::closeEvent(event);
}
