#include "db/pg/PgKeptSessions.h"

#include <QMutex>

#include <libpq-fe.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <iterator>
#include <vector>

namespace pg {
namespace {

// Sessions of closed connections, kept for the next connection to the same server: a new session
// costs the server a process of its own, several milliseconds, more than a command's statements.
// Reading and writing rows leaves nothing behind in a session once its transaction has ended but
// the statements prepared, which the next connection uses too; a session that ran anything else
// (a script, a SET) may hold settings of its own and is closed instead.
constexpr std::size_t kIdleSessions = 2;

// Set once the kept sessions are closed at the program's end (constant-initialised and never
// destroyed itself): a connection a static still holds then closes its session at once.
std::atomic<bool> gClosedForGood{false};

// Owned by the program: its sessions are closed with its statics, each told to the server.
struct IdleSessions {
    QMutex lock;
    std::vector<IdleSession> sessions;
    IdleSessions() = default;
    IdleSessions(const IdleSessions &) = delete;
    IdleSessions &operator=(const IdleSessions &) = delete;
    ~IdleSessions() {
        gClosedForGood = true;
        for (const IdleSession &session : sessions)
            PQfinish(session.conn);
    }
};

IdleSessions &Idle() {
    static IdleSessions idle;
    return idle;
}

// A password's BLAKE2b, keyed with this process's random key: equal for equal passwords, so the
// kept sessions' keys tell operators apart without a copy of any password.
QByteArray PasswordTag(const QByteArray &password) {
    static const auto key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
        if (sodium_init() >= 0)
            randombytes_buf(k.data(), k.size());
        return k;
    }();
    std::array<unsigned char, 32> tag{};
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char *>(password.constData()),
                       std::size_t(password.size()), key.data(), key.size());
    return QByteArray(reinterpret_cast<const char *>(tag.data()), qsizetype(tag.size())).toHex();
}

}  // namespace

QByteArray SessionKey(const PgEngine::Keywords &keywords) {
    QByteArray key;
    for (const auto &[name, value] : keywords) {
        // An operator's password stays where it is held; its keyed hash tells the sessions apart.
        if (name == "password")
            key += name + '#' + PasswordTag(value) + '\n';
        else
            key += name + '=' + value + '\n';
    }
    return key;
}

void CloseIdleSessions() {
    IdleSessions &idle = Idle();
    QMutexLocker locker(&idle.lock);
    for (const IdleSession &session : idle.sessions)
        PQfinish(session.conn);
    idle.sessions.clear();
}

std::optional<IdleSession> TakeIdleSession(const QByteArray &key) {
    if (gClosedForGood)
        return std::nullopt;
    IdleSessions &idle = Idle();
    QMutexLocker locker(&idle.lock);
    for (auto it = idle.sessions.rbegin(); it != idle.sessions.rend(); ++it) {
        if (it->key == key) {
            const IdleSession session = *it;
            idle.sessions.erase(std::next(it).base());
            return session;
        }
    }
    return std::nullopt;
}

void KeepIdleSession(const IdleSession &session) {
    if (!gClosedForGood && session.conn && PQstatus(session.conn) == CONNECTION_OK &&
        PQtransactionStatus(session.conn) == PQTRANS_IDLE) {
        IdleSessions &idle = Idle();
        QMutexLocker locker(&idle.lock);
        // The longest idle makes room: the newest is the likeliest to be asked for next.
        if (idle.sessions.size() >= kIdleSessions) {
            PQfinish(idle.sessions.front().conn);
            idle.sessions.erase(idle.sessions.begin());
        }
        idle.sessions.push_back(session);
        return;
    }
    PQfinish(session.conn);
}

}  // namespace pg
