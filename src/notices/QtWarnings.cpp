/*
 * Replaces Qt's message handler with one that drops all but fatal messages, which go to standard
 * error.
 */
#include "notices/QtWarnings.h"

#include <QString>
#include <QtGlobal>

#include <iostream>

namespace {

void DropQtWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtFatalMsg)
        std::cerr << message.toStdString() << "\n";
}

}  // namespace

void KeepQtWarningsOffStandardError() {
    qInstallMessageHandler(DropQtWarnings);
}
