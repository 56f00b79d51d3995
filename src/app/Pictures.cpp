/*
 * Paints icons and a bookshelf picture in code, with no image files to load. For an icon, Draw
 * prepares a transparent square canvas and passes its painter to a callback, which puts the
 * picture together from small shape helpers; ToolbarImage chooses the callback by key. The helpers
 * set the pen or brush they need and leave it changed, so no caller may count on an earlier
 * colour, and what is drawn later covers what came before. LoginPicture does not use Draw: it
 * paints a canvas of the size it is given.
 */
#include "app/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// The icon shapes use absolute coordinates made for this side. Changing it alone would crop the
// pictures or leave them in a corner, not scale them.
constexpr int kSide = 32;

QPixmap Draw(const std::function<void(QPainter &)> &paint) {
    QPixmap pixmap(kSide, kSide);
    // A new pixmap has undefined contents, so it must be filled before shapes that leave parts of
    // it uncovered.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

// A closed book seen from the front, its spine on the left.
void Book(QPainter &p, const QRectF &r, const QColor &cover) {
    p.setPen(QPen(cover.darker(160), 1.2));
    p.setBrush(cover);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setBrush(cover.darker(130));
    p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.18, r.height()));
    p.setPen(QPen(Qt::white, 1.2));
    // The title lines start at 35 percent of the width and stop 3 pixels before the right edge.
    // For the rectangle (2, 4, 18, 24) they run from x 8.3 to 17, at y 11.2 and 14.8.
    const qreal x = r.left() + r.width() * 0.35;
    p.drawLine(QPointF(x, r.top() + r.height() * 0.3), QPointF(r.right() - 3, r.top() + r.height() * 0.3));
    p.drawLine(QPointF(x, r.top() + r.height() * 0.45), QPointF(r.right() - 3, r.top() + r.height() * 0.45));
}

void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &color) {
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // The line runs backwards from the tip, because setLength and setAngle keep the first point
    // fixed: both wings therefore start at the tip. For an arrow pointing right the shaft's angle
    // is 180 degrees and the wings lie at 215 and 145.
    const QLineF shaft(to, from);
    QLineF wing1 = shaft;
    wing1.setLength(7);
    wing1.setAngle(shaft.angle() + 35);
    QLineF wing2 = shaft;
    wing2.setLength(7);
    wing2.setAngle(shaft.angle() - 35);
    p.drawLine(wing1);
    p.drawLine(wing2);
}

// The point lies inside the body, not at a corner. At scale 1 the figure reaches 11.5 above it, 9
// below and 8 to each side, so at (11, 13) it fills x 3 to 19 and y 1.5 to 22.
void Person(QPainter &p, QPointF at, qreal scale, const QColor &color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at + QPointF(0, -7 * scale), 4.5 * scale, 4.5 * scale);
    QPainterPath body;
    body.moveTo(at + QPointF(-8 * scale, 9 * scale));
    body.quadTo(at + QPointF(-8 * scale, -1 * scale), at + QPointF(0, -1 * scale));
    body.quadTo(at + QPointF(8 * scale, -1 * scale), at + QPointF(8 * scale, 9 * scale));
    body.closeSubpath();
    p.drawPath(body);
}

void Magnifier(QPainter &p, QPointF centre, qreal radius) {
    p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
    // The handle starts on the rim, as 0.7 of the radius both across and down is about 0.99 of it
    // along the diagonal. With radius 6 at (20, 19) it ends at (29.6, 28.6), still inside the
    // icon.
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.6, radius * 1.6));
    p.setPen(QPen(QColor(60, 60, 60), 2));
    // The glass is partly transparent, so the figure painted before it shows through.
    p.setBrush(QColor(200, 230, 255, 170));
    p.drawEllipse(centre, radius, radius);
}

void Plus(QPainter &p, QPointF centre) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 150, 60));
    p.drawEllipse(centre, 7, 7);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(centre + QPointF(-4, 0), centre + QPointF(4, 0));
    p.drawLine(centre + QPointF(0, -4), centre + QPointF(0, 4));
}

void Gear(QPainter &p, QPointF centre) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 120));
    for (int i = 0; i < 8; ++i) {
        // Saving and restoring gives each tooth a fresh coordinate system; otherwise the shifts
        // and turns would add up. A tooth reaches from 8 to 14 pixels off the centre, and the disc
        // of radius 10 drawn afterwards covers its inner end, so no gap shows.
        p.save();
        p.translate(centre);
        p.rotate(i * 45);
        p.drawRect(QRectF(-2.5, -14, 5, 6));
        p.restore();
    }
    p.drawEllipse(centre, 10, 10);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 4, 4);
}

void QuestionMark(QPainter &p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 110, 200));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QFont font = p.font();
    font.setBold(true);
    // A size in pixels, not points, keeps the sign in proportion to the disc at any screen
    // resolution.
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
}

const QColor kBlue(50, 100, 190);
const QColor kRed(190, 60, 50);
const QColor kGreen(40, 140, 80);
const QColor kAmber(210, 150, 40);

}  // namespace

