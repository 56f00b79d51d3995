list(APPEND CORE_SOURCES
    src/db/Store.h src/db/Store.cpp
    src/db/RowStore.h src/db/RowStore.cpp
    src/db/CollationRanks.h src/db/CollationRanks.cpp
    src/db/Schema.h src/db/Schema.cpp
    src/db/Passwords.h src/db/Passwords.cpp
    src/db/DataControl.h src/db/DataControl.cpp)
