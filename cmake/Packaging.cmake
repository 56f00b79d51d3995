# Install rules and the Debian package. The programs live in a directory of their own under /opt
# that only root may change; library-admin is also on the PATH. The library is in Debian's place
# for it, /var/lib/school-library, which postinst gives to the group `school-library`; the server
# store's settings are root's files in /etc/school-library. The package's build chooses those two
# (scripts/package: -DLIBRARY_DATA_DIR=/var/lib/school-library -DLIBRARY_SETTINGS_DIR=/etc/school-library).
#
#   cmake --install build                     installs under / (the package's own layout)
#   cmake --install build --prefix /tmp/root  the same layout under /tmp/root
#   cpack --config build/CPackConfig.cmake    builds the .deb (scripts/package does it for release)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set(LIBRARY_PACKAGE_NAME school-library)
set(LIBRARY_APP_ID org.schoollibrary.Library)
# A name of its own: a school's directory may well have a group called `library`, which version 1.1
# used (an upgrade leaves it alone).
set(LIBRARY_GROUP school-library)
set(LIBRARY_GROUP_BEFORE_1_2 library)
# Relative to the prefix; the package installs under /.
set(LIBRARY_INSTALL_DIR opt/${LIBRARY_PACKAGE_NAME})
set(LIBRARY_PACKAGE_DATA_DIR var/lib/${LIBRARY_PACKAGE_NAME})
set(LIBRARY_PACKAGE_SETTINGS_DIR etc/${LIBRARY_PACKAGE_NAME})
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX / CACHE PATH "Install prefix; the package's layout is under /" FORCE)
endif()

set(packaging_src ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})

set(LIBRARY_PROGRAMS library library-admin library-tools)
# The web catalogue, where libmicrohttpd was found: its program, its system user and its unit,
# disabled until the school turns it on.
if(TARGET library-catalogue)
    list(APPEND LIBRARY_PROGRAMS library-catalogue)
    set(LIBRARY_CATALOGUE_USER ${LIBRARY_PACKAGE_NAME}-catalogue)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/${LIBRARY_CATALOGUE_USER}.service.in
                   ${CMAKE_BINARY_DIR}/packaging/${LIBRARY_CATALOGUE_USER}.service @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${LIBRARY_CATALOGUE_USER}.service DESTINATION lib/systemd/system)
endif()
install(TARGETS ${LIBRARY_PROGRAMS} RUNTIME DESTINATION ${LIBRARY_INSTALL_DIR})
# A stripped install (the package's) also drops the compiler's notes, as Debian's own tools do.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(program ${LIBRARY_PROGRAMS})
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LIBRARY_INSTALL_DIR}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")
# An absolute link: /usr and /opt are different top-level directories.
file(CREATE_LINK /${LIBRARY_INSTALL_DIR}/library-admin ${packaging_out}/library-admin SYMBOLIC)
install(FILES ${packaging_out}/library-admin DESTINATION usr/bin)

configure_file(${packaging_src}/${LIBRARY_APP_ID}.desktop.in ${packaging_out}/${LIBRARY_APP_ID}.desktop @ONLY)
install(FILES ${packaging_out}/${LIBRARY_APP_ID}.desktop DESTINATION usr/share/applications)
# 图书馆工具 has a menu entry of its own, under the same icon.
set(LIBRARY_TOOLS_APP_ID org.schoollibrary.LibraryTools)
configure_file(${packaging_src}/${LIBRARY_TOOLS_APP_ID}.desktop.in ${packaging_out}/${LIBRARY_TOOLS_APP_ID}.desktop @ONLY)
install(FILES ${packaging_out}/${LIBRARY_TOOLS_APP_ID}.desktop DESTINATION usr/share/applications)
configure_file(${packaging_src}/${LIBRARY_APP_ID}.metainfo.xml.in ${packaging_out}/${LIBRARY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${LIBRARY_APP_ID}.metainfo.xml DESTINATION usr/share/metainfo)
install(FILES ${packaging_src}/${LIBRARY_APP_ID}.svg DESTINATION usr/share/icons/hicolor/scalable/apps)

# The bitmap icons are drawn from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert)
set(LIBRARY_ICON_SIZES 16 22 24 32 48 64 128 256)
if(RSVG_CONVERT)
    set(icon_files)
    foreach(size ${LIBRARY_ICON_SIZES})
        set(png ${packaging_out}/icons/${size}/${LIBRARY_APP_ID}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}
            COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${packaging_src}/${LIBRARY_APP_ID}.svg
            DEPENDS ${packaging_src}/${LIBRARY_APP_ID}.svg VERBATIM)
        list(APPEND icon_files ${png})
        install(FILES ${png} DESTINATION usr/share/icons/hicolor/${size}x${size}/apps)
    endforeach()
else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: the package will lack its bitmap icons")
endif()

# Debian wants manual pages and the changelog compressed, without a time stamp.
configure_file(${packaging_src}/changelog.in ${packaging_out}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_out}/library-admin.1.gz
    COMMAND gzip -9nc ${packaging_src}/library-admin.1 > ${packaging_out}/library-admin.1.gz
    DEPENDS ${packaging_src}/library-admin.1 VERBATIM)
add_custom_command(OUTPUT ${packaging_out}/library-tools.1.gz
    COMMAND gzip -9nc ${packaging_src}/library-tools.1 > ${packaging_out}/library-tools.1.gz
    DEPENDS ${packaging_src}/library-tools.1 VERBATIM)
add_custom_command(OUTPUT ${packaging_out}/changelog.gz
    COMMAND gzip -9nc ${packaging_out}/changelog > ${packaging_out}/changelog.gz
    DEPENDS ${packaging_out}/changelog VERBATIM)
add_custom_target(packaging_files ALL
    DEPENDS ${icon_files} ${packaging_out}/library-admin.1.gz ${packaging_out}/library-tools.1.gz
            ${packaging_out}/changelog.gz)
install(FILES ${packaging_out}/library-admin.1.gz ${packaging_out}/library-tools.1.gz DESTINATION usr/share/man/man1)
install(FILES ${packaging_out}/changelog.gz ${packaging_src}/copyright
        DESTINATION usr/share/doc/${LIBRARY_PACKAGE_NAME})
install(FILES ${packaging_src}/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME ${LIBRARY_PACKAGE_NAME})
# The server store's settings: root's, empty until a school turns the server on (README).
install(DIRECTORY DESTINATION ${LIBRARY_PACKAGE_SETTINGS_DIR})

# The maintainer scripts, like the menu entry, carry the directory and the group in their text.
foreach(script preinst postinst postrm)
    configure_file(${packaging_src}/${script}.in ${packaging_out}/control/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${LIBRARY_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "School library developers")
set(CPACK_PACKAGE_CONTACT "School library developers <library@schoollibrary.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "school library lending program (图书管理系统)")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging_src}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the linked libraries (libqt6gui6 brings the X11 platform and the IBus input method): the
# group is made with addgroup. Recommended: a Chinese font, Wayland, and typing Chinese with fcitx5.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-translations-l10n")  # Qt's own texts in Chinese
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, qt6-wayland, fcitx5-frontend-qt6")
# library-admin backs up a server's library with pg_dump.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_out}/control/preinst ${packaging_out}/control/postinst
                                      ${packaging_out}/control/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
