# What the Debian cross toolchains share; SKRIB_TRIPLET, SKRIB_DEB_ARCH and SKRIB_QEMU are
# set by the toolchain file that includes this.
set(CMAKE_SYSTEM_NAME Linux)
if(SKRIB_DEB_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
else()
  set(CMAKE_SYSTEM_PROCESSOR arm)
endif()
set(CMAKE_C_COMPILER ${SKRIB_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SKRIB_TRIPLET}-g++)
set(CMAKE_STRIP ${SKRIB_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_LIBRARY_ARCHITECTURE ${SKRIB_TRIPLET})
# Multiarch: the target's headers and libraries live beside the host's, in
# /usr/include/TRIPLET and /usr/lib/TRIPLET. The compiler finds them itself, and CMake's
# searches look in lib/TRIPLET first because of CMAKE_LIBRARY_ARCHITECTURE; pkg-config is
# pointed at the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${SKRIB_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# ctest starts each test program through qemu-user; a program a test starts (the door
# itself) runs through binfmt_misc (scripts/binfmt-qemu.sh).
find_program(SKRIB_QEMU_PATH ${SKRIB_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SKRIB_QEMU_PATH})
