/*
 * Runs the lending desks against one library on the file and, when a service is named, one on the
 * server. RunDesksTable creates each library with library-admin, points its directory at the
 * service where needed and prepares it once for all counts. It then calls RunDesks count by count
 * and keeps each result with its engine's name. The table is printed after the last run, so a
 * failure thrown on the way leaves none. The returned verdict is the one on the last printed line.
 */
#include "SeveralDesks.h"

#include "Desks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kTargetDesks = 16;
constexpr double kTargetP99Ms = 50;

void CreateWithAdmin(const QString &libraryAdmin, const QStringList &where) {
    QProcess admin;
    // The admin program reads the password from standard input; closing the channel tells it that
    // no more follows.
    admin.start(libraryAdmin, QStringList{QStringLiteral("create")} + where);
    admin.write("bench-password\n");
    admin.closeWriteChannel();
    // A program that could not start ends up here too, since waitForFinished then returns false.
    if (!admin.waitForFinished(120000) || admin.exitStatus() != QProcess::NormalExit || admin.exitCode() != 0)
        throw std::runtime_error("library-admin create failed: " +
                                 admin.readAllStandardError().toStdString());
}

// A directory whose library.ini sends every connection of the program to the service.
void PointAtServer(const QString &directory, const QString &service) {
    QFile ini(QDir(directory).filePath(QStringLiteral("library.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write library.ini");
    ini.write("[store]\nengine=postgresql\nservice=" + service.toUtf8() + "\n");
}

}  // namespace

bool RunDesksTable(const SeveralDesksOptions &o) {
    QList<DeskLibrary> libraries = {{QStringLiteral("file"), {}, {}}};
    if (!o.service.isEmpty())
        libraries.append({QStringLiteral("server"), {}, o.service});
    int largest = 0;
    for (int count : o.counts)
        largest = std::max(largest, count);

    QList<std::pair<QString, DeskRun>> runs;
    bool sound = true;
    for (DeskLibrary &library : libraries) {
        // One library per engine; the counts follow one another on it, each checked after its run.
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no directory for the desks' library");
        library.directory = dir.path();
        if (library.service.isEmpty()) {
            CreateWithAdmin(o.libraryAdmin, {library.directory});
        } else {
            CreateWithAdmin(o.libraryAdmin, {QStringLiteral("--server"), library.service});
            PointAtServer(library.directory, library.service);
        }
        // Sized once by the largest count, so that each count meets the same library: with 64
        // desks the sizes are 256 and 512.
        PrepareDeskLibrary(library, 4 * largest, 8 * largest);
        for (int count : o.counts) {
            std::fprintf(stderr, "%s: %d desks ...\n", library.engine.toUtf8().constData(), count);
            DeskRun run = RunDesks(library, count, o.seconds, o.deskProgram);
            sound = sound && run.anomalies.isEmpty();
            // Only the server has a time target, and only at 16 desks; a p99 of exactly 50 ms
            // already misses it. The loop goes on after a miss, so the table stays complete.
            if (!library.service.isEmpty() && count == kTargetDesks && run.p99Ms >= kTargetP99Ms)
                sound = false;
            runs.append({library.engine, run});
        }
    }
    std::printf("desk processes lending and returning for %.0f s each, through the program's commands\n",
                o.seconds);
    PrintDesksTable(runs);
    std::printf("desks: %s\n", sound ? "no anomaly" : "ANOMALY OR OVER TARGET");
    std::fflush(stdout);
    return sound;
}

}  // namespace bench
