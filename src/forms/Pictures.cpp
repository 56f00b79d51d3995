/*
 * Paints icons and pictures in code with QPainter. The small motif functions each paint one shape
 * at given coordinates, and the icon functions near the end combine them into a Drawing that Drawn
 * wraps in a DrawnIcon inside a QIcon. Nothing is painted until a pixmap is asked for; the result
 * then goes into QPixmapCache, keyed by engine id, pixel size, mode and state. LoginPicture stands
 * apart: it paints straight onto a pixmap and keeps nothing. In each picture the order of painting
 * matters, as later shapes cover earlier ones.
 */
#include "forms/Pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <atomic>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter &)>;

// A picture drawn anew for every size and device pixel ratio it is shown at, so that it is as
// sharp at 150 or 200 % as at 100 %. `drawing` paints on a square of `side` units.
class DrawnIcon : public QIconEngine {
  public:
    // The counter goes up before it is read, so the first engine has id 1 and each newly built one
    // a number of its own. Copying does not come through here.
    DrawnIcon(Drawing drawing, qreal side) : drawing_(std::move(drawing)), side_(side), id_(++lastId_) {}

    // The implicit copy constructor carries `id_` over, so a clone finds the pixmaps its original
    // has already cached. The caller owns the new engine.
    QIconEngine *clone() const override { return new DrawnIcon(*this); }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        // A rect of 32 by 32 at ratio 1.5 asks for a pixmap of 48 by 48; marking it with the ratio
        // makes it cover 32 units again, one picture pixel to one device pixel.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    // `size` is in device pixels: QIcon asks for the size times the screen's ratio.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // The id keeps different pictures of the same size apart. The ratio needs no place in the
        // key because the size is already in device pixels. On and Off states are stored
        // separately although they are drawn alike.
        const QString key = QStringLiteral("drawn-icon-%1-%2x%3-%4-%5")
                                .arg(id_)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode))
                                .arg(int(state));
        QPixmap drawn;
        // The cache may drop entries when it is full; a miss costs one more drawing and nothing
        // else.
        if (QPixmapCache::find(key, &drawn))
            return drawn;
        drawn = QPixmap(size);
        // A new pixmap's contents are undefined, so it is cleared before a drawing that leaves
        // parts of the square untouched.
        drawn.fill(Qt::transparent);
        {
            // The braces end this painter before the style reads the pixmap and the cache takes
            // it.
            QPainter p(&drawn);
            p.setRenderHint(QPainter::Antialiasing);
            // Maps the drawing's units to pixels: 48 pixels over 32 units is a factor of 1.5, and
            // 32 pixels over 256 units is 0.125. Pen widths scale with it. A size that is not
            // square stretches the picture.
            p.scale(size.width() / side_, size.height() / side_);
            drawing_(p);
        }
        // Disabled and Selected go through the style with the application's palette; Normal and
        // Active keep the plain drawing.
        if (mode != QIcon::Normal && mode != QIcon::Active) {
            QStyleOption option;
            option.palette = QApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        }
        QPixmapCache::insert(key, drawn);
        return drawn;
    }

  private:
    Drawing drawing_;
    qreal side_;
    int id_;  // shared by clones, which draw the same
    static inline std::atomic<int> lastId_{0};
};

// The QIcon takes ownership of the engine. `side` must match the coordinates the drawing uses: 32
// for the small pictures, 256 for the program's artwork.
QIcon Drawn(Drawing drawing, qreal side = 32) {
    return QIcon(new DrawnIcon(std::move(drawing), side));
}

// A closed book seen from the front, its spine on the left.
void Book(QPainter &p, const QRectF &r, const QColor &cover) {
    p.setPen(QPen(cover.darker(160), 1.2));
    p.setBrush(cover);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setBrush(cover.darker(130));
    p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.18, r.height()));
    p.setPen(QPen(Qt::white, 1.2));
    // The two title lines begin right of the spine, which takes 18 % of the width, and stop 3
    // units short of the right edge. A book at x 2 with width 18 has them from 8.3 to 17.
    const qreal x = r.left() + r.width() * 0.35;
    p.drawLine(QPointF(x, r.top() + r.height() * 0.3), QPointF(r.right() - 3, r.top() + r.height() * 0.3));
    p.drawLine(QPointF(x, r.top() + r.height() * 0.45), QPointF(r.right() - 3, r.top() + r.height() * 0.45));
}

