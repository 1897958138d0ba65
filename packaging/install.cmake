# What `cmake --install` puts where, and the Debian package (cpack -G DEB).

if(WIN32)
  # One folder to zip: the program at its top, windeployqt's files beside it.
  install(TARGETS Varnok RUNTIME DESTINATION .)
  set(CMAKE_INSTALL_DOCDIR doc)
else()
  # The program keeps its name (the title comes from it); bin/varnok is the
  # name people type and the desktop entry runs.
  set(VARNOK_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/varnok)
  install(TARGETS Varnok RUNTIME DESTINATION ${VARNOK_PROGRAM_DIR})
  file(RELATIVE_PATH _target ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${VARNOK_PROGRAM_DIR}/Varnok)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  file(CREATE_LINK ${_target} ${CMAKE_BINARY_DIR}/packaging/varnok SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/varnok DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES ${CMAKE_SOURCE_DIR}/packaging/varnok.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/varnok.metainfo.xml
                 ${CMAKE_BINARY_DIR}/packaging/varnok.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/varnok.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/varnok.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size ${VARNOK_ICON_SIZES})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/varnok-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME varnok.png)
  endforeach()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/pg_service.conf.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Debian package: dependencies from the libraries actually linked
# (dpkg-shlibdeps), plus what the program loads without linking it: the
# window system's plugin and the faces standing in for the Windows ones.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnok")
set(CPACK_PACKAGE_CONTACT "Varnok <varnok@example.ro>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "warranty register of a distributor (PostgreSQL ERP)")
set(CPACK_PACKAGE_DESCRIPTION
  "Desktop program of a distributor's warranty department: the warranties of\n\
sold units, their documents, extensions and extension documents, kept in the\n\
company's PostgreSQL database; users sign in through a central company\n\
directory. See /usr/share/doc/varnok/README.md for deployment.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin lives in qt6-qpa-plugins, which Qt only recommends:
# without it the program cannot open a window. Qt's translations hold no
# Romanian catalog on Debian 12 and the program carries its own texts; Wayland
# desktops run the program through XWayland unless qt6-wayland is installed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2 | fonts-liberation, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
include(CPack)
