/*
 * Splits UTF-8 XML from a device into start, end and text tokens, one for each successful readNext
 * call, while holding a sliding window of the input in memory. The scanning code works with
 * offsets from at_, the first unread byte, because a refill may move or reallocate the buffer.
 * Names and attribute values stay views into reader-owned storage, and values are decoded on
 * request, so they must be used before the reader moves on. A stack of open names checks nesting.
 * The first failure is recorded and ends the reading, so a caller has to look at the error once
 * its loop stops.
 */
#include "transfer/SheetXmlReader.h"

#include <QStringDecoder>

#include <cstring>

namespace {

// The unit in which the device is read: 1,048,576 bytes for each pass of fill().
constexpr qsizetype kPiece = qsizetype(1) << 20;
// A tag longer than this is no part of a worksheet.
constexpr qsizetype kLongestTag = qsizetype(1) << 20;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Drops a namespace prefix: "x:row" gives "row", and a name without a colon comes back whole. The
// result shares the caller's bytes.
QByteArrayView LocalName(QByteArrayView qualified) {
    const void *colon = std::memchr(qualified.data(), ':', std::size_t(qualified.size()));
    return colon ? qualified.sliced(static_cast<const char *>(colon) - qualified.data() + 1) : qualified;
}

// Into the array's own storage: the same few names go by millions of times.
void Assign(QByteArray &to, QByteArrayView from) {
    to.resize(from.size());
    if (!from.isEmpty())
        std::memcpy(to.data(), from.data(), std::size_t(from.size()));
}

}  // namespace

// Decides from the first bytes whether this reader can take the input. UTF-16 byte order marks are
// refused, and so is a declaration naming another encoding, such as encoding="GBK". A missing
// declaration, or one without an encoding, counts as UTF-8, the XML default.
bool SheetXmlReader::CanRead(const QByteArray &start) {
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF"))
        return false;
    if (!start.startsWith("<?xml"))
        return true;
    const qsizetype end = start.indexOf("?>");
    // Lowered so that "UTF-8" matches too. If the closing "?>" lies beyond the given bytes, all of
    // them are searched.
    const QByteArray declaration = start.left(end < 0 ? start.size() : end).toLower();
    const qsizetype encoding = declaration.indexOf("encoding");
    return encoding < 0 || declaration.indexOf("utf-8", encoding) > 0;
}

// Looks up a local name, so "id" also finds "r:id", and the first match in tag order wins. A null
// view means the attribute is absent or its value could not be decoded; the latter also stops the
// reader through fail().
QStringView SheetXmlReader::Attributes::value(QLatin1StringView name) const {
    for (std::size_t i = 0; i < count_; ++i) {
        if (list_[i].name == QByteArrayView(name.data(), name.size())) {
            // Each attribute decodes into its own slot, so asking for a second one leaves the
            // first view intact.
            if (!reader_->decode(list_[i].raw.data(), list_[i].raw.size(), decoded_[i]))
                return {};
            return decoded_[i];
        }
    }
    return {};
}

// Makes at least `bytes` unread bytes available, or returns false when the device ends first. It
// may shift the buffer and reset at_, so pointers into the buffer must be taken again after a
// call; offsets from at_ stay right.
bool SheetXmlReader::fill(qsizetype bytes) {
    while (buffer_.size() - at_ < bytes && !deviceDone_) {
        // Consumed bytes are dropped before reading more, which keeps the buffer near the size of
        // the token in progress rather than that of the whole file.
        if (at_ > 0) {
            buffer_.remove(0, at_);
            at_ = 0;
        }
        const qsizetype had = buffer_.size();
        buffer_.resize(had + kPiece);
        const qint64 n = device_->read(buffer_.data() + had, kPiece);
        buffer_.resize(had + (n > 0 ? qsizetype(n) : 0));
        // A read error is treated like the end of the data; an element still open then makes
        // readNext() fail.
        deviceDone_ = n <= 0;
    }
    return buffer_.size() - at_ >= bytes;
}

// Offsets are counted from at_, which a refill may move.
qsizetype SheetXmlReader::find(char c, qsizetype from) {
    for (;;) {
        const char *start = buffer_.constData() + at_ + from;
        const qsizetype left = buffer_.size() - at_ - from;
        if (left > 0) {
            if (const void *hit = std::memchr(start, c, std::size_t(left)))
                return from + (static_cast<const char *>(hit) - start);
            from += left;
        }
        // Everything held has been searched, so one more byte is requested. The search gives up
        // with -1 at the end of the data or once it has passed 64 MiB.
        if (from > kLongestTag * 64 || !fill(from + 1))
            return -1;
    }
}

