// Reading the administrator's password from a file, standard input or a terminal.

#include "setup/AdminConsole.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>
#include <string>

namespace {

// One line of standard input, without its line end.
bool ReadLine(std::string &line) {
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void Complain(const QString &why) {
    std::cerr << "library-admin: " << why.toStdString() << "\n";
}

QString FirstLine(const QByteArray &bytes) {
    // The installer writes UTF-16 with its byte order mark.
    if (bytes.startsWith("\xFF\xFE")) {
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                          (bytes.size() - 2) / 2);
        return text.section(u'\n', 0, 0).remove(u'\r');
    }
    QByteArray line = bytes.left(bytes.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    // Notepad and NSIS may start a UTF-8 file with a byte order mark.
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    return QString::fromUtf8(line);
}

// An installer hands the password over in a file only its own user may read; a file others may
// read has given the password away already, and is refused.
bool ReadPasswordFile(const QString &path, QString &password) {
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) {
        Complain(QStringLiteral("密码文件 %1 不存在或不是普通文件。").arg(shown));
        return false;
    }
    QFile file(path);
    const bool readable = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = readable ? file.read(4096) : QByteArray();
    file.close();
    const bool exposed = platform::ReadableByOthers(path);
    QFile::remove(path);
    if (!readable) {
        Complain(QStringLiteral("无法读取密码文件 %1。").arg(shown));
        return false;
    }
    if (exposed) {
        Complain(QStringLiteral("密码文件 %1 别的用户也能读取，没有使用它（已删除）。").arg(shown));
        return false;
    }
    password = FirstLine(bytes);
    if (password.isEmpty()) {
        Complain(QStringLiteral("密码文件 %1 的第一行是空的。").arg(shown));
        return false;
    }
    return true;
}

// The prompt names the account whose password is asked for.
bool ReadPassword(const QString &prompt, bool twiceFromInput, QString &password) {
    std::string first;
    if (!platform::StandardInputIsConsole()) {
        if (!ReadLine(first)) {
            Complain(QStringLiteral("标准输入里没有密码。"));
            return false;
        }
        std::string second;
        if (twiceFromInput && (!ReadLine(second) || first != second)) {
            Complain(QStringLiteral("新密码要在标准输入里写两行，两行一样。"));
            return false;
        }
    } else {
        std::string second;
        if (!platform::ReadHiddenLine(prompt.toStdString().c_str(), first) ||
            !platform::ReadHiddenLine("再输入一次密码：", second))
            return false;
        if (first != second) {
            Complain(QStringLiteral("两次输入的密码不一样。"));
            return false;
        }
    }
    password = QString::fromStdString(first);
    return true;
}

}  // namespace

bool ReadAdministratorPassword(QString &password, const QString &passwordFile) {
    if (!passwordFile.isEmpty())
        return ReadPasswordFile(passwordFile, password);
    return ReadPassword(QStringLiteral("管理员 administrator 的密码："), false, password);
}

bool ReadNewPassword(const QString &account, QString &password) {
    return ReadPassword(QStringLiteral("帐号 %1 的新密码：").arg(account), true, password);
}
