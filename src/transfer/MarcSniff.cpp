#include "transfer/MarcSniff.h"

#include <algorithm>

qsizetype SkipBlanks(const QByteArray &bytes, qsizetype at) {
    while (at < bytes.size() &&
           (bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ' || bytes[at] == '\0'))
        ++at;
    return at;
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
    const qsizetype at = SkipBlanks(bytes, 0);
    const char *p = bytes.constData() + at;
    const qsizetype size = bytes.size() - at;
    if (LooksLikeLeader(p, size) || LooksLikeMarcXml(bytes))
        return true;
    // A first record damaged in its leader: five digits of length, and the format's own marks.
    const QByteArray head = bytes.mid(at, 4096);
    return size >= 24 && std::all_of(p, p + 5, [](char c) { return c >= '0' && c <= '9'; }) &&
           head.contains('\x1E') && head.contains('\x1F');
}
