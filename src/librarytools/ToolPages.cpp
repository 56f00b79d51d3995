#include "librarytools/ToolPages.h"

#include "librarytools/BackupPage.h"

using namespace Qt::Literals::StringLiterals;

const std::vector<ToolPage> &ToolPages() {
    static const std::vector<ToolPage> pages{
        {u"备份与检查"_s, [] { return new BackupPage; }},
    };
    return pages;
}
