list(APPEND CORE_SOURCES
    src/records/BookCommands.h
    src/records/BookCommands.cpp
    src/records/ReaderCommands.h
    src/records/ReaderCommands.cpp
    src/records/DeleteCommands.h
    src/records/DeleteCommands.cpp)
list(APPEND GUI_SOURCES
    src/records/frmaddreader.h
    src/records/frmaddreader.cpp
    src/records/frmbook.h
    src/records/frmbook.cpp
    src/records/frmdel.h
    src/records/frmdel.cpp)
