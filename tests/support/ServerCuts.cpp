/*
 * Stages a server read that is cut off partway through. A table is replaced by a view whose
 * condition sleeps at one chosen row, and a background thread then looks for a session in that
 * sleep and cancels or terminates it. The two halves share nothing but the server's wait state:
 * the thread finds its target by the PgSleep wait event within the same database.
 */
#include "ServerCuts.h"

#include "db/pg/ServerStore.h"

#include <QElapsedTimer>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace ServerCuts {

// The 1-based row becomes an offset and then a rowid: with rowids 1, 2 and 5, row 3 reads OFFSET 2
// and pauses at rowid 5.
void PauseAtRow(const ConnectionPtr &conn, const QString &table, int row, double seconds) {
    const Recordset at = Execute(
        conn, u"SELECT rowid AS here FROM %1 ORDER BY rowid LIMIT 1 OFFSET %2"_s.arg(table).arg(row - 1));
    if (at.Eof())
        qFatal("%s has fewer than %d rows", qPrintable(table), row);
    const QString rows = table + u"_rows"_s;
    // The ordered subquery is neither flattened nor given the volatile condition, so the pause
    // comes while the rows before it are on their way.
    RunServerScript(conn,
                    u"ALTER TABLE %1 RENAME TO %2;"
                    "CREATE FUNCTION library_test_pause(r bigint) RETURNS boolean LANGUAGE plpgsql VOLATILE"
                    " AS $$BEGIN IF r = %3 THEN PERFORM pg_sleep(%4); END IF; RETURN true; END$$;"
                    "CREATE VIEW %1 AS SELECT * FROM (SELECT * FROM %2 ORDER BY rowid) s"
                    " WHERE library_test_pause(s.rowid);"_s.arg(table, rows)
                        .arg(at.Field(0).toInteger())
                        .arg(seconds));
}

CutWhenPaused::CutWhenPaused(ConnectionPtr watcher, Cut cut) {
    const QString call = cut == Cut::Cancel ? u"pg_cancel_backend"_s : u"pg_terminate_backend"_s;
    thread_ = std::thread([this, watcher, call] {
        const QString sql =
            u"SELECT count(%1(pid)) FROM pg_stat_activity WHERE datname = current_database()"
            " AND pid <> pg_backend_pid() AND wait_event = 'PgSleep'"_s.arg(call);
        QElapsedTimer waited;
        waited.start();
        // The wait ends at the first cut, after 20 s, or when the destructor sets stop_.
        while (!stop_ && waited.elapsed() < 20000) {
            if (Execute(watcher, sql).Field(0).toInteger() > 0) {
                cut_ = true;
                return;
            }
            QThread::msleep(10);
        }
    });
}

CutWhenPaused::~CutWhenPaused() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Call this once: joining leaves no thread to join, and a second join would throw.
bool CutWhenPaused::cut() {
    thread_.join();
    thread_ = std::thread();
    return cut_;
}

}  // namespace ServerCuts
