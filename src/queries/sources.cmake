list(APPEND CORE_SOURCES)
list(APPEND GUI_SOURCES
    src/queries/frmlendbook.h
    src/queries/frmlendbook.cpp
    src/queries/bookbrow.h
    src/queries/bookbrow.cpp
    src/queries/frmreaderbrw.h
    src/queries/frmreaderbrw.cpp)
