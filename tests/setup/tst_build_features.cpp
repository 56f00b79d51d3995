// What a build without some libraries offers and says: the usage text built for each set of
// libraries, and MARC records known for what they are without the reader that reads them.

#include "setup/BuildInfo.h"
#include "transfer/MarcSniff.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// Compares two functions with tables of expected answers: the usage text made for a set of
// features, and the verdict on whether some bytes are MARC. Qt Test runs each _data method first,
// then calls the method of the same name once for each row, which fetches its columns by name. The
// rows share no state, so a new case needs only a new row.
class TestBuildFeatures : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void usageOffersWhatTheBuildHas_data() {
        QTest::addColumn<bool>("xls");
        QTest::addColumn<bool>("catalogue");
        QTest::newRow("everything") << true << true;
        QTest::newRow("no .xls reader") << false << true;
        QTest::newRow("no YAZ and Zint") << true << false;
        QTest::newRow("neither") << false << false;
    }
    void usageOffersWhatTheBuildHas() {
        QFETCH(bool, xls);
        QFETCH(bool, catalogue);
        // The features come in as flags, not from the build under test, so one test program covers
        // all four combinations. The last value is the closing hint, looked for again below.
        const QString help = UsageTextFor({xls, catalogue, u"详细说明见程序所在文件夹里的 README.txt"_s});
        for (const QString &always : {u"      library-admin import books|readers FILE LIBRARY"_s,
                                      u"      library-admin export books|readers|loans|overdue"_s,
                                      u"      library-admin report LIBRARY FILE.pdf\n"_s, u".xlsx"_s})
            QVERIFY2(help.contains(always), qPrintable(always));
        // Comparing with the flag checks both ways: with catalogue true each text must be there,
        // with false none may be.
        for (const QString &cataloguing :
             {u"FILE.mrc|FILE.xml"_s, u"library-admin labels books"_s, u"library-admin labels readers"_s,
              u"library-admin stocktake"_s, u"library-admin fetch"_s, u"MARC 书目记录"_s, u"--sheet"_s})
            QVERIFY2(help.contains(cataloguing) == catalogue, qPrintable(cataloguing));
        QCOMPARE(help.contains(u".xls 文件导入"_s), xls);
        QCOMPARE(help.contains(u"不读 .xls 工作簿"_s), !xls);
        QCOMPARE(help.contains(u"没有编入 MARC 记录、条码标签、盘点和联机编目"_s), !catalogue);
        QVERIFY(!help.contains(u"man library-admin"_s));
        // The newline on each side means the hint passed in stands alone as the last line.
        QVERIFY(help.endsWith(u"\n详细说明见程序所在文件夹里的 README.txt\n"_s));
    }

    void marcKnownWithoutItsReader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("marc");
        QFile record(QStringLiteral(LIBRARY_RECORDS "/9787020002207.mrc"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray iso = record.readAll();
        QTest::newRow("ISO 2709") << iso << true;
        QTest::newRow("ISO 2709 after blank lines") << QByteArray("\r\n\n" + iso) << true;
        // A leader with letters where its digits belong, then one directory entry.
        QTest::newRow("ISO 2709, damaged leader") << QByteArray(
                                                         "01234nam  xxxxxxxxx 4500"
                                                         "200000500000\x1E"
                                                         "a\x1F"
                                                         "b\x1D")
                                                  << true;
        // A byte order mark, a declaration and a line break come before the root, and the bytes
        // stop inside the first record, so the answer must not need a complete document.
        QTest::newRow("MARCXML") << QByteArray(
                                        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<collection "
                                        "xmlns=\"http://www.loc.gov/MARC21/slim\"><record>")
                                 << true;
        QTest::newRow("MARCXML, prefixed")
            << QByteArray("<marc:collection><marc:record><marc:leader>") << true;
        QTest::newRow("CSV") << QByteArray("编号,书名,作者\nI242-001,红楼梦,曹雪芹\n") << false;
        // An ISO 2709 leader also opens with digits, so digits alone must not count as MARC.
        QTest::newRow("CSV of digits") << QByteArray("12345678901234567890,1,2,3,4\n") << false;
        QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?><books><book/></books>") << false;
        // The length is given because the text holds zero bytes: without it the array would end
        // after 5 of its 8 bytes.
        QTest::newRow("xlsx") << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void marcKnownWithoutItsReader() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, marc);
        QCOMPARE(IsMarcContent(bytes), marc);
    }
};

QTEST_GUILESS_MAIN(TestBuildFeatures)
#include "tst_build_features.moc"
