list(APPEND CORE_SOURCES)
list(APPEND GUI_SOURCES
    src/records/frmaddreader.h
    src/records/frmaddreader.cpp
    src/records/frmbook.h
    src/records/frmbook.cpp
    src/records/frmdel.h
    src/records/frmdel.cpp)
