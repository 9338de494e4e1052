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

foreach(size 16 32 48 64 128 256)
    install(FILES images/icons/olvanteramiskorpelun-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME olvanteramiskorpelun.png)
endforeach()
install(FILES data/olvanteramiskorpelun.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/olvanteramiskorpelun.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES data/org.olvanteramiskorpelun.Olvanteramiskorpelun.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/olvanteramiskorpelun.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/kel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${KEL_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME olvanteramiskorpelun)
set(CPACK_PACKAGE_VENDOR "Olvanteramiskorpelun developers")
set(CPACK_PACKAGE_CONTACT "Olvanteramiskorpelun developers <developers@olvanteramiskorpelun.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://olvanteramiskorpelun.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random preset files for VST 2 plug-ins")
set(CPACK_PACKAGE_DESCRIPTION
    "Olvanteramiskorpelun writes VST 2 preset files (.fxp programs and .fxb banks) whose\n\
parameter values are drawn at random, so that a plug-in can be explored by loading\n\
many generated sounds. It learns a plug-in's parameters by loading its library or\n\
from one of its preset files, and keeps the known plug-ins in a .kel list file.")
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