QIcon MainWindowIcon() {
    return QIcon(Draw([](QPainter &p) {
        // Four books stacked without gaps: their tops lie at 2, 9, 16 and 23 and each is 7 high,
        // so the pile ends at 30.
        Book(p, QRectF(3, 16, 26, 7), kRed);
        Book(p, QRectF(5, 9, 22, 7), kGreen);
        Book(p, QRectF(2, 23, 28, 7), kBlue);
        Book(p, QRectF(7, 2, 18, 7), kAmber);
    }));
}

QIcon LoginWindowIcon() {
    return QIcon(Draw([](QPainter &p) {
        // A key: round bow, straight shank, two bits.
        p.setPen(QPen(kAmber.darker(140), 2));
        p.setBrush(kAmber);
        p.drawEllipse(QRectF(3, 9, 14, 14));
        // The hole is painted white, not cut out, so it stays white on a coloured background.
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(7, 13, 6, 6));
        p.setPen(QPen(kAmber.darker(140), 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(17, 16), QPointF(30, 16));
        p.drawLine(QPointF(25, 16), QPointF(25, 22));
        p.drawLine(QPointF(29, 16), QPointF(29, 21));
    }));
}

QIcon HelpWindowIcon() {
    return QIcon(Draw(&QuestionMark));
}

// Keys must match exactly, case included. An unknown key falls through to a null icon.
QIcon ToolbarImage(const QString &key) {
    if (key == QStringLiteral("borrow"))  // a book leaving the shelf
        return QIcon(Draw([](QPainter &p) {
            Book(p, QRectF(2, 4, 18, 24), kBlue);
            // Drawn after the book, the arrow has its tail on the cover, which ends at x 20, and
            // its tip outside.
            Arrow(p, QPointF(16, 16), QPointF(30, 16), kGreen);
        }));
    if (key == QStringLiteral("return"))  // a book coming back
        return QIcon(Draw([](QPainter &p) {
            Book(p, QRectF(12, 4, 18, 24), kBlue);
            Arrow(p, QPointF(16, 16), QPointF(2, 16), kRed);
        }));
    if (key == QStringLiteral("readersear"))
        return QIcon(Draw([](QPainter &p) {
            Person(p, QPointF(11, 13), 1.0, kBlue);
            Magnifier(p, QPointF(20, 19), 6);
        }));
    if (key == QStringLiteral("search"))
        return QIcon(Draw([](QPainter &p) {
            Book(p, QRectF(2, 2, 18, 24), kGreen);
            Magnifier(p, QPointF(20, 19), 6);
        }));
    if (key == QStringLiteral("sno"))
        return QIcon(Draw([](QPainter &p) {
            Person(p, QPointF(12, 15), 1.1, kBlue);
            Plus(p, QPointF(23, 23));
        }));
    if (key == QStringLiteral("bno"))
        return QIcon(Draw([](QPainter &p) {
            Book(p, QRectF(2, 2, 20, 26), kRed);
            Plus(p, QPointF(23, 23));
        }));
    if (key == QStringLiteral("config"))
        return QIcon(Draw([](QPainter &p) { Gear(p, QPointF(16, 16)); }));
    if (key == QStringLiteral("help"))
        return QIcon(Draw(&QuestionMark));
    return {};
}

QPixmap LoginPicture(const QSize &size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(20, 50, 100));
    p.fillRect(pixmap.rect(), sky);

    // Three shelves of upright books of varied height and colour.
    const QColor colours[] = {
        kRed, kGreen, kAmber, kBlue.lighter(140), QColor(150, 80, 160), QColor(230, 230, 220)};
    const int shelves = 3;
    // The extra part in the division leaves room above and below. At a height of 160 a part is 40,
    // and the three boards lie at 56, 96 and 136.
    const qreal shelfHeight = size.height() / qreal(shelves + 1);
    for (int s = 0; s < shelves; ++s) {
        const qreal base = shelfHeight * (s + 1) + shelfHeight * 0.4;
        qreal x = size.width() * 0.1;
        // Another start for each shelf keeps the rows from repeating the same colours and sizes.
        int i = s * 2;
        // A book is at most 9 wide, so the last one passes the 90 percent mark by less than 3
        // pixels.
        while (x < size.width() * 0.9 - 6) {
            // The remainders vary the books without random numbers, so the picture is the same
            // each time. Widths run from 5 to 9 and heights from 0.55 to 0.79 of a part: book 1 is
            // 5 + 7 % 5 = 7 wide and 0.63 high.
            const qreal w = 5 + (i * 7 % 5);
            const qreal h = shelfHeight * (0.55 + 0.08 * (i * 5 % 4));
            p.setPen(Qt::NoPen);
            p.setBrush(colours[i % 6]);
            p.drawRect(QRectF(x, base - h, w, h));
            x += w + 1.5;
            ++i;
        }
        p.setBrush(QColor(120, 80, 40));
        p.drawRect(QRectF(size.width() * 0.05, base, size.width() * 0.9, 4));
    }
    return pixmap;
}
