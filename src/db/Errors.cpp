/*
 * Turns failures into DbErrors with a Chinese description, often followed by the engine's or the
 * system's own words in brackets. An engine's result code picks the text by its kind and stays the
 * error's number and native code, while failures of the record layer and of reaching the library
 * file carry a StoreErrors number and no native code. The text for a failed server connection is
 * found by searching libpq's message, and is returned rather than thrown.
 */
#include "db/Errors.h"

#include "platform/FileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

// `what_` is made from the member, since the parameter has been moved from by then. Members are
// initialised in the order the class declares them, so `description_` must stay declared before
// `what_`.
DbError::DbError(QString description, int number, QByteArray nativeCode)
    : description_(std::move(description)),
      number_(number),
      nativeCode_(std::move(nativeCode)),
      what_(description_.toUtf8()) {}

QString DescribeEngineFailure(int code, const QString &engineMessage) {
    QString text;
    // The low byte of an extended result code is its primary kind: 2067 (Unique) and 275 (Check)
    // both give 19, Constraint.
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
            // The whole code is compared here, because the masked one is 19 for a duplicate key
            // and for a wrong type alike.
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
    // Both texts go into one arg() call, which fills the places in a single pass: a "%2" typed by
    // the user stays as typed instead of being replaced by the column.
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
    // Joining a group takes effect at the next login, so a user who has joined already is told to
    // log in again, not to run adduser again.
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
        // Without a refusal that names a group, control falls through to the general text below,
        // which ends with the system's own words.
        if (const auto refusal = platform::GroupRefusalOf(path)) {
            // When it is the directory that shuts the user out, the message and the advice name
            // the directory instead of the file in it.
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
    // Reached for a code that is not a denial of access.
    throw DbError(QStringLiteral("无法打开数据库文件 %1。（%2）").arg(shown, qt_error_string(code)),
                  StoreErrors::NotALibrary);
}

QString ServerConnectFailureText(const QString &service, const QString &libpqMessage) {
    static const QString kAskTheServer = QStringLiteral("请与数据库服务器的管理员联系。");
    struct Cause {
        QStringList signs;  // libpq's and the server's words for it
        QString text;
    };
    // The first entry with a matching sign wins, so the order matters: libpq's "root certificate
    // file ... does not exist" must meet "certificate" before the "does not exist" of a missing
    // database or user. The list is built once, so its texts keep their %1 until a call fills in
    // the service.
    static const QList<Cause> causes = {
        {{QStringLiteral("no pg_hba.conf entry")},
         QStringLiteral(
             "数据库服务器（服务 %1）不接受这台电脑的连接：它的 pg_hba.conf 没有一行允许这台电脑上的"
             "这个用户连接这个数据库。") +
             kAskTheServer},
        {{QStringLiteral("certificate"), QStringLiteral("does not match host name"),
          QStringLiteral("SSL error")},
         QStringLiteral(
             "无法验证数据库服务器（服务 %1）的证书：sslrootcert 所指的根证书文件不在，或者不是签发服务器"
             "证书的那一个，或者证书上的名字与服务器的地址不符。") +
             kAskTheServer},
        {{QStringLiteral("server does not support SSL")},
         QStringLiteral("数据库服务器（服务 %1）不支持加密连接（SSL），而服务要求加密。") + kAskTheServer},
        {{QStringLiteral("password authentication failed"), QStringLiteral("no password supplied"),
          QStringLiteral("fe_sendauth")},
         QStringLiteral("数据库服务器（服务 %1）拒绝了登录：用户名或密码不对。")},
        {{QStringLiteral("too many clients"), QStringLiteral("remaining connection slots")},
         QStringLiteral(
             "数据库服务器（服务 %1）的连接数已满。请稍后再试，一直如此请与数据库服务器的管理员联系。")},
        {{QStringLiteral("does not exist")},
         QStringLiteral("数据库服务器（服务 %1）上没有这个服务所指的数据库或用户。") + kAskTheServer},
        {{QStringLiteral("Connection refused"), QStringLiteral("No such file or directory"),
          QStringLiteral("could not translate host name"), QStringLiteral("timeout expired"),
          QStringLiteral("Network is unreachable"), QStringLiteral("No route to host"),
          QStringLiteral("the database system is")},
         QStringLiteral(
             "无法连接到数据库服务器（服务 %1）：服务器没有运行，或者从这台电脑到不了它（pg_service.conf "
             "里的地址和端口、网络）。地址没有错时，") +
             kAskTheServer},
    };
    for (const Cause &cause : causes) {
        for (const QString &sign : cause.signs) {
            // The service and libpq's message are filled in separately, so a "%1" inside the
            // service name is not taken for the place of the message.
            if (libpqMessage.contains(sign, Qt::CaseInsensitive))
                return cause.text.arg(service) + QStringLiteral("（%1）").arg(libpqMessage);
        }
    }
    // No sign was found: the message is still shown whole, under a text that claims no cause.
    return QStringLiteral("无法连接数据库服务器（服务 %1）。（%2）").arg(service, libpqMessage);
}
