/*
 * Puts itself between the program and its message boxes for as long as a recorder lives, so a test
 * can script the answers and read what was shown. The constructor installs the recorder and
 * RecordEnd, and the destructor puts back what it found, so nested recorders must end in reverse
 * order. The count of ends belongs to the file, not to a recorder.
 */
#include "MessageRecorder.h"

namespace {
int gProgramEnds = 0;
void RecordEnd(int) {
    ++gProgramEnds;
    throw ProgramEnded{};
}
}  // namespace

MessageRecorder::MessageRecorder() {
    // A recorder made within another's life restarts the count for both.
    gProgramEnds = 0;
    previous_ = SetMessagePresenter(this);
    previousTerminator_ = SetProgramTerminator(&RecordEnd);
}

MessageRecorder::~MessageRecorder() {
    SetMessagePresenter(previous_);
    SetProgramTerminator(previousTerminator_);
}

void MessageRecorder::answer(std::initializer_list<MessageAnswer> answers) {
    script_.append(QList<MessageAnswer>(answers));
}

MessageAnswer MessageRecorder::present(const Message &message) {
    messages.append(message);
    // Runs before the script is read, so the hook can still add this question's answer.
    if (onShow)
        onShow(message);
    if (message.buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    if (script_.isEmpty()) {
        problems_ << QStringLiteral("unexpected question: ") + message.prompt;
        return message.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
    return script_.takeFirst();
}

QStringList MessageRecorder::problems() const {
    QStringList all = problems_;
    if (!script_.isEmpty())
        all << QStringLiteral("%1 scripted answers not used").arg(script_.size());
    return all;
}

int MessageRecorder::programEnds() const {
    return gProgramEnds;
}

void MessageRecorder::clear() {
    messages.clear();
    script_.clear();
    problems_.clear();
    gProgramEnds = 0;
}

QString Describe(const Message &m) {
    return QStringLiteral("[%1|icon %2|buttons %3|%4]")
        .arg(m.prompt)
        .arg(int(m.icon))
        .arg(int(m.buttons))
        .arg(m.title);
}
