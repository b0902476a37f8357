# What the install target puts in place besides the program and the system
# settings file, and the Debian package made of it (scripts/package).
set(CLAROVEX_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

install(FILES ${CLAROVEX_PACKAGING}/clarovex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CLAROVEX_PACKAGING}/clarovex.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CLAROVEX_PACKAGING}/org.clarovex.clarovex.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CLAROVEX_PACKAGING}/clarovex.bash RENAME clarovex
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The licence, in the machine-readable form a distribution reads.
install(FILES ${CLAROVEX_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages are installed compressed, without a time stamp, as Debian does.
find_program(CLAROVEX_GZIP gzip REQUIRED)
set(CLAROVEX_MAN_GZ ${CMAKE_BINARY_DIR}/clarovex.1.gz)
add_custom_command(OUTPUT ${CLAROVEX_MAN_GZ}
  COMMAND ${CLAROVEX_GZIP} -9 -n -c ${CLAROVEX_PACKAGING}/clarovex.1 > ${CLAROVEX_MAN_GZ}
  DEPENDS ${CLAROVEX_PACKAGING}/clarovex.1 VERBATIM)
add_custom_target(clarovex_man ALL DEPENDS ${CLAROVEX_MAN_GZ})
install(FILES ${CLAROVEX_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's changelog, compressed the same way, beside its copyright file.
set(CLAROVEX_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${CLAROVEX_CHANGELOG_GZ}
  COMMAND ${CLAROVEX_GZIP} -9 -n -c ${CLAROVEX_PACKAGING}/changelog > ${CLAROVEX_CHANGELOG_GZ}
  DEPENDS ${CLAROVEX_PACKAGING}/changelog VERBATIM)
add_custom_target(clarovex_changelog ALL DEPENDS ${CLAROVEX_CHANGELOG_GZ})
install(FILES ${CLAROVEX_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clarovex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "transparent background for scanned stamps, seals and signatures")
set(CPACK_PACKAGE_DESCRIPTION
    "Turns the light paper of scanned stamps, seals and signatures (JPEG, BMP\n\
or PNG) white and writes each mark on a transparent background, as PNG or\n\
GIF: a window with live sliders, and a command line for whole folders of\n\
scans on every core.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Clarovex maintainers <maintainers@clarovex.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries the program links (libjpeg, zlib, Qt) become the package's
# dependencies, as dpkg-shlibdeps finds them; besides them the window needs
# its caption font and Qt's platform plugins, which no library links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, qt6-qpa-plugins")
# Scanning loads libsane only when asked for, so dpkg-shlibdeps does not see it;
# the toolkit's dialogs in the window's language need its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsane1, qt6-translations-l10n")
# The system settings file is the administrator's: an upgrade keeps their edits.
file(WRITE ${CMAKE_BINARY_DIR}/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/clarovex/clarovex.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/conffiles)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
