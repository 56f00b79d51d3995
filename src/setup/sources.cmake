list(APPEND CORE_SOURCES
    src/setup/LibraryCreation.h src/setup/LibraryCreation.cpp
    src/setup/LibraryCheck.h src/setup/LibraryCheck.cpp
    src/setup/Backup.h src/setup/Backup.cpp
    src/setup/Restore.h src/setup/Restore.cpp
    src/setup/NewFiles.h src/setup/NewFiles.cpp)
# library-admin's commands: the program itself is only their dispatcher.
set(ADMIN_SOURCES
    src/setup/Usage.h src/setup/Usage.cpp
    src/setup/AdminConsole.h src/setup/AdminConsole.cpp
    src/setup/LibraryCommands.h src/setup/LibraryCommands.cpp
    src/setup/ServerCommands.h src/setup/ServerCommands.cpp
    src/setup/TransferCommands.h src/setup/TransferCommands.cpp)
list(APPEND CORE_SOURCES src/setup/LibraryLocation.h src/setup/LibraryLocation.cpp)
list(APPEND CORE_SOURCES src/setup/LibraryCopy.h src/setup/LibraryCopy.cpp)
list(APPEND CORE_SOURCES src/setup/ServerAuthority.h src/setup/ServerAuthority.cpp)