void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &color) {
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // The shaft is taken backwards, from tip to tail, because setLength and setAngle keep a line's
    // first point: both wings thus start at the tip. For an arrow pointing right the shaft's angle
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

void Person(QPainter &p, QPointF at, qreal scale, const QColor &color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // `at` lies between head and body: the head's centre is 7 units above it, the body's flat base
    // 9 below, both times `scale`.
    p.drawEllipse(at + QPointF(0, -7 * scale), 4.5 * scale, 4.5 * scale);
    QPainterPath body;
    body.moveTo(at + QPointF(-8 * scale, 9 * scale));
    // Two curves meet at the top centre, with their control points at the upper corners, which
    // rounds the shoulders.
    body.quadTo(at + QPointF(-8 * scale, -1 * scale), at + QPointF(0, -1 * scale));
    body.quadTo(at + QPointF(8 * scale, -1 * scale), at + QPointF(8 * scale, 9 * scale));
    body.closeSubpath();
    p.drawPath(body);
}

void Magnifier(QPainter &p, QPointF centre, qreal radius) {
    p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first so that the rim covers its inner end. With radius 6 at (20, 19) it
    // runs to (29.6, 28.6), still inside the 32 units with its round cap.
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.6, radius * 1.6));
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(200, 230, 255, 170));
    p.drawEllipse(centre, radius, radius);
}

void Plus(QPainter &p, QPointF centre) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 150, 60));
    p.drawEllipse(centre, 7, 7);
    // The flat cap ends the bars exactly 4 units from the centre, leaving 3 units of the green
    // disc around them.
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(centre + QPointF(-4, 0), centre + QPointF(4, 0));
    p.drawLine(centre + QPointF(0, -4), centre + QPointF(0, 4));
}

void Gear(QPainter &p, QPointF centre) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 120));
    for (int i = 0; i < 8; ++i) {
        // Saving and restoring around each tooth keeps the turns from adding up. A tooth spans 8
        // to 14 units from the centre, and the disc of radius 10 painted afterwards hides its
        // inner 2.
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
    // A pixel size set here counts in the painter's units, so the mark grows and shrinks with the
    // icon.
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
}

// Shared by the icons and the books in LoginPicture, so changing a colour here changes both. Being
// at namespace scope, they can be used by lambdas that capture nothing.
const QColor kBlue(50, 100, 190);
const QColor kRed(190, 60, 50);
const QColor kGreen(40, 140, 80);
const QColor kAmber(210, 150, 40);

// The program's icon, the package's artwork (packaging/org.schoollibrary.Library.svg) drawn on its
// 256-unit square: an open book with a bookmark on a blue tile.
void ProgramArtwork(QPainter &p) {
    QLinearGradient tile(0, 16, 0, 240);
    tile.setColorAt(0, QColor(0x2f, 0x84, 0xcc));
    tile.setColorAt(1, QColor(0x17, 0x50, 0x8c));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(16, 16, 224, 224), 44, 44);

    // Sets the brush alone and relies on the pen having been switched off above; called after the
    // text lines' pen is set, it would outline the shape.
    const auto shape = [&](const QPainterPath &path, const QColor &colour) {
        p.setBrush(colour);
        p.drawPath(path);
    };
    // A page: from its outer top corner, curving to the spine, down the spine and curving back.
    const auto page = [&](QPointF outer, QPointF topControl, QPointF spineTop, QPointF spineBottom,
                          QPointF bottomControl, QPointF outerBottom, const QColor &colour) {
        QPainterPath path(outer);
        path.quadTo(topControl, spineTop);
        path.lineTo(spineBottom);
        path.quadTo(bottomControl, outerBottom);
        path.closeSubpath();
        shape(path, colour);
    };
    // Reaches 8 units beyond the pages at the left and right, so it shows as a dark rim around
    // them and in the gap at the spine.
    QPainterPath cover(QPointF(32, 80));
    cover.quadTo(QPointF(80, 64), QPointF(128, 84));
    cover.quadTo(QPointF(176, 64), QPointF(224, 80));
    cover.lineTo(QPointF(224, 196));
    cover.quadTo(QPointF(176, 180), QPointF(128, 202));
    cover.quadTo(QPointF(80, 180), QPointF(32, 196));
    cover.closeSubpath();
    shape(cover, QColor(0x0e, 0x38, 0x62));
    page({40, 72}, {84, 56}, {124, 76}, {124, 190}, {84, 170}, {40, 186}, QColor(0xff, 0xfd, 0xf6));
    // Passed from the spine outwards, so here `outer` is the top of the spine and `spineTop` the
    // outer corner; the path closes just the same.
    page({132, 76}, {172, 56}, {216, 72}, {216, 186}, {172, 170}, {132, 190}, QColor(0xef, 0xe6, 0xd2));

    // Lines of text: from, control, to.
    p.setPen(QPen(QColor(0x8a, 0xa6, 0xc2), 6, Qt::SolidLine, Qt::RoundCap));
    // Without this, drawPath would fill the space between each curve and its chord with the last
    // page's colour.
    p.setBrush(Qt::NoBrush);
    // The right page's lines start lower, near 120 rather than 96, to stay clear of the bookmark,
    // which hangs down to 114.
    const qreal lines[][6] = {{56, 96, 82, 87, 108, 98},      {56, 118, 82, 109, 108, 120},
                              {56, 140, 82, 131, 108, 142},   {56, 162, 76, 155, 94, 160},
                              {148, 120, 174, 109, 200, 118}, {148, 142, 174, 131, 200, 140},
                              {148, 164, 168, 155, 186, 160}};
    for (const auto &l : lines) {
        QPainterPath line(QPointF(l[0], l[1]));
        line.quadTo(QPointF(l[2], l[3]), QPointF(l[4], l[5]));
        p.drawPath(line);
    }

    // The bookmark.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x3a, 0x2f));
    p.drawPolygon(QPolygonF({{168, 64}, {192, 60}, {192, 112}, {180, 101}, {168, 114}}));
}

}  // namespace

