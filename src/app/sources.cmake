list(APPEND GUI_SOURCES
    src/app/FormSupport.h src/app/FormSupport.cpp
    src/app/WorkingWindow.h
    src/app/Pictures.h src/app/Pictures.cpp
    src/app/FrmLogin.h src/app/FrmLogin.cpp
    src/app/Shell.h src/app/Shell.cpp
    src/app/frmabout.h src/app/frmabout.cpp
    src/app/frmmain.h src/app/frmmain.cpp)
