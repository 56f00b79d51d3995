/*
 * Builds the report page and runs the writing of the PDF as a command. The button asks for a name,
 * reportTo() clears the last result and starts the work, and the command's lambda reports progress
 * while WriteReport() runs. Success comes back through SavedFile::written(); the finished signal
 * ends each run by giving the button back.
 */
#include "librarytools/ReportPage.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "librarytools/CommandRun.h"
#include "librarytools/SavedFile.h"
#include "librarytools/WorkBar.h"
#include "notices/ShowMessage.h"
#include "setup/LibraryLocation.h"
#include "transfer/OutputFile.h"
#include "transfer/Report.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kTitle = u"报告"_s;
}

ReportPage::ReportPage(QWidget *parent)
    : QWidget(parent),
      reportButton(new QPushButton(u"生成报告…"_s, this)),
      saved(new SavedFile(this)),
      run(new CommandRun(this)),
      work(new WorkBar(run, this)) {
    setObjectName(u"ReportPage"_s);
    reportButton->setObjectName(u"reportButton"_s);
    auto *about = new QLabel(
        u"可以打印的 A4 报告（PDF）：图书、读者、借阅的数量，各班超期未还的图书，"
        "按类别统计的馆藏和它的图表。"_s,
        this);
    about->setObjectName(u"reportAbout"_s);
    about->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(about);
    layout->addWidget(reportButton, 0, Qt::AlignLeft);
    layout->addWidget(saved);
    layout->addWidget(work);
    layout->addStretch(1);
    connect(reportButton, &QPushButton::clicked, this, [this] {
        const QString file =
            AskSaveFile(this, u"报告存到"_s, u"报告-%1.pdf"_s.arg(Now().date().toString(u"yyyy-MM-dd"_s)),
                        u"PDF (*.pdf)"_s);
        if (!file.isEmpty())
            reportTo(file);
    });
    // The button comes back however the run ended; only a cancelled run gets its line here, since
    // a finished report has its own from written() and a failure is told in a message.
    connect(run, &CommandRun::finished, this, [this](bool cancelled) {
        reportButton->setEnabled(true);
        if (cancelled)
            saved->said->setText(u"已取消，没有写出报告。"_s);
    });
}

// The button is disabled before the command starts, so a second report cannot be asked for while
// one runs.
void ReportPage::reportTo(const QString &file) {
    saved->clear();
    reportButton->setEnabled(false);
    work->begin(u"正在生成报告"_s, QString());
    // The name is captured by value because the lambda works on the command's thread and must not
    // depend on the caller's string.
    run->start([this, file](CommandRun &command) {
        try {
            // Made beside its name and named once whole: a cancelled one leaves nothing, an older
            // file of that name stays as it was.
            OutputFile out(file, LibraryLocation().ownFiles());
            const ReportSummary summary =
                WriteReport(OpenLibraryConnection(), Now(), out,
                            [&](qint64 done, qint64 total) { return command.progress(done, total); });
            // A stopped report returns before written(), so the open buttons stay disabled as
            // clear() left them.
            if (summary.stopped) {
                command.markCancelled();
                return;
            }
            const QString said =
                u"已写出报告 %1：%2 页。"_s.arg(QDir::toNativeSeparators(file)).arg(summary.pages);
            // Widgets may be touched only on their own thread, so the result is posted to the
            // page's, with copies of both strings.
            QMetaObject::invokeMethod(this, [this, said, file] { saved->written(said, file); });
        } catch (const DbError &e) {
            ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        } catch (const TransferError &e) {
            ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        }
    });
}
