// The platform layer where it shows: Qt's own texts in Chinese, the folders a build may name, and
// whether others may read a file.

#include "platform/Platform.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

class tst_platform : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(platform::LoadQtTranslations(),
                 qPrintable(u"no qtbase_zh_CN.qm in "_s + platform::QtTranslationsDirectory()));
    }

    // What the operator right-clicks in every edit field, and the buttons of Qt's standard dialogs.
    void qtsOwnTextsAreChinese() {
        QLineEdit field;
        field.setText(u"红楼梦"_s);
        QScopedPointer<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text().section(u'\t', 0, 0);
        }
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                                 QDialogButtonBox::No);
        for (const auto which :
             {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::Yes, QDialogButtonBox::No})
            texts << buttons.button(which)->text();
        QCOMPARE(texts,
                 (QStringList{u"撤消(&U)"_s, u"重做(&R)"_s, u"剪切(&T)"_s, u"复制(&C)"_s, u"粘贴(&P)"_s,
                              u"删除"_s, u"全选"_s, u"确定"_s, u"取消"_s, u"是(&Y)"_s, u"否(&N)"_s}));
    }

    // The installed Windows build keeps its library under %ProgramData%, whose place only the
    // running system knows; elsewhere a directory comes back as the build named it.
    void buildDirectoriesAreResolved_data() {
        QTest::addColumn<QString>("named");
        QTest::newRow("ProgramData") << u"%ProgramData%/图书管理系统"_s;
        QTest::newRow("ProgramFiles") << u"%ProgramFiles%/图书管理系统"_s;
        QTest::newRow("a plain directory") << u"/var/lib/school-library"_s;
    }
    void buildDirectoriesAreResolved() {
        QFETCH(QString, named);
        const QString resolved = platform::ResolveBuildDirectory(named);
#ifdef Q_OS_WIN
        if (named.startsWith(u'%')) {
            QVERIFY2(!resolved.contains(u'%') && resolved.endsWith(u"/图书管理系统"_s), qPrintable(resolved));
            QVERIFY2(QDir(resolved.section(u'/', 0, -2)).exists(), qPrintable(resolved));
            QVERIFY(QDir::isAbsolutePath(resolved));
            return;
        }
#endif
        QCOMPARE(resolved, named);
    }

    void readableByOthers_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("others");
        QTest::newRow("owner only") << 0600 << false;
        QTest::newRow("owner read-only") << 0400 << false;
        QTest::newRow("the group") << 0640 << true;
        QTest::newRow("everyone") << 0604 << true;
    }
    void readableByOthers() {
#ifdef Q_OS_WIN
        QSKIP("Windows' file rights are not mode bits");
#else
        QFETCH(int, mode);
        QFETCH(bool, others);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"password"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QCOMPARE(platform::ReadableByOthers(path), others);
#endif
    }
};

QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
