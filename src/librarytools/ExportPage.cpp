/*
 * Writes one chosen list of the library to a file the user picks. The button asks for a path and
 * hands it to exportTo, which reads the choices from the boxes and starts the command. On the
 * command's thread the list is read from the store into a sheet, written through an OutputFile,
 * and its outcome posted back to the page. The export button is off from the start of the run
 * until finished() arrives, whether the export succeeded or failed.
 */
#include "librarytools/ExportPage.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "librarytools/CommandRun.h"
#include "librarytools/SavedFile.h"
#include "librarytools/WorkBar.h"
#include "notices/ShowMessage.h"
#include "setup/LibraryLocation.h"
#include "transfer/Export.h"
#include "transfer/OutputFile.h"
#include "transfer/TransferError.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"导出"_s;

struct Format {
    QString label, suffix;
    TextEncoding encoding;
};
// The format box is filled from this table in order, and its current index is used to look up the
// suffix and the encoding here. The workbook has to stay first: the save dialog's filter takes
// index 0 for .xlsx and the other indexes for CSV.
const Format kFormats[] = {
    {u"Excel 工作簿（.xlsx）"_s, u"xlsx"_s, TextEncoding::Utf8},
    {u"CSV（UTF-8）"_s, u"csv"_s, TextEncoding::Utf8},
    {u"CSV（GB18030，给旧版 Excel）"_s, u"csv"_s, TextEncoding::Gb18030},
};

}  // namespace

// Members are initialised in the order the class declares them, so run must stay declared ahead of
// work, which is built from it.
ExportPage::ExportPage(QWidget *parent)
    : QWidget(parent),
      exportKind(new QComboBox(this)),
      exportFormat(new QComboBox(this)),
      exportButton(new QPushButton(u"导出…"_s, this)),
      saved(new SavedFile(this)),
      run(new CommandRun(this)),
      work(new WorkBar(run, this)) {
    setObjectName(u"ExportPage"_s);
    exportKind->setObjectName(u"exportKind"_s);
    exportFormat->setObjectName(u"exportFormat"_s);
    exportButton->setObjectName(u"exportButton"_s);
    exportKind->addItem(u"图书"_s, int(ExportKind::Books));
    exportKind->addItem(u"读者"_s, int(ExportKind::Readers));
    exportKind->addItem(u"借阅记录"_s, int(ExportKind::Loans));
    exportKind->addItem(u"超期未还（按班级）"_s, int(ExportKind::Overdue));
    for (const Format &format : kFormats)
        exportFormat->addItem(format.label);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->addRow(u"导出什么："_s, exportKind);
    form->addRow(u"格式："_s, exportFormat);
    layout->addLayout(form);
    layout->addWidget(exportButton, 0, Qt::AlignLeft);
    layout->addWidget(saved);
    layout->addWidget(work);
    layout->addStretch(1);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString file = AskSaveFile(
            this, u"导出到"_s, suggestedName(),
            exportFormat->currentIndex() == 0 ? u"Excel 工作簿 (*.xlsx)"_s : u"CSV 文件 (*.csv)"_s);
        if (!file.isEmpty())
            exportTo(file);
    });
    connect(run, &CommandRun::finished, this, [this] { exportButton->setEnabled(true); });
}

// Drops what follows the full-width bracket in the list's caption: 超期未还（按班级） as a workbook becomes
// 超期未还, a hyphen, today's date and .xlsx.
QString ExportPage::suggestedName() const {
    const QString kind = exportKind->currentText().section(u'（', 0, 0);
    return u"%1-%2.%3"_s.arg(kind, Now().date().toString(u"yyyy-MM-dd"_s),
                             kFormats[exportFormat->currentIndex()].suffix);
}

void ExportPage::exportTo(const QString &file) {
    // The boxes are read here, before the thread starts, because widgets may be used on the
    // window's thread only; the work gets copies.
    const auto kind = ExportKind(exportKind->currentData().toInt());
    const TextEncoding encoding = kFormats[exportFormat->currentIndex()].encoding;
    saved->clear();
    exportButton->setEnabled(false);
    work->begin(u"正在导出"_s, u"行"_s);
    run->start([this, kind, encoding, file](CommandRun &) {
        try {
            // The connection is this thread's, opened and closed here.
            const ExportSheet sheet = ReadExport(OpenLibraryConnection(), kind, Now());
            // Never one of the library's own files.
            OutputFile out(file, LibraryLocation().ownFiles());
            WriteExportFile(sheet, out, encoding);
            const QString said = ExportWrittenText(sheet, file);
            // Runs on the page's thread, since saved is a widget. The text and path are captured
            // by value because the work may have returned by then.
            QMetaObject::invokeMethod(this, [this, said, file] { saved->written(said, file); });
        } catch (const DbError &e) {
            ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        } catch (const TransferError &e) {
            ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        }
    });
}
