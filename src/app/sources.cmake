list(APPEND CORE_SOURCES
    src/app/gdeclar.h
    src/app/Clock.h src/app/Clock.cpp)
list(APPEND GUI_SOURCES
    src/app/FormSupport.h src/app/FormSupport.cpp)
list(APPEND GUI_SOURCES src/app/frmmain.h src/app/frmmain.cpp)
