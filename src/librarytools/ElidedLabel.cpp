/*
 * Paints the label's text cut to its current width and allows a small minimum width, leaving
 * text() whole.
 */
#include "librarytools/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // The string holds two ellipsis characters, so three times its width makes six, plus the
    // margins.
    return {fontMetrics().horizontalAdvance(u"……"_s) * 3 + margins.left() + margins.right(), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}
