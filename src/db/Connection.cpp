/*
 * Forwards dialect and file-handle requests to the engine the connection owns.
 */
#include "db/Connection.h"

#include "db/Engine.h"

Connection::Connection(std::unique_ptr<Engine> engine, QString filePath, QString serviceName)
    : engine_(std::move(engine)), filePath_(std::move(filePath)), serviceName_(std::move(serviceName)) {}

// Defined here because unique_ptr needs the complete Engine type to delete it.
Connection::~Connection() = default;

const Dialect &Connection::dialect() const {
    return engine_->dialect();
}

sqlite3 *Connection::handle() const {
    return engine_->fileHandle();
}
