# What a Windows build adds: Winsock and the other system libraries the Windows host
# uses, a Unicode build of the API, and GoogleTest built from Debian's sources with the
# cross compiler (Debian packages no mingw-w64 build of it).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
set(SKRIB_SYSTEM_LIBS ws2_32 advapi32 kernel32 user32)
set(SKRIB_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
function(skrib_googletest)
  if(NOT TARGET GTest::gtest)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${SKRIB_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)  # GoogleTest 1.11 and later name them so themselves
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
endfunction()

# libtelnet, which Debian builds for Linux only: scripts/mingw-libtelnet.sh builds it from
# Debian's source package into the cross compiler's sysroot (CMAKE_FIND_ROOT_PATH).
find_path(SKRIB_LIBTELNET_INCLUDE libtelnet.h)
find_library(SKRIB_LIBTELNET_LIBRARY NAMES libtelnet.a telnet)
if(NOT SKRIB_LIBTELNET_INCLUDE OR NOT SKRIB_LIBTELNET_LIBRARY)
  message(FATAL_ERROR "libtelnet for mingw-w64 is not in ${CMAKE_FIND_ROOT_PATH}: "
                      "run scripts/install-deps.sh win64 (as root) first")
endif()
add_library(skrib_libtelnet STATIC IMPORTED)
set_target_properties(skrib_libtelnet PROPERTIES IMPORTED_LOCATION ${SKRIB_LIBTELNET_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${SKRIB_LIBTELNET_INCLUDE})
set(SKRIB_TELNET_LIB skrib_libtelnet)

# The C runtime opens files in binary mode (no CR LF translation), as POSIX does.
set(SKRIB_WIN_LINK_OBJECTS ${CMAKE_FIND_ROOT_PATH}/lib/binmode.o)
add_compile_options(-include ${CMAKE_SOURCE_DIR}/host/win/posix_compat.h)

# The sources each build leaves out: the POSIX host files on Windows, the Windows ones
# elsewhere.
set(SKRIB_POSIX_ONLY_SOURCES
  host/real/fd_waiter.cpp
  host/real/run_and_wait.cpp
  host/real/real_host.cpp
  host/real/terminal_host.cpp
  host/real/terminal_screen.cpp
  host/real/wall_clock.cpp
  host/spy/spy_socket.cpp
  host/lines/fd_line.cpp
  host/lines/listen_line.cpp
  host/lines/stdio_line.cpp
  host/lines/fd_io.cpp
  host/lines/tcp_line.cpp
  host/lines/tty_line.cpp
  host/lines/unix_line.cpp
  pc/dos_files.cpp
  app/tools/skrib-sysop/attach.cpp)

# A test program that needs a console (the console host's own): wine makes a working one
# only on a terminal, so under ctest the program runs on a pseudo-terminal that script(1)
# opens; its exit status is the program's.
function(skrib_add_console_test name target)
  add_test(NAME ${name}
    COMMAND script -qec "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> --gtest_filter=-ComPort.*" /dev/null)
  # The COM port case, on a pseudo-terminal that wine shows as COM9 (made by the script).
  add_test(NAME ${name}_com
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/win/com-port-pty.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>
      ${CMAKE_BINARY_DIR}/wine-prefix --gtest_filter=ComPort.*)
  set_tests_properties(${name}_com PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endfunction()
