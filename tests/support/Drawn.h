#pragma once
// What window tests share to check how a window is drawn: its pixels, under each of Qt's styles.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

// How many pixels of the control, as its window draws it, have exactly the colour.
inline int PixelsOf(QWidget *window, const QWidget *control, const QColor &colour) {
    const QImage image = window->grab().toImage();
    const QRect area(control->mapTo(window, QPoint(0, 0)) * window->devicePixelRatio(),
                     control->size() * window->devicePixelRatio());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return count;
}

// A data row for each style Qt has, in a column "style".
inline void AddStyleRows() {
    QTest::addColumn<QString>("style");
    for (const QString &key : QStyleFactory::keys())
        QTest::newRow(qPrintable(key)) << key;
}

// The application's style for as long as it lives; the previous one comes back after.
class StyleInUse {
  public:
    explicit StyleInUse(const QString &style) : before_(QApplication::style()->name()) {
        QApplication::setStyle(style);
    }
    ~StyleInUse() { QApplication::setStyle(before_); }
    StyleInUse(const StyleInUse &) = delete;
    StyleInUse &operator=(const StyleInUse &) = delete;

  private:
    QString before_;
};
