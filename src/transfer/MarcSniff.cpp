#include "transfer/MarcSniff.h"

#include <algorithm>
#include <cstdlib>

// Between records: line breaks and blanks some tools add, and DOS's end-of-file mark (Ctrl-Z).
qsizetype SkipBlanks(const QByteArray &bytes, qsizetype at) {
    while (at < bytes.size() && (bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ' ||
                                 bytes[at] == '\0' || bytes[at] == '\x1A'))
        ++at;
    return at;
}

// Where the records start: after a UTF-8 mark and blanks.
qsizetype FirstRecordAt(const QByteArray &bytes) {
    return SkipBlanks(bytes, bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0);
}

// The record length the leader gives (its first five digits), or -1.
int LeaderLength(const char *p, qsizetype size) {
    if (size < 5 || !std::all_of(p, p + 5, [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::atoi(QByteArray(p, 5).constData());
}

// A record whose leader's length ends on its terminator.
bool FramedRecordAt(const QByteArray &bytes, qsizetype at) {
    const int length = LeaderLength(bytes.constData() + at, bytes.size() - at);
    return length >= 24 && at + length <= bytes.size() && bytes[at + length - 1] == '\x1D';
}

bool LooksLikeLeader(const char *p, qsizetype size) {
    if (size < 24)
        return false;
    auto digits = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
        }
        return true;
    };
    return digits(0, 5) && digits(12, 5) && p[10] == '2' && p[11] == '2';
}

bool LooksLikeMarcXml(const QByteArray &bytes) {
    const QByteArray head = bytes.left(4096);
    const qsizetype start = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return SkipBlanks(head, start) < head.size() && head[SkipBlanks(head, start)] == '<' &&
           (head.contains("MARC21/slim") || head.contains("<leader") || head.contains(":leader"));
}

bool IsMarcContent(const QByteArray &bytes) {
    const qsizetype at = FirstRecordAt(bytes);
    const char *p = bytes.constData() + at;
    const qsizetype size = bytes.size() - at;
    if (LooksLikeLeader(p, size) || LooksLikeMarcXml(bytes))
        return true;
    // A first record damaged in its leader: a leader of plain ASCII, then the format's own
    // terminators within the length the leader gives (or the start of the file), after at least
    // one directory entry; no sheet's text holds them, and a workbook's bytes start otherwise.
    if (size < 24 || !std::all_of(p, p + 24, [](char c) { return c >= 0x20 && c < 0x7F; }))
        return false;
    const int length = LeaderLength(p, size);
    const QByteArray head = bytes.mid(at, length >= 24 ? std::min(length, 4096) : 4096);
    const qsizetype fieldEnd = head.indexOf('\x1E');
    return fieldEnd >= 36 && (head.contains('\x1F') || head.contains('\x1D'));
}