// Tries each occurrence of the first character in turn. For "]]>" in "]]]>", offset 0 fails and
// offset 1 matches.
qsizetype SheetXmlReader::find(const char *text, qsizetype from) {
    const qsizetype length = qsizetype(std::strlen(text));
    for (qsizetype at = find(text[0], from); at >= 0; at = find(text[0], at + 1)) {
        // The candidate may sit at the edge of the buffer, so its remaining characters are brought
        // in before the comparison.
        if (!fill(at + length))
            return -1;
        if (std::memcmp(buffer_.constData() + at_ + at, text, std::size_t(length)) == 0)
            return at;
    }
    return -1;
}

// Keeps the first message, since later ones may merely follow from it. Setting atEnd_ makes
// further readNext() calls return no token and ends the loops built on them.
void SheetXmlReader::fail(const QString &message) {
    if (error_.isEmpty())
        error_ = message;
    atEnd_ = true;
    token_ = Token::None;
}

// Text with its entity and character references replaced.
bool SheetXmlReader::decode(const char *data, qsizetype size, QString &out) {
    out.clear();
    const char *end = data + size;
    const char *plain = data;
    // Converts the bytes from `plain` up to `upTo`. It does not move `plain`; the loop below does
    // that after each reference.
    auto flush = [&](const char *upTo) {
        if (upTo > plain) {
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            out += decoder.decode(QByteArrayView(plain, upTo - plain));
            if (decoder.hasError())
                return false;
        }
        return true;
    };
    // Most cells hold no reference: one conversion.
    const char *amp = static_cast<const char *>(std::memchr(data, '&', std::size_t(size)));
    if (!amp) {
        // Pure ASCII is widened byte by byte without a decoder. The first byte of 0x80 or above
        // sends the whole text through the UTF-8 decoder instead.
        for (const char *p = data; p < end; ++p) {
            if (uchar(*p) >= 0x80) {
                if (!flush(end)) {
                    fail(QStringLiteral("有不是 UTF-8 的字节"));
                    return false;
                }
                return true;
            }
        }
        out.resize(size);
        char16_t *to = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < size; ++i)
            to[i] = char16_t(uchar(data[i]));
        return true;
    }
    for (const char *p = amp; p < end;) {
        if (*p != '&') {
            ++p;
            continue;
        }
        if (!flush(p)) {
            fail(QStringLiteral("有不是 UTF-8 的字节"));
            return false;
        }
        const char *semicolon = static_cast<const char *>(std::memchr(p, ';', std::size_t(end - p)));
        // At most 11 characters may stand between "&" and ";", which leaves room for "&#x10FFFF;"
        // and rejects a stray ampersand with a distant semicolon.
        if (!semicolon || semicolon - p > 12) {
            fail(QStringLiteral("“&”后面不是实体"));
            return false;
        }
        const QByteArrayView entity(p + 1, semicolon - p - 1);
        if (entity == "amp")
            out += u'&';
        else if (entity == "lt")
            out += u'<';
        else if (entity == "gt")
            out += u'>';
        else if (entity == "quot")
            out += u'"';
        else if (entity == "apos")
            out += u'\'';
        else if (entity.startsWith('#')) {
            bool ok = false;
            const uint code = entity.startsWith("#x") ? entity.sliced(2).toByteArray().toUInt(&ok, 16)
                                                      : entity.sliced(1).toByteArray().toUInt(&ok, 10);
            // Zero, surrogates and values beyond Unicode's last code point are refused, as they
            // stand for no character that XML allows.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                fail(QStringLiteral("字符引用不对"));
                return false;
            }
            const char32_t c = code;
            // A code point above 0xFFFF becomes two UTF-16 units: "&#x1F600;" adds a surrogate
            // pair.
            out += QString::fromUcs4(&c, 1);
        } else {
            fail(QStringLiteral("未知的实体 &%1;").arg(QString::fromLatin1(entity)));
            return false;
        }
        // Scanning resumes behind the reference, so its replacement is not expanded again:
        // "&amp;lt;" yields the text "&lt;".
        p = semicolon + 1;
        plain = p;
    }
    if (!flush(end)) {
        fail(QStringLiteral("有不是 UTF-8 的字节"));
        return false;
    }
    return true;
}

void SheetXmlReader::setName(QByteArrayView qualified) {
    const QByteArrayView local = LocalName(qualified);
    // A repeated name needs no copy, and name_ already views these bytes. After a change the view
    // is rebuilt, because the assignment may have reallocated them.
    if (local == nameBytes_)
        return;
    Assign(nameBytes_, local);
    name_ = QLatin1StringView(local);
}

