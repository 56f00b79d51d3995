list(APPEND CORE_SOURCES
    src/settings/SettingsCommands.h
    src/settings/SettingsCommands.cpp)
list(APPEND GUI_SOURCES
    src/settings/sysconfig.h
    src/settings/sysconfig.cpp
    src/settings/FrmEdit.h
    src/settings/FrmEdit.cpp
    src/settings/frmOperator.h
    src/settings/frmOperator.cpp)
