#pragma once
// Stands in for the message box: keeps every message and answers questions from a script.
// A fatal report ends nothing: it is counted, and ProgramEnded is thrown out of the handler.

#include "notices/ShowMessage.h"

#include <QList>
#include <QStringList>

struct ProgramEnded {};

class MessageRecorder : public MessagePresenter {
  public:
    MessageRecorder();
    ~MessageRecorder() override;

    // Answers for the coming Yes/No and Yes/No/Cancel boxes, in order. Ok boxes answer Ok.
    void answer(std::initializer_list<MessageAnswer> answers);
    MessageAnswer present(const Message &message) override;

    QList<Message> messages;
    // Questions that came without a scripted answer, and scripted answers never used.
    QStringList problems() const;
    // How often a fatal report tried to end the program.
    int programEnds() const;

    // Called while a box is "open" (before it answers), e.g. to change the file meanwhile.
    std::function<void(const Message &)> onShow;

    void clear();

  private:
    QList<MessageAnswer> script_;
    QStringList problems_;
    MessagePresenter *previous_;
    ProgramTerminator previousTerminator_;
};

// Compact comparisons in tests: the last message's fields.
QString Describe(const Message &m);