// The start tag from at_ ('<') to `end` ('>').
bool SheetXmlReader::startTag(qsizetype end) {
    const char *tag = buffer_.constData() + at_ + 1;
    // Counts the characters between "<" and ">". For <c r="A1"/> `end` is 10 and length 9; the
    // final slash then marks an empty element and is cut off, leaving 8.
    qsizetype length = end - 1;
    const bool empty = length > 0 && tag[length - 1] == '/';
    if (empty)
        --length;
    qsizetype i = 0;
    while (i < length && !IsSpace(tag[i]))
        ++i;
    if (i == 0) {
        fail(QStringLiteral("标签没有名字"));
        return false;
    }
    const QByteArrayView qualified(tag, i);
    // With no element open after the root has been seen, another start tag would be a second root.
    if (open_ == 0 && rootSeen_) {
        fail(QStringLiteral("根元素之后还有元素"));
        return false;
    }
    rootSeen_ = true;
    setName(qualified);
    // Only the count is reset: the entries and their strings are reused by the next tag.
    attributes_.count_ = 0;
    attributes_.reader_ = this;
    while (i < length) {
        while (i < length && IsSpace(tag[i]))
            ++i;
        if (i >= length)
            break;
        const qsizetype nameStart = i;
        while (i < length && tag[i] != '=' && !IsSpace(tag[i]))
            ++i;
        const QByteArrayView attributeName(tag + nameStart, i - nameStart);
        while (i < length && IsSpace(tag[i]))
            ++i;
        if (i >= length || tag[i] != '=') {
            fail(QStringLiteral("属性没有值"));
            return false;
        }
        ++i;
        while (i < length && IsSpace(tag[i]))
            ++i;
        if (i >= length || (tag[i] != '"' && tag[i] != '\'')) {
            fail(QStringLiteral("属性的值没有引号"));
            return false;
        }
        const char quote = tag[i++];
        const qsizetype valueStart = i;
        while (i < length && tag[i] != quote) {
            if (tag[i] == '<') {
                fail(QStringLiteral("属性的值里有“<”"));
                return false;
            }
            ++i;
        }
        if (i >= length) {
            fail(QStringLiteral("属性的值没有结束"));
            return false;
        }
        if (attributes_.count_ == attributes_.list_.size())
            attributes_.list_.emplace_back();
        Attributes::Attribute &attribute = attributes_.list_[attributes_.count_++];
        attribute.name = LocalName(attributeName);
        // The raw value still points into the buffer with its references unreplaced, so it is
        // valid until a later read refills the buffer.
        attribute.raw = QByteArrayView(tag + valueStart, i - valueStart);
        ++i;
        // Refuses a="1"b="2", where the next name follows the closing quote directly.
        if (i < length && !IsSpace(tag[i])) {
            fail(QStringLiteral("属性之间没有空白"));
            return false;
        }
    }
    // Room for every value at once: a view handed out stays valid while the others are decoded.
    if (attributes_.decoded_.size() < attributes_.count_)
        attributes_.decoded_.resize(attributes_.count_);
    if (open_ == openNames_.size())
        openNames_.emplace_back();
    // The prefix is kept here, unlike in name_, because the end tag must repeat the name exactly
    // as written.
    Assign(openNames_[open_++], qualified);
    pendingEnd_ = empty;
    token_ = Token::Start;
    return true;
}

