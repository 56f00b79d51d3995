#include "librarytools/ToolPages.h"

#include "librarytools/BackupPage.h"
#ifdef LIBRARY_WITH_CATALOGUE
#include "librarytools/OnlineCataloguePage.h"
#include "librarytools/StocktakePage.h"
#endif

using namespace Qt::Literals::StringLiterals;

const std::vector<ToolPage> &ToolPages() {
    static const std::vector<ToolPage> pages{
#ifdef LIBRARY_WITH_CATALOGUE
        {u"盘点"_s, [] { return new StocktakePage; }},
        {u"联机编目"_s, [] { return new OnlineCataloguePage; }},
#endif
        {u"备份与检查"_s, [] { return new BackupPage; }},
    };
    return pages;
}
