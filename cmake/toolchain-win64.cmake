# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for
# std::thread and std::mutex), the C and C++ runtimes linked in statically so that the
# .exe files need no DLLs beside them. Tests run under wine (scripts/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SKRIB_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SKRIB_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SKRIB_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SKRIB_TRIPLET}-windres)
set(CMAKE_STRIP ${SKRIB_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${SKRIB_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# ctest starts each test program through wine in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
