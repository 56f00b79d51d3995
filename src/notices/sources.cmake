list(APPEND CORE_SOURCES src/notices/ShowMessage.h src/notices/ShowMessage.cpp)
list(APPEND GUI_SOURCES src/notices/QtMessagePresenter.h src/notices/QtMessagePresenter.cpp)
