// One import through 图书馆工具's 导入图书 page, as the librarian makes it: the file chosen (its
// first rows shown), then 导入, the page's command on its own thread. Exits 0 once the page says
// the rows are stored.
//   library-bench-tools-import LIBRARY_DIR FILE

#include "core/OpenLibrary.h"
#include "core/gdeclar.h"
#include "librarytools/CommandRun.h"
#include "librarytools/ImportPage.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <cstdio>

int main(int argc, char *argv[]) {
    // The page is driven, not looked at.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: library-bench-tools-import LIBRARY_DIR FILE\n");
        return 2;
    }
    SetLibraryDirectoryForTesting(QString::fromLocal8Bit(argv[1]));
    gdeclar.gUserGrade = UserGrade::Administrator;
    ImportPage page(RecordKind::Books);
    page.show();
    QSignalSpy ended(page.run, &CommandRun::finished);
    page.setFile(QString::fromLocal8Bit(argv[2]));
    if (!ended.wait(600000))
        return 1;
    page.importRows();
    if (!ended.wait(600000))
        return 1;
    const QString said = page.importResult->toPlainText();
    std::fprintf(stderr, "%s\n", said.toUtf8().constData());
    return said.startsWith(QStringLiteral("已导入")) ? 0 : 1;
}
