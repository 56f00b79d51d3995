/*
 * Turns a target line into a FetchTarget, adds accounts to the targets, and asks one target at a
 * time for the record of one ISBN. The targets and their links share an index: the target says
 * where and how to ask, its Link holds the open connection, the count of failures in a row and the
 * reason the target was given up. ask() opens the connection when there is none, searches, and
 * turns the outcome into a TargetAnswer. ParseFetchTarget comes first, because ReadTargetAccounts
 * matches its lines against the key made there, and RecordFetcher takes the finished list.
 */
#include "transfer/RecordFetcher.h"

#include "platform/Platform.h"
#include "transfer/HandedInFile.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

#include <yaz/zoom.h>

namespace {

// Host names and addresses only: the text goes to ZOOM, which reads more into it ("unix:", a
// comma's options) than a catalogue's address needs.
const QString kHost = QStringLiteral(R"((?:[A-Za-z0-9](?:[A-Za-z0-9.\-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\]))");

// Names are matched as written, values without regard to case. A repeated option overwrites the
// earlier one, and an empty value is refused like an unknown one. On false the target may already
// hold the options before the bad one, so the caller has to drop it.
bool TakeOptions(const QString &query, FetchTarget &target, QString &why) {
    if (query.isEmpty())
        return true;
    const QUrlQuery items(query);
    for (const auto &[name, value] : items.queryItems(QUrl::FullyDecoded)) {
        const QString lower = value.toLower();
        if (name == u"syntax") {
            if (lower == u"unimarc" || lower == u"cnmarc")
                target.syntax = QStringLiteral("unimarc");
            else if (lower == u"usmarc" || lower == u"marc21")
                target.syntax = QStringLiteral("usmarc");
            else {
                why = QStringLiteral("syntax 只能是 unimarc 或 usmarc，不是“%1”。").arg(value);
                return false;
            }
        } else if (name == u"charset") {
            if (lower == u"utf-8" || lower == u"utf8")
                target.charset = MarcCharset::Utf8;
            else if (lower == u"gbk" || lower == u"gb2312" || lower == u"gb18030")
                target.charset = MarcCharset::Gb18030;
            else if (lower == u"marc-8" || lower == u"marc8")
                target.charset = MarcCharset::Marc8;
            else {
                why = QStringLiteral("charset 只能是 utf-8、gbk、gb18030 或 marc-8，不是“%1”。").arg(value);
                return false;
            }
        } else if (name == u"timeout") {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            // Both ends are allowed: 1 and 300 pass, 0, 301 and "10s" do not.
            if (!ok || seconds < 1 || seconds > 300) {
                why = QStringLiteral("timeout 是 1 到 300 秒，不是“%1”。").arg(value);
                return false;
            }
            target.timeoutSeconds = seconds;
        } else {
            why = QStringLiteral("不认识选项“%1”（可以用 syntax、charset、timeout）。").arg(name);
            return false;
        }
    }
    return true;
}

// The patterns let one to five digits through, so 0 and 65536 to 99999 still have to be refused
// here.
bool ValidPort(const QString &text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

QString Said(const char *text) {
    return text && *text ? QString::fromUtf8(text) : QString();
}

}  // namespace

// For "z3950:HOST:210/DB?timeout=20" the host becomes "tcp:HOST:210/DB", the key
// "z3950:HOST:210/DB" and the query "timeout=20". Both patterns are anchored at each end, so stray
// text before or after makes the line fit neither. `why` is set on the paths that return nothing.
std::optional<FetchTarget> ParseFetchTarget(const QString &text, QString &why) {
    static const QRegularExpression z3950(
        QStringLiteral(R"(^z3950:(%1):([0-9]{1,5})/([A-Za-z0-9_.\-]+)(?:\?(.*))?$)").arg(kHost));
    static const QRegularExpression sru(
        QStringLiteral(R"(^sru:(https?)://(%1):([0-9]{1,5})(/[A-Za-z0-9_.~/\-]*)?(?:\?(.*))?$)").arg(kHost));
    FetchTarget target;
    target.text = text;
    QString query;
    if (const QRegularExpressionMatch m = z3950.match(text); m.hasMatch()) {
        if (!ValidPort(m.captured(2))) {
            why = QStringLiteral("端口“%1”不对。").arg(m.captured(2));
            return std::nullopt;
        }
        target.protocol = FetchTarget::Protocol::Z3950;
        target.host = QStringLiteral("tcp:%1:%2/%3").arg(m.captured(1), m.captured(2), m.captured(3));
        target.key = text.section(u'?', 0, 0);
        query = m.captured(4);
    } else if (const QRegularExpressionMatch s = sru.match(text); s.hasMatch()) {
        if (!ValidPort(s.captured(3))) {
            why = QStringLiteral("端口“%1”不对。").arg(s.captured(3));
            return std::nullopt;
        }
        target.protocol = FetchTarget::Protocol::Sru;
        // The path may be left out; its capture is then empty and the address ends at the port.
        target.host =
            QStringLiteral("%1://%2:%3%4").arg(s.captured(1), s.captured(2), s.captured(3), s.captured(4));
        target.key = text.section(u'?', 0, 0);
        query = s.captured(5);
    } else {
        why =
            QStringLiteral("目标“%1”的写法不对：要写成 z3950:主机:端口/数据库 或 sru:http://主机:端口/路径。")
                .arg(text);
        return std::nullopt;
    }
    if (!TakeOptions(query, target, why)) {
        // TakeOptions has left its own reason in `why`; it is wrapped here with the target it
        // belongs to. Both values go into one arg() call, so a "%1" or "%2" inside the operator's
        // text is not filled in again.
        why = QStringLiteral("目标“%1”：%2").arg(text, why);
        return std::nullopt;
    }
    return target;
}

// Accounts are filled in as the lines are read: when a malformed line ends the reading with false,
// the lines before it have already reached their targets. A line whose target is not in the list
// is passed over without a word.
bool ReadTargetAccounts(const QString &path, std::vector<FetchTarget> &targets, QString &why) {
    const QString shown = QDir::toNativeSeparators(path);
    try {
        QFile file;
        OpenHandedInFile(file, path);
        // A password others may read has been given away already.
        if (platform::ReadableByOthers(path)) {
            why = QStringLiteral("帐号文件 %1 别的用户也能读取，没有使用它；请只让自己能读（chmod 600）。")
                      .arg(shown);
            return false;
        }
        int line = 0;
        for (const QByteArray &bytes : file.readAll().split('\n')) {
            ++line;
            // Trimming also takes off the carriage return of a Windows line end, which would
            // otherwise become part of the password.
            const QString text = QString::fromUtf8(bytes).trimmed();
            if (text.isEmpty() || text.startsWith(u'#'))
                continue;
            // The password is the rest of the line, blanks inside it kept.
            static const QRegularExpression fields(QStringLiteral(R"(^(\S+)\s+(\S+)\s+(.+)$)"));
            const QRegularExpressionMatch m = fields.match(text);
            if (!m.hasMatch()) {
                why = QStringLiteral("帐号文件 %1 第 %2 行要写成“目标 用户名 密码”。").arg(shown).arg(line);
                return false;
            }
            // The loop does not stop at the first match, since the same key may stand in the list
            // twice with different options. When two lines name one target, the later one wins.
            for (FetchTarget &target : targets) {
                if (target.key == m.captured(1)) {
                    target.user = m.captured(2);
                    target.password = m.captured(3);
                }
            }
        }
        return true;
    } catch (const TransferError &e) {
        why = e.message();
        return false;
    }
}

// An ISBN-10 passes when its digits, weighted 10 down to 1, add up to a multiple of 11: 080442957X
// gives 209, which is 19 times 11. An ISBN-13 is weighted 1, 3, 1, 3 and so on and must reach a
// multiple of 10: 9780306406157 gives 100. A character other than a digit, X, hyphen or blank
// makes the result empty.
QString IsbnDigits(const QString &text) {
    QString digits;
    for (const QChar c : text) {
        if (c == u'-' || c == u' ')
            continue;
        if ((c >= u'0' && c <= u'9') || c == u'X' || c == u'x')
            digits += c.toUpper();
        else
            return {};
    }
    auto value = [](QChar c) { return c == u'X' ? 10 : c.unicode() - u'0'; };
    if (digits.size() == 10) {
        int sum = 0;
        for (int i = 0; i < 10; ++i) {
            // X counts as ten and may stand only as the check letter, the last of the ten.
            if (digits[i] == u'X' && i != 9)
                return {};
            sum += (10 - i) * value(digits[i]);
        }
        return sum % 11 == 0 ? digits : QString();
    }
    if (digits.size() == 13 && !digits.contains(u'X') &&
        (digits.startsWith(QStringLiteral("978")) || digits.startsWith(QStringLiteral("979")))) {
        int sum = 0;
        for (int i = 0; i < 13; ++i)
            sum += (i % 2 == 0 ? 1 : 3) * value(digits[i]);
        return sum % 10 == 0 ? digits : QString();
    }
    return {};
}

// Owns the ZOOM connection. close() may be called again and again because it clears the pointer,
// and a null connection is what tells ask() to open a new one.
struct RecordFetcher::Link {
    ZOOM_connection connection = nullptr;
    QString down;  // why the target is not asked any more
    int failuresInARow = 0;

