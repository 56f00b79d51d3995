// library-admin built without YAZ and Zint: the cataloguing commands say so.

#include "setup/CatalogueCommands.h"
#include "setup/FetchCommands.h"

#include "setup/Usage.h"

namespace {

int NotBuiltIn() {
    return Failure(QStringLiteral("这个版本没有编入 MARC 记录、条码标签和盘点（缺少 YAZ 和 Zint）。"));
}

}  // namespace

// An argument list without --marc and --number-from passes with true and is left as it came, so
// --encoding stays in it for the caller to read. With either option the result is false, and
// `fault` is filled when one is given.
bool TakeMarcOptions(QStringList &args, MarcOptions &options, QString *fault) {
    Q_UNUSED(options);
    if (!args.contains(QStringLiteral("--marc")) && !args.contains(QStringLiteral("--number-from")))
        return true;
    if (fault)
        *fault = QStringLiteral("这个版本不读 MARC 记录：没有 --marc 和 --number-from。");
    return false;
}

int LabelsCommand(const QStringList &) {
    return NotBuiltIn();
}

int StocktakeCommand(const QStringList &) {
    return NotBuiltIn();
}

int FetchCommand(const QStringList &) {
    return NotBuiltIn();
}
