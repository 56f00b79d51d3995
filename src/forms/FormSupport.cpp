#include "forms/FormSupport.h"

#include "forms/WorkingWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

double DpiX() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double DpiY() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

// The twips layout was drawn for a 9 pt font; a desk font larger than that enlarges it in step, a
// smaller one leaves it as drawn.
constexpr double kLayoutPoints = 9.0;

double FontScale() {
    const QFont font = QGuiApplication::font();
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / DpiY();
    return std::max(1.0, points / kLayoutPoints);
}

}  // namespace

int TwipsToPixelsX(double twips) {
    return qRound(twips * DpiX() * FontScale() / 1440.0);
}

int TwipsToPixelsY(double twips) {
    return qRound(twips * DpiY() * FontScale() / 1440.0);
}

double PixelsToTwipsX(int pixels) {
    return pixels * 1440.0 / (DpiX() * FontScale());
}

double PixelsToTwipsY(int pixels) {
    return pixels * 1440.0 / (DpiY() * FontScale());
}

void FitTextsToFont(QWidget *form) {
    if (FontScale() == 1.0)
        return;
    const auto widen = [](QWidget *control) {
        const int wanted = control->sizeHint().width();
        if (control->width() < wanted)
            control->resize(wanted, control->height());
    };
    for (QLabel *label : form->findChildren<QLabel *>()) {
        if (!label->wordWrap())  // a wrapping label fills the width it is given
            widen(label);
    }
    for (QAbstractButton *button : form->findChildren<QAbstractButton *>())
        widen(button);
}

QRect TwipsRect(int left, int top, int width, int height) {
    // From its edges, so that boxes that meet in twips meet in pixels whatever the rounding.
    const int x = TwipsToPixelsX(left);
    const int y = TwipsToPixelsY(top);
    return QRect(x, y, TwipsToPixelsX(left + width) - x, TwipsToPixelsY(top + height) - y);
}

void PlaceInTwips(QWidget *control, int left, int top, int width, int height) {
    control->setGeometry(TwipsRect(left, top, width, height));
}

QSize OuterSize(const QWidget *form) {
    if (auto *sub = qobject_cast<const QMdiSubWindow *>(form->parentWidget()))
        return sub->size();
    if (form->isWindow())
        return form->frameGeometry().size();
    return form->size();
}

bool IsMinimized(const QWidget *form) {
    if (auto *sub = qobject_cast<const QMdiSubWindow *>(form->parentWidget()))
        return sub->isMinimized();
    return form->window()->isMinimized();
}

QMdiSubWindow *ShowInMdiArea(QMdiArea *area, WorkingWindow *form) {
    // A load that ends the program leaves no window behind.
    auto loading = std::unique_ptr<WorkingWindow>(form);
    form->Form_Load();
    form = loading.release();
    FitTextsToFont(form);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *sub = area->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(form->windowIcon());
    sub->showMaximized();
    // Heard only from here on: a window being opened hears of its activation once it has its
    // maximised size.
    QObject::connect(area, &QMdiArea::subWindowActivated, form, [form, sub](QMdiSubWindow *active) {
        if (active == sub)
            form->Form_Activate();
    });
    if (area->activeSubWindow() == sub)
        form->Form_Activate();  // it became active while being added, before it had its size
    else
        area->setActiveSubWindow(sub);
    return sub;
}

void LiftLengthLimit(QLineEdit *edit) {
    edit->setMaxLength(std::numeric_limits<int>::max());
}

void UnloadForm(QWidget *form) {
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        sub->close();
    else
        form->close();
}

bool PressOnEnter(QKeyEvent *event, QAbstractButton *defaultButton) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    defaultButton->click();
    return true;
}

void LimitCharacters(QLineEdit *edit, int characters) {
    LiftLengthLimit(edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, characters](const QString &text) {
        qsizetype end = 0;
        for (int n = 0; n < characters && end < text.size(); ++n)
            end += text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate() ? 2
                                                                                                          : 1;
        if (end < text.size())
            edit->setText(text.left(end));
    });
}

void MaskWithAsterisks(QLineEdit *edit) {
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet's hint takes precedence over the mask of whichever style is in use.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

namespace {

// How far Chinese text must move down (up when negative) to sit in the middle of a field of this
// font and height: the toolkit centres the Latin font's line, whose ascent and descent leave the
// Chinese glyphs high (Latin text it centres well). Worked out once per font and height by drawing
// a field like it.
int ChineseTextOffset(const QLineEdit *like) {
    static QHash<QString, int> offsets;
    const QString key = like->font().key() + u'/' + QString::number(like->height()) + u'/' +
                        QString::number(int(like->hasFrame()));
    const auto known = offsets.constFind(key);
    if (known != offsets.cend())
        return *known;
    QLineEdit probe;
    probe.setFont(like->font());
    probe.setFrame(like->hasFrame());
    probe.resize(like->size());
    const QString sample = QStringLiteral("借书证号");
    probe.setText(sample);
    QImage image(probe.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    probe.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Across the text only, so that the frame's sides count for nothing.
    const int right = std::min(image.width() - 3, 6 + probe.fontMetrics().horizontalAdvance(sample));
    int first = -1, last = -1;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 6; x < right; ++x) {
            if (qGray(image.pixel(x, y)) < 140) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    const int offset = first < 0 ? 0 : ((image.height() - 1 - last) - first) / 2;
    offsets.insert(key, offset);
    return offset;
}

bool HoldsChinese(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0x3000 && c.unicode() <= 0x9fff) ||
               (c.unicode() >= 0xff00 && c.unicode() <= 0xffef);
    });
}

}  // namespace

void CentreTextVertically(QLineEdit *edit) {
    // Looked at as the text changes: an empty field or one of Latin letters and digits needs
    // nothing, and the login window's start is spared the drawing.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &text) {
        const int offset = HoldsChinese(text) ? ChineseTextOffset(edit) : 0;
        if (edit->textMargins().top() != offset)
            edit->setTextMargins(0, offset, 0, -offset);
    });
}

QLabel *PlacedLabel(QWidget *parent, const QString &name, const QString &text, const QRect &twips) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    PlaceInTwips(label, twips.x(), twips.y(), twips.width(), twips.height());
    return label;
}

QLineEdit *PlacedField(QWidget *parent, const QString &name, const QRect &twips) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    LiftLengthLimit(field);
    CentreTextVertically(field);
    PlaceInTwips(field, twips.x(), twips.y(), twips.width(), twips.height());
    return field;
}

void LabelField(QLabel *label, QWidget *field) {
    label->setBuddy(field);
    QString name = label->text();
    name.remove(u'&');
    name.remove(QRegularExpression(QStringLiteral("[\\s:：]")));
    NameField(field, name);
}

void NameField(QWidget *field, const QString &name) {
    field->setAccessibleName(name);
    // The text part of an editable combo box takes the focus, and is named alike.
    if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

QPushButton *PlainButton(QWidget *parent, const QString &name, const QString &text, const QRect &twips) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    PlaceInTwips(button, twips.x(), twips.y(), twips.width(), twips.height());
    return button;
}
