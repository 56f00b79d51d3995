#pragma once
// The cause of a file's failure in the operator's language: the system and Qt tell it in English.

#include <QFileDevice>
#include <QString>

// "没有这个文件或目录（No such file or directory）": the Chinese cause, the system's own words after it
// for whoever looks it up. A cause without a Chinese text is given as the system says it.
QString FileErrorText(QFileDevice::FileError error, const QString &systemText);
// The same for a C library error number.
QString ErrnoText(int error);
