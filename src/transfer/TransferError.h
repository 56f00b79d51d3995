#pragma once
// A file that cannot be read (or written) at all.

#include <QString>

#include <stdexcept>

// The message is for the operator.
class TransferError : public std::runtime_error {
  public:
    explicit TransferError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

  private:
    QString message_;
};
