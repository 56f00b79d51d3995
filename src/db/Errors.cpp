#include "db/Errors.h"

#include "platform/FileAccess.h"

#include <QDir>
#include <QFileInfo>

DbError::DbError(QString description, int number, QByteArray nativeCode)
    : description_(std::move(description)),
      number_(number),
      nativeCode_(std::move(nativeCode)),
      what_(description_.toUtf8()) {}

QString DescribeEngineFailure(int code, const QString &engineMessage) {
    QString text;
    switch (code & 0xff) {
        case EngineCodes::Busy:
        case 6:  // locked
            text = QStringLiteral("数据库文件正被另一个程序使用，请稍后再试。");
            break;
        case EngineCodes::Full:
            text = QStringLiteral("磁盘空间已满，数据没有能够写入。");
            break;
        case EngineCodes::ReadOnly:
            text = QStringLiteral("数据库文件是只读的，不能写入。");
            break;
        case EngineCodes::NotADatabase:
        case EngineCodes::Corrupt:
            text = QStringLiteral("数据库文件已损坏，或不是图书管理系统的数据库。");
            break;
        case EngineCodes::CantOpen:
            text = QStringLiteral("无法打开数据库文件。");
            break;
        case EngineCodes::IoError:
            text = QStringLiteral("读写数据库文件时发生磁盘错误。");
            break;
        case EngineCodes::TooBig:
            text = QStringLiteral("输入的内容太长。");
            break;
        case EngineCodes::Constraint:
            if (code == EngineCodes::Unique)
                text = QStringLiteral("该编号已经存在，不能重复添加。");
            else
                text = QStringLiteral("输入的值与字段的类型不符。");
            break;
        default:
            text = QStringLiteral("数据库发生错误。");
    }
    return text + QStringLiteral("（") + engineMessage + QStringLiteral("）");
}

void ThrowEngineFailure(int code, const QString &engineMessage) {
    throw DbError(DescribeEngineFailure(code, engineMessage), code, QByteArray::number(code));
}

void ThrowNoCurrentRow() {
    throw DbError(QStringLiteral("当前没有记录（已到记录集的开头或结尾，或该记录已被删除）。"),
                  StoreErrors::NoCurrentRow);
}

void ThrowConversion(const QString &column, const QString &text) {
    throw DbError(QStringLiteral("数据类型不匹配：“%1”不能存入字段 %2。").arg(text, column),
                  StoreErrors::Conversion);
}

void ThrowNulInText(const QString &column) {
    if (column.isEmpty())
        throw DbError(QStringLiteral("输入的内容含有空字符（NUL），不能存入数据库。"),
                      StoreErrors::Conversion);
    throw DbError(QStringLiteral("输入的内容含有空字符（NUL），不能存入字段 %1。").arg(column),
                  StoreErrors::Conversion);
}

QString GroupRefusalText(const QString &library, const platform::GroupRefusal &refusal) {
    if (refusal.joinedSinceLogin)
        return QStringLiteral(
                   "图书馆 %1 属于 %2 组。用户 %3 已经加入了这个组，但这次登录还没有它的权限："
                   "请注销后重新登录（或重新启动电脑），再试一次。")
            .arg(library, refusal.group, refusal.user);
    return QStringLiteral(
               "图书馆 %1 属于 %2 组，用户 %3 不在这个组里，不能打开它。"
               "请电脑的管理员运行：sudo adduser %3 %2 ，然后 %3 注销并重新登录。")
        .arg(library, refusal.group, refusal.user);
}

void ThrowUnreachableFile(const QString &path, int code) {
    const QString shown = QDir::toNativeSeparators(path);
    if (platform::IsAccessDeniedCode(code)) {
        if (const auto refusal = platform::GroupRefusalOf(path)) {
            if (refusal->directoryShut) {
                const QString directory = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
                throw DbError(QStringLiteral("这个用户没有进入图书馆的目录 %1 的权限。").arg(directory) +
                                  GroupRefusalText(directory, *refusal),
                              StoreErrors::NotALibrary);
            }
            throw DbError(QStringLiteral("数据库文件 %1 在，但这个用户没有读写它的权限。").arg(shown) +
                              GroupRefusalText(shown, *refusal),
                          StoreErrors::NotALibrary);
        }
        throw DbError(QStringLiteral("数据库文件 %1 在，但这个用户没有读写它的权限，"
                                     "请电脑的管理员给这个用户读写它和它的目录的权限。（%2）")
                          .arg(shown, qt_error_string(code)),
                      StoreErrors::NotALibrary);
    }
    throw DbError(QStringLiteral("无法打开数据库文件 %1。（%2）").arg(shown, qt_error_string(code)),
                  StoreErrors::NotALibrary);
}
