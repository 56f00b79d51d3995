/*
 * Runs reads one by one and changes at once through run(), for an engine that holds nothing back;
 * a change's row count is checked before `took` sees its rows.
 */
#include "db/Engine.h"

void Engine::runReads(const std::vector<EngineStatement> &reads,
                      const std::function<void(std::size_t, EngineRows &)> &took) {
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto rows = run(reads[i].sql, reads[i].params);
        took(i, *rows);
    }
}

void Engine::write(const RowWrite &change) {
    const auto rows = run(change.statement.sql, change.statement.params);
    if (change.unlessOneRow && rows->rowsAffected() != 1)
        throw *change.unlessOneRow;
    if (change.took)
        change.took(*rows);
}
