// The program's pictures are drawn for the screen's pixels: sharp at 150 and 200 % as at 100 %, and
// the program's icon is the package's own artwork.

#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "forms/Pictures.h"

#include <QAction>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

using namespace Qt::Literals::StringLiterals;

namespace {

QImage Rgba(const QPixmap &pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The sum of squared differences between neighbouring pixels: an edge drawn at the image's own
// resolution is one pixel wide; an upscaled picture smears it over two, which halves this sum.
double EdgeEnergy(const QImage &image) {
    double sum = 0;
    for (int y = 0; y + 1 < image.height(); ++y) {
        for (int x = 0; x + 1 < image.width(); ++x) {
            const QRgb here = image.pixel(x, y), right = image.pixel(x + 1, y), below = image.pixel(x, y + 1);
            for (const QRgb other : {right, below}) {
                const int d[] = {qRed(here) - qRed(other), qGreen(here) - qGreen(other),
                                 qBlue(here) - qBlue(other), qAlpha(here) - qAlpha(other)};
                for (const int v : d)
                    sum += double(v) * v;
            }
        }
    }
    return sum;
}

// The share of the 2×2 blocks whose pixels are not all alike: none in a picture doubled pixel by pixel.
double MixedBlocks(const QImage &image) {
    int mixed = 0, blocks = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            ++blocks;
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p)
                ++mixed;
        }
    }
    return blocks ? double(mixed) / blocks : 0;
}

}  // namespace

class tst_pictures : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    void picturesAreDrawnForTheDevicePixelRatio_data() {
        QTest::addColumn<QString>("picture");
        for (const char *key : {"borrow", "return", "readersear", "search", "sno", "bno", "config", "help"})
            QTest::newRow(key) << QString::fromLatin1(key);
        QTest::newRow("program") << u"frmmain"_s;
        QTest::newRow("login") << u"FrmLogin"_s;
    }
    void picturesAreDrawnForTheDevicePixelRatio() {
        QFETCH(QString, picture);
        TestLibrary lib;
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);
        // The pictures as the windows hold them.
        QIcon icon;
        if (picture == u"frmmain")
            icon = main->windowIcon();
        else if (picture == u"FrmLogin")
            icon = Shell::LoginWindow()->windowIcon();
        else if (QAction *button = main->tb->findChild<QAction *>(picture))
            icon = button->icon();
        QVERIFY(!icon.isNull());

        const QPixmap at2 = icon.pixmap(QSize(32, 32), 2.0);
        QCOMPARE(at2.size(), QSize(64, 64));
        QCOMPARE(at2.devicePixelRatio(), 2.0);
        const QImage sharp = Rgba(at2);
        const QImage base = Rgba(icon.pixmap(QSize(32, 32), 1.0));
        QCOMPARE(base.size(), QSize(32, 32));
        const QImage smooth = base.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY2(EdgeEnergy(sharp) > 1.3 * EdgeEnergy(smooth),
                 qPrintable(u"%1 against %2"_s.arg(EdgeEnergy(sharp)).arg(EdgeEnergy(smooth))));
        QVERIFY2(MixedBlocks(sharp) > 0.05, qPrintable(QString::number(MixedBlocks(sharp))));
        // At 150 % the picture has its own pixels too.
        QCOMPARE(icon.pixmap(QSize(32, 32), 1.5).size(), QSize(48, 48));
    }

    void loginPictureHasTheScreensPixels() {
        const QPixmap picture = LoginPicture(QSize(100, 160), 1.5);
        QCOMPARE(picture.size(), QSize(150, 240));
        QCOMPARE(picture.deviceIndependentSize(), QSizeF(100, 160));
    }

    // The package's icon file, drawn by librsvg, and the program's own icon agree pixel for pixel
    // but for the edges' smoothing.
    void programIconIsThePackagesArtwork() {
#ifdef Q_OS_WIN
        QSKIP("the package's artwork is rendered with rsvg-convert, a Linux tool");
#endif
        QTemporaryDir dir;
        const QString png = dir.filePath(u"package.png"_s);
        QProcess rsvg;
        rsvg.start(u"rsvg-convert"_s,
                   {u"-w"_s, u"128"_s, u"-h"_s, u"128"_s, u"-o"_s, png, QStringLiteral(PACKAGE_ICON)});
        QVERIFY2(rsvg.waitForFinished() && rsvg.exitCode() == 0, rsvg.readAllStandardError().constData());
        const QImage package = QImage(png).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(package.size(), QSize(128, 128));
        const QImage program = Rgba(MainWindowIcon().pixmap(QSize(128, 128), 1.0));
        double difference = 0;
        int far = 0;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                const QRgb a = package.pixel(x, y), b = program.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                difference += d;
                far += d > 64 ? 1 : 0;
            }
        }
        QVERIFY2(difference / (128 * 128) < 3.0, qPrintable(QString::number(difference / (128 * 128))));
        QVERIFY2(far < 128, qPrintable(QString::number(far)));
    }
};

QTEST_MAIN(tst_pictures)
#include "tst_pictures.moc"
