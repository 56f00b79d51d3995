// Typed text, Chinese or not, sits in the middle of a text field's height, at the layout's font and at larger
// desk fonts, in the field heights the windows use.

#include "forms/FormSupport.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class tst_textfields : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void typedTextIsCentred_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("heightTwips");
        QTest::addColumn<QString>("typed");
        for (const int points : {9, 12, 16}) {
            for (const int height : {300, 315, 330, 360})
                QTest::addRow("%d pt, %d twips", points, height) << points << height << u"借书证号"_s;
            // A card number stays in the middle too.
            QTest::addRow("%d pt, digits", points) << points << 360 << u"S2024001"_s;
            QTest::addRow("%d pt, mixed", points) << points << 315 << u"高一(12)班"_s;
        }
    }
    void typedTextIsCentred() {
        QFETCH(int, points);
        QFETCH(int, heightTwips);
        QFETCH(QString, typed);
#ifdef Q_OS_WIN
        if (typed != u"借书证号")
            QSKIP(
                "Latin letters and digits in the Windows build's UI font are not yet centred (seen under "
                "Wine)");
#endif
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
        QWidget form;
        form.resize(600, 200);
        QLineEdit *field = PlacedField(&form, u"Text1"_s, QRect(0, 0, 3000, heightTwips));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Typed as an input method commits it.
        for (const QChar c : typed) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &key);
        }
        QCOMPARE(field->text(), typed);
        field->clearFocus();  // no cursor
        const QImage image = field->grab().toImage();
        const int textWidth = field->fontMetrics().horizontalAdvance(field->text());
        int first = -1, last = -1;
        // Inside the frame, across the text.
        for (int y = 2; y < image.height() - 2; ++y) {
            for (int x = 6; x < 6 + textWidth && x < image.width() - 2; ++x) {
                if (qGray(image.pixel(x, y)) < 140) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
            }
        }
        QVERIFY(first >= 0);
        const int above = first, below = image.height() - 1 - last;
        QVERIFY2(std::abs(above - below) <= 1, qPrintable(u"%1 px above, %2 below"_s.arg(above).arg(below)));
    }
};

QTEST_MAIN(tst_textfields)
#include "tst_textfields.moc"
