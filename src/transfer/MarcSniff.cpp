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

QString DirectoryFault(const char *p, qsizetype size) {
    auto digitsAt = [&](qsizetype from, int count, int &value) {
        value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
            value = value * 10 + (p[i] - '0');
        }
        return true;
    };
    // The entry map (leader 20-21): how many digits give a field's length and its start.
    const int lengthDigits = p[20] >= '1' && p[20] <= '9' ? p[20] - '0' : 4;
    const int startDigits = p[21] >= '1' && p[21] <= '9' ? p[21] - '0' : 5;
    const int entrySize = 3 + lengthDigits + startDigits;
    const qsizetype end = size > 0 && p[size - 1] == '\x1D' ? size - 1 : size;
    int base = 0;
    digitsAt(12, 5, base);
    const QString damaged = QStringLiteral("目录已损坏：");
    if (base < 25 || base > end || p[base - 1] != '\x1E')
        return damaged +
               QStringLiteral(
                   "头标说数据从第 %1 字节起，目录却没有在那里结束（前面不是字段结束符 0x1E），读不出来。")
                   .arg(base);
    if ((base - 1 - 24) % entrySize != 0)
        return damaged + QStringLiteral("目录长 %1 字节，不是每项 %2 字节的整数倍，读不出来。")
                             .arg(base - 1 - 24)
                             .arg(entrySize);
    for (qsizetype at = 24; at + entrySize <= base - 1; at += entrySize) {
        // The texts are made only for a fault: every record of a file passes here.
        const auto tag = [&] { return QString::fromLatin1(p + at, 3); };
        int length = 0, start = 0;
        if (!digitsAt(at + 3, lengthDigits, length) || !digitsAt(at + 3 + lengthDigits, startDigits, start))
            return damaged + QStringLiteral("字段 %1 的长度或起始位置不是数字，读不出来。").arg(tag());
        const auto where = [&] {
            return QStringLiteral("字段 %1 在目录里写着从数据的第 %2 字节起、长 %3 字节，")
                .arg(tag())
                .arg(start)
                .arg(length);
        };
        if (length < 1 || qsizetype(base) + start + length > end)
            return damaged + where() +
                   QStringLiteral("超出了记录的数据（只有 %1 字节），读不出来。").arg(end - base);
        if (p[base + start + length - 1] != '\x1E')
            return damaged + where() + QStringLiteral("那里却不是字段的结尾（0x1E），读不出来。");
    }
    return {};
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
