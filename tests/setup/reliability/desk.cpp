// One library desk in a process of its own: runs the real commands on a library directory, one per
// line of standard input, and writes every message it shows to standard output.
//
//   lend CARD BOOK | return CARD BOOK | addbook NUMBER | addreader CARD   one command, then "END ok|no"
//   cycle CARD BOOK                     lends and takes back the book until killed, silently
//   login NAME PASSWORD                 the login window's OK button: the desk holds gConn from then
//   hold MODE MILLISECONDS              holds a lock (MODE exclusive: no desk reads; immediate: no
//                                       desk writes) that long, then "END ok"
//
// Fields are separated by tabs. Questions are answered Yes.

#include "circulation/Lending.h"
#include "core/OpenLibrary.h"
#include "core/ShellCommands.h"
#include "core/gdeclar.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "notices/ShowMessage.h"
#include "records/BookCommands.h"
#include "records/ReaderCommands.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

class LinePresenter : public MessagePresenter {
  public:
    bool quiet = false;
    MessageAnswer present(const Message &m) override {
        if (quiet)
            return m.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
        QString prompt = m.prompt;
        prompt.replace(u"\r"_s, u"\\r"_s).replace(u"\n"_s, u"\\n"_s);
        std::printf("MSG\t%d\t%s\t%s\n", int(m.icon), m.title.toUtf8().constData(),
                    prompt.toUtf8().constData());
        return m.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    }
};

void Hold(const QString &mode, int milliseconds) {
    const ConnectionPtr conn = OpenLibraryConnection();
    Execute(conn, mode == u"exclusive" ? u"BEGIN EXCLUSIVE"_s : u"BEGIN IMMEDIATE"_s);
    // A write of its own, so the lock is a writer's in either mode.
    Execute(conn, u"UPDATE rule SET teacherbooks = teacherbooks"_s);
    std::printf("HELD\n");
    std::fflush(stdout);
    QThread::msleep(milliseconds);
    Execute(conn, u"COMMIT"_s);
}

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: desk DIR\n");
        return 2;
    }
    SetLibraryDirectoryForTesting(QString::fromLocal8Bit(argv[1]));
    LinePresenter presenter;
    SetMessagePresenter(&presenter);
    gdeclar.gMaxBooks = {255, 255};
    gdeclar.gLoanDays = {60, 30};

    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList f = QString::fromStdString(line).split(u'\t');
        const QString &command = f[0];
        bool ok = false;
        try {
            if (command == u"lend" && f.size() == 3) {
                ok = LendBook(f[1], f[2]);
            } else if (command == u"return" && f.size() == 3) {
                ok = ReturnBook(f[1], f[2]);
            } else if (command == u"cycle" && f.size() == 3) {
                // Silent, so that a full pipe never stops it outside a command.
                presenter.quiet = true;
                std::printf("CYCLING\n");
                std::fflush(stdout);
                for (;;) {
                    LendBook(f[1], f[2]);
                    ReturnBook(f[1], f[2]);
                }
            } else if (command == u"login" && f.size() == 3) {
                ok = AttemptLogin(f[1], f[2]) == LoginOutcome::Passed;
            } else if (command == u"addbook" && f.size() == 2) {
                AddBook({f[1], u"978-7-0000-0000-0"_s, {}, u"同一本书"_s, u"作者"_s, {}, {}, {}, {}, {}});
                ok = true;
            } else if (command == u"addreader" && f.size() == 2) {
                AddReader({u"读者"_s, f[1], u"高一(1)班"_s, true, true});
                ok = true;
            } else if (command == u"hold" && f.size() == 3) {
                Hold(f[1], f[2].toInt());
                ok = true;
            } else {
                std::fprintf(stderr, "desk: unknown command %s\n", line.c_str());
                return 2;
            }
        } catch (const DbError &e) {
            std::printf("THROWN\t%s\n", e.description().toUtf8().constData());
        }
        std::printf("END\t%s\n", ok ? "ok" : "no");
        std::fflush(stdout);
    }
    return 0;
}
