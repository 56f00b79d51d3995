list(APPEND CORE_SOURCES
    src/setup/LibraryCreation.h src/setup/LibraryCreation.cpp
    src/setup/LibraryCheck.h src/setup/LibraryCheck.cpp
    src/setup/Backup.h src/setup/Backup.cpp)
