# What the Windows build adds to the programs: the system libraries the platform layer calls, and
# each exe's resources (the package's icon, version information, the manifest).

target_link_libraries(library_platform PUBLIC shell32 ole32 advapi32)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(windows_src ${CMAKE_SOURCE_DIR}/packaging/windows)
set(windows_out ${CMAKE_BINARY_DIR}/windows)
set(icon_svg ${CMAKE_SOURCE_DIR}/packaging/org.schoollibrary.Library.svg)
set(icon_file ${windows_out}/library.ico)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
    set(png ${windows_out}/icon-${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_out}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
        DEPENDS ${icon_svg} VERBATIM)
    list(APPEND icon_pngs ${png})
endforeach()
# The 256-pixel picture is stored as PNG, as Windows expects; the small ones as bitmaps.
list(POP_BACK icon_pngs icon_256)
add_custom_command(OUTPUT ${icon_file}
    COMMAND ${ICOTOOL} -c -o ${icon_file} ${icon_pngs} -r ${icon_256}
    DEPENDS ${icon_pngs} ${icon_256} VERBATIM)
add_custom_target(windows_icon DEPENDS ${icon_file})

set(manifest_file ${windows_src}/library.manifest)
if(PROJECT_VERSION_PATCH)
    set(version_patch ${PROJECT_VERSION_PATCH})
else()
    set(version_patch 0)
endif()
# windres reads the resource scripts as UTF-8 (their Chinese descriptions).
string(APPEND CMAKE_RC_FLAGS " --codepage=65001")

function(windows_resources target description)
    set(program_name ${target})
    set(program_file ${target}.exe)
    configure_file(${windows_src}/program.rc.in ${windows_out}/${target}.rc @ONLY)
    # The property is the target's folder's (library-admin is made in src/setup).
    set_source_files_properties(${windows_out}/${target}.rc TARGET_DIRECTORY ${target} PROPERTIES
        OBJECT_DEPENDS "${icon_file};${manifest_file}")
    target_sources(${target} PRIVATE ${windows_out}/${target}.rc)
    add_dependencies(${target} windows_icon)
    # No time stamp in the exe: two builds of one commit are the same bytes.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
endfunction()

windows_resources(library "图书管理系统：借书、还书、图书和读者的管理")
windows_resources(library-admin "图书管理系统的管理命令：建立、检查、备份图书馆")
windows_resources(library-tools "图书馆工具：导入、导出、报告、标签、盘点、备份与恢复")
