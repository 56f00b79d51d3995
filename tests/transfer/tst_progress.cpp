// The progress of a long command as a log shows it (standard error not a terminal): a line now
// and then, and the last one once.

#include "transfer/Progress.h"

#include <QTest>
#include <QThread>

#include <iostream>
#include <sstream>

using namespace Qt::Literals::StringLiterals;

class tst_progress : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void theWholeIsToldOnce() {
        std::ostringstream err;
        std::streambuf *const saved = std::cerr.rdbuf(err.rdbuf());
        {
            Progress progress(u"导入"_s);
            progress.update(1, 10);  // a short command shows nothing at first
            QThread::msleep(1100);
            progress.update(4, 10);
            // A reader that has read the whole file while its rows are still going in.
            for (int i = 0; i < 50; ++i)
                progress.update(10, 10);
        }
        std::cerr.rdbuf(saved);
        QCOMPARE(QString::fromStdString(err.str()), u"导入：40%\n导入：100%\n"_s);
    }
};

QTEST_GUILESS_MAIN(tst_progress)
#include "tst_progress.moc"
