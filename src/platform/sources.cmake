# The platform layer: one implementation per system.
list(APPEND CORE_SOURCES src/platform/Platform.h src/platform/FileAccess.h src/platform/QtTranslations.cpp)
if(WIN32)
    list(APPEND CORE_SOURCES src/platform/PlatformWindows.cpp src/platform/FileAccessWindows.cpp)
else()
    list(APPEND CORE_SOURCES src/platform/PlatformLinux.cpp src/platform/FileAccessLinux.cpp)
endif()
