#pragma once
// The server login of the operator working at this desk: the server role and its password, held in
// locked memory that is wiped when it is let go. On the server store every connection the program
// opens logs in with them once a login has passed; they are never written anywhere.

#include <QByteArray>
#include <QString>

#include <memory>

class OperatorCredentials {
  public:
    // Copies the password into memory of its own, locked so that it is never swapped out; the
    // temporary UTF-8 copy made on the way is wiped.
    OperatorCredentials(const QString &role, const QString &password);
    ~OperatorCredentials();
    OperatorCredentials(const OperatorCredentials &) = delete;
    OperatorCredentials &operator=(const OperatorCredentials &) = delete;

    const QByteArray &role() const { return role_; }
    // The password, NUL-terminated, in the locked memory; valid while this object lives.
    const char *password() const { return secret_; }
    qsizetype passwordSize() const { return size_; }

  private:
    QByteArray role_;
    char *secret_ = nullptr;
    qsizetype size_ = 0;
};

// The credentials of the last login that passed, or null (the file store, or no login yet).
// Setting new ones wipes the old; the program's end wipes them too.
std::shared_ptr<const OperatorCredentials> CurrentOperatorCredentials();
void SetCurrentOperatorCredentials(std::shared_ptr<const OperatorCredentials> credentials);