void SheetXmlReader::readNext() {
    if (atEnd_) {
        token_ = Token::None;
        return;
    }
    // The second half of an empty element: <v/> gives Start and then End without reading input, so
    // callers need no special case. The name is still that of the start tag.
    if (pendingEnd_) {
        pendingEnd_ = false;
        token_ = Token::End;
        --open_;
        return;
    }
    for (;;) {
        if (!fill(1)) {
            // The data may end only after a root element was seen and closed.
            if (open_ > 0 || !rootSeen_)
                fail(QStringLiteral("文件提前结束"));
            atEnd_ = true;
            token_ = Token::None;
            return;
        }
        const char *here = buffer_.constData() + at_;
        if (*here != '<') {
            const qsizetype lt = find('<', 0);
            // Without a further "<", the rest of the buffer is taken as text; an element left open
            // is then reported by the next call.
            const qsizetype length = lt < 0 ? buffer_.size() - at_ : lt;
            // Outside the root, white space is skipped and any other text is an error.
            if (open_ == 0) {
                for (qsizetype i = 0; i < length; ++i) {
                    if (!IsSpace(buffer_[at_ + i])) {
                        fail(QStringLiteral("元素之外有文字"));
                        return;
                    }
                }
                at_ += length;
                continue;
            }
            // The pointer is taken afresh, since find() may have moved the buffer.
            if (!decode(buffer_.constData() + at_, length, text_))
                return;
            at_ += length;
            token_ = Token::Text;
            return;
        }
        if (!fill(2)) {
            fail(QStringLiteral("文件提前结束"));
            return;
        }
        const char second = buffer_[at_ + 1];
        if (second == '?') {
            const qsizetype end = find("?>", 2);
            if (end < 0) {
                fail(QStringLiteral("处理指令没有结束"));
                return;
            }
            at_ += end + 2;
            continue;
        }
        if (second == '!') {
            // Nine bytes are the length of "<![CDATA[". The result is not checked, because fewer
            // may remain near the end; the view below is cut to what is there.
            fill(9);
            const QByteArrayView start(buffer_.constData() + at_,
                                       std::min<qsizetype>(9, buffer_.size() - at_));
            if (start.startsWith("<!--")) {
                // Starting behind the opening four characters keeps "<!-->" from counting as a
                // complete comment.
                const qsizetype end = find("-->", 4);
                if (end < 0) {
                    fail(QStringLiteral("注释没有结束"));
                    return;
                }
                at_ += end + 3;
                continue;
            }
            if (start == "<![CDATA[" && open_ > 0) {
                const qsizetype end = find("]]>", 9);
                if (end < 0) {
                    fail(QStringLiteral("CDATA 没有结束"));
                    return;
                }
                QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
                // Converted without decode(), since "&" has no special meaning inside CDATA.
                text_ = decoder.decode(QByteArrayView(buffer_.constData() + at_ + 9, end - 9));
                if (decoder.hasError()) {
                    fail(QStringLiteral("有不是 UTF-8 的字节"));
                    return;
                }
                at_ += end + 3;
                token_ = Token::Text;
                return;
            }
            // A document type declaration could define entities: a worksheet has none.
            fail(QStringLiteral("工作表里不能有文档类型声明"));
            return;
        }
        // A tag: up to its '>' outside quotes.
        qsizetype end = 1;
        char quote = 0;
        // `end` and `quote` carry over between refills, so a tag split across two pieces is
        // scanned once. Tracking quotes lets a value contain ">", as in <f a="x>y">.
        for (bool found = false; !found;) {
            if (!fill(end + 1) || end > kLongestTag) {
                fail(QStringLiteral("标签没有结束"));
                return;
            }
            const char *data = buffer_.constData() + at_;
            const qsizetype available = buffer_.size() - at_;
            for (; end < available; ++end) {
                const char c = data[end];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    found = true;
                    break;
                }
            }
        }
        if (second == '/') {
            QByteArrayView qualified(buffer_.constData() + at_ + 2, end - 2);
            // White space before the ">" is allowed, as in "</row >".
            while (!qualified.isEmpty() && IsSpace(qualified.back()))
                qualified.chop(1);
            if (open_ == 0 || openNames_[open_ - 1] != qualified) {
                fail(QStringLiteral("结束标签 </%1> 与开始标签不配").arg(QString::fromUtf8(qualified)));
                return;
            }
            setName(qualified);
            --open_;
            at_ += end + 1;
            token_ = Token::End;
            return;
        }
        const bool started = startTag(end);
        // Moving at_ leaves the bytes in place, so the attribute views remain usable until the
        // next refill discards them.
        at_ += end + 1;
        if (!started)
            return;
        return;
    }
}

// Joins the text up to the matching end tag and leaves the reader on that End token. Comments and
// CDATA split text into several tokens, so <v>1<!--x-->2</v> arrives in two parts and gives "12".
// Off a start tag it returns an empty string and reads nothing; after an error it returns what was
// gathered so far.
QString SheetXmlReader::readElementText(QXmlStreamReader::ReadElementTextBehaviour behaviour) {
    QString text;
    if (!isStartElement())
        return text;
    int depth = 1;
    while (!atEnd_) {
        readNext();
        if (token_ == Token::Text) {
            text += text_;
        } else if (token_ == Token::Start) {
            // Every behaviour other than IncludeChildElements treats a child element as an error,
            // SkipChildElements included.
            if (behaviour != QXmlStreamReader::IncludeChildElements) {
                fail(QStringLiteral("文字里夹着元素"));
                return text;
            }
            ++depth;
        } else if (token_ == Token::End && --depth == 0) {
            return text;
        }
    }
    return text;
}

// Expects to be called on a Start token, which the initial depth of 1 stands for, and stops on the
// matching End. The skipped content is still parsed, so malformed markup or bad bytes inside it
// still fail.
void SheetXmlReader::skipCurrentElement() {
    int depth = 1;
    while (!atEnd_ && depth > 0) {
        readNext();
        if (token_ == Token::Start)
            ++depth;
        else if (token_ == Token::End)
            --depth;
    }
}
