#pragma once
// What both picture tools need: stopping with a reason, letting the windows settle, finding a
// control by name, saving a picture.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QObject>
#include <QString>

#include <cstdlib>
#include <iostream>

[[noreturn]] inline void Stop(const QString &what) {
    std::cerr << QCoreApplication::applicationName().toStdString() << ": " << what.toStdString() << "\n";
    std::exit(EXIT_FAILURE);
}

inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

template <class T>
T *Find(QObject *root, const QString &name) {
    T *found = root->findChild<T *>(name);
    if (!found)
        Stop(QStringLiteral("no %1 in %2").arg(name, root->objectName()));
    return found;
}

// Writes `picture` as OUT_DIR/FILE_NAME and says where.
inline void SavePicture(const QImage &picture, const QString &outDir, const QString &fileName) {
    const QString path = QDir(outDir).filePath(fileName);
    if (!picture.save(path))
        Stop(QStringLiteral("cannot write ") + path);
    std::cout << path.toStdString() << "\n";
}
