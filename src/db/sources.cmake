list(APPEND CORE_SOURCES
    src/db/Store.h
    src/db/Errors.h src/db/Errors.cpp
    src/db/Value.h src/db/Value.cpp
    src/db/Engine.h
    src/db/Dialect.h src/db/Dialect.cpp
    src/db/SqliteEngine.h src/db/SqliteEngine.cpp
    src/db/SqliteKeptConnections.h src/db/SqliteKeptConnections.cpp
    src/db/LibrarySettings.h src/db/LibrarySettings.cpp
    src/db/ServerStore.h
    src/db/Connection.h src/db/Connection.cpp
    src/db/Recordset.h src/db/RecordsetImpl.h src/db/Recordset.cpp src/db/RecordsetSort.cpp
    src/db/Transaction.h src/db/Transaction.cpp
    src/db/RowStore.h src/db/RowStore.cpp
    src/db/CollationRanks.h src/db/CollationRanks.cpp
    src/db/Schema.h src/db/Schema.cpp
    src/db/Passwords.h src/db/Passwords.cpp
    src/db/OperatorCredentials.h src/db/OperatorCredentials.cpp
    src/db/DataControl.h src/db/DataControl.cpp)
if(LIBRARY_WITH_POSTGRESQL)
    list(APPEND CORE_SOURCES src/db/PgEngine.h src/db/PgEngine.cpp src/db/PgDialect.h src/db/PgDialect.cpp
         src/db/PgSession.h src/db/PgSession.cpp src/db/PgKeptSessions.h src/db/PgKeptSessions.cpp
         src/db/PgLibraryCheck.cpp src/db/PgLogin.cpp src/db/ServerStore.cpp)
else()
    list(APPEND CORE_SOURCES src/db/ServerStoreMissing.cpp)
endif()
