# Install rules and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS quorvel-bot quorvel-preview quorvel-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships man pages compressed; -n keeps the archive free of time stamps.
set(QUORVEL_MAN_PAGES)
foreach(page quorvel-bot quorvel-preview quorvel-check)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/doc/${page}.1 > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1
    VERBATIM)
  list(APPEND QUORVEL_MAN_PAGES ${compressed})
endforeach()
add_custom_target(quorvel-man-pages ALL DEPENDS ${QUORVEL_MAN_PAGES})
install(FILES ${QUORVEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/doc/config.example.yaml DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME quorvel-bot)
set(CPACK_PACKAGE_VENDOR "quorvel-bot")
set(CPACK_PACKAGE_CONTACT "School IT <it@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Matrix bot that posts a school's substitution plan into a room")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "quorvel-bot is started by an outside job, for example from cron, with today's and the next\n"
  "day's substitution plan. It logs in to a Matrix homeserver with a password and posts one\n"
  "announcement (HTML with a plain-text fallback) into the configured room.\n"
  "quorvel-preview shows that announcement for the same plan without contacting anything.\n"
  "quorvel-check proves a configuration end to end, logging in and out, without posting.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "School IT <it@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Runtime libraries are read off the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# TLS is verified against the system's trusted roots.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
set(CPACK_STRIP_FILES ON)
include(CPack)
