# Cross build for 32-bit ARM with hardware floating point (a Raspberry Pi on Raspberry Pi
# OS 32-bit, ARMv7) with Debian's cross compiler; the target's libraries come from Debian
# multiarch (dpkg --add-architecture armhf; scripts/install-deps.sh armhf). Tests run
# under qemu-user.
set(SKRIB_TRIPLET arm-linux-gnueabihf)
set(SKRIB_DEB_ARCH armhf)
set(SKRIB_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
