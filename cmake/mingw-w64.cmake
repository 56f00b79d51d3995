# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads) compilers. The sysroot
# holding Qt and the C libraries for Windows is build-windows/sysroot unless LIBRARY_WINDOWS_SYSROOT
# names another one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(mingw_prefix x86_64-w64-mingw32)
# Debian's compilers behind a wrapper that keeps this checkout's path out of what they write.
get_filename_component(mingw_compilers ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows.d/compilers ABSOLUTE)
set(CMAKE_C_COMPILER ${mingw_compilers}/${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_compilers}/${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${mingw_prefix}-windres)

if(NOT LIBRARY_WINDOWS_SYSROOT)
    if(DEFINED ENV{LIBRARY_WINDOWS_SYSROOT})
        set(LIBRARY_WINDOWS_SYSROOT $ENV{LIBRARY_WINDOWS_SYSROOT})
    else()
        get_filename_component(LIBRARY_WINDOWS_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-windows/sysroot ABSOLUTE)
    endif()
endif()
# try_compile projects see this file again; hand them the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LIBRARY_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix} ${LIBRARY_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the sysroot's .pc files and those of Debian's MinGW packages (zlib),
# never at the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${LIBRARY_WINDOWS_SYSROOT}/lib/pkgconfig:/usr/${mingw_prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The Windows build of Qt uses the host's moc, rcc and uic.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
