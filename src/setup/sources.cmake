list(APPEND CORE_SOURCES src/setup/LibraryCreation.h src/setup/LibraryCreation.cpp)
