list(APPEND CORE_SOURCES
    src/queries/QueryCommands.h
    src/queries/QueryCommands.cpp)
list(APPEND GUI_SOURCES
    src/queries/RecordsetModel.h
    src/queries/RecordsetModel.cpp
    src/queries/QueryForms.h
    src/queries/QueryForms.cpp
    src/queries/frmlendbook.h
    src/queries/frmlendbook.cpp
    src/queries/bookbrow.h
    src/queries/bookbrow.cpp
    src/queries/frmreaderbrw.h
    src/queries/frmreaderbrw.cpp)
