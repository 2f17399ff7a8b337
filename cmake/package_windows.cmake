# The Windows zip (scripts/package windows): the two programs, a README for
# Windows users, the example skin, and the notices and licence texts of everything inside.
install(TARGETS cv_client cv_receiver RUNTIME DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/docs/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY
  NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
# The example skin, in a folder the overlay page can be served from as it is
# (cv_receiver --overlay-dir overlay, skin=flat).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/skins/flat DESTINATION overlay/skins FILES_MATCHING PATTERN "*.svg"
  PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright DESTINATION LICENSES RENAME NOTICES.txt)
install(FILES /usr/share/common-licenses/GPL-2 DESTINATION LICENSES RENAME GPL-2.0.txt)
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION LICENSES RENAME LGPL-3.0.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION LICENSES RENAME GPL-3.0.txt)
install(FILES /usr/share/common-licenses/Apache-2.0 DESTINATION LICENSES RENAME mbedTLS-Apache-2.0.txt)
install(FILES ${CV_SDL3_PREFIX}/copyright DESTINATION LICENSES RENAME SDL3.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cv_client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME cv_client-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