    ~Link() { close(); }
    void close() {
        if (connection)
            ZOOM_connection_destroy(connection);
        connection = nullptr;
    }
};

// One Link for each target, at the same index. They are held by pointer, so a growing vector moves
// the pointers and never copies a Link, whose copy would destroy the same connection twice.
RecordFetcher::RecordFetcher(std::vector<FetchTarget> targets) : targets_(std::move(targets)) {
    for (std::size_t i = 0; i < targets_.size(); ++i)
        links_.push_back(std::make_unique<Link>());
}

// Defined here because destroying the links needs the whole Link type, which the header only
// declares.
RecordFetcher::~RecordFetcher() = default;

namespace {

// A slow or silent target is given up after this many time-outs in a row: a list of hundreds
// would otherwise wait its time-out for every ISBN.
constexpr int kFailuresBeforeGivingUp = 3;

struct ResultSet {
    ZOOM_resultset handle = nullptr;
    ~ResultSet() {
        if (handle)
            ZOOM_resultset_destroy(handle);
    }
};

struct Query {
    ZOOM_query handle = ZOOM_query_create();
    ~Query() { ZOOM_query_destroy(handle); }
};

}  // namespace

// A target that was given up answers at once with the stored reason, without touching the network.
// `index` must be below the number of targets; it is not checked.
TargetAnswer RecordFetcher::ask(std::size_t index, const QString &isbn) {
    const FetchTarget &target = targets_[index];
    Link &link = *links_[index];
    if (!link.down.isEmpty())
        return {TargetAnswer::Kind::Failure, {}, link.down};

    // What went wrong on the connection: a server's own diagnostic keeps it; anything else
    // drops it, and the next question opens a new one.
    auto failure = [&](bool connecting) -> TargetAnswer {
        const char *message = nullptr, *addinfo = nullptr, *diagset = nullptr;
        // The message pointers belong to the connection, so their text is copied into strings
        // before link.close() below destroys it.
        int code = ZOOM_connection_error_x(link.connection, &message, &addinfo, &diagset);
        const QString detail = Said(addinfo);
        const QString said = Said(message) + (detail.isEmpty() ? QString() : QStringLiteral("：") + detail);
        // ZOOM reports its own faults, such as a time-out, under the set named "ZOOM"; another set
        // means that the server itself spoke.
        const bool fromServer = diagset && qstrcmp(diagset, "ZOOM") != 0;
        // Whatever the server says to the login refuses it (a wrong account, say).
        if (connecting && fromServer)
            code = ZOOM_ERROR_INIT;
        else if (fromServer) {
            // A diagnostic is still an answer, so the row of failures is broken and the connection
            // stays open for the next ISBN.
            link.failuresInARow = 0;
            return {TargetAnswer::Kind::Diagnostic,
                    {},
                    QStringLiteral("服务器回答：%1（%2 %3）").arg(said, Said(diagset)).arg(code)};
        }
        link.close();
        QString text;
        switch (code) {
            case ZOOM_ERROR_CONNECT:
                text = QStringLiteral("连接不上");
                // An unreachable target or a refused login is given up at the first failure; the
                // other faults have to be repeated before that happens.
                link.down = text;
                break;
            case ZOOM_ERROR_INIT:
                text = QStringLiteral("服务器拒绝了连接（%1）").arg(said);
                link.down = text;
                break;
            case ZOOM_ERROR_TIMEOUT:
                text = QStringLiteral("%1 秒内没有回答").arg(target.timeoutSeconds);
                break;
            case ZOOM_ERROR_CONNECTION_LOST:
                text = QStringLiteral("回答到一半连接断了");
                break;
            default:
                text = QStringLiteral("出错了（%1）").arg(said);
                break;
        }
        // Two time-outs, an answer and two more time-outs leave the count at 2, since an answer
        // sets it back to 0; a third in a row gives the target up. This call still returns its own
        // reason, and later ones return the one in `down`.
        if (link.down.isEmpty() && ++link.failuresInARow >= kFailuresBeforeGivingUp)
            link.down = QStringLiteral("连续 %1 次没有回答，不再询问").arg(link.failuresInARow);
        return {TargetAnswer::Kind::Failure, {}, text};
    };

    if (!link.connection) {
        ZOOM_options options = ZOOM_options_create();
        // ZOOM copies option values, so the temporary byte arrays may go at the end of each
        // statement. The options have to be set before the connection is created from them.
        ZOOM_options_set(options, "timeout", QByteArray::number(target.timeoutSeconds).constData());
        // The first record comes with the answer to the search: one round trip an ISBN.
        ZOOM_options_set(options, "count", "1");
        ZOOM_options_set(options, "implementationName", "library-admin");
        if (!target.syntax.isEmpty())
            ZOOM_options_set(options, "preferredRecordSyntax", target.syntax.toLatin1().constData());
        if (target.protocol == FetchTarget::Protocol::Sru)
            ZOOM_options_set(options, "sru", "get");
        if (!target.user.isEmpty()) {
            ZOOM_options_set(options, "user", target.user.toUtf8().constData());
            ZOOM_options_set(options, "password", target.password.toUtf8().constData());
        }
        link.connection = ZOOM_connection_create(options);
        ZOOM_options_destroy(options);
        ZOOM_connection_connect(link.connection, target.host.toUtf8().constData(), 0);
        if (ZOOM_connection_errcode(link.connection) != ZOOM_ERROR_NONE)
            return failure(true);
    }

    Query query;
    // The ISBN is digits and a check letter only, so it cannot change the query's meaning.
    const QByteArray term = IsbnDigits(isbn).toLatin1();
    if (term.isEmpty())
        return {TargetAnswer::Kind::Failure, {}, QStringLiteral("不是有效的 ISBN")};
    // SRU is asked in CQL and Z39.50 in prefix notation: for 080442957X the queries are
    // "bath.isbn=080442957X" and "@attr 1=7 080442957X".
    if (target.protocol == FetchTarget::Protocol::Sru)
        ZOOM_query_cql(query.handle, QByteArray("bath.isbn=" + term).constData());
    else
        ZOOM_query_prefix(query.handle, QByteArray("@attr 1=7 " + term).constData());
    ResultSet results;
    results.handle = ZOOM_connection_search(link.connection, query.handle);
    // Errors are kept on the connection, not in the returned handle, so this has to be looked at
    // before the result set is used.
    if (ZOOM_connection_errcode(link.connection) != ZOOM_ERROR_NONE)
        return failure(false);
    if (ZOOM_resultset_size(results.handle) == 0) {
        link.failuresInARow = 0;
        return {TargetAnswer::Kind::NotFound, {}, {}};
    }
    // Fetching the record may go back to the server when it did not come with the search, so the
    // connection is checked for an error once more.
    ZOOM_record record = ZOOM_resultset_record(results.handle, 0);
    if (ZOOM_connection_errcode(link.connection) != ZOOM_ERROR_NONE)
        return failure(false);
    link.failuresInARow = 0;
    if (!record)
        return {TargetAnswer::Kind::Failure, {}, QStringLiteral("没有送来记录")};
    const char *message = nullptr, *addinfo = nullptr, *diagset = nullptr;
    // The search can succeed while the server sends a diagnostic in the record's place; that
    // concerns this one record, so the connection is kept.
    if (ZOOM_record_error(record, &message, &addinfo, &diagset) != 0)
        return {TargetAnswer::Kind::Diagnostic,
                {},
                QStringLiteral("服务器回答：%1")
                    .arg(Said(message) + (addinfo ? u' ' + Said(addinfo) : QString()))};
    int length = 0;
    const char *bytes = ZOOM_record_get(record, "raw", &length);
    if (!bytes || length <= 0)
        return {TargetAnswer::Kind::Failure, {}, QStringLiteral("送来的记录是空的")};
    // The bytes belong to the result set, which is destroyed on return; QByteArray takes a copy
    // first.
    return {TargetAnswer::Kind::Record, QByteArray(bytes, length), {}};
}
