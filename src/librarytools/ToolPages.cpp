/*
 * Holds the table of pages the tools window is built from, each a title with a function that makes
 * the page on demand. ToolsWindow uses an entry's position as list row and stack index alike.
 */
#include "librarytools/ToolPages.h"

#include "librarytools/BackupPage.h"
#include "librarytools/ExportPage.h"
#include "librarytools/ImportPage.h"
#include "librarytools/ReportPage.h"
#ifdef LIBRARY_WITH_CATALOGUE
#include "librarytools/LabelsPage.h"
#include "librarytools/OnlineCataloguePage.h"
#include "librarytools/StocktakePage.h"
#endif

using namespace Qt::Literals::StringLiterals;

const std::vector<ToolPage> &ToolPages() {
    // Built on the first call and kept, so references to it stay valid. Each call of make gives a
    // new widget without a parent, which the caller must take over.
    static const std::vector<ToolPage> pages{
        {u"导入图书"_s, [] { return new ImportPage(RecordKind::Books); }},
        {u"导入读者"_s, [] { return new ImportPage(RecordKind::Readers); }},
        {u"导出"_s, [] { return new ExportPage; }},
        {u"报告"_s, [] { return new ReportPage; }},
#ifdef LIBRARY_WITH_CATALOGUE
        {u"标签与借书证"_s, [] { return new LabelsPage; }},
        {u"盘点"_s, [] { return new StocktakePage; }},
        {u"联机编目"_s, [] { return new OnlineCataloguePage; }},
#endif
        {u"备份与检查"_s, [] { return new BackupPage; }},
    };
    return pages;
}
