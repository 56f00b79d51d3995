#include "db/sqlite/SqliteKeptConnections.h"

#include "db/sqlite/SqliteEngine.h"

#include <QFileInfo>
#include <QMutex>

#include <utility>
#include <vector>

namespace {

// One desk works on one library; a few more cover library-admin and the tests' short-lived files.
constexpr std::size_t kKeptIdle = 2;

using Kept = std::pair<QString, std::unique_ptr<SqliteEngine>>;

// Set once the kept connections have been closed at the program's end: a connection let go after
// that (the login's, say) is closed at once.
bool gClosedForGood = false;

class KeptConnections {
  public:
    KeptConnections() = default;
    ~KeptConnections() {
        gClosedForGood = true;
        std::vector<Kept> all;
        {
            QMutexLocker locker(&lock_);
            all.swap(idle_);
        }
    }
    KeptConnections(const KeptConnections &) = delete;
    KeptConnections &operator=(const KeptConnections &) = delete;

    std::unique_ptr<SqliteEngine> take(const QString &key) {
        QMutexLocker locker(&lock_);
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (it->first == key) {
                std::unique_ptr<SqliteEngine> engine = std::move(it->second);
                idle_.erase(std::next(it).base());
                return engine;
            }
        }
        return nullptr;
    }

    void keep(QString key, std::unique_ptr<SqliteEngine> engine) {
        std::unique_ptr<SqliteEngine> oldest;
        QMutexLocker locker(&lock_);
        idle_.emplace_back(std::move(key), std::move(engine));
        if (idle_.size() > kKeptIdle) {
            oldest = std::move(idle_.front().second);
            idle_.erase(idle_.begin());
        }
        locker.unlock();
    }

    std::vector<Kept> release(const QString &key) {
        std::vector<Kept> released;
        QMutexLocker locker(&lock_);
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (key.isEmpty() || it->first == key) {
                released.push_back(std::move(*it));
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
        return released;
    }

  private:
    QMutex lock_;
    std::vector<Kept> idle_;  // the least recently used first
};

KeptConnections &TheKept() {
    static KeptConnections kept;
    return kept;
}

QString KeyOf(const QString &filePath) {
    return QFileInfo(filePath).absoluteFilePath();
}

// What a Connection holds: the kept connection, given back when the command lets it go.
class KeptSqliteEngine final : public Engine {
  public:
    KeptSqliteEngine(QString key, std::unique_ptr<SqliteEngine> engine)
        : key_(std::move(key)), engine_(std::move(engine)) {}
    ~KeptSqliteEngine() override {
        if (!gClosedForGood && engine_->idle())
            TheKept().keep(std::move(key_), std::move(engine_));
    }
    KeptSqliteEngine(const KeptSqliteEngine &) = delete;
    KeptSqliteEngine &operator=(const KeptSqliteEngine &) = delete;

    std::unique_ptr<EngineRows> run(const QString &sql, const Params &params) override {
        return engine_->run(sql, params);
    }
    void begin() override { engine_->begin(); }
    void beginSendingTogether() override { engine_->beginSendingTogether(); }
    void commit() override { engine_->commit(); }
    void rollback() noexcept override { engine_->rollback(); }
    const Dialect &dialect() const override { return engine_->dialect(); }
    sqlite3 *fileHandle() const override { return engine_->fileHandle(); }

  private:
    QString key_;
    std::unique_ptr<SqliteEngine> engine_;
};

}  // namespace

std::unique_ptr<Engine> OpenKeptSqlite(const QString &filePath) {
    QString key = KeyOf(filePath);
    std::unique_ptr<SqliteEngine> engine = gClosedForGood ? nullptr : TheKept().take(key);
    // A file removed or replaced since: what its log holds goes into the file it opened (a file
    // moved away keeps all that was stored in it), so that the log left at the path is empty and
    // is not read with the new file; no command writes into it after. A file another program
    // wrote or made unreadable: closed leaving the log to the next opener. Either way the path is
    // opened afresh and fails as any new connection fails.
    if (engine) {
        const SqliteEngine::FileSince since = engine->fileSince();
        if (since == SqliteEngine::FileSince::Replaced)
            engine->emptyLogIntoItsFile();
        if (since == SqliteEngine::FileSince::Changed)
            engine->closeWithoutCheckpoint();
        // A file moved to a server since is opened afresh, to say so.
        if (since != SqliteEngine::FileSince::Same || engine->markedMoved())
            engine.reset();
    }
    if (!engine)
        engine = std::make_unique<SqliteEngine>(filePath);
    return std::make_unique<KeptSqliteEngine>(std::move(key), std::move(engine));
}

void ReleaseKeptConnections(const QString &filePath) {
    if (gClosedForGood)
        return;
    for (Kept &kept : TheKept().release(filePath.isEmpty() ? QString() : KeyOf(filePath)))
        kept.second->keepNoLog();
}
