# `make deb` (the target `deb`): a Debian package of this build's architecture into the
# build directory, through CPack's DEB generator. The package's dependencies come from the
# binaries themselves (dpkg-shlibdeps); a cross build names its architecture in
# SKRIB_DEB_ARCH (cmake/toolchain-*.cmake) and dpkg-shlibdeps is told it.
set(SKRIB_PACKAGE_MAINTAINER "Skrib developers <skrib@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")
if(NOT SKRIB_DEB_ARCH)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE SKRIB_DEB_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skrib)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Skrib developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shared graffiti board door for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
"Skrib is a BBS door: a board of the last seven lines that callers of a
bulletin-board system leave for each other, started by the BBS for one caller.
It reads the drop files of eight BBS types, shows ANSI colour or plain text,
and serves the caller on a serial port with a modem, a socket or a pty. The
sysop keeps a status bar, chat and time limits at the local terminal, and
skrib-sysop watches a running door or moderates the board.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SKRIB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SKRIB_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)

add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${SKRIB_DEB_ARCH}
          ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_dependencies(deb skrib skrib-sysop gzipped_docs)
