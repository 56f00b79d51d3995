list(APPEND CORE_SOURCES
    src/circulation/Lending.h
    src/circulation/Lending.cpp)
list(APPEND GUI_SOURCES
    src/circulation/CirculationFrame.h
    src/circulation/CirculationFrame.cpp
    src/circulation/frmborrow.h
    src/circulation/frmborrow.cpp
    src/circulation/frmreturn.h
    src/circulation/frmreturn.cpp)
