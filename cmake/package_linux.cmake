# What `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package). Debian's layout: programs in bin, manual pages in
# share/man/man1, documents in share/doc/cv-client, and the SDL3 that
# bootstrap built, when the system has none, as a private library in
# CV_PRIVATE_LIBDIR (lib/x86_64-linux-gnu/cv-client under /usr) that the
# programs find through their run path; the input devices' module beside it.

install(TARGETS cv_client cv_receiver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The input devices' module, which cv_client loads only when it reads them.
install(TARGETS cv_devices LIBRARY DESTINATION ${CV_PRIVATE_LIBDIR})
# The input helper, which pkexec runs for a user who may not read the input
# devices, and polkit's action for it (its path named in it), with an
# example of a rule that lets a group skip the password.
install(TARGETS cv-input-helper RUNTIME DESTINATION ${CV_PRIVATE_LIBDIR})
set(CV_INPUT_HELPER_INSTALLED ${CMAKE_INSTALL_PREFIX}/${CV_PRIVATE_LIBDIR}/cv-input-helper)
configure_file(${PROJECT_SOURCE_DIR}/src/helper/org.cvclient.input-helper.policy.in
  ${PROJECT_BINARY_DIR}/org.cvclient.input-helper.policy @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/org.cvclient.input-helper.policy
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/polkit-1/actions)

# Manual pages, with the project's version, compressed as Debian keeps them.
set(CV_DOC_OUT ${PROJECT_BINARY_DIR}/doc)
foreach(page cv_client cv_receiver)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${CV_DOC_OUT}/man1/${page}.1 @ONLY)
  list(APPEND CV_MAN_PAGES ${CV_DOC_OUT}/man1/${page}.1)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/docs/changelog.in ${CV_DOC_OUT}/changelog @ONLY)
set(CV_COMPRESSED)
foreach(file ${CV_MAN_PAGES} ${CV_DOC_OUT}/changelog)
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9nkf ${file} DEPENDS ${file} VERBATIM)
  list(APPEND CV_COMPRESSED ${file}.gz)
endforeach()
add_custom_target(cv_docs ALL DEPENDS ${CV_COMPRESSED})
foreach(page cv_client cv_receiver)
  install(FILES ${CV_DOC_OUT}/man1/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The example skin, in a folder the overlay page can be served from as it is
# (cv_receiver --overlay-dir /usr/share/cv-client, skin=flat).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/skins/flat DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/cv-client/skins
  FILES_MATCHING PATTERN "*.svg" PATTERN "*.json")

set(CV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/cv-client)
install(FILES README.md docs/protocol.md docs/recording.md docs/skins.md docs/copyright ${CV_DOC_OUT}/changelog.gz DESTINATION ${CV_DOC_DIR})
install(FILES src/helper/50-cv-input-helper.rules DESTINATION ${CV_DOC_DIR}/examples)

if(CV_SDL3_PREFIX)
  file(REAL_PATH "${CV_SDL3_PREFIX}/lib/libSDL3.so.0" CV_SDL3_LIBRARY)
  install(FILES ${CV_SDL3_LIBRARY} DESTINATION ${CV_PRIVATE_LIBDIR} RENAME libSDL3.so.0)
  # Stripped with the programs (cmake --install --strip, and the package).
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CV_PRIVATE_LIBDIR}/libSDL3.so.0\")
  endif()")
  install(FILES ${CV_SDL3_PREFIX}/copyright DESTINATION ${CV_DOC_DIR} RENAME sdl3-copyright)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cv-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The cv_client developers <cv-client@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The prompt through which the input helper is started (Wayland, the console).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stream keyboard, mouse and gamepad input to a cindervane overlay")
set(CPACK_PACKAGE_DESCRIPTION "cv_client captures this machine's keyboard and mouse input through a
global X11 hook and its gamepads through SDL3, and streams every press and
release, in binary batches every 5 ms, over one WebSocket connection to the
cindervane plugin of a live-streaming host, which draws it on screen. It is
meant for streamers and speedrunners and uses almost no CPU.

cv_receiver is a WebSocket server for what clients send: it prints their
events, serves a live overlay page for a streaming host's browser source
with a setup page that writes its address, and records sessions to files it
verifies, plays back to the overlay and exports (CSV, JSON lines, ASS
subtitles).")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
