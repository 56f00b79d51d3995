/*
 * Sends each message to the one installed presenter, which is the standard-error one until a
 * program sets its own. The notices wrap a description in fixed sentences and end in ShowMessage;
 * their DbError forms unpack the failure for the text forms, except where the outcome of a change
 * is unknown. A fatal report shows its message and then calls the installed terminator. Presenter
 * and terminator are plain globals without a lock, so they are set before other threads report.
 */
#include "notices/ShowMessage.h"

#include "db/Store.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Without a window system (the admin tool) a message is written to standard error.
class StderrPresenter : public MessagePresenter {
  public:
    MessageAnswer present(const Message &message) override {
        std::fprintf(stderr, "%s: %s\n", message.title.toUtf8().constData(),
                     message.prompt.toUtf8().constData());
        // Nobody can be asked here, so every question is answered Cancel, even a YesNo one: a
        // caller that tests for Yes takes it as a refusal.
        return message.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
};

StderrPresenter gStderrPresenter;
MessagePresenter *gPresenter = &gStderrPresenter;

void EndProgram(int exitCode) {
    // Static objects are destroyed and the C streams flushed, but the callers' local objects are
    // not destroyed.
    std::exit(exitCode);
}

ProgramTerminator gTerminator = &EndProgram;

}  // namespace

MessagePresenter *SetMessagePresenter(MessagePresenter *presenter) {
    MessagePresenter *previous = gPresenter;
    // Null brings the standard-error presenter back, so gPresenter can be used unchecked. The
    // presenter is not owned: whoever installs it keeps it alive while it is installed.
    gPresenter = presenter ? presenter : &gStderrPresenter;
    return previous;
}

MessageAnswer ShowMessage(const QString &prompt, MessageIcon icon, MessageButtons buttons,
                          const std::optional<QString> &title) {
    // Only a missing title becomes ProgramTitle; an empty one that was given stays empty.
    return gPresenter->present(Message{prompt, icon, buttons, title.value_or(ProgramTitle)});
}

void GeneralFailureNotice(const QString &description) {
    ShowMessage(QStringLiteral("我们很抱歉的提示您系统发生了如下错误: ") + description +
                    QStringLiteral("您所在的修改没有能够完成") +
                    QStringLiteral("如有任何问题请与开发人员联系"),
                MessageIcon::Stop, MessageButtons::Ok);
}

void GeneralFailureNotice(const DbError &failure) {
    // A change that may have been saved is not said to have failed.
    if (failure.nativeCode() == StoreErrors::OutcomeUnknown) {
        ShowMessage(QStringLiteral("我们很抱歉的提示您系统发生了如下错误: ") + failure.description() +
                        QStringLiteral("如有任何问题请与开发人员联系"),
                    MessageIcon::Stop, MessageButtons::Ok);
        return;
    }
    GeneralFailureNotice(failure.description());
}

void SortFailureNotice(const QString &description) {
    ShowMessage(QStringLiteral("我们很抱歉的告诉您系统发生如下错误：") + description +
                    QStringLiteral("如有问题请与开发者联系"),
                MessageIcon::Stop, MessageButtons::Ok);
}

void SortFailureNotice(const DbError &failure) {
    SortFailureNotice(failure.description());
}

void DatabaseFailureNotice(const QString &description, int number) {
    // This notice has a title of its own; the others fall back to ProgramTitle.
    ShowMessage(QStringLiteral("很抱歉告诉您： 据库发生如下错误:  ") + description + CrLf +
                    QStringLiteral("错误号码:  ") + QString::number(number) + CrLf +
                    QStringLiteral("请重新启动数据库软件如故障依然发生请与供应商联系"),
                MessageIcon::Stop, MessageButtons::Ok, QStringLiteral("数据库读写错误"));
}

void DatabaseFailureNotice(const DbError &failure) {
    DatabaseFailureNotice(failure.description(), failure.number());
}

void BareErrorNotice(const QString &description) {
    ShowMessage(description, MessageIcon::None, MessageButtons::Ok);
}

void BareErrorNotice(const DbError &failure) {
    BareErrorNotice(failure.description());
}

void FatalFailureReport(int number, const QString &description) {
    // The number is filled in before the description is appended, so a %1 inside the description
    // stays as it is.
    ShowMessage(QStringLiteral("运行时错误 '%1':").arg(number) + CrLf + CrLf + description, MessageIcon::Stop,
                MessageButtons::Ok);
    gTerminator(EXIT_FAILURE);
    std::abort();  // a terminator that returned is a fault of its own
}

void FatalFailureReport(const DbError &failure) {
    FatalFailureReport(failure.number(), failure.description());
}

ProgramTerminator SetProgramTerminator(ProgramTerminator terminator) {
    ProgramTerminator previous = gTerminator;
    // Null puts the program's own ending back, so gTerminator too can be called unchecked.
    gTerminator = terminator ? terminator : &EndProgram;
    return previous;
}
