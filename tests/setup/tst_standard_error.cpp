// library-admin's commands and 图书馆工具 started as a school's computer starts them (no runtime
// folder, no platform named): nothing of Qt's own on standard error.

#include "AdminRun.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Qt's warnings as they read: "QStandardPaths: XDG_RUNTIME_DIR not set…", "qt.qpa.fonts: …",
// "QWidget::…", "This plugin does not support propagateSizeHints()".
const QRegularExpression kQtNoise(
    u"QStandardPaths|XDG_RUNTIME_DIR|QWidget|QPainter|QFont|QPdf|\\bqt\\.|plugin|propagateSizeHints"_s);

// Starts from the test's own environment, so whatever else is set there still reaches the program.
// The removals come before `also` is applied, so a caller can put back one of the four names with
// its own value, as the offscreen run does with QT_QPA_PLATFORM.
QProcessEnvironment WithoutDesktop(const QStringList &also = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name :
         {u"XDG_RUNTIME_DIR"_s, u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
        environment.remove(name);
    // Splits at the first equals sign only: "A=b=c" sets A to "b=c", because the second section
    // runs to the end of the string.
    for (const QString &setting : also)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return environment;
}

struct Run {
    int exitCode = -1;
    QString err;
    bool stillRunning = false;  // at endAfterMs, when it was ended
};

// With endAfterMs at 0 the program gets up to 60 s to end by itself. A positive value is for
// programs that stay open: they are asked to terminate once that time has passed.
Run Start(const QString &program, const QStringList &args, const QProcessEnvironment &environment,
          int endAfterMs = 0, const QByteArray &input = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    process.write(input);
    // Lets the program read end of input after `input`, so a command that reads on does not wait
    // for more.
    process.closeWriteChannel();
    bool stillRunning = false;
    if (endAfterMs > 0 && !process.waitForFinished(endAfterMs)) {
        stillRunning = true;
        process.terminate();
    }
    // After terminate() this gives the program time to close down, so that what it says while
    // closing is in `err` too.
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()), stillRunning};
}

}  // namespace

class tst_standard_error : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Makes the one demo library that the rows below share. QtTest runs no test function if a
    // check here fails, so they can rely on library_ and scans.txt being there. The password goes
    // in twice, one line each.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        library_ = dir_.filePath(u"library"_s);
        QVERIFY(QDir().mkpath(library_));
        const Run created = Start(QStringLiteral(LIBRARY_ADMIN), {u"create"_s, u"--demo"_s, library_},
                                  WithoutDesktop(), 0, "pass-word-1\npass-word-1\n");
        QVERIFY2(created.exitCode == 0, qPrintable(created.err));
        WriteFileBytes(dir_.filePath(u"scans.txt"_s), "G624-001\nI246-001\nNO-SUCH\n");
    }

    // LIB and DIR/ stand for paths under the temporary directory; the test function puts the real
    // ones in. "DIR/report.pdf" becomes report.pdf directly inside dir_.
    void adminCommandsSayOnlyTheirOwn_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("report") << QStringList{u"report"_s, u"LIB"_s, u"DIR/report.pdf"_s};
        QTest::newRow("labels books") << QStringList{u"labels"_s, u"books"_s, u"LIB"_s, u"DIR/labels.pdf"_s};
        QTest::newRow("labels readers")
            << QStringList{u"labels"_s, u"readers"_s, u"LIB"_s, u"DIR/cards.pdf"_s};
        QTest::newRow("stocktake, report as a workbook") << QStringList{
            u"stocktake"_s, u"LIB"_s, u"DIR/scans.txt"_s, u"--report"_s, u"DIR/stocktake.xlsx"_s};
        QTest::newRow("stocktake, report as a PDF") << QStringList{
            u"stocktake"_s, u"LIB"_s, u"DIR/scans.txt"_s, u"--report"_s, u"DIR/stocktake.pdf"_s};
        QTest::newRow("export") << QStringList{u"export"_s, u"books"_s, u"LIB"_s, u"DIR/books.xlsx"_s};
    }
    void adminCommandsSayOnlyTheirOwn() {
        QFETCH(QStringList, args);
        args.replaceInStrings(u"LIB"_s, library_);
        args.replaceInStrings(u"DIR/"_s, dir_.path() + u'/');
        const Run run = Start(QStringLiteral(LIBRARY_ADMIN), args, WithoutDesktop());
        // Exit code 1 from a stocktake still goes on to the check of its standard error. Any other
        // code but 0 ends the row here, with what the program said as the message.
        QVERIFY2(run.exitCode == 0 || (args[0] == u"stocktake" && run.exitCode == 1), qPrintable(run.err));
        QVERIFY2(!run.err.contains(kQtNoise), qPrintable(run.err));
    }

    // 图书馆工具 on the offscreen platform (no display here), its login window up for 5 s, then ended.
    void toolsSayNothingOfQts() {
        // WithoutDesktop first removes the platform name, then sets it to offscreen. HOME leads to
        // the temporary directory, so what the program finds through HOME is not the user's own.
        const Run run =
            Start(QStringLiteral(LIBRARY_TOOLS), {},
                  WithoutDesktop({u"QT_QPA_PLATFORM=offscreen"_s, u"HOME="_s + dir_.path()}), 5000);
        // A program that ended early could have said nothing simply because it never got as far as
        // its window, and the noise check below would then pass without meaning much.
        QVERIFY2(run.stillRunning, qPrintable(run.err));
        QVERIFY2(!run.err.contains(kQtNoise), qPrintable(run.err));
    }

  private:
    QTemporaryDir dir_;
    QString library_;
};

// The test itself needs no display: it gets a QCoreApplication, and the programs it checks are
// processes of their own.
QTEST_GUILESS_MAIN(tst_standard_error)
#include "tst_standard_error.moc"
