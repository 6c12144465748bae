# Debian packages (scripts/package): exam-client (exam, msgview, the desktop entry, the
# system's exam.ini) and exam-server (the server, its man page, the systemd unit, its user,
# its settings). CPack's DEB generator; dpkg-shlibdeps finds the library packages.
include(GNUInstallDirs)
set(pkg ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS exam msgview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES ${pkg}/exam.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps
  RENAME exam.png COMPONENT client)
install(FILES ${pkg}/exam.ini DESTINATION /etc/exam COMPONENT client)

install(TARGETS exam-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${pkg}/exam-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${pkg}/exam-server.conf DESTINATION /etc/exam-server COMPONENT server)

# Man pages from the programs' own --help texts, the copyright and the changelog, written
# straight into the staging folder.
set(help_to_man ${CMAKE_SOURCE_DIR}/scripts/help-to-man)
foreach(component client server)
  set(package exam-${component})
  install(CODE "
    set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/${package}\")
    file(MAKE_DIRECTORY \"\${doc}\")
    file(COPY_FILE \"${pkg}/copyright\" \"\${doc}/copyright\")
    execute_process(COMMAND gzip -9nc \"${pkg}/changelog\" OUTPUT_FILE \"\${doc}/changelog.gz\"
      COMMAND_ERROR_IS_FATAL ANY)
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  " COMPONENT ${component})
endforeach()
set(man "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1")
install(CODE "
  execute_process(COMMAND python3 ${help_to_man} $<TARGET_FILE:exam> \"examination client\"
    \"${man}/exam.1.gz\" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND python3 ${help_to_man} $<TARGET_FILE:msgview>
    \"converter of MIME questions for the examination client\" \"${man}/msgview.1.gz\"
    COMMAND_ERROR_IS_FATAL ANY)
" COMPONENT client)
install(CODE "
  execute_process(COMMAND python3 ${help_to_man} $<TARGET_FILE:exam-server>
    \"reference examination server and its administration commands\"
    \"${man}/exam-server.1.gz\" serve make-cert import-candidates import-paper check-paper
    invigilator-password reopen list export unlock COMMAND_ERROR_IS_FATAL ANY)
" COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_PACKAGE_NAME exam)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Examination client developers <exam-dev@example.org>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME exam-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION education)
# The Chinese glyphs of the captions and papers come from the CJK fonts.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "examination client for the candidates' workstations
The candidate logs in to the examination server, answers the paper one page
at a time and hands it in; every answer is kept in local files until the
server has accepted it. Includes msgview, the converter of MIME questions.")
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${pkg}/client/conffiles)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME exam-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "reference examination server
Serves the login, the candidates' pages, the papers and the answer input of
the examination client over HTTP or HTTPS, stores the answers in SQLite or
PostgreSQL, and has the invigilator's live page and the marking exports.
Runs as the systemd service exam-server.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${pkg}/server/conffiles ${pkg}/server/postinst ${pkg}/server/prerm ${pkg}/server/postrm)
include(CPack)
