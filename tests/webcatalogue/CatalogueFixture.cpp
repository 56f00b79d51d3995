/*
 * Gives the catalogue tests three ways to reach a catalogue: direct calls to the site object in
 * this process, a child program whose address is read from its output, and raw sockets to
 * loopback. Books are written straight into the library's table, and the pages that come back are
 * reduced by regular expressions to titles or plain text. The socket loops count down to an end
 * fixed at their start, so a server that sends a little at a time cannot stretch the wait.
 */
#include "CatalogueFixture.h"

#include "webcatalogue/FileCatalogueSource.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// The values are bound in the order of the SQL columns, not of the parameters: `stocked` is the
// last parameter but the third value. Binding also lets a title made of markup go in unchanged.
void AddBook(const TestLibrary &lib, const QString &number, const QString &title, const QString &author,
             const QString &isbn, const QString &category, const QString &publisher, const QString &published,
             const QString &stocked) {
    lib.exec(
        u"INSERT INTO book (图书编号, \"ISBN\", 入库时间, 书名, 作者, 出版社, 出版日期, 分类, 状况)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, '在馆')"_s,
        {number, isbn, stocked, title, author, publisher, published, category});
}

// The site asks for the current view through `this` whenever it needs one, so the object must stay
// where it was built. `catalogue_` is declared first and therefore outlives `site_`.
CataloguePages::CataloguePages(const TestLibrary &lib, CatalogueTiming timing)
    : catalogue_(std::make_unique<Catalogue>(
          std::make_unique<FileCatalogueSource>(lib.filePath().toStdString()), timing)),
      site_(std::make_unique<CatalogueSite>([this] { return catalogue_->view(); })) {}

WebResponse CataloguePages::get(const std::string &path,
                                std::vector<std::pair<std::string, std::string>> arguments) const {
    return site_->answer({path, std::move(arguments)});
}

// Port 0 lets the system pick a free port, so the real one has to be read from what the program
// prints. If it exits or stays silent, `url_` stays empty and `port_` 0.
RunningCatalogue::RunningCatalogue(const QString &program, const QStringList &arguments) {
    process_.setProgram(program);
    process_.setArguments(arguments + QStringList{u"--listen"_s, u"127.0.0.1:0"_s});
    process_.start();
    process_.waitForStarted();
    // The slash after the digits keeps a port number that has arrived in part from matching.
    static const QRegularExpression started(u"http://127\\.0\\.0\\.1:(\\d+)/"_s);
    // At most 100 waits of 100 ms, about ten seconds. Output is gathered in `output_` because the
    // address may come in several reads.
    for (int i = 0; i < 100 && url_.isEmpty() && process_.state() == QProcess::Running; ++i) {
        process_.waitForReadyRead(100);
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        const auto m = started.match(output_);
        if (m.hasMatch()) {
            // The match includes the closing slash, so callers append a path without its leading
            // one.
            url_ = m.captured(0);
            port_ = static_cast<quint16>(m.captured(1).toUInt());
        }
    }
}

// Asks the program to end and gives it five seconds; QProcess kills one that is still running when
// `process_` is destroyed.
RunningCatalogue::~RunningCatalogue() {
    process_.terminate();
    process_.waitForFinished(5000);
}

QStringList ListedTitles(const std::string &body) {
    static const QRegularExpression title(u"<li><h3><a href=\"[^\"]*\">(.*?)</a></h3>"_s);
    QStringList titles;
    for (const auto &m : title.globalMatch(QString::fromStdString(body)))
        titles << m.captured(1);
    return titles;
}

// Tags become blanks, not nothing, so that the words of neighbouring elements stay apart. Entities
// are decoded after the tags are gone, or an escaped &lt;b&gt; in a title would be removed as a
// tag.
QString VisibleText(const std::string &body) {
    static const QRegularExpression tags(u"<[^>]*>"_s);
    static const QRegularExpression blanks(u"\\s+"_s);
    QString text = QString::fromStdString(body);
    text.replace(tags, u" "_s);
    text = text.replace(blanks, u" "_s).trimmed();
    // &amp; must come last: &amp;lt; then gives the text &lt; that the visitor reads, where
    // decoding it first would turn it into a bare <.
    return text.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
}

int ConnectTo(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whatever the server still sends is read and dropped, since the end of the stream shows only
// after it. A descriptor of -1 gives false after the full wait, because poll ignores negative
// ones.
bool ClosedWithin(int fd, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return true;
    }
}

// Returns what has arrived when the time runs out, even half an answer. An empty result means a
// failed connection as well as one closed without a word. On a connection the server keeps open
// this lasts the whole `wait`, so requests should ask for Connection: close.
QByteArray Exchange(quint16 port, const QByteArray &request, std::chrono::milliseconds wait) {
    const int fd = ConnectTo(port);
    if (fd < 0)
        return {};
    QByteArray answer;
    // MSG_NOSIGNAL turns a write to a connection the server has closed into an error; without it
    // SIGPIPE would end the test program.
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) >= 0) {
        const auto end = std::chrono::steady_clock::now() + wait;
        char buffer[8192];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
    }
    ::close(fd);
    return answer;
}
