// library-catalogue: the library's read-only catalogue for browsers on the school's network.

#include "webcatalogue/Catalogue.h"
#include "webcatalogue/CatalogueSite.h"
#include "webcatalogue/FileCatalogueSource.h"
#include "webcatalogue/HttpFront.h"
#ifdef LIBRARY_WITH_POSTGRESQL
#include "webcatalogue/ServerCatalogueSource.h"
#endif

#include "core/OpenLibrary.h"
#include "db/Errors.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <pthread.h>
#include <csignal>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string &message) {
    std::fprintf(stderr, "library-catalogue: %s\n", message.c_str());
    return 1;
}

}  // namespace

// Chooses the store, connects source, catalogue, site and front in that order, and then sleeps
// until a signal ends the service.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"library-catalogue"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(LIBRARY_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(u"书目查询：图书馆的只读网上书目，供校园网上的浏览器查询。"_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption server(u"server"_s, u"服务器上的图书馆（libpq 的服务名）。"_s, u"SERVICE"_s);
    const QCommandLineOption listen(u"listen"_s, u"监听的地址和端口，默认 127.0.0.1:8080。"_s,
                                    u"ADDRESS:PORT"_s, u"127.0.0.1:8080"_s);
    parser.addOption(server);
    parser.addOption(listen);
    parser.addPositionalArgument(u"DIR"_s,
                                 u"图书馆所在的目录：其中的 libary.mdb，或它的 library.ini 指定的服务器。"_s);
    // Handles --help, --version and unknown options by ending the process itself.
    parser.process(app);
    const QStringList directories = parser.positionalArguments();
    // Equal values mean that both a service and one directory were given, or neither. The second
    // test catches --server with several directories.
    if (parser.isSet(server) == (directories.size() == 1) || directories.size() > 1)
        return Fail("用法：library-catalogue DIR|--server SERVICE [--listen ADDRESS:PORT]");

    // The signals that end the service are taken by this thread alone, not by the server's.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // New threads inherit the signal mask, so this must come before anything that starts one.
    // sigwait below also needs the signals blocked; otherwise their default action would end the
    // process without front.stop().
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    try {
        std::unique_ptr<CatalogueSource> source;
        CatalogueTiming timing;
        StoreLocation location;
        if (parser.isSet(server)) {
            location.service = parser.value(server);
            location.keywords = ServerKeywords(location.service, SettingsDirectory());
        } else {
            location = ResolveStoreLocation(directories.first(), directories.first());
        }
        // The location is asked, not the option, because a directory's settings may also lead to a
        // server.
        if (location.onServer()) {
#ifdef LIBRARY_WITH_POSTGRESQL
            source = std::make_unique<ServerCatalogueSource>(location.service, location.keywords);
#else
            return Fail("这个版本没有服务器存储（构建时没有 libpq）。");
#endif
        } else {
            source = std::make_unique<FileCatalogueSource>(location.filePath.toStdString());
        }
        // The lambdas below hold references, so the order of declaration matters: front is
        // destroyed first, then site, then catalogue.
        Catalogue catalogue(std::move(source), timing);
        CatalogueSite site([&catalogue] { return catalogue.view(); });
        HttpFront front([&site](const WebRequest &request) { return site.answer(request); });
        const std::string address = parser.value(listen).toStdString();
        front.listen(address);
        // Cut at the last colon, so "[::1]:8080" gives "[::1]". The printed port comes from front,
        // not from the option.
        const std::string host = address.substr(0, address.rfind(':'));
        std::printf("书目查询已启动：http://%s:%u/ （%s）\n", host.c_str(),
                    static_cast<unsigned>(front.port()), catalogue.description().c_str());
        // Output to a pipe or file is buffered, and the line would otherwise stay unseen while
        // main waits.
        std::fflush(stdout);
        int received = 0;
        // Either signal ends the wait, and which one came makes no difference.
        sigwait(&endSignals, &received);
        front.stop();
    } catch (const DbError &e) {
        return Fail(e.description().toStdString());
    } catch (const std::exception &e) {
        // Failures that ServerCatalogueSource has already turned into std::runtime_error arrive
        // here.
        return Fail(e.what());
    }
    return 0;
}
