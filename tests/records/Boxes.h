#pragma once
// Message boxes as comparable texts: what the operator saw, in order.

#include "MessageRecorder.h"

#include <QStringList>

inline QString Box(const QString &prompt, MessageIcon icon, MessageButtons buttons = MessageButtons::Ok,
                   const QString &title = ProgramTitle) {
    return Describe(Message{prompt, icon, buttons, title});
}

inline QStringList Boxes(const MessageRecorder &recorder) {
    QStringList out;
    for (const Message &m : recorder.messages)
        out << Describe(m);
    return out;
}

// The store's description inside a GeneralFailureNotice; null when the box is not one.
inline QString GeneralFailureDescription(const Message &m) {
    const QString start = QStringLiteral("我们很抱歉的提示您系统发生了如下错误: ");
    const QString end = QStringLiteral("您所在的修改没有能够完成如有任何问题请与开发人员联系");
    if (m.icon != MessageIcon::Stop || m.buttons != MessageButtons::Ok || m.title != ProgramTitle ||
        !m.prompt.startsWith(start) || !m.prompt.endsWith(end))
        return QString();
    return m.prompt.mid(start.size(), m.prompt.size() - start.size() - end.size());
}
