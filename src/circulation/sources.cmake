list(APPEND CORE_SOURCES)
list(APPEND GUI_SOURCES
    src/circulation/frmborrow.h
    src/circulation/frmborrow.cpp
    src/circulation/frmreturn.h
    src/circulation/frmreturn.cpp)
