list(APPEND CORE_SOURCES
    src/core/gdeclar.h
    src/core/Clock.h src/core/Clock.cpp
    src/core/Statements.h
    src/core/Startup.h src/core/Startup.cpp
    src/core/ShellCommands.h src/core/ShellCommands.cpp
    src/core/ServerAccounts.h src/core/ServerAccounts.cpp)
