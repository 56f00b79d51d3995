#pragma once
// Catalogue servers for the tests on free loopback ports: the fixture catalogue (YAZ's generic
// front-end server over catalogue/records) and YAZ's own yaz-ztest.

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// A port nobody listens on now.
inline quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    return probe.serverPort();
}

// A server on a free loopback port, ended with the test.
class Server {
  public:
    Server(const QString &program, const QStringList &args, const QString &directory = {})
        : port_(FreePort()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!directory.isEmpty())
            env.insert(u"FIXTURE_DIR"_s, directory);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program, args + QStringList{u"tcp:127.0.0.1:%1"_s.arg(port_)});
        if (!process_.waitForStarted(10000))
            qFatal("%s did not start", qPrintable(program));
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(100))
                return;
            QThread::msleep(50);
        }
        qFatal("%s does not listen", qPrintable(program));
    }
    ~Server() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    QString z3950() const { return u"z3950:127.0.0.1:%1/Default"_s.arg(port_); }
    QString sru() const { return u"sru:http://127.0.0.1:%1/Default"_s.arg(port_); }

  private:
    quint16 port_;
    QProcess process_;
};

// The fixture catalogue over the records beside the tests, or over a directory of the test's own.
inline std::unique_ptr<Server> FixtureCatalogue(const QString &directory = QStringLiteral(FIXTURE_RECORDS)) {
    // -l: the log, not the test's output.
    return std::make_unique<Server>(QStringLiteral(FIXTURE_CATALOGUE), QStringList{u"-l"_s, u"/dev/null"_s},
                                    directory);
}
