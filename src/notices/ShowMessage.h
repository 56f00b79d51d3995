#pragma once
// Every answer the system gives the operator goes through ShowMessage. The real message box lives
// in the GUI library; tests put a recorder in its place.

#include <QString>

#include <optional>

class DbError;

enum class MessageIcon { None = 0, Stop = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class MessageButtons { Ok = 0, YesNoCancel = 3, YesNo = 4 };
enum class MessageAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

inline const QString ProgramTitle = QStringLiteral("图书管理系统");
// The line break inside a prompt.
inline const QString CrLf = QStringLiteral("\r\n");

struct Message {
    QString prompt;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    QString title;  // ProgramTitle when none was given
};

// Shows one modal box and waits for its answer.
class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;
    virtual MessageAnswer present(const Message &message) = 0;
};

// Installs the presenter every message goes to; returns the one it replaces.
MessagePresenter *SetMessagePresenter(MessagePresenter *presenter);

MessageAnswer ShowMessage(const QString &prompt, MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok,
                          const std::optional<QString> &title = std::nullopt);

// The five failure reports.
void GeneralFailureNotice(const QString &description);
void GeneralFailureNotice(const DbError &failure);
void SortFailureNotice(const QString &description);
void SortFailureNotice(const DbError &failure);
void DatabaseFailureNotice(const QString &description, int number);
void DatabaseFailureNotice(const DbError &failure);
void BareErrorNotice(const QString &description);
void BareErrorNotice(const DbError &failure);
// Shows the number and the description, then ends the program at once: it never returns, so no
// handler can carry on after it.
[[noreturn]] void FatalFailureReport(int number, const QString &description);
[[noreturn]] void FatalFailureReport(const DbError &failure);

// What ends the program after a fatal report. It must not return: the program's own ends the
// process; a test's records the end and throws, which leaves the handler all the same.
using ProgramTerminator = void (*)(int exitCode);
ProgramTerminator SetProgramTerminator(ProgramTerminator terminator);