QIcon MainWindowIcon() {
    return Drawn(&ProgramArtwork, 256);
}

QIcon LoginWindowIcon() {
    return Drawn([](QPainter &p) {
        // A key: round bow, straight shank, two bits.
        p.setPen(QPen(kAmber.darker(140), 2));
        // The bow's right edge is at 3 + 14 = 17, where the shank begins.
        p.setBrush(kAmber);
        p.drawEllipse(QRectF(3, 9, 14, 14));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(7, 13, 6, 6));
        p.setPen(QPen(kAmber.darker(140), 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(17, 16), QPointF(30, 16));
        p.drawLine(QPointF(25, 16), QPointF(25, 22));
        p.drawLine(QPointF(29, 16), QPointF(29, 21));
    });
}

QIcon HelpWindowIcon() {
    return Drawn(&QuestionMark);
}

// Keys are compared exactly, case included. Each call for a known key builds a new engine with its
// own id and therefore its own cache entries, so keep the returned icon instead of asking again.
QIcon ToolbarImage(const QString &key) {
    if (key == QStringLiteral("borrow"))  // a book leaving the shelf
        return Drawn([](QPainter &p) {
            Book(p, QRectF(2, 4, 18, 24), kBlue);
            // The arrow starts inside the book, which spans 2 to 20, and is painted over it, so it
            // seems to come out of the cover.
            Arrow(p, QPointF(16, 16), QPointF(30, 16), kGreen);
        });
    if (key == QStringLiteral("return"))  // a book coming back
        return Drawn([](QPainter &p) {
            Book(p, QRectF(12, 4, 18, 24), kBlue);
            Arrow(p, QPointF(16, 16), QPointF(2, 16), kRed);
        });
    if (key == QStringLiteral("readersear"))
        return Drawn([](QPainter &p) {
            Person(p, QPointF(11, 13), 1.0, kBlue);
            Magnifier(p, QPointF(20, 19), 6);
        });
    if (key == QStringLiteral("search"))
        return Drawn([](QPainter &p) {
            Book(p, QRectF(2, 2, 18, 24), kGreen);
            Magnifier(p, QPointF(20, 19), 6);
        });
    if (key == QStringLiteral("sno"))
        return Drawn([](QPainter &p) {
            Person(p, QPointF(12, 15), 1.1, kBlue);
            Plus(p, QPointF(23, 23));
        });
    if (key == QStringLiteral("bno"))
        return Drawn([](QPainter &p) {
            Book(p, QRectF(2, 2, 20, 26), kRed);
            Plus(p, QPointF(23, 23));
        });
    if (key == QStringLiteral("config"))
        return Drawn([](QPainter &p) { Gear(p, QPointF(16, 16)); });
    if (key == QStringLiteral("help"))
        return Drawn(&QuestionMark);
    return {};
}

QPixmap LoginPicture(const QSize &size, qreal devicePixelRatio) {
    // Drawn at the screen's own pixels: the painter works in the window's units.
    QPixmap pixmap(size * devicePixelRatio);
    // Must be set before the painter is made: at ratio 1.5 a size of 200 by 400 gets 300 by 600
    // pixels, while everything below still counts in 200 by 400.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(20, 50, 100));
    p.fillRect(QRect(QPoint(), size), sky);

    // Three shelves of upright books of varied height and colour.
    const QColor colours[] = {
        kRed, kGreen, kAmber, kBlue.lighter(140), QColor(150, 80, 160), QColor(230, 230, 220)};
    const int shelves = 3;
    // One part more than there are shelves leaves room above and below. At a height of 400 a part
    // is 100 and the shelves stand at 140, 240 and 340.
    const qreal shelfHeight = size.height() / qreal(shelves + 1);
    for (int s = 0; s < shelves; ++s) {
        const qreal base = shelfHeight * (s + 1) + shelfHeight * 0.4;
        qreal x = size.width() * 0.1;
        // Each shelf starts two books further into the pattern, so that they do not look alike.
        int i = s * 2;
        while (x < size.width() * 0.9 - 6) {
            // Plain arithmetic instead of chance, so the picture is the same each time: widths run
            // 5, 7, 9, 6, 8 and heights 0.55, 0.63, 0.71, 0.79 of a part, then repeat.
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
