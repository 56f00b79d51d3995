// Qt's own texts in Chinese, on both systems.

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QTranslator>

namespace platform {

bool LoadQtTranslations() {
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QtTranslationsDirectory()) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace platform
