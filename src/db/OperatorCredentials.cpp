/*
 * Keeps one set of login credentials for the whole process, with the password in libsodium's
 * guarded memory. Readers copy the shared pointer under a mutex, so a connection being opened
 * keeps its credentials valid even if they are replaced meanwhile; the last holder to let go frees
 * them.
 */
#include "db/OperatorCredentials.h"

#include "db/Errors.h"

#include <QMutex>

#include <sodium.h>

#include <cstring>

OperatorCredentials::OperatorCredentials(const QString &role, const QString &password)
    : role_(role.toUtf8()) {
    // Must come before sodium_malloc. A repeated call gives 1, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        throw DbError(QStringLiteral("密码组件无法初始化。"), -1);
    QByteArray text = password.toUtf8();
    size_ = text.size();
    secret_ = static_cast<char *>(sodium_malloc(std::size_t(size_) + 1));
    if (!secret_) {
        // The destructor does not run when a constructor throws, so the temporary copy is wiped
        // here.
        sodium_memzero(text.data(), std::size_t(text.size()));
        throw DbError(QStringLiteral("内存不足，无法保存密码。"), -1);
    }
    std::memcpy(secret_, text.constData(), std::size_t(size_));
    secret_[size_] = '\0';
    sodium_memzero(text.data(), std::size_t(text.size()));
}

OperatorCredentials::~OperatorCredentials() {
    // sodium_free wipes the memory before it gives it back.
    sodium_free(secret_);
}

namespace {

struct Current {
    QMutex lock;
    std::shared_ptr<const OperatorCredentials> credentials;
};

Current &TheCurrent() {
    static Current current;
    return current;
}

}  // namespace

std::shared_ptr<const OperatorCredentials> CurrentOperatorCredentials() {
    Current &current = TheCurrent();
    QMutexLocker locker(&current.lock);
    return current.credentials;
}

void SetCurrentOperatorCredentials(std::shared_ptr<const OperatorCredentials> credentials) {
    std::shared_ptr<const OperatorCredentials> old;
    {
        Current &current = TheCurrent();
        QMutexLocker locker(&current.lock);
        old = std::exchange(current.credentials, std::move(credentials));
    }
    // `old` goes here, outside the lock: its memory is wiped once no connection being opened holds it.
}
