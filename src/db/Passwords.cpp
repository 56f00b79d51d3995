/*
 * Hashes passwords and checks entries against stored values. Both sides trim spaces alike, so
 * stray ones at the ends do not matter, and the stored value's prefix chooses between verifying a
 * hash and comparing text.
 */
#include "db/Passwords.h"

#include "db/Store.h"

#include <sodium.h>

namespace {

void EnsureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DbError(QStringLiteral("密码组件无法初始化。"), -1);
}

}  // namespace

// Only the space character is trimmed; a tab stays. A text of spaces alone becomes empty.
QString TrimBlanks(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

QString HashPassword(const QString &password) {
    EnsureSodium();
    const QByteArray secret = TrimBlanks(password).toUtf8();
    // The text carries its own random salt and cost limits, so hashing twice gives different
    // results: compare through VerifyPassword.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, secret.constData(), static_cast<unsigned long long>(secret.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw DbError(QStringLiteral("内存不足，无法保存密码。"), -1);
    return QString::fromLatin1(hash);
}

bool VerifyPassword(const QString &entry, const QString &stored) {
    const QString trimmedEntry = TrimBlanks(entry);
    if (stored.startsWith(QStringLiteral("$argon2id$"))) {
        EnsureSodium();
        const QByteArray hash = stored.toUtf8();
        // STRBYTES counts the closing NUL, so a genuine hash is shorter.
        if (hash.size() >= crypto_pwhash_STRBYTES)
            return false;
        const QByteArray secret = trimmedEntry.toUtf8();
        return crypto_pwhash_str_verify(hash.constData(), secret.constData(),
                                        static_cast<unsigned long long>(secret.size())) == 0;
    }
    return TrimBlanks(stored) == trimmedEntry;
}
