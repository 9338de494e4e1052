# What `cmake --install` puts where, and the Debian package made of exactly that. Only the
# application's own files install: tests, fakes, benchmarks and tools have no install rules.
include(GNUInstallDirs)
# Named after the package: the default CMAKE_INSTALL_DOCDIR takes the project's capital letter,
# and Qt's own use of GNUInstallDirs has already fixed it before this file can set it.
set(KEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/olvanteramiskorpelun)

install(TARGETS olvanteramiskorpelun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Private to the programs, which look for it relative to their own location.
install(TARGETS kel-worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/olvanteramiskorpelun)
# The window's playback, loaded from beside the worker on the first Play.
install(TARGETS kelplayback LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/olvanteramiskorpelun)
# It calls no C library function itself, so the linker's --as-needed would leave libc out of its
# needs; a shared object Debian installs must name it (lintian: library-not-linked-against-libc).
# Qt Multimedia loads Gui and Network anyway, so naming every library linked costs nothing.
target_link_options(kelplayback PRIVATE LINKER:--no-as-needed)

foreach(size 16 32 48 64 128 256)
    install(FILES images/icons/olvanteramiskorpelun-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME olvanteramiskorpelun.png)
endforeach()
install(FILES data/olvanteramiskorpelun.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/olvanteramiskorpelun.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
# The files that name the version are made from project(VERSION), the only place it is written.
set(KEL_DATA_DIR ${PROJECT_BINARY_DIR}/data)
set(KEL_METAINFO org.olvanteramiskorpelun.Olvanteramiskorpelun.metainfo.xml)
foreach(file olvanteramiskorpelun.1 kel.1 changelog ${KEL_METAINFO})
    configure_file(data/${file} ${KEL_DATA_DIR}/${file} @ONLY)
endforeach()
# Debian's policy: man pages and the changelog compressed with gzip -9, storing no name or time
# (-n), so that the same sources give the same package.
find_program(KEL_GZIP gzip REQUIRED)
set(KEL_COMPRESSED)
foreach(file olvanteramiskorpelun.1 kel.1 changelog)
    add_custom_command(OUTPUT ${KEL_DATA_DIR}/${file}.gz
                       COMMAND ${KEL_GZIP} -9nkf ${KEL_DATA_DIR}/${file}
                       DEPENDS ${KEL_DATA_DIR}/${file} VERBATIM)
    list(APPEND KEL_COMPRESSED ${KEL_DATA_DIR}/${file}.gz)
endforeach()
add_custom_target(kel_data ALL DEPENDS ${KEL_COMPRESSED})

install(FILES ${KEL_DATA_DIR}/${KEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KEL_DATA_DIR}/olvanteramiskorpelun.1.gz ${KEL_DATA_DIR}/kel.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The licence as Debian states it (the GPL's text is in /usr/share/common-licenses), and the
# changelog of a package that is its own upstream.
install(FILES README.md data/copyright ${KEL_DATA_DIR}/changelog.gz DESTINATION ${KEL_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME olvanteramiskorpelun)
set(CPACK_PACKAGE_VENDOR "Olvanteramiskorpelun developers")
set(CPACK_PACKAGE_CONTACT "Olvanteramiskorpelun developers <developers@olvanteramiskorpelun.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://olvanteramiskorpelun.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random preset files for VST 2 plug-ins")
# Lines of at most 80 characters, as dpkg shows them; none may begin with a dot.
set(CPACK_PACKAGE_DESCRIPTION
    "Olvanteramiskorpelun writes VST 2 preset files (.fxp programs and .fxb banks)\n\
whose parameter values are drawn at random, so that a plug-in can be explored\n\
by loading many generated sounds. It learns a plug-in's parameters by loading\n\
its library or from one of its preset files, and keeps the known plug-ins in\n\
a .kel list file. The kel command writes and verifies whole batches of them.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY olvanteramiskorpelun)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dpf-plugins-vst, zam-plugins, lsp-plugins-vst, amsynth")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
