#pragma once
// A catalogue over a real library file, and a plain HTTP client for what a browser would not send.

#include "TestLibrary.h"
#include "webcatalogue/Catalogue.h"
#include "webcatalogue/CatalogueSite.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

void AddBook(const TestLibrary &lib, const QString &number, const QString &title,
             const QString &author = QStringLiteral("佚名"),
             const QString &isbn = QStringLiteral("978-7-0000-0000-0"), const QString &category = {},
             const QString &publisher = {}, const QString &published = {}, const QString &stocked = {});

// The catalogue of a library file, asked for its pages as the HTTP front would ask.
class CataloguePages {
  public:
    explicit CataloguePages(const TestLibrary &lib, CatalogueTiming timing = {std::chrono::milliseconds(20),
                                                                              std::chrono::milliseconds(20)});
    WebResponse get(const std::string &path,
                    std::vector<std::pair<std::string, std::string>> arguments = {}) const;
    Catalogue &catalogue() { return *catalogue_; }
    CatalogueSite &site() { return *site_; }

  private:
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<CatalogueSite> site_;
};

// A program started with `arguments` and "--listen 127.0.0.1:0" (library-catalogue, or a command
// that starts it), until it says where it listens; stopped when the object goes.
class RunningCatalogue {
  public:
    RunningCatalogue(const QString &program, const QStringList &arguments);
    ~RunningCatalogue();
    RunningCatalogue(const RunningCatalogue &) = delete;
    RunningCatalogue &operator=(const RunningCatalogue &) = delete;
    QString url() const { return url_; }  // empty when it did not start
    quint16 port() const { return port_; }
    qint64 processId() const { return process_.processId(); }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

  private:
    QProcess process_;
    QString output_;
    QString url_;
    quint16 port_ = 0;
};

// The titles of a page's list of books, in their order.
QStringList ListedTitles(const std::string &body);
// The text the visitor reads: the page without its tags, blanks run together.
QString VisibleText(const std::string &body);

// Sends bytes to 127.0.0.1:port and reads until the server closes or `wait` passes.
QByteArray Exchange(quint16 port, const QByteArray &request,
                    std::chrono::milliseconds wait = std::chrono::seconds(5));
// A connected socket to 127.0.0.1:port (-1 on failure); the caller closes it.
int ConnectTo(quint16 port);
// Whether the server has closed the socket (read returns 0 or an error) within `wait`.
bool ClosedWithin(int fd, std::chrono::milliseconds wait);
